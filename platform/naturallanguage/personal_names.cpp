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
#include <unordered_set>
#include <utility>

#include "platform/naturallanguage/given_names.h"
#include "platform/naturallanguage/word_tokens.h"

namespace naturallanguage {
namespace {

using Words = std::initializer_list<std::u16string_view>;

constexpr Words kParticles = {u"da",  u"das", u"de", u"do",  u"dos", u"van",  u"von", u"der",
                              u"del", u"di",  u"du", u"bin", u"ibn", u"bint", u"al",  u"el"};
// The words that follow a particle to make one of two words ("van der Veen", "van den Hoek",
// "de la Cruz", "de los Santos", "von der Leyen", "ter Horst" after "van").
constexpr Words kSecondParticles = {u"der", u"den", u"de",  u"la",  u"las", u"los",
                                    u"le",  u"ten", u"ter", u"het", u"dem"};

// Titles and forms of address: the capitalised words after one name a person, whether or not
// they hold a given name ("Mr. Smith", "President Lula", "Prime Minister Modi").
constexpr Words kTitles = {
    u"Mr",        u"Mrs",       u"Ms",        u"Miss",       u"Mx",        u"Dr",
    u"Prof",      u"Professor", u"Sir",       u"Dame",       u"Lord",      u"Lady",
    u"President", u"Senator",   u"Sen",       u"Governor",   u"Gov",       u"Judge",
    u"Justice",   u"Rep",       u"Minister",  u"Chancellor", u"Premier",   u"Mayor",
    u"General",   u"Gen",       u"Colonel",   u"Col",        u"Captain",   u"Capt",
    u"Sergeant",  u"Sgt",       u"Detective", u"Inspector",  u"Father",    u"Bishop",
    u"Cardinal",  u"Pope",      u"Chairman",  u"Chairwoman", u"Secretary", u"Administrator",
    u"Fr",        u"Rev",       u"Reverend",  u"Rabbi",      u"Imam",      u"Sheikh",
    u"Sr",        u"Sra",       u"Srta",      u"Dona",       u"Dom",       u"Senhor",
    u"Senhora",   u"Doutor",    u"Doutora",   u"Presidente", u"King",      u"Queen",
    u"Prince",    u"Princess",  u"Duke",      u"Duchess",    u"Emperor"};

// Capitalised words that make the run they are in the name of an organisation, a holiday, a
// law or an award, not of a person ("Philip Morris Cos", "Martin Luther King Day").
constexpr Words kOrganisationWords = {
    u"Cos",        u"Co",       u"Corp",       u"Corporation", u"Inc",      u"LLC",      u"Plc",
    u"PLC",        u"Ltd",      u"Group",      u"Holdings",    u"Partners", u"Brothers", u"Bros",
    u"Associates", u"Capital",  u"Securities", u"Motors",      u"Airlines", u"Records",  u"Studios",
    u"Day",        u"Eve",      u"Act",        u"Prize",       u"Award",    u"Awards",   u"Cup",
    u"Trophy",     u"Festival", u"Lecture",    u"Scholarship", u"Fund",     u"Center",   u"Centre"};

// Firms whose names are persons' names, written as in the news.
constexpr Words kFirmsNamedForPeople = {
    u"Morgan Stanley",   u"Goldman Sachs",   u"Merrill Lynch", u"Philip Morris", u"Charles Schwab",
    u"Dow Jones",        u"Harley Davidson", u"Rolls Royce",   u"Louis Vuitton", u"Calvin Klein",
    u"Ralph Lauren",     u"Tommy Hilfiger",  u"Hugo Boss",     u"Estee Lauder",  u"Mary Kay",
    u"John Deere",       u"Wells Fargo",     u"Dean Witter",   u"Smith Barney",  u"Marks Spencer",
    u"Johnson Controls", u"Arthur Andersen", u"Warner Music",  u"Walt Disney Co"};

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
    u"Airport",
    u"Terminal",
    u"Harbour",
    u"Harbor",
    u"Pier",
    u"Wharf",
    u"Quay",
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

// Regions that, after a comma, make the words before them a town ("Charlotte, North Carolina",
// "Vitória, ES"): the states of the United States and of Brazil, by name and by postal code,
// and a few countries. The postal codes that are also words written in capitals (HI, IN, ME,
// OK, OR) are left out: "Ask John, OK?" speaks to John.
constexpr Words kRegions = {
    u"Alabama", u"Alaska", u"Arizona", u"Arkansas", u"California", u"Colorado", u"Connecticut",
    u"Delaware", u"Florida", u"Georgia", u"Hawaii", u"Idaho", u"Illinois", u"Indiana", u"Iowa",
    u"Kansas", u"Kentucky", u"Louisiana", u"Maine", u"Maryland", u"Massachusetts", u"Michigan",
    u"Minnesota", u"Mississippi", u"Missouri", u"Montana", u"Nebraska", u"Nevada", u"New Hampshire",
    u"New Jersey", u"New Mexico", u"New York", u"North Carolina", u"North Dakota", u"Ohio",
    u"Oklahoma", u"Oregon", u"Pennsylvania", u"Rhode Island", u"South Carolina", u"South Dakota",
    u"Tennessee", u"Texas", u"Utah", u"Vermont", u"Virginia", u"Washington", u"West Virginia",
    u"Wisconsin", u"Wyoming", u"AL", u"AK", u"AZ", u"AR", u"CA", u"CO", u"CT", u"DE", u"DC", u"FL",
    u"GA", u"ID", u"IL", u"IA", u"KS", u"KY", u"LA", u"MD", u"MA", u"MI", u"MN", u"MS", u"MO",
    u"MT", u"NE", u"NV", u"NH", u"NJ", u"NM", u"NY", u"NC", u"ND", u"OH", u"PA", u"RI", u"SC",
    u"SD", u"TN", u"TX", u"UT", u"VT", u"VA", u"WA", u"WV", u"WI", u"WY", u"Acre", u"Alagoas",
    u"Amapá", u"Amazonas", u"Bahia", u"Ceará", u"Distrito Federal", u"Espírito Santo", u"Goiás",
    u"Maranhão", u"Mato Grosso", u"Minas Gerais", u"Pará", u"Paraíba", u"Paraná", u"Pernambuco",
    u"Piauí", u"Rio de Janeiro", u"Rio Grande do Norte", u"Rio Grande do Sul", u"Rondônia",
    u"Roraima", u"Santa Catarina", u"São Paulo", u"Sergipe", u"Tocantins", u"AC", u"AP", u"AM",
    u"BA", u"CE", u"DF", u"ES", u"GO", u"PB", u"PR", u"PE", u"PI", u"RJ", u"RN", u"RS", u"RO",
    u"RR", u"SP", u"SE", u"TO", u"Australia", u"Brazil", u"Brasil", u"Canada", u"England",
    u"Portugal", u"Scotland",
    // The provinces and territories of Canada.
    u"Alberta", u"British Columbia", u"Manitoba", u"New Brunswick", u"Newfoundland and Labrador",
    u"Nova Scotia", u"Ontario", u"Prince Edward Island", u"Quebec", u"Saskatchewan",
    u"Northwest Territories", u"Nunavut", u"Yukon"};

// A name is at most this many words, particles aside ("Maria Eduarda da Silva Santos"); a
// longer capitalised run is a title or an organisation's name.
constexpr std::size_t kMaxNameWords = 5;

// Words that make the given name after them part of a place ("São Paulo", "Santa Catarina",
// "San Francisco", "North Carolina", "Lake Victoria", "Port Elizabeth").
constexpr Words kSaints = {u"São",    u"Sao",   u"Santa", u"Santo", u"San",  u"Saint",
                           u"Sainte", u"North", u"South", u"East",  u"West", u"New",
                           u"Lake",   u"Mount", u"Port",  u"Fort",  u"Cape"};

// Possessive endings, which end a name word and the name.
constexpr Words kPossessives = {u"'s", u"’s"};

// Sentence boundaries as English prose has them, with abbreviations such as "Mr." and "Dr."
// not ending a sentence.
constexpr const char* kSentenceLocale = "en@ss=standard";

bool among(std::u16string_view word, Words words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Straight and curly apostrophes, and the modifier letter Ukrainian writes ("Вʼячеслав").
bool isApostrophe(UChar32 c) {
    return c == u'\'' || c == 0x2019 || c == 0x02BC;
}

// Prefixes of family names after which a second capital follows ("McKenzie", "MacArthur",
// "FitzGibbon", "DeShawn", "LaToya", "LeRoy", "DiCaprio", "VanBuren").
constexpr Words kCapitalPrefixes = {u"Mc", u"Mac", u"Fitz", u"De",  u"Di", u"Da",
                                    u"Du", u"La",  u"Le",   u"Van", u"Von"};

// An upper-case letter and then lower-case letters; after an apostrophe or one of the prefixes
// above a capital may follow.
bool isCapitalised(std::u16string_view word) {
    std::int32_t i = 0;
    const std::int32_t size = std::int32_t(word.size());
    UChar32 c;
    U16_NEXT(word.data(), i, size, c);
    if (!(u_isupper(c) || u_istitle(c)) || i >= size) return false;
    bool afterApostrophe = false;
    while (i < size) {
        const std::int32_t at = i;
        U16_NEXT(word.data(), i, size, c);
        const bool capitalMayFollow =
            afterApostrophe ||
            (i < size && among(word.substr(0, std::size_t(at)), kCapitalPrefixes));
        const bool ok = u_islower(c) || u_getCombiningClass(c) != 0 ||
                        u_charType(c) == U_NON_SPACING_MARK || (capitalMayFollow && u_isupper(c)) ||
                        isApostrophe(c);
        if (!ok) return false;
        afterApostrophe = isApostrophe(c);
    }
    return !afterApostrophe;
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
};
// Held in blocks: growing never copies the words.
using WordList = std::deque<Word>;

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

WordList readWords(std::u16string_view text, const WordTokens& tokens) {
    WordList words;
    const std::vector<std::int64_t> starts = sentenceStarts(text);
    auto nextStart = starts.begin();
    bool sentenceOpen = true;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const WordToken& token = tokens[i];
        while (nextStart != starts.end() && *nextStart <= token.start) {
            ++nextStart;
            sentenceOpen = true;
        }
        if (token.kind != WordToken::Kind::word) continue;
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
        word.nameWord = isCapitalised(letters) && !among(letters, kPlaceKinds) &&
                        !among(letters, kCalendarWords);
        words.push_back(word);
    }
    return words;
}

bool isSingleSpace(std::u16string_view text, const WordToken& token) {
    return token.kind == WordToken::Kind::whitespace && token.end - token.start == 1 &&
           (text[std::size_t(token.start)] == u' ' || text[std::size_t(token.start)] == 0xA0);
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

// The name with the full stop of a suffix that ends it ("Richard T. Bissen Jr.").
PersonalName withSuffixStop(std::u16string_view text, PersonalName name) {
    foundation::NSRange& last = name.back();
    const std::u16string_view word =
        text.substr(std::size_t(last.location), std::size_t(last.length));
    if ((word == u"Jr" || word == u"Sr") && std::size_t(last.end()) < text.size() &&
        text[std::size_t(last.end())] == u'.')
        ++last.length;
    return name;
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

bool isHyphen(std::u16string_view text, const WordToken& token) {
    return token.end - token.start == 1 &&
           (text[std::size_t(token.start)] == u'-' || text[std::size_t(token.start)] == 0x2010);
}

std::u16string_view textOf(std::u16string_view text, const foundation::NSRange& range) {
    return text.substr(std::size_t(range.location), std::size_t(range.length));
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

// Whether the text at `at` is ", " and a region, ending there ("Charlotte, North Carolina.").
bool regionFollows(std::u16string_view text, std::int64_t at) {
    std::u16string_view rest = text.substr(std::size_t(at));
    if (rest.substr(0, 2) != u", ") return false;
    rest.remove_prefix(2);
    for (std::u16string_view region : kRegions) {
        if (rest.substr(0, region.size()) != region) continue;
        const std::u16string_view after = rest.substr(region.size());
        if (after.empty()) return true;
        UChar32 c;
        std::int32_t i = 0;
        U16_NEXT(after.data(), i, std::int32_t(after.size()), c);
        if (!u_isalnum(c) && u_charType(c) != U_NON_SPACING_MARK) return true;
    }
    return false;
}

// Whether the run of capitalised words, whose first given name is at `given`, names a person:
// not a place ("São Paulo", "Victoria Station", "Rua Garrett", "Charlotte, North Carolina"), not
// too long, and not a lone given name that opens a sentence.
bool isPersonalName(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                    const std::vector<std::size_t>& run,
                    std::vector<std::size_t>::const_iterator given) {
    if (given != run.begin() && among(textOf(text, words[*(given - 1)].range), kSaints))
        return false;
    const std::size_t nameWords = std::size_t(
        std::count_if(given, run.end(), [&](std::size_t w) { return words[w].nameWord; }));
    if (nameWords > kMaxNameWords) return false;
    // words[kind] names a kind of place and the token `space` between it and the name is one space.
    auto placeKind = [&](std::size_t kind, std::size_t space) {
        return isSingleSpace(text, tokens[space]) &&
               among(textOf(text, words[kind].range), kPlaceKinds);
    };
    const std::size_t lastWord = run.back();
    if (nameWords == 1) {
        // "Victoria Station": a given name alone before a word that names a kind of place.
        if (lastWord + 1 < words.size() && !words[lastWord].possessive &&
            words[lastWord + 1].token == words[lastWord].token + 2 &&
            placeKind(lastWord + 1, words[lastWord].token + 1)) {
            return false;
        }
        // "Rua Garrett", "Estação Vitória": a given name alone after a word that names a kind of
        // place and comes first, as in Portuguese.
        if (run.front() > 0 && words[run.front() - 1].token + 2 == words[run.front()].token &&
            placeKind(run.front() - 1, words[run.front()].token - 1)) {
            return false;
        }
    }
    if (!words[lastWord].possessive && regionFollows(text, words[lastWord].range.end()))
        return false;
    const bool oneWord = given + 1 == run.end();
    return !oneWord || !words[*given].sentenceFirst;
}

using NameSet = std::unordered_set<std::u16string_view>;

// The set of a list's names, made once on first use.
const NameSet& setOf(std::u16string_view list) {
    const std::vector<std::u16string_view> names = namesIn(list);
    return *new NameSet(names.begin(), names.end());
}

// Whether the word, in any normalisation form, is one of the set's names.
bool inSet(const NameSet& names, std::u16string_view word) {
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

// Whether the word, in lower case, is an ordinary English word ("Close", "Cruise"; not
// "Zuckerberg").
bool isOrdinaryWord(std::u16string_view word) {
    static const NameSet& words = setOf(kOrdinaryWords);
    std::u16string lower(word);
    for (char16_t& c : lower) c = char16_t(u_tolower(c));
    return words.count(lower) != 0;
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

// Whether a capitalised word has a second capital, as family names do and ordinary words never
// ("McKenzie", "O'Rourke", "DeShawn").
bool hasInnerCapital(std::u16string_view word) {
    return std::any_of(word.begin() + 1, word.end(), [](char16_t c) { return u_isupper(c); });
}

// Where the name in the run starts: at its first given name, or at a given name that is also an
// ordinary word when a family name follows it ("Bill Clinton"), or after a title ("Mr. Smith",
// "President Lula"); a family name just before the given name opens the run ("Chen Wei"). The
// run's end when it holds no name.
std::vector<std::size_t>::const_iterator nameStart(std::u16string_view text,
                                                   const WordTokens& tokens, const WordList& words,
                                                   const std::vector<std::size_t>& run) {
    auto word = [&](std::size_t w) { return textOf(text, words[w].range); };
    auto nextNameWord = [&](std::vector<std::size_t>::const_iterator at) {
        for (++at; at != run.end(); ++at) {
            if (words[*at].nameWord) return at;
        }
        return run.end();
    };
    auto given = run.end();
    // A family name and a given name of two short syllables a hyphen joins, as Korean names are
    // written ("Hwang Hee-Chan", "Choi Min-Jun"), whether or not a syllable is a given name.
    for (auto at = run.begin(); given == run.end() && at != run.end(); ++at) {
        const auto next = nextNameWord(at);
        const auto third = next == run.end() ? run.end() : nextNameWord(next);
        if (words[*at].nameWord && next == at + 1 && third != run.end() && third == next + 1 &&
            word(*next).size() <= 4 && word(*third).size() <= 4 &&
            words[*third].token == words[*next].token + 2 &&
            isHyphen(text, tokens[words[*next].token + 1]) && !among(word(*at), kTitles) &&
            !isOrdinaryWord(word(*at)))
            given = at;
    }
    for (auto at = run.begin(); given == run.end() && at != run.end(); ++at) {
        if (!words[*at].nameWord || among(word(*at), kTitles)) continue;
        const std::u16string_view name = word(*at);
        if (isGivenName(name)) {
            given = at;
            break;
        }
        const auto after = nextNameWord(at);
        if (isWordGivenName(name) && !among(name, kSaints) && after != run.end() &&
            (isFamilyName(word(*after)) || isGivenName(word(*after)) ||
             hasInnerCapital(word(*after)) || !isOrdinaryWord(word(*after)))) {
            given = at;
            break;
        }
    }
    // A title opens the run ("President Lula") or stands just before it, with its full stop
    // ("Mr. Smith").
    auto afterTitle = run.end();
    const auto title = std::find_if(run.begin(), run.end(),
                                    [&](std::size_t w) { return among(word(w), kTitles); });
    if (title != run.end() && title + 1 != run.end()) {
        afterTitle = title + 1;
    } else if (run.front() > 0) {
        const Word& before = words[run.front() - 1];
        const std::size_t gap = words[run.front()].token - before.token;
        const bool stopAndSpace = gap == 3 && isStop(text, tokens[before.token + 1]) &&
                                  isSingleSpace(text, tokens[before.token + 2]);
        if (among(word(run.front() - 1), kTitles) &&
            ((gap == 2 && isSingleSpace(text, tokens[before.token + 1])) || stopAndSpace)) {
            afterTitle = run.begin();
        }
    }
    if (afterTitle != run.end() && (given == run.end() || afterTitle < given)) given = afterTitle;
    // Two words, neither an English word, when either is a family name (two family names, as
    // Spanish and Portuguese names end, "Martínez Fernández"; a family name first, as Chinese
    // names are written, "Deng Xiaoping"), the second has a second capital, an initial stands
    // between them ("Lauralee B. Riedell"), they stand alone ("Romelu Lukaku": a given name no
    // list holds) or both read as romanised Japanese.
    for (auto at = run.begin(); given == run.end() && at != run.end(); ++at) {
        const auto next = nextNameWord(at);
        if (!words[*at].nameWord || next == run.end()) continue;
        const std::u16string_view first = word(*at), second = word(*next);
        const bool initialBetween = next != at + 1;
        // Alone: longer runs of such words are titles and foreign names of places and
        // institutions.
        const bool twoAlone = nextNameWord(next) == run.end() &&
                              (at == run.begin() || isOrdinaryWord(word(*(at - 1))));
        if ((isFamilyName(first) || isFamilyName(second) || hasInnerCapital(second) ||
             initialBetween || twoAlone ||
             (isRomanisedJapanese(first) && isRomanisedJapanese(second))) &&
            !isOrdinaryWord(first) && !isOrdinaryWord(second) && !among(first, kSaints) &&
            !among(first, kTitles))
            given = at;
    }
    if (given != run.end() && given == run.begin() + 1 && afterTitle != given &&
        !among(word(run.front()), kTitles) &&
        (isFamilyName(word(run.front())) || !isOrdinaryWord(word(run.front()))) &&
        !isGivenName(word(run.front())) && !among(word(run.front()), kSaints)) {
        given = run.begin();
    }
    return given;
}

// The words that end a firm's name after the names of its founders ("Lloyd and Sons").
constexpr Words kFirmFamilies = {u"Sons", u"Son", u"Daughters", u"Brothers", u"Bros"};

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

// Whether the run, or the run and the words " and X" after it, names a country ("Sierra Leone",
// "Trinidad and Tobago").
bool namesACountry(std::u16string_view text, const WordList& words,
                   const std::vector<std::size_t>& run) {
    const std::int64_t from = words[run.front()].range.location;
    const std::int64_t to = words[run.back()].range.end();
    const auto& countries = countryNames();
    const std::u16string_view whole = textOf(text, {from, to - from});
    // A state's or a province's name alone ("He moved to Texas", "British Columbia"), a
    // country's, or a language's ("He spoke German").
    if (among(whole, kRegions) || countries.count(std::u16string(whole)) != 0 ||
        languageNames().count(std::u16string(whole)) != 0)
        return true;
    const std::size_t last = run.back();
    if (last + 2 >= words.size() || textOf(text, words[last + 1].range) != u"and") return false;
    const std::int64_t end = words[last + 2].range.end();
    return countries.count(std::u16string(textOf(text, {from, end - from}))) != 0;
}

// Whether the run, from its name's start, names a firm, a holiday, a law or an award: it ends
// in such a word, a designator follows it ("Hayes PLC"), or "and Sons" does.
bool namesAFirm(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                const std::vector<std::size_t>& run,
                std::vector<std::size_t>::const_iterator start) {
    if (among(textOf(text, words[run.back()].range), kOrganisationWords)) return true;
    // words[b] follows words[a] after one space.
    auto follows = [&](std::size_t a, std::size_t b) {
        return b < words.size() && words[b].token == words[a].token + 2 &&
               isSingleSpace(text, tokens[words[a].token + 1]);
    };
    const std::size_t last = run.back();
    if (words[last].possessive) return false;
    if (follows(last, last + 1) && among(textOf(text, words[last + 1].range), kOrganisationWords))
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
    std::u16string joined;
    for (auto w = start; w != run.end(); ++w) {
        if (!words[*w].nameWord) continue;
        if (!joined.empty()) joined += u' ';
        joined += textOf(text, words[*w].range);
    }
    return among(joined, kFirmsNamedForPeople);
}

// Whether the name from `start` is a double-barrelled surname alone ("Williams-Gray",
// "Ashley-Smith"), with no title before it: its words joined by hyphens only and not all of
// them given names ("Jean-Pierre" is one), a common surname that is no English given name
// counting as none. Such a name is a firm's or a family's; a person is named with a given name
// or a title before it.
bool isSurnameAlone(std::u16string_view text, const WordTokens& tokens, const WordList& words,
                    const std::vector<std::size_t>& run,
                    std::vector<std::size_t>::const_iterator start) {
    if (start + 1 == run.end()) return false;
    auto titled = [&](std::size_t w) { return among(textOf(text, words[w].range), kTitles); };
    if (std::any_of(run.begin(), run.end(), titled) || (run.front() > 0 && titled(run.front() - 1)))
        return false;
    bool allGiven = true;
    for (auto at = start; at != run.end(); ++at) {
        if (at != start && (words[*at].token != words[*(at - 1)].token + 2 ||
                            !isHyphen(text, tokens[words[*at].token - 1]))) {
            return false;
        }
        const std::u16string_view word = textOf(text, words[*at].range);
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
        const bool alone =
            (first == 0 || !words[first - 1].nameWord || between(first - 1).size() != 1) &&
            (last + 1 >= words.size() || !words[last + 1].nameWord || between(last).size() != 1);
        if (closed && items >= 3 && alone) {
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

}  // namespace

bool isGivenName(std::u16string_view word) {
    static const NameSet& names = setOf(kGivenNames);
    return inSet(names, word);
}

std::vector<PersonalName> findPersonalNames(std::u16string_view text) {
    std::vector<PersonalName> names;
    const WordTokens tokens = wordTokens(text);
    const WordList words = readWords(text, tokens);
    const std::vector<bool> inSurnameList = surnameLists(text, words);

    // Whether words[b] continues the run that words[a] is in: one space or a hyphen apart, or
    // one or two particles ("van", "van der") with single spaces between them all.
    auto joined = [&](std::size_t a, std::size_t b) {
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
        const std::size_t particles = b - a - 1;
        if (particles < 1 || particles > 2 || to - from != 2 * particles + 1) return false;
        for (std::size_t t = from; t < to; t += 2) {
            if (!isSingleSpace(text, tokens[t])) return false;
        }
        if (!among(textOf(text, words[a + 1].range), kParticles)) return false;
        return particles == 1 || among(textOf(text, words[a + 2].range), kSecondParticles);
    };

    for (std::size_t i = 0; i < words.size();) {
        if (!words[i].nameWord) {
            ++i;
            continue;
        }
        std::vector<std::size_t> run = {i};
        // The next word, or the word after one or two particles, which join the run with it.
        for (bool grown = true; grown;) {
            grown = false;
            const std::size_t last = run.back();
            for (std::size_t to = last + 1; to <= last + 3 && to < words.size(); ++to) {
                if (!joined(last, to)) continue;
                for (std::size_t w = last + 1; w <= to; ++w) run.push_back(w);
                grown = true;
                break;
            }
        }
        auto start = nameStart(text, tokens, words, run);
        const std::size_t runEnd = run.back() + 1;
        // Initials just before the run ("J. K. Rowling", "R T Ponce", "D. F. Costello", "R
        // Saravanan"): with their full stops, or without when they are not one-letter words of
        // English, Portuguese or Spanish ("A Costello fan", "O João" are no initials). A name that
        // starts at the run's first word starts at the first initial; a family name or a word that
        // is no English word after initials is a name.
        const std::size_t initials = [&] {
            std::size_t count = 0;
            bool allStopped = true, oneLetterWord = false;
            for (std::size_t w = run.front(); w > 0 && count < 3; --w) {
                bool stopped = false;
                if (pastInitial(text, tokens, words[w - 1], &stopped) != words[w].token) break;
                allStopped = allStopped && stopped;
                oneLetterWord =
                    oneLetterWord || (!stopped && among(textOf(text, words[w - 1].range),
                                                        {u"A", u"I", u"O", u"E", u"Y"}));
                ++count;
            }
            return allStopped || count >= 2 || !oneLetterWord ? count : 0;
        }();
        if ((start == run.end() || start == run.begin()) && run.size() <= 3 && initials > 0) {
            const std::u16string_view first = textOf(text, words[run.front()].range);
            if (words[run.front()].nameWord &&
                (isFamilyName(first) || isGivenName(first) || !isOrdinaryWord(first)) &&
                !among(first, kSaints) && !namesACountry(text, words, run)) {
                PersonalName name;
                for (std::size_t w = run.front() - initials; w < runEnd; ++w)
                    name.push_back(words[w].range);
                names.push_back(withSuffixStop(text, std::move(name)));
                i = runEnd;
                continue;
            }
        }
        // A person's name used as a thing's ends where the thing's words begin ("James Webb
        // Space Telescope", "Robert Pangborn Vice President"): after a family name or a word
        // that is no English word, a capitalised English word is not the name's. A run longer
        // than a name stays whole, and is no name ("The Jennifer Lawrence Annual Charity Gala").
        const auto nameWords =
            std::count_if(start, run.cend(), [&](std::size_t w) { return words[w].nameWord; });
        if (start != run.end() && std::size_t(nameWords) <= kMaxNameWords) {
            for (auto w = start + 1; w != run.end(); ++w) {
                const std::u16string_view previous = textOf(text, words[*(w - 1)].range);
                const std::u16string_view current = textOf(text, words[*w].range);
                if (words[*w].nameWord && words[*(w - 1)].nameWord && w - 1 != start &&
                    isOrdinaryWord(current) && !isFamilyName(current) && !isGivenName(current) &&
                    !isWordGivenName(current) &&
                    (isFamilyName(previous) || !isOrdinaryWord(previous))) {
                    run.erase(w, run.end());
                    break;
                }
            }
        }
        if (start != run.end() && !inSurnameList[run.front()] &&
            isPersonalName(text, tokens, words, run, start) &&
            !namesAFirm(text, tokens, words, run, start) && !namesACountry(text, words, run) &&
            !isSurnameAlone(text, tokens, words, run, start)) {
            PersonalName name;
            if (start == run.begin()) {
                for (std::size_t w = run.front() - initials; w < run.front(); ++w)
                    name.push_back(words[w].range);
            }
            for (auto w = start; w != run.end(); ++w) name.push_back(words[*w].range);
            names.push_back(withSuffixStop(text, std::move(name)));
        }
        i = runEnd;
    }
    return names;
}

}  // namespace naturallanguage
