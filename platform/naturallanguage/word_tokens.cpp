/*
 * Splits UTF-16 text at ICU's word boundaries for the root locale and turns each piece into a
 * WordToken. Pieces ICU marks as holding letters, numbers or ideographs stay words; any other
 * piece is classed as whitespace, punctuation or other by looking at its code points. When the
 * break iterator cannot be made, the text yields no tokens.
 */
#include "platform/naturallanguage/word_tokens.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <memory>

namespace naturallanguage {

WordTokens wordTokens(std::u16string_view text) {
    WordTokens tokens;
    UErrorCode status = U_ZERO_ERROR;
    // The iterator is owned here and freed on return; a failed status leaves tokens empty.
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return tokens;
    // A read-only alias of the caller's units, not a copy; text must stay alive while words reads
    // it, which holds within this call.
    const icu::UnicodeString string(false, text.data(), std::int32_t(text.size()));
    words->setText(string);
    std::int32_t start = words->first();
    // Each pair of neighbouring boundaries becomes one token, so the tokens cover the text end to
    // end.
    for (std::int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
        WordToken token{start, end, WordToken::Kind::word};
        // A rule status below UBRK_WORD_NONE_LIMIT means ICU found no letter, number, kana or
        // ideograph in the piece.
        if (words->getRuleStatus() < UBRK_WORD_NONE_LIMIT) {
            // Direction marks and other format characters join the space they are in.
            bool space = true, anySpace = false;
            bool punctuation = true;
            for (std::int32_t i = start; i < end;) {
                UChar32 c;
                // U16_NEXT reads a whole code point, joining a surrogate pair, and advances i past
                // it.
                U16_NEXT(text.data(), i, end, c);
                const bool white = u_isUWhiteSpace(c);
                anySpace = anySpace || white;
                space = space && (white || u_charType(c) == U_FORMAT_CHAR);
                punctuation = punctuation && u_ispunct(c);
            }
            // A piece of format characters alone holds no whitespace, so it is not whitespace; a
            // lone direction mark, also not punctuation, ends up as other.
            space = space && anySpace;
            // Whitespace is chosen before punctuation; a piece mixing both kinds is other.
            token.kind = space         ? WordToken::Kind::whitespace
                         : punctuation ? WordToken::Kind::punctuation
                                       : WordToken::Kind::other;
        }
        tokens.push_back(token);
    }
    return tokens;
}

}  // namespace naturallanguage
