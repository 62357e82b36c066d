/*
 * Splits UTF-16 text into ICU word-break tokens and sorts each one by kind, and gives the letter
 * tests and state-name lists shared with the name and address readers. wordTokens asks ICU's
 * root-locale word iterator for each boundary and reads the rule status of each segment. Segments
 * ICU marks as numbers become number tokens. Segments with no word status are sorted by their
 * characters into whitespace, punctuation or other, and their line breaks are counted with
 * isLineBreak. isCapitalised uses isApostrophe to allow one apostrophe at a time inside a word.
 */
#include "platform/foundation/text_words.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace foundation {

WordTokens wordTokens(std::u16string_view text) {
    WordTokens tokens;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // When ICU cannot build the iterator, the result is an empty deque, the same as for empty
    // text.
    if (U_FAILURE(status)) return tokens;
    // This constructor makes a read-only alias of the caller's buffer rather than a copy, so
    // offsets from the iterator are indices into `text` itself. It is valid only while `text`
    // lives, which covers this call.
    const icu::UnicodeString string(false, text.data(), std::int32_t(text.size()));
    words->setText(string);
    std::int32_t start = words->first();
    for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
        // The rule status describes the segment that ends at `end`. Statuses at or above the
        // number range, such as letters, kana and ideographs, keep the default Kind::word.
        const std::int32_t rule = words->getRuleStatus();
        WordToken token{start, end, WordToken::Kind::word, 0};
        if (rule >= UBRK_WORD_NUMBER && rule < UBRK_WORD_NUMBER_LIMIT) {
            token.kind = WordToken::Kind::number;
        } else if (rule < UBRK_WORD_NONE_LIMIT) {
            // `space` needs every code point to be white or a format character, and `anySpace`
            // needs at least one white one. So a token made only of a direction mark is not
            // whitespace and falls through to `other`. "  " followed by a direction mark is
            // whitespace.
            bool space = true, anySpace = false, punctuation = true;
            for (std::int32_t i = start; i < end;) {
                UChar32 c;
                U16_NEXT(text.data(), i, end, c);
                const bool white = u_isUWhiteSpace(c);
                anySpace = anySpace || white;
                space = space && (white || u_charType(c) == U_FORMAT_CHAR);
                punctuation = punctuation && u_ispunct(c);
                // Counts UTF-16 units, so a CR LF pair adds 2, and no code point above U+FFFF is a
                // break. The count stops at 255 so it fits the uint8_t field.
                if (c <= 0xFFFF && isLineBreak(char16_t(c)) && token.lineBreaks < 255)
                    ++token.lineBreaks;
            }
            token.kind = space && anySpace ? WordToken::Kind::whitespace
                         : punctuation     ? WordToken::Kind::punctuation
                                           : WordToken::Kind::other;
        }
        tokens.push_back(token);
    }
    return tokens;
}

bool isApostrophe(char32_t c) {
    return c == u'\'' || c == 0x2019 || c == 0x02BC;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0B ||
           c == 0x0C;
}

// A word that is not empty is assumed, since the first U16_NEXT reads one code point before any
// length check.
bool isCapitalised(std::u16string_view word) {
    const auto size = std::int32_t(word.size());
    std::int32_t i = 0;
    UChar32 c;
    U16_NEXT(word.data(), i, size, c);
    // Fails when the first letter is not upper or title case, and also for a single letter: "A"
    // gives false.
    if (!(u_isupper(c) || u_istitle(c)) || i >= size) return false;
    bool afterApostrophe = false;
    while (i < size) {
        U16_NEXT(word.data(), i, size, c);
        const bool apostrophe = isApostrophe(char32_t(c));
        // Each later code point must be lower case, a combining mark, or an apostrophe that does
        // not follow another one. "O'neil" passes. "O''neil" fails at the second apostrophe, and
        // "McDonald" fails at "D".
        if (!(u_islower(c) || u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK ||
              (apostrophe && !afterApostrophe)))
            return false;
        afterApostrophe = apostrophe;
    }
    // A trailing apostrophe fails the word: "Jones'" gives false.
    return !afterApostrophe;
}

