#pragma once
// The word lists the build writes with make_word_data.py and embeds as they are: UTF-8, one entry
// a line, in Unicode NFC, sorted by their bytes, each entry once.

#include <string_view>

namespace naturallanguage {

// The ordinary words of English, and of Portuguese, in lower case.
std::string_view embeddedEnglishWords();
std::string_view embeddedPortugueseWords();
// The proper nouns of the English dictionaries, and of the Portuguese ones, as written there
// ("French", "Memphis"; "Mônica", "Lisboa").
std::string_view embeddedProperWords();
std::string_view embeddedPortugueseProperWords();
// The names of cities, regions and countries in English and Portuguese.
std::string_view embeddedPlaceNames();

}  // namespace naturallanguage
