#pragma once
// ICU's word-break tokens of a text, shared by the name rules and the tagger.

#include <cstdint>
#include <deque>
#include <string_view>

namespace naturallanguage {

// A token's place in UTF-16 units: texts come from the JVM, whose lengths are 32-bit. Small,
// since a text of punctuation is a token a character.
struct WordToken {
    enum class Kind : std::uint8_t { word, whitespace, punctuation, other };
    std::int32_t start;
    std::int32_t end;
    Kind kind;
};

// Held in blocks: growing never copies the tokens, so their memory stays near 12 bytes a token.
using WordTokens = std::deque<WordToken>;

// Every token of the text in order, covering it without gaps (none when ICU has no word rules).
WordTokens wordTokens(std::u16string_view text);

}  // namespace naturallanguage
