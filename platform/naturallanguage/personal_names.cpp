#include "platform/naturallanguage/personal_names.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/foundation/text_words.h"
#include "platform/naturallanguage/given_names.h"

namespace naturallanguage {
namespace {

using foundation::isApostrophe;
using foundation::WordToken;
using foundation::WordTokens;
using Words = std::initializer_list<std::u16string_view>;

constexpr Words kParticles = {u"da",  u"das",  u"de",  u"do", u"dos", u"van",
                              u"von", u"der",  u"del", u"di", u"du",  u"bin",
                              u"ibn", u"bint", u"al",  u"el", u"abu"};
// The words that follow a particle to make one of two words ("van der Veen", "van den Hoek",
// "de la Cruz", "de los Santos", "von der Leyen", "ter Horst" after "van").
constexpr Words kSecondParticles = {u"der", u"den", u"de",  u"la",  u"las", u"los",
                                    u"le",  u"ten", u"ter", u"het", u"dem"};

// Particles after which an ordinary word is a family name ("Osama bin Laden", "van Dijk").
constexpr Words kSurnameParticles = {u"abu", u"bin", u"ibn", u"bint", u"van", u"von",
                                     u"der", u"den", u"ter", u"al",   u"el",  u"ten"};

// Particles written with a capital, which after a given name open a family name of two words:
// the word after one is a family name whatever else it is ("Kim De Wit", "Lana Del Rey").
constexpr Words kCapitalParticles = {u"Van", u"Von", u"De", u"Del", u"Della", u"Di",
                                     u"Da",  u"Du",  u"Le", u"La",  u"Dos",   u"Das"};

// Words that end a name after it as a generation ("Amos T. Wexler Jr.", "Norval Baitello
// Junior", "Luiz Inácio Filho"), not titles there even where one is ("Sr").
constexpr Words kSuffixes = {u"Jr", u"Sr", u"Junior", u"Júnior", u"Filho", u"Neto", u"Sobrinho"};

// Capitalised words that make the run they are in the name of an organisation (its legal form
// too: "GmbH", "Ltda"), a holiday, a law or an award, not of a person ("Philip Morris Cos",
// "Martin Luther King Day").
constexpr Words kOrganisationWords = {
    u"Cos",      u"Co",      u"Corp",       u"Corporation", u"Inc",        u"LLC",
    u"Plc",      u"PLC",     u"Ltd",        u"Group",       u"Holdings",   u"Partners",
    u"Brothers", u"Bros",    u"Associates", u"Capital",     u"Securities", u"Motors",
    u"Airlines", u"Records", u"Studios",    u"GmbH",        u"AG",         u"KG",
    u"Ltda",     u"SpA",     u"BV",         u"NV",          u"LLP",        u"Pty",
    u"Oy",       u"Day",     u"Eve",        u"Act",         u"Prize",      u"Award",
    u"Awards",   u"Cup",     u"Trophy",     u"Festival",    u"Lecture",    u"Scholarship",
    u"Fund",     u"Center",  u"Centre"};

// Capitalised words that name a kind of place, building or organisation. They are no names and
// end a run ("Abraham Lincoln Avenue"); a given name alone beside one names the place, not a
// person ("Victoria Station", "Charles River", "Elizabeth Line", "Rua Garrett"). Words that are
// also common surnames (Hall, Hill, Green, Field ...) are left out.
constexpr Words kPlaceKinds = {
    u"Street",
    u"St",
    u"Avenue",
    u"Ave",
    u"Road",
    u"Rd",
    u"Boulevard",
    u"Blvd",
    u"Lane",
    u"Drive",
    u"Court",
    u"Place",
    u"Square",
    u"Parkway",
    u"Highway",
    u"Crescent",
    u"Terrace",
    u"Embankment",
    u"Station",
    u"Line",
    u"Cross",
    u"Bridge",
    u"Tunnel",
    u"Junction",
    u"Railway",
    u"Railroad",
    u"Airport",
    u"Terminal",
    u"Harbour",
    u"Harbor",
    u"Pier",
    u"Wharf",
    u"Quay",
    u"Dock",
    u"Docks",
    u"Canal",
    u"Reservoir",
    u"River",
    u"Creek",
    u"Canyon",
    u"Falls",
    u"Bay",
    u"Beach",
    u"Island",
    u"Islands",
    u"Peninsula",
    u"Mountains",
    u"Valley",
    u"Park",
    u"Gardens",
    u"Forest",
    u"Stadium",
    u"Arena",
    u"Theatre",
    u"Theater",
    u"Cathedral",
    u"Abbey",
    u"Palace",
    u"Museum",
    u"Gallery",
    u"Library",
    u"Memorial",
    u"Monument",
    u"Hotel",
    u"Hospital",
    u"Church",
    u"Chapel",
    u"School",
    u"College",
    u"University",
    u"Institute",
    u"Foundation",
    u"Society",
    u"Club",
    u"Bank",
    u"Company",
    u"Sound",
    u"Channel",
    u"Strait",
    u"Gulf",
    u"Sea",
    u"Ocean",
    u"Desert",
    u"Inc",
    u"Ltd",
    u"County",
    u"City",
    // Street kinds of the Postal Service's list that are no common surnames
    u"Freeway",
    u"Expressway",
    u"Throughway",
    u"Motorway",
    u"Turnpike",
    u"Trafficway",
    u"Route",
    u"Loop",
    u"Trail",
    u"Circle",
    u"Alley",
    u"Causeway",
    u"Crossing",
    u"Crossroad",
    u"Crossroads",
    u"Trace",
    u"Vista",
    u"Heights",
    u"Estates",
    u"Commons",
    u"Overpass",
    u"Underpass",
    u"Radial",
    u"Spur",
    u"Skyway",
    u"Viaduct",
    u"Mall",
    u"Extension",
    u"Bypass",
    u"Stravenue",
    u"Mews",
    u"Oval",
    u"Landing",
    u"Prairie",
    u"Rapids",
    u"Shoals",
    u"Inlet",
    u"Knoll",
    u"Hollow",
    u"Manor",
    u"Gateway",
    u"Plains",
    u"Ranch",
    u"Cove",
    u"Village",
    u"Summit",
    u"Point",
    u"Cape",
    u"Isle",
    u"Flats",
    u"Springs",
    u"Neck",
    u"Loaf",
    u"Pines",
    u"Center",
    u"Crest",
    u"Estate",
    u"Track",
    u"Via",
    u"Parkways",
    u"Highways",
    u"Freeways",
    u"Expressways",
    u"Valleys",
    u"Trails",
    u"Loops",
    u"Circles",
    u"Crossings",
    u"Mountain",
    u"Roads",
    u"Shoal",
    u"Forge",
    u"Forges",
    u"Rest",
    u"Union",
    u"Unions",
    u"Mission",
    u"View",
    u"Views",
    u"Port",
    u"Ports",
    u"Pass",
    u"Passage",
    u"Path",
    u"Ramp",
    u"Corners",
    u"Centers",
    u"Courts",
    u"Drives",
    u"Junctions",
    u"Manors",
    u"Knolls",
    u"Coves",
    u"Cliffs",
    u"Glens",
    u"Groves",
    u"Harbors",
    u"Ridges",
    u"Spurs",
    u"Squares",
    u"Streets",
    u"Villages",
    u"Ways",
    u"Walks",
    u"Extensions",
    u"Divide",
    u"Curve",
    u"Forks",
    u"Points",
    u"Burgs",
    u"Locks",
    u"Lights",
    u"Common",
    u"Course",
    u"Orchard",
    u"Haven",
    u"Greens",
    u"Row",
    u"Mount",
    u"Plain",
    u"Run",
    u"Garden",
    u"Shores",
    u"Way",
    u"Dam",
    // Portuguese
    u"Rua",
    u"Avenida",
    u"Travessa",
    u"Praça",
    u"Largo",
    u"Alameda",
    u"Estrada",
    u"Rodovia",
    u"Estação",
    u"Linha",
    u"Ponte",
    u"Aeroporto",
    u"Rio",
    u"Praia",
    u"Ilha",
    u"Parque",
    u"Estádio",
    u"Teatro",
    u"Catedral",
    u"Igreja",
    u"Capela",
    u"Museu",
    u"Escola",
    u"Colégio",
    u"Universidade",
    u"Instituto",
    u"Fundação",
    u"Banco",
};

// Capitalised words of the calendar, which are no names and end a run ("See you Monday, Paul").
constexpr Words kCalendarWords = {u"Monday",    u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                                  u"Saturday",  u"Sunday",  u"January",   u"February", u"March",
                                  u"April",     u"May",     u"June",      u"July",     u"August",
                                  u"September", u"October", u"November",  u"December"};

// A name is at most this many words, particles aside ("Maria Eduarda da Silva Santos"); a
// longer capitalised run is a title or an organisation's name.
constexpr std::size_t kMaxNameWords = 5;

// Possessive endings, which end a name word and the name.
constexpr Words kPossessives = {u"'s", u"’s"};

// Sentence boundaries as English prose has them, with abbreviations such as "Mr." and "Dr."
// not ending a sentence.
constexpr const char* kSentenceLocale = "en@ss=standard";

// The weights of the evidence a span of capitalised words is a person's name, and of the
// evidence against it. A span is a name when its evidence adds up to kEnough. A listed given
// name is enough alone, a family name or a word no dictionary holds only beside other
// evidence; an ordinary word of either language, a place's or a firm's name weighs against.
constexpr double kGivenWeight = 3;
constexpr double kFamilyWeight = 2;
constexpr double kUnknownWeight = 1;
constexpr double kWordGivenWeight = 1.5;   // "Bill" before a family name
constexpr double kCommonWeight = -4;       // "Qualidade", "Space"
constexpr double kAfterGivenWeight = 0.5;  // an ordinary word after a given name: "Oliver Bramble"
constexpr double kBeforeFamilyWeight = 0.5;  // an ordinary word before one: "Loureiro Mendes"
constexpr double kPlaceWeight = -2;          // "Bremen", a word of a place no name list holds
constexpr double kInnerCapitalWeight = 1;    // "McKechnie", "O'Rourke"
constexpr double kInitialWeight = 1.5;       // "J. K. Rowling"
constexpr double kTitleWeight = 3;           // "Dr. Kowalczyk"
constexpr double kAloneWeight = 0.5;         // two words no list holds, alone: "Zelmir Oskanov"
constexpr double kJapaneseWeight = 1;        // both words romanised Japanese
constexpr double kGluedWeight = -0.5;        // a word no list holds before a given name
constexpr double kVeto = -100;               // a place's, a firm's or a list's name
constexpr double kEnough = 2.5;

bool among(std::u16string_view word, Words words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

using NameSet = std::unordered_set<std::u16string_view>;

bool isPlaceKind(std::u16string_view word) {
    static const auto* const kinds = new NameSet(kPlaceKinds.begin(), kPlaceKinds.end());
    return kinds->count(word) != 0;
}

bool isOrganisationWord(std::u16string_view word) {
    static const auto* const words =
        new NameSet(kOrganisationWords.begin(), kOrganisationWords.end());
    return words->count(word) != 0;
}

// The set of a list's names, made once on first use.
const NameSet& setOf(std::u16string_view list) {
    const std::vector<std::u16string_view> names = namesIn(list);
    return *new NameSet(names.begin(), names.end());
}

// Whether the word, in any normalisation form, is one of the set's names.
bool inSet(const NameSet& names, std::u16string_view word) {
    // ASCII is in NFC already.
    if (std::all_of(word.begin(), word.end(), [](char16_t c) { return c < 0x80; }))
        return names.count(word) != 0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return names.count(word) != 0;
    const icu::UnicodeString source(false, word.data(), std::int32_t(word.size()));
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return names.count(word) != 0;
    status = U_ZERO_ERROR;
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return false;
    return names.count(std::u16string_view(composed.getBuffer(), std::size_t(composed.length()))) !=
           0;
}

bool isWordGivenName(std::u16string_view word) {
    static const NameSet& names = setOf(kWordGivenNames);
    return inSet(names, word);
}

bool isFamilyName(std::u16string_view word) {
    static const NameSet& names = setOf(kFamilyNames);
    return inSet(names, word);
}

bool isSurnameOnly(std::u16string_view word) {
    static const NameSet& names = setOf(kSurnamesOnly);
    return inSet(names, word);
}

bool isTitle(std::u16string_view word) {
    static const NameSet& names = setOf(kTitles);
    return inSet(names, word);
}

bool isFirm(std::u16string_view words) {
    static const NameSet& names = setOf(kFirms);
    return inSet(names, words);
}

bool isRegion(std::u16string_view words) {
    static const NameSet& names = setOf(kRegions);
    return inSet(names, words) || among(words, foundation::kUsStateNames) ||
           among(words, foundation::kBrazilStateNames);
}

bool isPlacePrefix(std::u16string_view word) {
    static const NameSet& names = setOf(kPlacePrefixes);
    return inSet(names, word);
}

bool isPeerage(std::u16string_view word) {
    static const NameSet& names = setOf(kPeerages);
    return inSet(names, word);
}

// A word in capitals of two letters or more ("SILVA", "JOÃO").
bool isInCapitals(std::u16string_view word) {
    // Most words are settled by their first two letters.
    if (word.size() < 2 || (word[0] < 0x80 && !(word[0] >= u'A' && word[0] <= u'Z')) ||
        (word[1] >= u'a' && word[1] <= u'z'))
        return false;
    bool letters = false;
    for (char16_t c : word) {
        if (u_islower(c)) return false;
        letters = letters || u_isupper(c);
    }
    return letters;
}

// A contraction is an ordinary word ("I'm", "We'll", "Don't").
bool isContraction(std::u16string_view word) {
    for (std::u16string_view clitic : {u"m", u"re", u"ve", u"ll", u"d", u"t", u"s"}) {
        if (word.size() > clitic.size() + 1 && word.substr(word.size() - clitic.size()) == clitic &&
            isApostrophe(word[word.size() - clitic.size() - 1]))
            return true;
    }
    return false;
}

// Prefixes of family names after which a second capital follows ("McKenzie", "MacArthur",
// "FitzHenry", "DeShawn", "LaToya", "LeRoy", "DiCaprio", "VanBuren").
constexpr Words kCapitalPrefixes = {u"Mc", u"Mac", u"Fitz", u"De",  u"Di", u"Da",
                                    u"Du", u"La",  u"Le",   u"Van", u"Von"};

// Whether a capitalised word has a second capital, as family names do and ordinary words never
// ("McKenzie", "O'Rourke", "DeShawn").
bool hasInnerCapital(std::u16string_view word) {
    return std::any_of(word.begin() + 1, word.end(),
                       [](char16_t c) { return c < 0x80 ? c >= u'A' && c <= u'Z' : u_isupper(c); });
}

// The lists spell names with one capital, as the census writes them ("Mcdonald", "Oconnor",
// "Joanne"): the spelling to look up a word with a second capital in ("McDonald", "O'Connor",
// "OConnor", "JoAnne"), its apostrophes dropped; empty for any other word. Each later capital
// opens lower-case letters, as in a name ("LARs", "MACs" are none).
std::u16string listedSpelling(std::u16string_view word) {
    if (word.size() < 3 || !hasInnerCapital(word)) return {};
    std::u16string spelling(1, word[0]);
    bool inner = false;
    for (std::size_t i = 1; i < word.size(); ++i) {
        const char16_t c = word[i];
        if (isApostrophe(c)) continue;
        if (u_isupper(c)) {
            // Two capitals together only after an "O" or a "D" that lost its apostrophe.
            if (i + 1 == word.size() || !u_islower(word[i + 1]) ||
                (u_isupper(word[i - 1]) && !(i == 1 && (word[0] == u'O' || word[0] == u'D'))))
                return {};
            inner = true;
        }
        spelling += char16_t(u_tolower(c));
    }
    return inner ? spelling : std::u16string();
}

// Whether a word spelt so is a listed given name ("JoAnne"); a family name's prefix makes the
// word a family name ("Hale & McKenzie", though "Mckenzie" is listed).
bool isGivenSpelling(std::u16string_view word, std::u16string_view spelling) {
    return !spelling.empty() && !word.starts_with(u"Mc") && !word.starts_with(u"Mac") &&
           !word.starts_with(u"Fitz") && isGivenName(spelling);
}

// Whether the word, or its spelling with one capital, is a listed given name. Out of line: the
// word loop asks it of every lone capitalised word.
[[gnu::noinline]] bool isListedGivenName(std::u16string_view word) {
    return isGivenName(word) || isGivenSpelling(word, listedSpelling(word));
}

// Whether a word that is no name's usual shape is a listed name written with a second capital
// ("JoAnne", "OConnor"). Rare: kept apart from the shape test every word passes through.
[[gnu::cold]] bool isListedWithCapitals(std::u16string_view word) {
    // The spelling settles a word in capitals at its third letter: asked first.
    const std::u16string spelling = listedSpelling(word);
    return !spelling.empty() && u_isupper(word[0]) &&
           std::all_of(word.begin(), word.end(), u_isalpha) &&
           (isGivenName(spelling) || isFamilyName(spelling));
}

// A name's word: capitalised, perhaps with a second capital after an apostrophe or one of the
// prefixes above ("O'Neil", "D'Ávila", "McKenzie") or as a listed name ("JoAnne"), or elided
// after a lower-case "d'" ("d'Estienne").
bool isNameShaped(std::u16string_view word) {
    if (word.size() > 2 && (word[0] == u'd' || word[0] == u'l') && isApostrophe(word[1]))
        word.remove_prefix(2);
    if (foundation::isCapitalised(word)) return true;
    std::int32_t i = 0;
    const std::int32_t size = std::int32_t(word.size());
    UChar32 c;
    U16_NEXT(word.data(), i, size, c);
    if (!(u_isupper(c) || u_istitle(c)) || i >= size) return false;
    bool afterApostrophe = false, lower = false;
    while (i < size) {
        const std::int32_t at = i;
        U16_NEXT(word.data(), i, size, c);
        const bool capitalMayFollow =
            afterApostrophe ||
            (i < size && among(word.substr(0, std::size_t(at)), kCapitalPrefixes));
        const bool ok = u_islower(c) || u_getCombiningClass(c) != 0 ||
                        u_charType(c) == U_NON_SPACING_MARK || (capitalMayFollow && u_isupper(c)) ||
                        isApostrophe(char32_t(c));
        // A listed name written with a second capital has lower-case letters after it.
        if (!ok)
            return u_isupper(c) && i < size && u_islower(word[std::size_t(i)]) &&
                   isListedWithCapitals(word);
        lower = lower || u_islower(c);
        afterApostrophe = isApostrophe(char32_t(c));
    }
    return lower && !afterApostrophe;
}

// A word's place, in 32-bit units as the JVM's texts are measured: kept small, a text holds a
// word every few characters.
struct Span {
    std::int32_t location;
    std::int32_t length;
    std::int64_t end() const { return std::int64_t(location) + length; }
    operator foundation::NSRange() const { return {location, length}; }
};

struct Word {
    Span range;
    std::uint32_t token;      // index in the token list
    bool possessive = false;  // ended by "'s", which is not part of the range
    bool sentenceFirst = false;
    bool nameWord = false;
    bool titleCase = false;                // in a sentence most of whose words are capitalised
    Language language = Language::either;  // of its sentence, as its small words tell
};
// Held in blocks: growing never copies the words.
using WordList = std::deque<Word>;

std::u16string lowerCase(std::u16string_view word) {
    std::u16string lower(word);
    for (char16_t& c : lower) c = char16_t(u_tolower(c));
    return lower;
}

// A word in capitals as the name lists write it ("SILVA": "Silva").
std::u16string capitalised(std::u16string_view word) {
    std::u16string out = lowerCase(word);
    if (!out.empty()) out[0] = word[0];
    return out;
}

std::u16string_view textOf(std::u16string_view text, const foundation::NSRange& range) {
    return text.substr(std::size_t(range.location), std::size_t(range.length));
}

std::vector<std::int64_t> sentenceStarts(std::u16string_view text) {
    std::vector<std::int64_t> starts;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(
        icu::BreakIterator::createSentenceInstance(icu::Locale(kSentenceLocale), status));
    if (U_FAILURE(status)) return {0};
    const icu::UnicodeString string(false, text.data(), std::int32_t(text.size()));
    sentences->setText(string);
    for (std::int32_t at = sentences->first(); at != icu::BreakIterator::DONE;
         at = sentences->next()) {
        starts.push_back(at);
    }
    return starts;
}

// The small words that tell a sentence's language, in which its ordinary words weigh against a
// name: a Portuguese word is no evidence in English ("Garoa Campbell"), nor an English word in
// Portuguese. Words of both ("a", "as", "do") are left out.
constexpr Words kEnglishSmallWords = {
    u"the",  u"of", u"and", u"to",  u"is",  u"was",  u"for",  u"with", u"that", u"this",
    u"from", u"by", u"at",  u"on",  u"are", u"were", u"his",  u"her",  u"he",   u"she",
    u"it",   u"an", u"in",  u"you", u"my",  u"has",  u"have", u"will", u"not",  u"be"};
constexpr Words kPortugueseSmallWords = {
    u"o",   u"os",   u"da",   u"das", u"dos", u"que", u"e",   u"em",   u"para", u"com",
    u"não", u"um",   u"uma",  u"na",  u"nos", u"nas", u"por", u"se",   u"é",    u"ao",
    u"foi", u"mais", u"como", u"seu", u"sua", u"ele", u"ela", u"pelo", u"pela", u"são"};

// A word of four letters at most, folded to lower case, as one number: the small words are found
// without hashing text.
std::uint64_t smallWordKey(std::u16string_view word) {
    std::uint64_t key = 0;
    for (char16_t c : word) key = key << 16 | char16_t(u_tolower(c));
    return key;
}

// A sentence whose words are capitalised at least this often is written in title case, as
// headlines and many tweets are: a long capitalised run in it is no thing's name.
constexpr double kTitleCaseShare = 0.8;
constexpr std::size_t kTitleCaseWords = 4;

WordList readWords(std::u16string_view text, const WordTokens& tokens) {
    WordList words;
    const std::vector<std::int64_t> starts = sentenceStarts(text);
    auto nextStart = starts.begin();
    bool sentenceOpen = true;
    std::size_t sentence = 0, capitalised = 0, lettered = 0;
    int english = 0, portuguese = 0;
    // Inside a link or after "@" or "#": words that say nothing of the sentence's case.
    bool inLink = false;
    auto endSentence = [&] {
        const bool titleCase = lettered >= kTitleCaseWords &&
                               double(capitalised) >= kTitleCaseShare * double(lettered);
        const Language language = english > portuguese   ? Language::english
                                  : portuguese > english ? Language::portuguese
                                                         : Language::either;
        for (std::size_t w = sentence; w < words.size(); ++w) {
            words[w].titleCase = titleCase;
            words[w].language = language;
        }
        sentence = words.size();
        capitalised = lettered = 0;
        english = portuguese = 0;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const WordToken& token = tokens[i];
        while (nextStart != starts.end() && *nextStart <= token.start) {
            ++nextStart;
            sentenceOpen = true;
            endSentence();
        }
        if (token.kind == WordToken::Kind::whitespace) inLink = false;
        if (token.kind != WordToken::Kind::word && token.kind != WordToken::Kind::number) continue;
        Word word{{token.start, token.end - token.start}, std::uint32_t(i)};
        std::u16string_view letters =
            text.substr(std::size_t(token.start), std::size_t(token.end - token.start));
        // A direction mark written after a word belongs to the space after it.
        while (!letters.empty() && u_charType(letters.back()) == U_FORMAT_CHAR) {
            letters.remove_suffix(1);
            word.range.length -= 1;
        }
        if (letters.size() > 2 && among(letters.substr(letters.size() - 2), kPossessives)) {
            letters.remove_suffix(2);
            word.range.length -= 2;
            word.possessive = true;
        }
        word.sentenceFirst = std::exchange(sentenceOpen, false);
        word.nameWord = token.kind == WordToken::Kind::word && isNameShaped(letters) &&
                        !isPlaceKind(letters) && !among(letters, kCalendarWords);
        if (token.kind == WordToken::Kind::word && !inLink) {
            const std::size_t after = std::size_t(token.end);
            const char16_t before = token.start > 0 ? text[std::size_t(token.start) - 1] : 0;
            if (after < text.size() && (text[after] == u':' || text[after] == u'.') &&
                (letters == u"http" || letters == u"https" || letters == u"www")) {
                inLink = true;
            } else if (before != u'@' && before != u'#') {
                ++lettered;
                capitalised += u_isupper(letters.empty() ? 0 : letters[0]) ? 1 : 0;
            }
        }
        if (letters.size() <= 4) {
            // Title case capitalises the small words too. The two lists share no word: one
            // look-up tells either.
            static const auto* const smallWords = [] {
                auto* all = new std::unordered_map<std::uint64_t, Language>;
                for (std::u16string_view w : kEnglishSmallWords)
                    all->emplace(smallWordKey(w), Language::english);
                for (std::u16string_view w : kPortugueseSmallWords)
                    all->emplace(smallWordKey(w), Language::portuguese);
                return all;
            }();
            const auto small = smallWords->find(smallWordKey(letters));
            if (small != smallWords->end()) {
                english += small->second == Language::english ? 1 : 0;
                portuguese += small->second == Language::portuguese ? 1 : 0;
            }
        }
        words.push_back(word);
    }
    endSentence();
    return words;
}

bool isSingleSpace(std::u16string_view text, const WordToken& token) {
    return token.kind == WordToken::Kind::whitespace && token.end - token.start == 1 &&
           (text[std::size_t(token.start)] == u' ' || text[std::size_t(token.start)] == 0xA0);
}

// Whether the word after words[w] follows it after one space, and words[w] is no possessive.
bool spaceThenNext(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                   std::size_t w) {
    return !words[w].possessive && w + 1 < words.size() &&
           words[w + 1].token == words[w].token + 2 &&
           isSingleSpace(text, tokens[words[w].token + 1]);
}

// The space between two words of a name as text writes it: spaces of any width (two spaces, a
// no-break or thin space), direction marks, and at most one line break (a name wrapped in a
// sentence; not two, which end a paragraph).
bool isNameGap(std::u16string_view text, const WordToken& token) {
    if (token.kind != WordToken::Kind::whitespace || token.end - token.start > 8) return false;
    int lineBreaks = 0;
    for (std::int32_t i = token.start; i < token.end; ++i) {
        const char16_t c = text[std::size_t(i)];
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0x0B ||
            c == 0x0C) {
            // A CR LF pair is one line break.
            if (!(c == u'\n' && i > token.start && text[std::size_t(i) - 1] == u'\r')) ++lineBreaks;
        }
    }
    return lineBreaks <= 1;
}

// Whether the word is an initial: one capital letter ("John F. Kennedy", "George W Bush"), or
// several with stops between them.
bool isInitial(std::u16string_view word) {
    if (word.size() == 1) return u_isupper(word[0]);
    // Initials with their inner stops, read as one word ("K.C", "J.R.R").
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (i % 2 == 0 ? !u_isupper(word[i]) : word[i] != u'.') return false;
    }
    return word.size() % 2 == 1;
}

// The name with the full stop of a suffix or an initial that ends it ("Richard T. Halvorsen Jr.",
// "Colonel Edward L."), not of a monarch's numeral ("Isabel I.", "D. Afonso V.").
PersonalName withSuffixStop(std::u16string_view text, PersonalName name) {
    foundation::NSRange& last = name.back();
    const std::u16string_view word =
        text.substr(std::size_t(last.location), std::size_t(last.length));
    const bool numeral = std::all_of(
        word.begin(), word.end(), [](char16_t c) { return c == u'I' || c == u'V' || c == u'X'; });
    if ((word == u"Jr" || word == u"Sr" || (name.size() > 1 && isInitial(word) && !numeral)) &&
        std::size_t(last.end()) < text.size() && text[std::size_t(last.end())] == u'.')
        ++last.length;
    return name;
}

bool isHyphen(std::u16string_view text, const WordToken& token) {
    return token.end - token.start == 1 &&
           (text[std::size_t(token.start)] == u'-' || text[std::size_t(token.start)] == 0x2010);
}

bool isStop(std::u16string_view text, const WordToken& token) {
    return token.end - token.start == 1 && text[std::size_t(token.start)] == u'.';
}

// Past the initial `word`, its full stop if it has one (*stopped tells) and the space after it:
// the index of the token that follows; none when the word is no initial or no space follows.
std::optional<std::size_t> pastInitial(std::u16string_view text, const WordTokens& tokens,
                                       const Word& word, bool* stopped) {
    if (!isInitial(textOf(text, word.range))) return std::nullopt;
    std::size_t t = word.token + 1;
    *stopped = t < tokens.size() && isStop(text, tokens[t]);
    if (*stopped) ++t;
    if (t >= tokens.size() || !isNameGap(text, tokens[t])) return std::nullopt;
    return t + 1;
}

// A Roman numeral of a monarch or a pope after a name ("Louis XVI", "Henrique VIII"); "I" and
// "V" alone only before punctuation, the end or the reign's years ("Isabel I.", "Maria I
// (1553-1558)", not "Maria I think").
bool isRegnalNumeral(std::u16string_view text, const Word& word) {
    const std::u16string_view letters = textOf(text, word.range);
    if (letters.empty() || letters.size() > 6 ||
        !std::all_of(letters.begin(), letters.end(),
                     [](char16_t c) { return c == u'I' || c == u'V' || c == u'X' || c == u'L'; }))
        return false;
    if (letters.size() > 1) return true;
    const std::size_t after = std::size_t(word.range.end());
    return after == text.size() || u_ispunct(text[after]) ||
           (after + 1 < text.size() && text[after] == u' ' && text[after + 1] == u'(');
}

// Whether a monarch's numeral of two letters or more follows words[w] after one space ("Henrique
// VIII", "Bento XVI").
bool numeralAfter(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                  std::size_t w) {
    return spaceThenNext(text, tokens, words, w) && words[w + 1].range.length >= 2 &&
           isRegnalNumeral(text, words[w + 1]);
}

// Whether `initial`, right after the name's last word, is an initial that ends the name with its
// full stop where the text or its line ends, as a signature does ("Regards, Mark T.").
bool finalInitial(std::u16string_view text, const WordTokens& tokens, const Word& last,
                  const Word& initial) {
    if (initial.token != last.token + 2 || !isSingleSpace(text, tokens[last.token + 1]) ||
        initial.range.length != 1 || !isInitial(textOf(text, initial.range)))
        return false;
    const std::size_t stop = initial.token + 1;
    if (stop >= tokens.size() || !isStop(text, tokens[stop])) return false;
    return stop + 1 == tokens.size() ||
           (tokens[stop + 1].kind == WordToken::Kind::whitespace &&
            (tokens[stop + 1].lineBreaks > 0 || stop + 2 == tokens.size()));
}

// Whether the word stands in quotes, as a nickname does ("Walter \"Slim\" Hadley").
bool isNickname(std::u16string_view text, const Word& word) {
    const auto start = std::size_t(word.range.location);
    const auto end = std::size_t(word.range.end());
    if (start == 0 || end >= text.size()) return false;
    const char16_t open = text[start - 1], close = text[end];
    return (open == u'"' && close == u'"') || (open == 0x201C && close == 0x201D) ||
           (open == u'\'' && close == u'\'') || (open == 0x2018 && close == 0x2019);
}

// Whether the text at `at` makes the word before it a place's, as "-based" and "-born" do ("a
// Denver-based band", "a Lisbon-born singer"; text split into tokens may space the hyphen off).
bool placeCompoundFollows(std::u16string_view text, std::int64_t at) {
    std::u16string_view rest = text.substr(std::size_t(at));
    if (!rest.empty() && rest[0] == u' ') rest.remove_prefix(1);
    if (rest.empty() || rest[0] != u'-') return false;
    rest.remove_prefix(1);
    for (const std::u16string_view suffix : {u"based", u"born"})
        if (rest.substr(0, suffix.size()) == suffix &&
            (rest.size() == suffix.size() || !u_isalpha(rest[suffix.size()])))
            return true;
    return false;
}

// Whether the text at `at` is ", " and a region, ending there ("Charlotte, North Carolina.").
// The postal codes that are also words written in capitals (HI, IN, ME, OK, OR) are left out:
// "Ask John, OK?" speaks to John.
bool regionFollows(std::u16string_view text, std::int64_t at) {
    std::u16string_view rest = text.substr(std::size_t(at));
    if (rest.substr(0, 2) != u", ") return false;
    rest.remove_prefix(2);
    std::size_t end = 0;
    // Up to four words ("Newfoundland and Labrador", "Rio Grande do Sul").
    for (int words = 0; words < 4; ++words) {
        std::size_t stop = end;
        while (stop < rest.size() && (u_isalpha(rest[stop]) || u_getCombiningClass(rest[stop])))
            ++stop;
        if (stop == end) break;
        const std::u16string_view candidate = rest.substr(0, stop);
        if (isRegion(candidate) ||
            (words == 0 && !among(candidate, {u"HI", u"IN", u"ME", u"OK", u"OR"}) &&
             (among(candidate, foundation::kUsStateCodes) ||
              among(candidate, foundation::kBrazilStateCodes))))
            return true;
        if (stop >= rest.size() || rest[stop] != u' ') break;
        end = stop + 1;
    }
    return false;
}

// Whether the word reads as Japanese romanised in the Hepburn way: its syllables only (a vowel,
// a consonant or a palatal cluster and a vowel, a syllabic n, a doubled consonant), long vowels
// with or without their macron ("Higuchi", "Ichiyō", "Natsuko").
bool isRomanisedJapanese(std::u16string_view word) {
    std::string letters;
    for (char16_t c : word) {
        const char16_t folded = char16_t(u_tolower(c));
        switch (folded) {
            case u'ā':
                letters += 'a';
                break;
            case u'ī':
                letters += 'i';
                break;
            case u'ū':
                letters += 'u';
                break;
            case u'ē':
                letters += 'e';
                break;
            case u'ō':
                letters += 'o';
                break;
            default:
                if (folded < u'a' || folded > u'z') return false;
                letters += char(folded);
        }
    }
    static constexpr std::string_view kOnsets[] = {"kk", "ss", "tt", "pp", "ky", "gy", "sh", "ch",
                                                   "ts", "ny", "hy", "by", "py", "my", "ry", "k",
                                                   "g",  "s",  "z",  "t",  "d",  "n",  "h",  "f",
                                                   "b",  "p",  "m",  "y",  "r",  "w",  "j"};
    auto vowel = [](char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; };
    std::size_t at = 0;
    int syllables = 0;
    while (at < letters.size()) {
        if (vowel(letters[at])) {
            ++at;
            ++syllables;
            continue;
        }
        bool read = false;
        for (std::string_view onset : kOnsets) {
            if (letters.compare(at, onset.size(), onset) != 0) continue;
            const std::size_t after = at + onset.size();
            if (after < letters.size() && vowel(letters[after])) {
                // A doubled consonant is the first half of the next syllable's.
                at = onset.size() == 2 && onset[0] == onset[1] ? at + 1 : after + 1;
                read = true;
                break;
            }
        }
        if (!read) {
            // A syllabic n, before a consonant or at the end.
            if (letters[at] != 'n') return false;
            ++at;
        }
        ++syllables;
    }
    return syllables >= 2 && letters.size() >= 4;
}

// The names of the countries and territories in English and Portuguese, as ICU's locale data
// has them, with "&" also written "and" ("Sierra Leone", "Trinidad and Tobago").
const std::unordered_set<std::u16string>& countryNames() {
    static const auto* const names = [] {
        auto* all = new std::unordered_set<std::u16string>;
        for (const char* const* code = icu::Locale::getISOCountries(); *code != nullptr; ++code) {
            for (const char* language : {"en", "pt"}) {
                icu::UnicodeString name;
                icu::Locale("", *code).getDisplayCountry(icu::Locale(language), name);
                std::u16string text(name.getBuffer(), std::size_t(name.length()));
                all->insert(text);
                const std::size_t ampersand = text.find(u" & ");
                if (ampersand != std::u16string::npos) {
                    all->insert(text.replace(ampersand, 3, u" and "));
                }
            }
        }
        return all;
    }();
    return *names;
}

// The names of languages in English, as ICU's locale data has them ("German", "Dutch").
const std::unordered_set<std::u16string>& languageNames() {
    static const auto* const names = [] {
        auto* all = new std::unordered_set<std::u16string>;
        for (const char* const* code = icu::Locale::getISOLanguages(); *code != nullptr; ++code) {
            icu::UnicodeString name;
            icu::Locale(*code).getDisplayLanguage(icu::Locale("en"), name);
            all->insert(std::u16string(name.getBuffer(), std::size_t(name.length())));
        }
        return all;
    }();
    return *names;
}

// Whether the words, joined by single spaces, name a country, a region, a language or, with
// `cities`, any place of the gazetteer ("Sierra Leone", "Texas", "German", "Los Angeles"); or
// with the words " and X" after them, a country ("Trinidad and Tobago").
bool namesAPlace(std::u16string_view text, const WordList& words, std::size_t first,
                 std::size_t last, bool cities) {
    std::u16string joined;
    for (std::size_t w = first; w <= last; ++w) {
        if (!joined.empty()) joined += u' ';
        joined += textOf(text, words[w].range);
    }
    const auto& countries = countryNames();
    if (isRegion(joined) || countries.count(joined) != 0 || languageNames().count(joined) != 0 ||
        (cities && isPlaceName(joined)))
        return true;
    if (last + 2 >= words.size() || textOf(text, words[last + 1].range) != u"and") return false;
    return countries.count(joined + u" and " +
                           std::u16string(textOf(text, words[last + 2].range))) != 0;
}

// Prepositions after which a place is named far more often than a person; capitalised in a
// headline ("Home In Preston").
constexpr Words kPlacePrepositions = {u"in", u"at", u"near", u"em"};

// The words that end a firm's name after the names of its founders ("Lloyd and Sons").
constexpr Words kFirmFamilies = {u"Sons", u"Son", u"Daughters", u"Brothers", u"Bros"};

// Whether the run names a firm, a holiday, a law or an award: it ends in such a word, a
// designator follows it ("Hayes PLC"), or "and Sons" does.
bool namesAFirm(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                const std::vector<std::size_t>& run) {
    if (isOrganisationWord(textOf(text, words[run.back()].range))) return true;
    const std::size_t last = run.back();
    if (words[last].possessive) return false;
    if (spaceThenNext(text, tokens, words, last) &&
        isOrganisationWord(textOf(text, words[last + 1].range)))
        return true;
    const auto after = text.substr(std::size_t(words[last].range.end()));
    for (std::u16string_view joint : {u" and ", u" & "}) {
        if (after.substr(0, joint.size()) != joint) continue;
        const auto rest = after.substr(joint.size());
        for (std::u16string_view family : kFirmFamilies) {
            if (rest.substr(0, family.size()) == family &&
                (rest.size() == family.size() || !u_isalpha(rest[family.size()]))) {
                return true;
            }
        }
    }
    return false;
}

// Whether the span is a double-barrelled surname alone ("Williams-Gray", "Ashley-Smith"): its
// words joined by hyphens only and not all of them given names ("Jean-Pierre" is one), a common
// surname that is no English given name counting as none. Such a name is a firm's or a
// family's; a person is named with a given name or a title before it.
bool isSurnameAlone(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                    std::size_t first, std::size_t last) {
    if (first == last) return false;
    bool allGiven = true;
    for (std::size_t w = first; w <= last; ++w) {
        if (w != first && (words[w].token != words[w - 1].token + 2 ||
                           !isHyphen(text, tokens[words[w].token - 1]))) {
            return false;
        }
        const std::u16string_view word = textOf(text, words[w].range);
        allGiven = allGiven && (isGivenName(word) || isWordGivenName(word)) && !isSurnameOnly(word);
    }
    return !allGiven;
}

// The words of lists such as "Garcia, Carter and Craig" or "Wall, Rodriguez & Bailey": three
// or more capitalised words alone, one of them a family name that is no given name (or a
// common surname that is no English given name). Such a list names a firm (of lawyers, of
// accountants), not the persons whose given names are among it.
std::vector<bool> surnameLists(std::u16string_view text, const WordList& words) {
    std::vector<bool> inList(words.size(), false);
    auto between = [&](std::size_t a) {
        const std::int64_t from = words[a].range.end();
        return text.substr(std::size_t(from), std::size_t(words[a + 1].range.location - from));
    };
    for (std::size_t first = 0; first < words.size();) {
        // The list goes on after ", "; its last word comes after " and ", ", and ", " & " or
        // ", & " ("and" is a word of its own, "&" is not).
        std::size_t last = first;
        std::size_t items = 1;
        bool closed = false;
        while (!closed && words[last].nameWord && !words[last].possessive &&
               last + 1 < words.size()) {
            const std::u16string_view joint = between(last);
            const bool comma = joint == u", ";
            if ((comma || joint == u" ") && textOf(text, words[last + 1].range) == u"and" &&
                last + 2 < words.size() && words[last + 2].nameWord && between(last + 1) == u" ") {
                last += 2;
                closed = true;
            } else if ((comma || joint == u" & " || joint == u", & ") && words[last + 1].nameWord) {
                last += 1;
                closed = !comma;
            } else {
                break;
            }
            ++items;
        }
        // The list's first and last words are words alone, not part of a longer name.
        const auto alone = [&] {
            return (first == 0 || !words[first - 1].nameWord || between(first - 1).size() != 1) &&
                   (last + 1 >= words.size() || !words[last + 1].nameWord ||
                    between(last).size() != 1);
        };
        if (closed && items >= 3 && alone()) {
            bool surname = false;
            for (std::size_t w = first; w <= last; ++w) {
                const std::u16string_view word = textOf(text, words[w].range);
                surname = surname || isSurnameOnly(word) ||
                          (isFamilyName(word) && !isGivenName(word) && !isWordGivenName(word));
            }
            if (surname) {
                std::fill(inList.begin() + std::ptrdiff_t(first),
                          inList.begin() + std::ptrdiff_t(last) + 1, true);
            }
        }
        first = last + 1;
    }
    return inList;
}

// Whether the word is a place's name with a demonym's ending, its last vowel perhaps dropped
// ("Brazil-ian", "Keny-an", "Canad-ian", "Mexic-an", "Chin-ese").
bool namesAPlacesPeople(std::u16string_view word) {
    for (std::u16string_view ending : {u"ian", u"an", u"ese", u"er"}) {
        if (word.size() < ending.size() + 3 || !word.ends_with(ending)) continue;
        const std::u16string stem(word.substr(0, word.size() - ending.size()));
        for (std::u16string_view vowel : {u"", u"a", u"o", u"y", u"e"}) {
            // "Aucklander", "Londoner"; not "Burnier" of Burnie.
            if (ending == u"er" && !vowel.empty()) break;
            const std::u16string place = stem + std::u16string(vowel);
            if (countryNames().count(place) != 0 || isPlaceName(place)) return true;
        }
    }
    return false;
}

// What a capitalised word says of a nation or a language.
struct Nationality {
    // A language's name ("French", "Dutch"), or a proper noun of the dictionary with a demonym's
    // ending ("Danish", "Prussian", "Viennese", "European"). The dictionary's other proper
    // nouns are persons as often as places ("Cheney", "Deng").
    bool word = false;
    // As English writes a nation or a language, capitalised even as an adjective: a language's
    // name the dictionary holds ("French", "German"), or a demonym of "-an", "-ish" or "-ese"
    // that is no family name ("Brazilian", "Danish", "Sudanese"; not "Sullivan"), or a place's
    // name and "er" ("Aucklander").
    bool adjective = false;
    // The people of a place: a proper noun of the dictionary, or a word of "-ese" no family
    // name list holds, that is the place's name with a demonym's ending ("Indian", "Kenyan",
    // "Milanese").
    bool people = false;
};

Nationality nationalityOf(std::u16string_view word, bool family) {
    const bool language = languageNames().count(std::u16string(word)) != 0;
    std::u16string_view ending;
    for (std::u16string_view candidate : {u"an", u"ish", u"ese", u"ic", u"i"}) {
        if (word.size() > candidate.size() + 2 && word.ends_with(candidate)) {
            if (!word.ends_with(u"man")) ending = candidate;
            break;
        }
    }
    const bool peopleEnding =
        (word.size() >= 5 && word.ends_with(u"an")) || (word.size() >= 6 && word.ends_with(u"ese"));
    // A place's name and "er" is its people's word, dictionary or not ("Aucklander"), though
    // not a family name ("Berliner").
    const bool placeEr = !family && word.size() >= 7 && word.ends_with(u"er");
    if (!language && ending.empty() && !peopleEnding && !placeEr) return {};
    const bool proper = isProperWord(word, Language::english);
    return {language || (proper && !ending.empty()),
            (proper && (language || (!family && ending.size() > 1 && ending != u"ic"))) ||
                (placeEr && namesAPlacesPeople(word)),
            peopleEnding && (proper || (!family && word.ends_with(u"ese"))) &&
                namesAPlacesPeople(word)};
}

// What the lists say of one capitalised word.
struct Facts {
    bool title = false;
    bool suffix = false;
    bool prefix = false;
    bool given = false;
    bool wordGiven = false;
    bool family = false;
    bool common = false;
    bool place = false;
    bool proper = false;   // a nation's or language's word no name list holds: "French", "Danish"
    bool nation = false;   // a nation's or language's word, whatever lists hold it
    bool demonym = false;  // the people of a place no name list holds: "Indian", "Brazilian"
    bool firm = false;
    bool innerCapital = false;
    bool elided = false;  // "d'Orves": never a name's first word
    bool japanese = false;
    // An ordinary word of the sentence's other language only, a family name or not: "Lucky",
    // "Happy" in Portuguese.
    bool foreign = false;
    // Evidence of a name whatever stands beside it.
    bool named() const { return given || family; }
    bool unknown() const { return !given && !wordGiven && !family && !common; }
};

// What the lists say of a word with a second capital they spell with one ("OConnor"). Rare:
// kept out of the path every word takes.
[[gnu::cold]] void readListedSpelling(std::u16string_view word, Facts& f) {
    const std::u16string spelling = listedSpelling(word);
    if (spelling.empty()) return;
    f.given = isGivenSpelling(word, spelling);
    f.wordGiven = !f.given && isWordGivenName(spelling);
    f.family = isFamilyName(spelling) || isSurnameOnly(spelling);
}

Facts factsOf(std::u16string_view word, Language language) {
    Facts f;
    f.title = isTitle(word);
    f.suffix = among(word, kSuffixes);
    f.prefix = isPlacePrefix(word);
    f.given = isGivenName(word);
    f.wordGiven = !f.given && isWordGivenName(word);
    f.family = isFamilyName(word) || isSurnameOnly(word);
    f.innerCapital = hasInnerCapital(word);
    if (!f.given && !f.wordGiven && !f.family && f.innerCapital) readListedSpelling(word, f);
    f.common = isContraction(word) || isCommonWord(word, language);
    f.place = !f.given && isPlaceName(word);
    if (!f.given) {
        const Nationality nationality = nationalityOf(word, f.family);
        f.proper = !f.wordGiven && !f.family && nationality.word;
        f.nation = nationality.adjective;
        f.demonym = !f.wordGiven && !f.family && nationality.people;
    }
    f.firm = isFirm(word);
    f.elided = !word.empty() && u_islower(word[0]);
    f.japanese = !f.given && isRomanisedJapanese(word);
    // (A span holding an ordinary word of its own language weighs too little to be a name.)
    if (language != Language::either && !f.given && !f.wordGiven && !f.common)
        f.foreign = isCommonWord(
            word, language == Language::english ? Language::portuguese : Language::english);
    return f;
}

// One candidate: the words run[first..last] of a run (name words at both ends).
struct Candidate {
    std::size_t first;
    std::size_t last;
    double score;
};

}  // namespace

