#pragma once
// The lists the name rules weigh their evidence with.
//
// Compiled in from names/, one entry a line (make_given_names.py writes the name lists and says
// where they come from; the others are kept by hand):
// - kGivenNames: given names that are no ordinary word; kWordGivenNames: given names that are
//   ("Bill", "Grace") or that name a place ("Victoria", "Austin"), which count only beside other
//   evidence;
// - kFamilyNames: family names; kSurnamesOnly: the most common US surnames that are no given
//   name in English use ("Smith", "Johnson");
// - kTitles: titles and forms of address in English and Portuguese ("Dr", "Senhora");
// - kFirms: firms named for persons ("Morgan Stanley"), and the makers, brands and clubs whose
//   word opens a thing's name ("Toyota Prius", "Werder Bremen");
// - kRegions: regions beyond the states of the United States and Brazil (text_words.h) after
//   whose name, behind a comma, the words before are a town ("Victoria, British Columbia");
// - kPlacePrefixes: words that make the name after them a place's ("São Paulo", "Lake Victoria");
// - kPeerages: a peer's titles, which with "of" and a place name a person ("Duke of York").
// Embedded as the build writes them from Debian's packages (make_word_data.py):
// - the ordinary words and the proper nouns of English, and of Portuguese (wamerican, wbritish;
//   wbrazilian, wportuguese);
// - the names of cities, regions and countries in English and Portuguese (GeoNames, CC BY 4.0,
//   through libgeonames-common).

#include <string_view>
#include <vector>

namespace naturallanguage {

extern const std::u16string_view kGivenNames;
extern const std::u16string_view kWordGivenNames;
extern const std::u16string_view kFamilyNames;
extern const std::u16string_view kSurnamesOnly;
extern const std::u16string_view kTitles;
extern const std::u16string_view kFirms;
extern const std::u16string_view kRegions;
extern const std::u16string_view kPlacePrefixes;
extern const std::u16string_view kPeerages;

// The entries of one of those lists.
std::vector<std::u16string_view> namesIn(std::u16string_view list);

// The languages whose ordinary words the rules know.
enum class Language : unsigned char { english, portuguese, either };

// Whether the word, in any case and normalisation form, is an ordinary word of the language
// ("Close", "Qualidade"; not "Zuckerberg").
bool isCommonWord(std::u16string_view word, Language language);

// Whether the word, in any normalisation form, is a proper noun of the English dictionaries
// ("French", "Pyrenees", "Memphis") or, outside English, of the Portuguese ones too ("Mônica",
// "Lisboa"): a name list says whether it names persons.
bool isProperWord(std::u16string_view word, Language language);

// Whether the text, in any normalisation form, is the whole name of a city, region or country
// ("Los Angeles", "Belo Horizonte").
bool isPlaceName(std::u16string_view name);

}  // namespace naturallanguage
