// The two large word lists, embedded as the files the build writes (make_word_data.py): sorted
// UTF-8 lines, searched in place, so that neither is copied into the heap or compiled as source.
#include "platform/naturallanguage/embedded_word_data.h"

#define TESSEL_EMBED(symbol, path)                                                             \
    asm(".section .rodata\n"                                                                   \
        ".hidden " #symbol "Begin\n.hidden " #symbol                                           \
        "End\n"                                                                                \
        ".global " #symbol "Begin\n.global " #symbol "End\n" #symbol "Begin:\n.incbin \"" path \
        "\"\n" #symbol                                                                         \
        "End:\n.byte 0\n"                                                                      \
        ".previous\n")

TESSEL_EMBED(naturallanguageEnglishWords, TESSEL_ENGLISH_WORDS_FILE);
TESSEL_EMBED(naturallanguagePortugueseWords, TESSEL_PORTUGUESE_WORDS_FILE);
TESSEL_EMBED(naturallanguageProperWords, TESSEL_PROPER_WORDS_FILE);
TESSEL_EMBED(naturallanguagePlaceNames, TESSEL_PLACE_NAMES_FILE);

extern "C" const char naturallanguageEnglishWordsBegin[], naturallanguageEnglishWordsEnd[];
extern "C" const char naturallanguagePortugueseWordsBegin[], naturallanguagePortugueseWordsEnd[];
extern "C" const char naturallanguageProperWordsBegin[], naturallanguageProperWordsEnd[];
extern "C" const char naturallanguagePlaceNamesBegin[], naturallanguagePlaceNamesEnd[];

namespace naturallanguage {

std::string_view embeddedEnglishWords() {
    return {naturallanguageEnglishWordsBegin,
            std::size_t(naturallanguageEnglishWordsEnd - naturallanguageEnglishWordsBegin)};
}

std::string_view embeddedPortugueseWords() {
    return {naturallanguagePortugueseWordsBegin,
            std::size_t(naturallanguagePortugueseWordsEnd - naturallanguagePortugueseWordsBegin)};
}

std::string_view embeddedProperWords() {
    return {naturallanguageProperWordsBegin,
            std::size_t(naturallanguageProperWordsEnd - naturallanguageProperWordsBegin)};
}

std::string_view embeddedPlaceNames() {
    return {naturallanguagePlaceNamesBegin,
            std::size_t(naturallanguagePlaceNamesEnd - naturallanguagePlaceNamesBegin)};
}

}  // namespace naturallanguage