bool isGivenName(std::u16string_view word) {
    static const NameSet& names = setOf(kGivenNames);
    return inSet(names, word);
}

namespace {

// Weighs the evidence that the run's words from `first` to `last` (positions in `run`, both
// name words) are one person's name. `initials` are the initials just before the run. A span
// whose evidence for it stays below `bar` is answered without reading the evidence against.
double weigh(std::u16string_view text, const WordTokens& tokens, const WordList& words,
             const std::vector<std::size_t>& run, const std::vector<Facts>& facts,
             std::size_t first, std::size_t last, std::size_t initials, bool titleBeforeRun,
             double bar) {
    const Facts& head = facts[first];
    if (head.elided || head.prefix || head.suffix) return kVeto;
    // A name after a word that makes it a place's ("São Paulo", "Lake Victoria").
    if (first > 0 && words[run[first - 1]].nameWord && facts[first - 1].prefix) return kVeto;
    // A product after its maker's name ("Skoda Octavia").
    if (first > 0 && words[run[first - 1]].nameWord && facts[first - 1].firm &&
        !facts[first - 1].given)
        return kVeto;
    // A nickname in quotes stands inside a name, never at its ends.
    if (isNickname(text, words[run[first]]) || isNickname(text, words[run[last]])) return kVeto;
    const bool titled = first > 0 ? facts[first - 1].title : titleBeforeRun;
    // A nation's word opens a thing's name or stands before a person's, never opens one
    // ("French Guinea", "Dutch Christian schools", "Kenyan Rita Kiprono").
    if (head.nation && !titled && last > first) return kVeto;
    std::size_t nameWords = 0;
    double score = titled ? kTitleWeight : 0;
    if (first == 0) score += kInitialWeight * double(initials);
    std::size_t previous = run.size();
    for (std::size_t i = first; i <= last; ++i) {
        const Word& word = words[run[i]];
        if (!word.nameWord) {
            if (isInitial(textOf(text, word.range)))
                score += 1;  // an initial between two words ("John F. Kennedy")
            continue;
        }
        const Facts& f = facts[i];
        // A nickname in quotes between two words is a person's ("Walter \"Slim\" Hadley").
        if (isNickname(text, word)) {
            score += 1;
            continue;
        }
        // A suffix after the name ("Jr", "Sr") weighs nothing either way.
        if (f.suffix && i != first) {
            previous = i;
            continue;
        }
        // A title inside a name is no name ("Dr"), but a family name that is one ends it
        // ("Katherine Bishop", "Matt Major").
        if (f.title && (i == first || i != last || !f.family)) return kVeto;
        // Nor a place's people ("a Natal Indian", "a major Brazilian maker").
        if (f.demonym) return kVeto;
        if (i == last && i > first && words[run[i - 1]].nameWord) {
            // Nor a nation's word no name list holds after a place's name: a paper's or a firm's
            // ("the Dallas American-Courier").
            if (f.proper && f.nation && facts[i - 1].place) return kVeto;
            // Nor a country's or a region's name no name list holds after a name's words ("the
            // Summer Jamaica festival").
            if (f.place && !f.given && !f.wordGiven && !f.family &&
                namesAPlace(text, words, run[i], run[i], false))
                return kVeto;
        }
        ++nameWords;
        // The next name word of the span.
        std::size_t next = i + 1;
        while (next <= last && !words[run[next]].nameWord) ++next;
        const bool hasNext = next <= last;
        const bool nextNamed =
            hasNext && (facts[next].named() || facts[next].unknown() || facts[next].innerCapital);
        const bool afterGiven =
            previous < run.size() && (facts[previous].given || facts[previous].wordGiven);
        // "Kim De Wit": a capitalised particle after a given name.
        const bool afterParticle = i >= first + 2 && words[run[i - 1]].nameWord &&
                                   words[run[i - 2]].nameWord &&
                                   (facts[i - 2].given || facts[i - 2].wordGiven) &&
                                   spaceThenNext(text, tokens, words, run[i - 1]) &&
                                   among(textOf(text, words[run[i - 1]].range), kCapitalParticles);
        double s;
        if (afterParticle) {
            s = kFamilyWeight;
        } else if (word.titleCase && word.language == Language::english && i != first && f.common &&
                   !afterGiven) {
            // In an English title-case sentence every word is capitalised: an ordinary word
            // after the first is a family name only right after a given name ("Will Smith", not
            // "Jonas Whitfield Has").
            s = kCommonWeight;
        } else if (f.given) {
            s = kGivenWeight;
        } else if (f.family) {
            // A family name that is also an ordinary English word ("Post", "Brown") after no given
            // name, or opening a sentence with no title or initials before it, says nothing: "The
            // Ashbury Post", "Andrews Hill", "Seven Pulitzer winners". Portuguese family names
            // often are words.
            bool givenBefore = false;
            for (std::size_t p = first; p < i; ++p)
                givenBefore = givenBefore || facts[p].given || facts[p].wordGiven;
            const bool opensSentence =
                word.sentenceFirst && !f.wordGiven && !titled && !(i == 0 && initials > 0);
            s = f.common && (i != first || opensSentence) && !givenBefore &&
                        word.language != Language::portuguese
                    ? 0
                    : kFamilyWeight;
        } else if (f.wordGiven) {
            // A given name that is also a word counts before a name, or after a given name;
            // before a given name alone it says nothing ("Matt Damon" is read by "Damon").
            const bool beforeGiven =
                i == first && hasNext && facts[next].given && !facts[next].family;
            // Nor is one that is an ordinary word, outside Portuguese, before a given name and
            // its family name ("Author Zadie Smith").
            const bool beforeFullName =
                i == first && f.common && word.language != Language::portuguese && hasNext &&
                next == i + 1 && facts[next].given && next < last &&
                words[run[next + 1]].nameWord && facts[next + 1].family && !facts[next + 1].given;
            if (beforeFullName)
                s = kGluedWeight;
            else if ((i == first && nextNamed && !beforeGiven) ||
                     (i != first && previous < run.size() && facts[previous].given))
                s = kWordGivenWeight;
            else if (i != first)
                s = kGluedWeight;  // "Michael Morreti Name:"
            else
                s = 0;
        } else if (f.common) {
            // An ordinary word no name list holds, alone after a title in the same capitalised
            // run, is a thing's name ("the General Synod", "\"Miss Sorrow\"") unless it ends
            // its sentence ("..., Mayor Rain."); nor is one before another title ("Mr. Chief
            // Inspector"). Portuguese family names are often words.
            if (titled && i == first && last == first && word.language != Language::portuguese) {
                const bool closesSentence =
                    word.token + 1 < tokens.size() && isStop(text, tokens[word.token + 1]);
                const bool beforeTitle =
                    i + 1 < run.size() && words[run[i + 1]].nameWord && facts[i + 1].title;
                if ((first > 0 && !closesSentence) || beforeTitle) return kVeto;
            }
            // After a title (but before a given name: "Judge Fines Sarah Connor"), initials or a
            // particle of Arabic, Dutch or German an ordinary word is a family name ("President
            // Lula", "Mr. Brown", "J. Brown", "Osama bin Laden"); after a given name, as likely a
            // family name as not ("Stephen Hawking").
            if ((titled && i == first && !(hasNext && next == i + 1 && facts[next].given)) ||
                (i == 0 && initials > 0) ||
                (i > first && among(textOf(text, words[run[i - 1]].range), kSurnameParticles)))
                s = 0;
            else if ((i == first + 1 && previous == first && facts[first].given &&
                      !(hasNext && next == i + 1 && facts[next].given && !facts[next].family)) ||
                     // So is a Portuguese one ending a name after two given names, as family
                     // names there often are words ("Rui Manuel Perdigão").
                     (!hasNext && i == first + 2 && previous == first + 1 && facts[first].given &&
                      (facts[i - 1].given || facts[i - 1].wordGiven) &&
                      (word.language == Language::portuguese ||
                       (word.language == Language::either &&
                        !isCommonWord(textOf(text, word.range), Language::english))))) {
                s = kAfterGivenWeight;
                // Not before a kind of place: "Bryant High School", "Andrews Air Station".
                if (!hasNext && spaceThenNext(text, tokens, words, run[i]) &&
                    isPlaceKind(textOf(text, words[run[i] + 1].range)))
                    return kVeto;
            } else if (word.language != Language::english && i > first && previous == i - 1 &&
                       !facts[i - 1].common &&
                       (facts[i - 1].named() || facts[i - 1].wordGiven ||
                        isProperWord(textOf(text, words[run[i - 1]].range),
                                     Language::portuguese)) &&
                       isProperWord(textOf(text, word.range), Language::portuguese)) {
                // Outside English, a word the dictionaries hold as a proper noun too, after a
                // name's word, is as likely a family name ("Ambrósio Pessoa", "João de
                // Sá Pessoa").
                s = kAfterGivenWeight;
            } else if (word.language == Language::portuguese && !word.sentenceFirst && hasNext &&
                       facts[next].family && !facts[next].given && !facts[next].foreign &&
                       (next == i + 1 || !facts[next].common ||
                        std::any_of(facts.begin() + std::ptrdiff_t(first),
                                    facts.begin() + std::ptrdiff_t(i),
                                    [](const Facts& p) { return p.given || p.wordGiven; })))
                // Portuguese family names are often ordinary words: before a family name, or a
                // particle and one, such a word is likely one too ("Loureiro Maia", "Loureiro
                // da Costa"). But two ordinary words joined by a particle are a thing's name
                // ("Quartel de Guerra", "Noite do Mar") unless a given name opens them ("Maria
                // de Fátima Loureiro da Costa"), nor is one before an English word ("Caju
                // Power").
                s = kBeforeFamilyWeight;
            else
                s = kCommonWeight;
        } else {
            s = kUnknownWeight;
            // A proper noun of the dictionary that names no place or people, before a family
            // name, is a given name the lists lack ("Barack Obama", "Mônica Teixeira").
            if (i == first && hasNext && next == i + 1 && facts[next].family &&
                !facts[next].given && !f.place && !f.nation &&
                isProperWord(textOf(text, word.range), word.language))
                s = kWordGivenWeight;
            // A word no list holds before a given name that is also a word, or opening its
            // sentence before a given name, is no part of the name ("Hall of Famer Bill
            // McKechnie" is read "Bill McKechnie", "Ask Maria da Silva" "Maria da Silva").
            if (i == first && hasNext && !facts[next].family &&
                (facts[next].wordGiven || (facts[next].given && word.sentenceFirst)))
                s = kGluedWeight;
        }
        if (f.innerCapital && !f.common) s += kInnerCapitalWeight;
        // A place's name no name list holds, unless a given name or an initial comes first
        // ("Werder Bremen"; "Abraham Lincoln", "R T Okafor").
        const bool afterName =
            (previous < run.size() && (facts[previous].given || facts[previous].wordGiven)) ||
            (i > first && !words[run[i - 1]].nameWord) ||
            (i == first && first == 0 && initials > 0);
        const bool japanese = f.japanese && ((hasNext && facts[next].japanese) ||
                                             (i > first && facts[i - 1].japanese));
        // A place's name before a family name or a particle is a given name ("Virginia Paz",
        // "Santiago Carreño", "Bo van Soest").
        const bool beforeFamily =
            hasNext &&
            (next == i + 1 ? facts[next].family && !facts[next].common && !facts[next].given
                           : among(textOf(text, words[run[i + 1]].range), kParticles));
        if ((f.place || f.proper) && !f.common && !f.wordGiven && !afterName && !afterParticle &&
            !(titled && i == first) && !japanese && !beforeFamily) {
            // A family name that is a place's too weighs half as much against after words no
            // dictionary holds ("DeShon Moore"; not "Real Madrid").
            const bool unlistedBefore =
                i > first && std::none_of(facts.begin() + std::ptrdiff_t(first),
                                          facts.begin() + std::ptrdiff_t(i),
                                          [](const Facts& p) { return p.common; });
            s += f.family && unlistedBefore ? kPlaceWeight / 2 : kPlaceWeight;
        }
        // An ordinary word standing apart inside a name parts two names ("James Franco And
        // Seth Rogen"); one joined by a hyphen is a syllable of one ("Kim Min-Woo").
        if (s <= kCommonWeight && i != first && i != last &&
            !isHyphen(text, tokens[word.token + 1]) && !isHyphen(text, tokens[word.token - 1]))
            return kVeto;
        score += s;
        previous = i;
    }
    if (nameWords == 0 || nameWords > kMaxNameWords) return kVeto;
    // Words that no title or initial vouches for are a thing's foreign name when they are three
    // or more that no list holds ("Ku Klux Klan", "Freie Akademie Zürich"), or two or more
    // ordinary words of the sentence's other language that no given name opens ("a revista Lucky
    // Stars", "a Happy Hour", "they loved Noite Feliz").
    const auto spanFacts = [&](auto test) {
        return std::all_of(facts.begin() + std::ptrdiff_t(first),
                           facts.begin() + std::ptrdiff_t(last) + 1, test);
    };
    if (nameWords >= 2 && !titled && !(first == 0 && initials > 0) &&
        std::none_of(run.begin() + std::ptrdiff_t(first), run.begin() + std::ptrdiff_t(last) + 1,
                     [&](std::size_t w) { return !words[w].nameWord; }) &&
        spanFacts([](const Facts& f) { return !f.given && !f.wordGiven; }) &&
        ((nameWords >= 3 && spanFacts([](const Facts& f) { return !f.family; })) ||
         spanFacts([](const Facts& f) { return f.foreign; })))
        return kVeto;
    const std::size_t a = run[first], b = run[last];
    if (nameWords == 1) {
        // One word is a name after a title or initials, or a listed given name not opening its
        // sentence (where capitals say nothing) or before a monarch's numeral ("Henrique VIII").
        if (!(titled || (first == 0 && initials > 0) ||
              (head.given && (!words[a].sentenceFirst || numeralAfter(text, tokens, words, a)))))
            return kVeto;
        // A town's name that is a given name too, after a preposition of place, is the town's
        // ("a week in Memphis", "em Vitória").
        if (!titled && !words[b].possessive && a > 0 && words[a - 1].token + 2 == words[a].token &&
            words[a - 1].range.length <= 4 &&
            among(words[a - 1].sentenceFirst ? std::u16string(textOf(text, words[a - 1].range))
                                             : lowerCase(textOf(text, words[a - 1].range)),
                  kPlacePrepositions) &&
            isPlaceName(textOf(text, words[a].range)))
            return kVeto;
        // "Victoria Station", "Rua Garrett", "Estação Vitória": a word beside a kind of place.
        auto placeKind = [&](std::size_t w) { return isPlaceKind(textOf(text, words[w].range)); };
        // A word after a kind of place or another ordinary word and "of" is a place's
        // ("University of Preston", "Knights of Clifton").
        if (!titled && a > 1 && textOf(text, words[a - 1].range) == u"of" && !words[b].possessive &&
            (placeKind(a - 2) ||
             (!words[a - 2].sentenceFirst &&
              u_isupper(text[std::size_t(words[a - 2].range.location)]) &&
              isCommonWord(textOf(text, words[a - 2].range), Language::english))) &&
            words[a - 2].token + 4 == words[a].token)
            return kVeto;
        // So is one before an ordinary word and a kind of place ("Bryant High School").
        if (spaceThenNext(text, tokens, words, b) &&
            (placeKind(b + 1) ||
             (words[b + 1].nameWord && spaceThenNext(text, tokens, words, b + 1) &&
              placeKind(b + 2) &&
              isCommonWord(textOf(text, words[b + 1].range), words[b + 1].language))))
            return kVeto;
        if (a > 0 && spaceThenNext(text, tokens, words, a - 1) && placeKind(a - 1)) return kVeto;
    } else if (nameWords == 2 && last == run.size() - 1) {
        // Two words no list holds, alone or after ordinary words: a name no list holds
        // ("Zelmir Oskanov"); longer runs of such words are foreign names of things.
        bool alone = true;
        for (std::size_t i = 0; i < first; ++i)
            alone = alone && (!words[run[i]].nameWord || facts[i].common || facts[i].title);
        std::size_t second = first + 1;
        while (!words[run[second]].nameWord) ++second;
        if (facts[first].unknown() && facts[second].unknown()) {
            if (alone) score += kAloneWeight;
            if (facts[first].japanese && facts[second].japanese) score += kJapaneseWeight;
        }
    }
    // A family name before a Korean given name of two short syllables ("Choi Min-Jun").
    if (nameWords == 3 && !head.common) {
        const std::size_t s1 = first + 1, s2 = first + 2;
        if (s2 == last && words[run[s1]].nameWord && words[run[s2]].nameWord &&
            words[run[s2]].token == words[run[s1]].token + 2 &&
            isHyphen(text, tokens[words[run[s1]].token + 1]) &&
            textOf(text, words[run[s1]].range).size() <= 4 &&
            textOf(text, words[run[s2]].range).size() <= 4)
            score = std::max(score + kGivenWeight, kEnough + kGivenWeight);
    }
    // The evidence against below is dearer to read: only for a span that could be chosen.
    if (score < bar) return score;
    // The whole of a place's name (a given name alone aside: "Charlotte"), a firm's opened by
    // its maker's.
    const bool introduced = titled || (first == 0 && initials > 0);
    if (!introduced &&
        (namesAPlace(text, words, a, b, !(nameWords == 1 && head.given)) ||
         (head.firm && !head.given && nameWords > 1) || isSurnameAlone(text, tokens, words, a, b)))
        return kVeto;
    // What follows the name: most names are followed by a space and a word, which says nothing.
    const std::size_t end = std::size_t(words[b].range.end());
    if (!words[b].possessive && end + 1 < text.size() &&
        (text[end] == u',' || text[end] == u'-' || text[end + 1] == u'-') &&
        (regionFollows(text, std::int64_t(end)) || placeCompoundFollows(text, std::int64_t(end))))
        return kVeto;
    return score;
}

// The words of the run's span `best` as a name: with the initials before the run, a particle
// between a title and the name, a monarch's numeral or a final initial after it.
PersonalName nameOf(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                    const std::vector<std::size_t>& run, const Candidate& best,
                    std::size_t initials, bool titleBeforeRun) {
    PersonalName name;
    if (best.first == 0) {
        for (std::size_t w = run.front() - initials; w < run.front(); ++w)
            name.push_back(words[w].range);
    }
    // A particle between a title and the name is the name's ("Sir de Vries Haasbroek").
    std::size_t from = best.first;
    if (from >= 2 && !words[run[from - 1]].nameWord &&
        among(textOf(text, words[run[from - 1]].range), kParticles) &&
        isTitle(textOf(text, words[run[from - 2]].range)))
        --from;
    for (std::size_t p = from; p <= best.last; ++p) name.push_back(words[run[p]].range);
    // A monarch's or a pope's numeral after a name of one word or a title ("Louis XVI", "Pope
    // John Paul II"), and the realm after it ("Filipe II de Espanha", "Pedro I de Portugal"); a
    // generation's after a name alone is left out ("Harold Fenwick III"), as many write it.
    const std::size_t b = run[best.last];
    const bool titled =
        best.first > 0 ? isTitle(textOf(text, words[run[best.first - 1]].range)) : titleBeforeRun;
    // The realm's place after words[w]: "de", "da", "do" or "of" and a place, or 0.
    auto realmAfter = [&](std::size_t w) -> std::size_t {
        if (!spaceThenNext(text, tokens, words, w) || !spaceThenNext(text, tokens, words, w + 1))
            return 0;
        const std::u16string_view particle = textOf(text, words[w + 1].range);
        return among(particle, {u"de", u"da", u"do", u"of"}) && words[w + 2].nameWord &&
                       isPlaceName(textOf(text, words[w + 2].range))
                   ? w + 2
                   : 0;
    };
    if ((best.first == best.last || titled) && spaceThenNext(text, tokens, words, b)) {
        const std::size_t realm = realmAfter(b + 1);
        // A numeral of one letter is one only at the end of a clause or before its realm
        // ("Pedro I de Portugal", not "Louis I was").
        if (isRegnalNumeral(text, words[b + 1]) ||
            (realm && among(textOf(text, words[b + 1].range), {u"I", u"V", u"X"}))) {
            for (std::size_t w = b + 1; w <= std::max(b + 1, realm); ++w)
                name.push_back(words[w].range);
            return withSuffixStop(text, std::move(name));
        }
    }
    if (b + 1 < words.size() && !words[b].possessive &&
        finalInitial(text, tokens, words[b], words[b + 1]))
        name.push_back(words[b + 1].range);
    return withSuffixStop(text, std::move(name));
}

// A peer named by the title and the place ("Duke of Wellington", "Duke of
// Medina-Sidonia"): the place's last word, or 0. Not in Portuguese, whose streets are named
// after peers as often as its persons are ("na Barão de Mauá").
std::size_t peerAt(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                   std::size_t i) {
    if (i + 2 >= words.size()) return 0;
    const Span of = words[i + 1].range;
    if (of.length != 2 || text[std::size_t(of.location)] != u'o' ||
        text[std::size_t(of.location) + 1] != u'f')
        return 0;
    if (!words[i + 2].nameWord || !spaceThenNext(text, tokens, words, i) ||
        !spaceThenNext(text, tokens, words, i + 1) || !isPeerage(textOf(text, words[i].range)))
        return 0;
    // The place may be an ordinary word too ("Duke of Wellington"); other ordinary words make a
    // thing's name ("Baron of Beef").
    const std::u16string_view place = textOf(text, words[i + 2].range);
    if (isCommonWord(place, words[i + 2].language) && !isPlaceName(place)) return 0;
    std::size_t last = i + 2;
    while (!words[last].possessive && last + 1 < words.size() && words[last + 1].nameWord &&
           words[last + 1].token == words[last].token + 2 &&
           isHyphen(text, tokens[words[last].token + 1]))
        ++last;
    return last;
}

// Whether words[w - 1] and words[w] stand one space or a hyphen apart.
bool joinedToThePrevious(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                         std::size_t w) {
    return words[w - 1].token + 2 == words[w].token &&
           (isNameGap(text, tokens[words[w].token - 1]) ||
            isHyphen(text, tokens[words[w].token - 1]));
}

// The words in capitals that go on a name after words[w], its `count`th word: listed names,
// particles or words no dictionary holds, none of them an ordinary word but a family name after
// a particle or right after a given name ("DA ROCHA", "CARLOS LEAL"); after a given name that is
// a word too (`opensAsWord`), a listed family name that is none comes first. Words of three letters
// or fewer in capitals are as often abbreviations ("ACO", "ANA"), and only a listed name may be
// one. The last such word, or 0.
std::size_t capitalsAfter(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                          std::size_t w, std::size_t count, bool opensAsWord) {
    std::size_t last = 0;
    bool afterParticle = false;
    for (++w; w < words.size() && count < kMaxNameWords; ++w) {
        const std::u16string_view word = textOf(text, words[w].range);
        if (words[w - 1].possessive || !joinedToThePrevious(text, tokens, words, w) ||
            !isInCapitals(word))
            break;
        // (Particles are of four letters or fewer.)
        if (word.size() <= 4 && among(lowerCase(word), kParticles)) {
            afterParticle = true;
            continue;
        }
        const std::u16string name = capitalised(word);
        const bool family = isFamilyName(name) || isSurnameOnly(name);
        // The dictionary, dearer than the name lists, is asked only where it decides.
        bool fits;
        if (count == 1 && opensAsWord)
            fits = family && !isCommonWord(word, Language::either);
        else if ((afterParticle || count == 1) && family)
            fits = true;
        else
            fits = !isCommonWord(word, Language::either) &&
                   (family || isGivenName(name) ||
                    (word.size() >= 4 && !isProperWord(name, Language::english) &&
                     !isPlaceName(name)));
        if (!fits) break;
        last = w;
        ++count;
        afterParticle = false;
    }
    return last;
}

// Whether the word is a listed given name, and whether it is an ordinary word too.
std::pair<bool, bool> givenNameOf(std::u16string_view word) {
    if (isGivenName(word)) return {true, isCommonWord(word, Language::either)};
    return {isWordGivenName(word), true};
}

// A family name in capitals, words[i] on, after given names, as parliaments and some papers write
// them ("Martin BRANDT", "Daniel LEROY-DUVAL"): after the last name found if it ends just
// before, or after given names that no name holds ("Jens-Peter HOLM"). The name is made whole in
// `names` and its last word returned, or 0.
std::size_t familyInCapitalsAt(std::u16string_view text, const WordTokens& tokens,
                               const WordList& words, std::vector<PersonalName>& names,
                               std::size_t i) {
    if (i == 0 || !words[i - 1].nameWord || !joinedToThePrevious(text, tokens, words, i)) return 0;
    const std::size_t before = i - 1;
    const auto [given, asWord] = givenNameOf(textOf(text, words[before].range));
    if (!given) return 0;
    const bool nameEndsBefore =
        !names.empty() && names.back().back().location == words[before].range.location;
    std::size_t first = before;
    if (!nameEndsBefore) {
        // The given names before it, one space or a hyphen apart, after no other name word.
        auto joined = [&](std::size_t w) {
            return words[w - 1].nameWord && joinedToThePrevious(text, tokens, words, w);
        };
        while (first > 0 && before - first + 1 < kMaxNameWords && joined(first) &&
               givenNameOf(textOf(text, words[first - 1].range)).first)
            --first;
        if ((first > 0 && joined(first)) ||
            (!names.empty() && names.back().back().location >= words[first].range.location))
            return 0;
    }
    const std::size_t count = nameEndsBefore ? names.back().size() : before - first + 1;
    const std::size_t last = capitalsAfter(text, tokens, words, before, count, asWord);
    if (last == 0) return 0;
    if (!nameEndsBefore) names.emplace_back();
    for (std::size_t w = nameEndsBefore ? i : first; w <= last; ++w)
        names.back().push_back(words[w].range);
    return last;
}

// The name that words[i], in capitals, is part of, added to `names`; its last word, or 0:
// - a name written in capitals where the case says nothing ("MARIA DA SILVA COSTA", "JOHN
//   SMITH"), opened by a listed given name of four letters or more; a given name that is a word
//   too ("JOHN", "MARIA"), or a word no list or dictionary holds ("ZENILDO"), opens one only
//   before a listed family name that is none;
// - a family name in capitals after given names ("Martin BRANDT"), as familyInCapitalsAt reads.
// Few words are in capitals: the compiler is told so, to keep the word loop as it lays it out.
[[gnu::cold]] std::size_t capitalsNameAt(std::u16string_view text, const WordTokens& tokens,
                                         const WordList& words, std::vector<PersonalName>& names,
                                         std::size_t i) {
    if (const std::size_t last = familyInCapitalsAt(text, tokens, words, names, i)) return last;
    const std::u16string_view first = textOf(text, words[i].range);
    if (first.size() < 4) return 0;
    const std::u16string name = capitalised(first);
    const auto [given, asWord] = givenNameOf(name);
    // A word that no list or dictionary holds opens one before a listed family name of four
    // letters or more that is no ordinary word, as a given name that is a word does ("ZENILDO
    // BARBOSA DOS SANTOS"); one without a vowel is an abbreviation ("CNPJ"). The dictionaries
    // are asked last, of the few that come so far.
    if (!given && (i + 1 >= words.size() || words[i + 1].range.length < 4)) return 0;
    const std::size_t last = capitalsAfter(text, tokens, words, i, 1, asWord);
    if (last == 0 ||
        (!given &&
         (first.find_first_of(u"AEIOUYÁÉÍÓÚÂÊÔÃÕÀ") == std::u16string_view::npos ||
          isCommonWord(first, Language::either) || isFamilyName(name) || isSurnameOnly(name) ||
          isProperWord(name, Language::english) || isPlaceName(name))))
        return 0;
    names.emplace_back();
    for (std::size_t w = i; w <= last; ++w) names.back().push_back(words[w].range);
    return last;
}

}  // namespace