// The array behind a namespace-scope initializer_list lives as long as the list, so these views
// stay valid for the whole program. Codes and names share positions as far as kUsStateNames goes:
// index 0 is "AL" and "Alabama", index 52 is "GU" and "Guam".
const WordList kUsStateCodes = {
    u"AL", u"AK", u"AZ", u"AR", u"CA", u"CO", u"CT", u"DE", u"FL", u"GA", u"HI", u"ID",
    u"IL", u"IN", u"IA", u"KS", u"KY", u"LA", u"ME", u"MD", u"MA", u"MI", u"MN", u"MS",
    u"MO", u"MT", u"NE", u"NV", u"NH", u"NJ", u"NM", u"NY", u"NC", u"ND", u"OH", u"OK",
    u"OR", u"PA", u"RI", u"SC", u"SD", u"TN", u"TX", u"UT", u"VT", u"VA", u"WA", u"WV",
    u"WI", u"WY", u"DC", u"PR", u"GU", u"VI", u"AS", u"MP"};

const WordList kUsStateNames = {u"Alabama",        u"Alaska",        u"Arizona",
                                u"Arkansas",       u"California",    u"Colorado",
                                u"Connecticut",    u"Delaware",      u"Florida",
                                u"Georgia",        u"Hawaii",        u"Idaho",
                                u"Illinois",       u"Indiana",       u"Iowa",
                                u"Kansas",         u"Kentucky",      u"Louisiana",
                                u"Maine",          u"Maryland",      u"Massachusetts",
                                u"Michigan",       u"Minnesota",     u"Mississippi",
                                u"Missouri",       u"Montana",       u"Nebraska",
                                u"Nevada",         u"New Hampshire", u"New Jersey",
                                u"New Mexico",     u"New York",      u"North Carolina",
                                u"North Dakota",   u"Ohio",          u"Oklahoma",
                                u"Oregon",         u"Pennsylvania",  u"Rhode Island",
                                u"South Carolina", u"South Dakota",  u"Tennessee",
                                u"Texas",          u"Utah",          u"Vermont",
                                u"Virginia",       u"Washington",    u"West Virginia",
                                u"Wisconsin",      u"Wyoming",       u"District of Columbia",
                                u"Puerto Rico",    u"Guam"};

// Same order as kBrazilStateNames, so index i gives a code and its state: "AC" and "Acre", "TO"
// and "Tocantins".
const WordList kBrazilStateCodes = {u"AC", u"AL", u"AP", u"AM", u"BA", u"CE", u"DF", u"ES", u"GO",
                                    u"MA", u"MT", u"MS", u"MG", u"PA", u"PB", u"PR", u"PE", u"PI",
                                    u"RJ", u"RN", u"RS", u"RO", u"RR", u"SC", u"SP", u"SE", u"TO"};

const WordList kBrazilStateNames = {u"Acre",
                                    u"Alagoas",
                                    u"Amapá",
                                    u"Amazonas",
                                    u"Bahia",
                                    u"Ceará",
                                    u"Distrito Federal",
                                    u"Espírito Santo",
                                    u"Goiás",
                                    u"Maranhão",
                                    u"Mato Grosso",
                                    u"Mato Grosso do Sul",
                                    u"Minas Gerais",
                                    u"Pará",
                                    u"Paraíba",
                                    u"Paraná",
                                    u"Pernambuco",
                                    u"Piauí",
                                    u"Rio de Janeiro",
                                    u"Rio Grande do Norte",
                                    u"Rio Grande do Sul",
                                    u"Rondônia",
                                    u"Roraima",
                                    u"Santa Catarina",
                                    u"São Paulo",
                                    u"Sergipe",
                                    u"Tocantins"};

}  // namespace foundation
