#pragma once
// The words of a UTF-16 text as the readers of names and addresses see them: ICU's word-break
// tokens, the letter tests both apply, and the states of the United States and Brazil.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>

namespace foundation {

// A token's place in UTF-16 units: texts come from the JVM, whose lengths are 32-bit. Small,
// since a text of punctuation is a token a character.
struct WordToken {
    enum class Kind : std::uint8_t { word, number, whitespace, punctuation, other };
    std::int32_t start;
    std::int32_t end;
    Kind kind;
    std::uint8_t lineBreaks;  // of a whitespace token, up to 255
};

// Held in blocks: growing never copies the tokens, so their memory stays near 12 bytes a token.
using WordTokens = std::deque<WordToken>;

// Every token of the text in order, covering it without gaps (none when ICU has no word rules).
// Direction marks and other format characters join the whitespace they stand in.
WordTokens wordTokens(std::u16string_view text);

// Straight and curly apostrophes, and the modifier letter Ukrainian writes ("Вʼячеслав").
bool isApostrophe(char32_t c);

// A line break of any kind (CR, LF, NEL, the line and paragraph separators, VT, FF).
bool isLineBreak(char16_t c);

// A capitalised word: an upper- or title-case letter, then at least one more letter, all lower
// case or combining marks, an apostrophe between two letters ("Paulo", "São", "O'neil").
bool isCapitalised(std::u16string_view word);

using WordList = std::initializer_list<std::u16string_view>;

// The states, the federal district and the inhabited territories of the United States: their
// postal codes, and their names in full ("New York", "District of Columbia").
extern const WordList kUsStateCodes;
extern const WordList kUsStateNames;
// The 26 states and the federal district of Brazil: their codes and names.
extern const WordList kBrazilStateCodes;
extern const WordList kBrazilStateNames;

}  // namespace foundation