std::vector<PersonalName> findPersonalNames(std::u16string_view text) {
    return findPersonalNames(text, foundation::wordTokens(text));
}

std::vector<PersonalName> findPersonalNames(std::u16string_view text, const WordTokens& tokens) {
    std::vector<PersonalName> names;
    const WordList words = readWords(text, tokens);
    const std::vector<bool> inSurnameList = surnameLists(text, words);

    // Whether words[b] continues the run that words[a] is in: one space or a hyphen apart, one
    // or two particles ("van", "van der") with single spaces between them all, initials, or a
    // nickname in quotes ("Walter \"Slim\" Hadley"). `particle` tells whether the run already
    // holds a particle, after which "e" joins two family names ("de Carvalho e Silva").
    auto joined = [&](std::size_t a, std::size_t b, bool particle) {
        if (words[a].possessive || !words[b].nameWord) return false;
        const std::size_t from = words[a].token + 1;
        const std::size_t to = words[b].token;
        if (to - from == 1) return isNameGap(text, tokens[from]) || isHyphen(text, tokens[from]);
        // One or two initials between a name word and the next, each perhaps with its full stop
        // and a space after it ("John F. Kennedy", "George W Bush", "Iain M. Banks").
        if (words[a].nameWord && b - a - 1 >= 1 && b - a - 1 <= 2 &&
            isNameGap(text, tokens[from])) {
            std::size_t t = from + 1;
            for (std::size_t w = a + 1; w < b && words[w].token == t; ++w) {
                bool stopped = false;
                const auto past = pastInitial(text, tokens, words[w], &stopped);
                if (!past) break;
                t = *past;
            }
            if (t == to) return true;
        }
        // A nickname in quotes: a space, a quote, the word, a quote and a space.
        if (b == a + 2 && to - from == 5 && words[a + 1].nameWord &&
            isNameGap(text, tokens[from]) && isNameGap(text, tokens[to - 1]) &&
            tokens[from + 1].end - tokens[from + 1].start == 1 &&
            tokens[to - 2].end - tokens[to - 2].start == 1 && isNickname(text, words[a + 1]))
            return true;
        const std::size_t particles = b - a - 1;
        if (particles < 1 || particles > 2 || to - from != 2 * particles + 1) return false;
        for (std::size_t t = from; t < to; t += 2) {
            if (!isSingleSpace(text, tokens[t])) return false;
        }
        const std::u16string_view first = textOf(text, words[a + 1].range);
        // "e" joins only family names: "Pinto da Costa e Luís Filipe Vieira" are two persons.
        const std::u16string_view after = textOf(text, words[b].range);
        if (!among(first, kParticles) && !(particle && particles == 1 && first == u"e" &&
                                           isFamilyName(after) && !isGivenName(after)))
            return false;
        return particles == 1 || among(textOf(text, words[a + 2].range), kSecondParticles);
    };

    for (std::size_t i = 0; i < words.size();) {
        // Words in capitals and peers are read apart from the runs of capitalised words.
        if (!words[i].nameWord) {
            const std::size_t last = isInCapitals(textOf(text, words[i].range))
                                         ? capitalsNameAt(text, tokens, words, names, i)
                                         : 0;
            i = last ? last + 1 : i + 1;
            continue;
        }
        if (const std::size_t last = peerAt(text, tokens, words, i)) {
            PersonalName name;
            for (std::size_t w = i; w <= last; ++w) name.push_back(words[w].range);
            names.push_back(std::move(name));
            i = last + 1;
            continue;
        }
        std::vector<std::size_t> run = {i};
        bool particle = false;
        for (bool grown = true; grown;) {
            grown = false;
            const std::size_t last = run.back();
            for (std::size_t to = last + 1; to <= last + 3 && to < words.size(); ++to) {
                if (!joined(last, to, particle)) continue;
                if (peerAt(text, tokens, words, to)) break;  // read on its own
                for (std::size_t w = last + 1; w <= to; ++w) {
                    run.push_back(w);
                    particle =
                        particle || (w < to && among(textOf(text, words[w].range), kParticles));
                }
                grown = true;
                break;
            }
        }
        const std::size_t runEnd = run.back() + 1;
        const std::size_t nameWordsInRun = std::size_t(std::count_if(
            run.begin(), run.end(), [&](std::size_t w) { return words[w].nameWord; }));
        // Initials just before the run ("J. K. Rowling", "R T Okafor", "D. F. Whitcombe", "R
        // Saravanan"): with their full stops, or without when they are not one-letter words of
        // English, Portuguese or Spanish ("A Costello fan", "O João" are no initials).
        const std::size_t initials = [&] {
            std::size_t count = 0;
            bool allStopped = true, oneLetterWord = false;
            for (std::size_t w = run.front(); w > 0 && count < 3; --w) {
                bool stopped = false;
                if (pastInitial(text, tokens, words[w - 1], &stopped) != words[w].token) break;
                // After a house number a compass letter is the street's side ("412 N. Clarke").
                if (w >= 2 && tokens[words[w - 2].token].kind == WordToken::Kind::number &&
                    words[w - 2].token + 2 == words[w - 1].token &&
                    among(textOf(text, words[w - 1].range), {u"N", u"S", u"E", u"W"}))
                    return std::size_t(0);
                allStopped = allStopped && stopped;
                oneLetterWord =
                    oneLetterWord || (!stopped && among(textOf(text, words[w - 1].range),
                                                        {u"A", u"I", u"O", u"E", u"Y"}));
                ++count;
            }
            return allStopped || count >= 2 || !oneLetterWord ? count : 0;
        }();
        // A title just before the run, with its full stop or a space ("Mr. Smith", "Dr Fauci").
        bool titleBeforeRun = false;
        // A place's abbreviated prefix just before it, with its full stop: the words after it
        // open a place's name ("St. Louis Cardinals").
        bool placeBeforeRun = false;
        bool kindBeforeRun = false;
        if (run.front() > 0) {
            const Word& before = words[run.front() - 1];
            const std::size_t gap = words[run.front()].token - before.token;
            const bool space = gap == 2 && isSingleSpace(text, tokens[before.token + 1]);
            const bool stopAndSpace = gap == 3 && isStop(text, tokens[before.token + 1]) &&
                                      isNameGap(text, tokens[before.token + 2]);
            // Titles are written in lower case too ("prof. Marcelo", "senhor deputado").
            std::u16string title(textOf(text, before.range));
            if (!title.empty()) title[0] = char16_t(u_toupper(title[0]));
            titleBeforeRun = isTitle(title) && (space || stopAndSpace);
            // "S." alone before a word that is no family name, outside English, is "São" ("S.
            // Martinho", "S. Paulo"), not an initial as in "J. S. Bach" or "S. Pereira".
            const Word& head = words[run.front()];
            const std::u16string_view headText = textOf(text, head.range);
            placeBeforeRun =
                stopAndSpace && (isPlacePrefix(textOf(text, before.range)) ||
                                 (initials == 1 && textOf(text, before.range) == u"S" &&
                                  before.language != Language::english &&
                                  head.language != Language::english && !isFamilyName(headText)));
            // In Portuguese, a name after a kind of place is the street's or the building's
            // ("Rua Lopes Mendes", "Museu Helena Barros").
            kindBeforeRun = before.language == Language::portuguese && space &&
                            isPlaceKind(textOf(text, before.range));
        }
        // A run that is a place's or a firm's name as a whole, or a double-barrelled surname
        // alone, holds no name ("Sierra Leone", "Morgan Stanley", "Henry-Walsh").
        auto thing = [&] {
            std::vector<std::size_t> nameWords;
            for (std::size_t w : run)
                if (words[w].nameWord) nameWords.push_back(w);
            if (nameWords.size() < 2 || titleBeforeRun) return false;
            std::u16string joined;
            for (std::size_t w : nameWords) {
                if (!joined.empty()) joined += u' ';
                joined += textOf(text, words[w].range);
            }
            return isFirm(joined) || namesAPlace(text, words, run.front(), run.back(), true) ||
                   isSurnameAlone(text, tokens, words, run.front(), run.back());
        };
        // One word alone is a name only after a title or initials, or when it is a given name
        // not opening its sentence or before a monarch's numeral: most such runs are settled
        // without reading the lists.
        const bool lone = nameWordsInRun == 1 && !titleBeforeRun && initials == 0 &&
                          (words[run.front()].sentenceFirst
                               ? !numeralAfter(text, tokens, words, run.front())
                               : !isListedGivenName(textOf(text, words[run.front()].range)));
        // A run longer than a name is a thing's name ("The Jennifer Lawrence Annual Charity
        // Gala Dinner"), and a list of surnames a firm's.
        if (!lone && !kindBeforeRun &&
            (nameWordsInRun <= kMaxNameWords + 1 || words[run.front()].titleCase) &&
            !inSurnameList[run.front()] && !namesAFirm(text, tokens, words, run)) {
            std::vector<Facts> facts;
            for (std::size_t w : run) {
                facts.push_back(words[w].nameWord
                                    ? factsOf(textOf(text, words[w].range), words[w].language)
                                    : Facts{});
            }
            // The run's names one after another, read from its start: the best of the spans
            // that open among the next words a name may hold (a nickname and a suffix aside),
            // then the same after it ("James Franco And Seth Rogen"). The words weighed for each
            // word of the run are so bounded, and a title-case run of any length costs the same
            // per word.
            constexpr std::size_t kSpanWords = kMaxNameWords + 2;
            bool firstName = true;
            for (std::size_t from = placeBeforeRun ? 1 : 0; from < run.size();) {
                std::optional<Candidate> best;
                std::size_t opened = 0, next = run.size();
                for (std::size_t a = from; a < run.size(); ++a) {
                    if (!words[run[a]].nameWord) continue;
                    if (++opened > kSpanWords) {
                        next = a;
                        break;
                    }
                    std::size_t spanWords = 0;
                    for (std::size_t b = a; b < run.size(); ++b) {
                        if (!words[run[b]].nameWord) continue;
                        if (++spanWords > kSpanWords) break;
                        const double score = weigh(text, tokens, words, run, facts, a, b, initials,
                                                   titleBeforeRun, best ? best->score : kEnough);
                        // The best evidence; of two as good, the longer span.
                        if (score >= kEnough &&
                            (!best || score > best->score ||
                             (score == best->score && b - a > best->last - best->first)))
                            best = Candidate{a, b, score};
                    }
                }
                if (!best) {
                    from = next;
                    continue;
                }
                if (std::exchange(firstName, false) && thing()) break;
                names.push_back(nameOf(text, tokens, words, run, *best, initials, titleBeforeRun));
                from = best->last + 1;
            }
        }
        i = runEnd;
    }
    return names;
}

}  // namespace naturallanguage
