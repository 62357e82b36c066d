// The word lists, embedded as the files the build writes (make_word_data.py): sorted UTF-8 lines,
// searched in place, so that none is copied into the heap or compiled as source.
#include "platform/naturallanguage/embedded_word_data.h"

// Emits assembly that places the file's bytes in read-only data between a Begin and an End label.
// The labels are global so the declarations below link to them, and hidden so they are not
// exported from a shared object. A zero byte follows End, just outside the range.
#define TESSEL_EMBED(symbol, path)                                                             \
    asm(".section .rodata\n"                                                                   \
        ".hidden " #symbol "Begin\n.hidden " #symbol                                           \
        "End\n"                                                                                \
        ".global " #symbol "Begin\n.global " #symbol "End\n" #symbol "Begin:\n.incbin \"" path \
        "\"\n" #symbol                                                                         \
        "End:\n.byte 0\n"                                                                      \
        ".previous\n")

// The file paths come from macros the build must define; each use creates one Begin/End label
// pair.
TESSEL_EMBED(naturallanguageEnglishWords, TESSEL_ENGLISH_WORDS_FILE);
TESSEL_EMBED(naturallanguagePortugueseWords, TESSEL_PORTUGUESE_WORDS_FILE);
TESSEL_EMBED(naturallanguageProperWords, TESSEL_PROPER_WORDS_FILE);
TESSEL_EMBED(naturallanguagePortugueseProperWords, TESSEL_PORTUGUESE_PROPER_WORDS_FILE);
TESSEL_EMBED(naturallanguagePlaceNames, TESSEL_PLACE_NAMES_FILE);

// Declared extern "C" so the names match the unmangled labels the assembly defines.
extern "C" const char naturallanguageEnglishWordsBegin[], naturallanguageEnglishWordsEnd[];
extern "C" const char naturallanguagePortugueseWordsBegin[], naturallanguagePortugueseWordsEnd[];
extern "C" const char naturallanguageProperWordsBegin[], naturallanguageProperWordsEnd[];
extern "C" const char naturallanguagePortugueseProperWordsBegin[],
    naturallanguagePortugueseProperWordsEnd[];
extern "C" const char naturallanguagePlaceNamesBegin[], naturallanguagePlaceNamesEnd[];

namespace naturallanguage {
namespace {

// The size is end minus begin, so the zero byte after End is not part of the view.
std::string_view between(const char* begin, const char* end) {
    return {begin, std::size_t(end - begin)};
}

}  // namespace

// The view points into the program's read-only data, so it stays valid for the whole run and
// copies nothing.
std::string_view embeddedEnglishWords() {
    return between(naturallanguageEnglishWordsBegin, naturallanguageEnglishWordsEnd);
}

std::string_view embeddedPortugueseWords() {
    return between(naturallanguagePortugueseWordsBegin, naturallanguagePortugueseWordsEnd);
}

std::string_view embeddedProperWords() {
    return between(naturallanguageProperWordsBegin, naturallanguageProperWordsEnd);
}

std::string_view embeddedPortugueseProperWords() {
    return between(naturallanguagePortugueseProperWordsBegin,
                   naturallanguagePortugueseProperWordsEnd);
}

std::string_view embeddedPlaceNames() {
    return between(naturallanguagePlaceNamesBegin, naturallanguagePlaceNamesEnd);
}

}  // namespace naturallanguage
