#include "platform/datadetection/postal_addresses.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/datadetection/street_suffixes.h"
#include "platform/foundation/text_words.h"

namespace datadetection {
namespace {

using foundation::isApostrophe;
using foundation::isCapitalised;

using Words = std::initializer_list<std::u16string_view>;

constexpr Words kDirections = {
    u"N",     u"S",     u"E",    u"W",    u"NE",        u"NW",        u"SE",        u"SW",
    u"North", u"South", u"East", u"West", u"Northeast", u"Northwest", u"Southeast", u"Southwest"};
// Quadrants written with full stops, as Washington's are ("N.W."): the word breaker reads the
// letters and the inner stop as one word.
constexpr Words kDottedQuadrants = {u"N.W", u"N.E", u"S.W", u"S.E"};
constexpr Words kEnglishUnitWords = {
    u"Apt",  u"Apartment", u"Suite",    u"Ste",  u"Unit", u"Floor", u"Fl",  u"Flr",
    u"Room", u"Rm",        u"Building", u"Bldg", u"Lot",  u"Space", u"Spc", u"Office",
    u"Ofc",  u"Dept",      u"Level",    u"Lvl",  u"Trlr", u"Box"};
// Words that name a road by its number ("Highway 7", "AL Highway 157", "Route 9", "Business 61"),
// and those a road is numbered after only with a word before them ("County Road MM", "State
// Road 75").
constexpr Words kHighwayWords = {u"Highway",    u"Hwy",      u"Hgwy", u"Route", u"Rte",
                                 u"Interstate", u"Business", u"Spur", u"FM"};
constexpr Words kNumberedRoadWords = {u"Road", u"Rd", u"Trail"};
constexpr Words kNumberedRoadQualifiers = {u"County", u"State",  u"Co",   u"Township",
                                           u"Twp",    u"Forest", u"Farm", u"Ranch"};
constexpr Words kHighwayQualifiers = {u"US",  u"U.S",   u"SR",     u"CR", u"Old",
                                      u"New", u"State", u"County", u"Co"};
// Abbreviations with their full stop inside a street's name ("Martin Luther King Jr. Blvd").
constexpr Words kNameAbbreviations = {u"Jr", u"Sr"};
// Streets known by their name alone, without a suffix ("2127 Broadway"); read only when a
// city and state follow.
constexpr Words kStreetsWithoutSuffix = {u"Broadway", u"Bowery", u"Embarcadero"};
// States whose ZIP codes begin with a zero, which forms write with four digits, having dropped
// it ("Boston, MA 2118").
constexpr Words kZeroLedStates = {u"CT", u"MA", u"ME", u"NH", u"NJ", u"PR", u"RI", u"VT", u"VI"};
constexpr Words kZeroLedStateNames = {u"Connecticut",   u"Massachusetts", u"Maine",
                                      u"New Hampshire", u"New Jersey",    u"Puerto Rico",
                                      u"Rhode Island",  u"Vermont"};

// Words before a number that say whether it may be a house number where nothing after the street
// confirms it (HouseNumberPlace). After an article or a possessive a number counts or dates
// something ("The 2007 Bowling Green Falcons"); after a word that leads to a place ("at", "to",
// "and", "is") it is as likely a house number as after punctuation.
constexpr Words kDeterminers = {u"the",   u"a",     u"an",   u"this", u"that",  u"these",
                                u"those", u"my",    u"your", u"his",  u"her",   u"its",
                                u"our",   u"their", u"some", u"each", u"every", u"all"};
constexpr Words kLeadIns = {
    u"at",  u"to",   u"on",     u"in",     u"into",     u"onto",    u"from",   u"near",    u"via",
    u"off", u"past", u"behind", u"beside", u"opposite", u"outside", u"toward", u"towards", u"and",
    u"or",  u"nor",  u"then",   u"is",     u"was",      u"are",     u"were",   u"be"};

// Street words of the Portuguese form: full words and abbreviations, capitalised or not; the
// abbreviations need their full stop (a bare "R" or "Av" is too common to start an address).
constexpr Words kPortugueseStreetWords = {
    u"Rua",      u"Avenida", u"Travessa", u"Praça",    u"Largo", u"Alameda", u"Estrada",
    u"Rodovia",  u"Calçada", u"Praceta",  u"Ladeira",  u"Beco",  u"Viela",   u"Passagem",
    u"Servidão", u"Vila",    u"Quadra",   u"Conjunto", u"Via",   u"Vereda",  u"Caminho"};
constexpr Words kPortugueseStreetAbbreviations = {u"R",  u"Av",   u"Avda", u"Tv", u"Trav",
                                                  u"Al", u"Estr", u"Rod",  u"Lgo"};
constexpr Words kParticles = {u"da", u"das", u"de", u"do", u"dos", u"e"};
// Titles inside street names ("Avenida Dr. Arnaldo"), always with their full stop.
constexpr Words kTitles = {u"Dr",   u"Dra", u"Prof", u"Profa", u"Eng", u"Gen", u"Cel",
                           u"Pres", u"Des", u"Sen",  u"Pe",    u"Ten", u"Maj", u"Mal"};
constexpr Words kNumberMarks = {u"nº", u"Nº", u"n.º", u"N.º", u"número", u"Número"};
constexpr Words kPortugueseUnitWords = {u"apto", u"apt",  u"ap",   u"apartamento", u"sala",
                                        u"sl",   u"conj", u"cj",   u"bloco",       u"bl",
                                        u"casa", u"loja", u"lote", u"quadra",      u"qd"};
// The side of a floor in Portugal ("3º Esq.", "2º Dto", "3º andar"): the abbreviations with
// their full stop, the words without one, since a stop after a word ends the sentence.
constexpr Words kFloorWords = {u"andar", u"Esquerdo", u"Direito", u"Frente"};
constexpr Words kFloorSideAbbreviations = {u"Esq", u"Dto", u"Dt", u"Dir", u"Fte"};

// Longest house number read ("12345" and a few more digits in long rural roads).
constexpr std::size_t kMaxHouseDigits = 6;
constexpr int kMaxEnglishStreetNameWords = 4;
constexpr int kMaxPortugueseStreetNameWords = 6;
// A city or district of up to this many words ("Vila Nova de Gaia" is four).
constexpr int kMaxPlaceWords = 5;
// Brazil names a district and then a city before the state.
constexpr int kMaxPlaces = 2;

bool among(std::u16string_view word, Words words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

enum class Kind : std::uint8_t { word, number, space, other };

// The reader's kinds of token: punctuation and other marks read alike.
Kind kindOf(foundation::WordToken::Kind kind) {
    switch (kind) {
        case foundation::WordToken::Kind::word:
            return Kind::word;
        case foundation::WordToken::Kind::number:
            return Kind::number;
        case foundation::WordToken::Kind::whitespace:
            return Kind::space;
        default:
            return Kind::other;
    }
}

using Token = foundation::WordToken;
using Tokens = foundation::WordTokens;

// A word of a name as addresses write it: capitalised, or with a capital inside after a
// lower-case letter or an apostrophe ("McAllister", "DeKalb", "O'Farrell", "LaSalle").
bool isNameWord(std::u16string_view word) {
    const auto length = std::int32_t(word.size());
    std::int32_t i = 0;
    UChar32 c;
    U16_NEXT(word.data(), i, length, c);
    if (i >= length || !(u_isupper(c) || u_istitle(c))) return false;
    bool lower = false;
    for (UChar32 before = c; i < length; before = c) {
        U16_NEXT(word.data(), i, length, c);
        if (u_islower(c)) {
            lower = true;
        } else if (u_isupper(c)) {
            if (!(u_islower(before) || isApostrophe(char32_t(before)))) return false;
        } else if (!isApostrophe(char32_t(c))) {
            return false;
        }
    }
    return lower;
}

// A word of lower-case letters, as people write addresses in a hurry ("toms river").
bool isLowerWord(std::u16string_view word) {
    const auto length = std::int32_t(word.size());
    if (length == 0) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U16_NEXT(word.data(), i, length, c);
        if (!u_islower(c) && !isApostrophe(char32_t(c))) return false;
    }
    return true;
}

// Whether two words are the same but for case.
bool sameButCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (u_foldCase(a[i], U_FOLD_CASE_DEFAULT) != u_foldCase(b[i], U_FOLD_CASE_DEFAULT))
            return false;
    return true;
}

bool amongButCase(std::u16string_view word, Words words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::u16string_view w) { return sameButCase(word, w); });
}

// A word in capitals, as labels and forms write addresses ("ATHERTON"): two letters or more.
bool isCapitals(std::u16string_view word) {
    const auto length = std::int32_t(word.size());
    int letters = 0;
    for (std::int32_t i = 0; i < length; ++letters) {
        UChar32 c;
        U16_NEXT(word.data(), i, length, c);
        if (!u_isupper(c)) return false;
    }
    return letters >= 2;
}

bool isDigits(std::u16string_view word, std::size_t min, std::size_t max) {
    return word.size() >= min && word.size() <= max &&
           std::all_of(word.begin(), word.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Digits and then a suffix ("221B", "5th", "3º").
bool isDigitsThen(std::u16string_view word, Words suffixes) {
    const std::size_t digits = std::size_t(
        std::find_if(word.begin(), word.end(), [](char16_t c) { return c < u'0' || c > u'9'; }) -
        word.begin());
    return digits >= 1 && digits <= kMaxHouseDigits && digits < word.size() &&
           among(word.substr(digits), suffixes);
}

constexpr Words kHouseSuffixes = {u"A", u"B", u"C", u"D", u"E", u"F",
                                  u"a", u"b", u"c", u"d", u"e", u"f"};
constexpr Words kOrdinalSuffixes = {u"st", u"nd", u"rd", u"th", u"ST", u"ND", u"RD", u"TH", u"Th"};
constexpr Words kPortugueseOrdinalSuffixes = {u"º", u"ª", u".º", u".ª"};

// How an address writes its words: in mixed case ("Main St"), in capitals ("MAIN ST") or in lower
// case ("main st").
enum class Letters { mixed, capitals, lower };

// A cursor over the tokens. Each reader returns whether it read its part, and on failure leaves
// the cursor where it was.
class Reader {
public:
    Reader(std::u16string_view text, const Tokens& tokens, std::size_t at)
        : text_(text), tokens_(tokens), at_(at) {}

    std::size_t at() const { return at_; }
    void rewind(std::size_t at) { at_ = at; }
    std::int64_t endOfLastRead() const { return tokens_[at_ - 1].end; }

    std::u16string_view peek() const {
        if (at_ >= tokens_.size()) return {};
        const Token& t = tokens_[at_];
        return text_.substr(std::size_t(t.start), std::size_t(t.end - t.start));
    }
    std::u16string_view peekAt(std::size_t at) const {
        const Token& t = tokens_[at];
        return text_.substr(std::size_t(t.start), std::size_t(t.end - t.start));
    }
    // The text of the tokens from `from` up to the cursor.
    std::u16string_view readSince(std::size_t from) const {
        if (from >= at_) return {};
        const auto start = std::size_t(tokens_[from].start);
        return text_.substr(start, std::size_t(tokens_[at_ - 1].end) - start);
    }
    // Whether the cursor is where a sentence or line ends: the text's end, a line break, or
    // punctuation that closes a sentence or clause (not a comma, after which the address may
    // go on).
    bool atSentenceEnd() const {
        if (at_ >= tokens_.size()) return true;
        if (kind() == Kind::space) return tokens_[at_].lineBreaks > 0;
        return kind() == Kind::other && peek().size() == 1 &&
               std::u16string_view(u".;:!?)").find(peek()[0]) != std::u16string_view::npos;
    }
    Kind kind() const { return at_ < tokens_.size() ? kindOf(tokens_[at_].kind) : Kind::other; }

    bool take(bool ok) {
        if (ok) ++at_;
        return ok;
    }
    bool word(Words words) { return kind() == Kind::word && take(among(peek(), words)); }
    // One of the words in any case ("Ste", "STE", "ste").
    bool anyCase(Words words) { return kind() == Kind::word && take(amongButCase(peek(), words)); }
    // One of the words as the address writes its words: in any case unless in mixed case.
    bool wordOf(Words words) { return letters_ == Letters::mixed ? word(words) : anyCase(words); }
    bool capitalised() { return kind() == Kind::word && take(isCapitalised(peek())); }
    // Whether the word is written as the address writes its words: capitalised, or in capitals
    // or lower case in an address so written.
    bool writtenAsAddress(std::u16string_view word) const {
        return isCapitalised(word) || (letters_ == Letters::capitals && isCapitals(word)) ||
               (letters_ == Letters::lower && isLowerWord(word));
    }
    // A word of a name: written as the address writes its words, or with a capital inside.
    bool nameWord() {
        return kind() == Kind::word && take(isNameWord(peek()) || writtenAsAddress(peek()));
    }
    // How the address writes its words: as its street's first word does.
    void setLetters(Letters letters) { letters_ = letters; }
    Letters letters() const { return letters_; }
    bool punct(char16_t c) {
        return kind() == Kind::other && take(peek().size() == 1 && peek()[0] == c);
    }
    bool digits(std::size_t min, std::size_t max) {
        return kind() == Kind::number && take(isDigits(peek(), min, max));
    }
    // Spaces within a line; with lineBreakAllowed, at most one line break among them.
    bool space(bool lineBreakAllowed = false) {
        const std::size_t from = at_;
        int breaks = 0;
        while (kind() == Kind::space) breaks += tokens_[at_++].lineBreaks;
        if (at_ > from && breaks <= (lineBreakAllowed ? 1 : 0)) return true;
        at_ = from;
        return false;
    }
    bool optionalSpace() {
        space();
        return true;
    }
    // A word with its full stop ("St."), or without one when the stop is optional.
    bool abbreviation(Words words, bool stopRequired) {
        const std::size_t from = at_;
        if (word(words) && (punct(u'.') || !stopRequired)) return true;
        at_ = from;
        return false;
    }
    // Between parts of an address: a comma and a space, or a line break.
    bool separator() {
        const std::size_t from = at_;
        if (punct(u',') && space(true)) return true;
        at_ = from;
        if (space(true) && hadLineBreak(from)) return true;
        at_ = from;
        return false;
    }
    // A space, after an optional comma.
    bool commaSpace() {
        const std::size_t from = at_;
        punct(u',');
        if (space()) return true;
        at_ = from;
        return false;
    }
    // A separator, or a spaced dash ("Rua X, 10 - Centro").
    bool separatorOrDash() {
        const std::size_t from = at_;
        if (separator()) return true;
        if (space() && (punct(u'-') || punct(u'–')) && space()) return true;
        at_ = from;
        return false;
    }

    // Runs the reader; on failure rewinds to where it started.
    template <typename F>
    bool attempt(F&& read) {
        const std::size_t from = at_;
        if (read()) return true;
        at_ = from;
        return false;
    }

private:
    bool hadLineBreak(std::size_t from) const {
        for (std::size_t i = from; i < at_; ++i) {
            if (tokens_[i].lineBreaks > 0) return true;
        }
        return false;
    }
    std::u16string_view text_;
    const Tokens& tokens_;
    std::size_t at_;
    Letters letters_ = Letters::mixed;
};

bool houseNumber(Reader& r) {
    if (r.digits(1, kMaxHouseDigits)) return true;
    return r.kind() == Kind::word && r.take(isDigitsThen(r.peek(), kHouseSuffixes));
}

// A house number of an English address: also Queens' hyphenated ones ("42-15").
bool englishHouseNumber(Reader& r) {
    if (r.attempt([&] { return r.digits(1, 3) && r.punct(u'-') && r.digits(1, 3); })) return true;
    return houseNumber(r);
}

// A state's name in full, of one word or more ("Illinois", "New York", "District of Columbia").
bool usStateName(Reader& r) {
    // The names by their first word in lower case: most words start none.
    static const auto* const byFirstWord = [] {
        auto* names = new std::unordered_multimap<std::u16string, std::u16string_view>;
        for (std::u16string_view name : foundation::kUsStateNames) {
            std::u16string first(name.substr(0, name.find(u' ')));
            for (char16_t& c : first) c = char16_t(u_tolower(c));
            names->emplace(std::move(first), name);
        }
        return names;
    }();
    if (r.kind() != Kind::word) return false;
    std::u16string first(r.peek());
    for (char16_t& c : first) c = char16_t(u_tolower(c));
    const auto [from, to] = byFirstWord->equal_range(first);
    for (auto it = from; it != to; ++it) {
        const std::u16string_view name = it->second;
        const bool read = r.attempt([&] {
            for (std::size_t at = 0;;) {
                const std::size_t space = name.find(u' ', at);
                if (!r.wordOf({name.substr(at, space - at)})) return false;
                if (space == std::u16string_view::npos) return true;
                if (!r.space()) return false;
                at = space + 1;
            }
        });
        if (read) return true;
    }
    return false;
}

// A state: its code, or its name in full, or its code with full stops ("D.C.", "N.Y.").
bool usState(Reader& r) {
    if (r.wordOf(foundation::kUsStateCodes) || usStateName(r)) return true;
    return r.attempt([&] {
        const std::u16string_view word = r.peek();
        if (r.kind() != Kind::word || word.size() != 3 || word[1] != u'.') return false;
        const std::u16string code{word[0], word[2]};
        return r.take(among(code, foundation::kUsStateCodes)) && r.punct(u'.');
    });
}

// Whether a state, as read ("MA", "N.J.", "New Jersey"), has ZIP codes that begin with a zero.
bool isZeroLedState(std::u16string_view state) {
    std::u16string letters;
    for (char16_t c : state)
        if (c != u'.') letters += c;
    return amongButCase(letters, kZeroLedStates) || amongButCase(letters, kZeroLedStateNames);
}

// Whether four digits could be a year of the last two centuries ("2017").
bool isYearLike(std::u16string_view digits) {
    return digits.size() == 4 && (digits.substr(0, 2) == u"19" || digits.substr(0, 2) == u"20");
}

// A ZIP code: five digits and perhaps four more ("78701-1234", "787011234"), or four where a
// form dropped a digit: the leading zero of its state's codes ("MA 2139") or another. Not in
// lower case, where a year would pass, nor four that could be a year after a state whose codes
// begin with no zero ("3 DE ABRIL DE 2017" is a date).
bool zip(Reader& r, bool zeroLedState) {
    if (r.digits(9, 9)) return true;
    if (r.letters() != Letters::lower && r.kind() == Kind::number &&
        (zeroLedState || !isYearLike(r.peek())) && r.digits(4, 4))
        return true;
    return r.attempt([&] {
        return r.digits(5, 5) &&
               (r.attempt([&] { return r.punct(u'-') && r.digits(4, 4); }) || true);
    });
}

// A word of a city: a name word, perhaps abbreviated with a full stop ("St. Louis", "Ft."), or
// a direction's letter with its full stop ("N. Charleston").
bool cityWord(Reader& r) {
    // A city in capitals after a street that is not ("Business 61, HAMMOND, LA"): the state
    // after it confirms it.
    if (r.nameWord() || (r.kind() == Kind::word && r.take(isCapitals(r.peek())))) {
        r.punct(u'.');
        return true;
    }
    return r.attempt([&] {
        return r.word({u"N", u"S", u"E", u"W"}) && (r.punct(u'.') || r.kind() == Kind::space);
    });
}

// What followed a street: none, a city and state, or a city, state and ZIP code.
enum class Place { none, city, cityAndZip };

// "Washington, DC 20500", "Springfield, IL", "Austin TX 78701-1234", "Ithaca, New York, 14850".
// The city is parted from the street by a comma or a line break; by a space alone, or in an
// address in lower case, only when a ZIP code ends the address or, not in lower case, when a
// comma sets off a state that ends the sentence ("28 Gorgo Lane Newfield, NJ."). Of the words
// read as the city, as many are taken as leave a state after them.
Place usCityStateZip(Reader& r) {
    const std::size_t from = r.at();
    bool zipRequired = r.letters() == Letters::lower;
    bool spaced = false;
    if (!r.separator()) {
        if (!r.space()) return Place::none;
        zipRequired = true;
        spaced = r.letters() != Letters::lower;
    }
    std::vector<std::size_t> afterWords;
    if (!cityWord(r)) {
        r.rewind(from);
        return Place::none;
    }
    afterWords.push_back(r.at());
    while (afterWords.size() < std::size_t(kMaxPlaceWords) &&
           r.attempt([&] { return (r.space() || r.punct(u'-')) && cityWord(r); }))
        afterWords.push_back(r.at());
    for (auto after = afterWords.rbegin(); after != afterWords.rend(); ++after) {
        r.rewind(*after);
        const bool comma = r.kind() == Kind::other && r.peek() == u",";
        if (!r.commaSpace()) continue;
        const std::size_t state = r.at();
        if (!usState(r)) continue;
        const bool zeroLed = isZeroLedState(r.readSince(state));
        if (r.attempt([&] { return r.commaSpace() && zip(r, zeroLed); })) return Place::cityAndZip;
        if (!zipRequired || (spaced && comma && r.atSentenceEnd())) return Place::city;
    }
    r.rewind(from);
    return Place::none;
}

// The ends a street name and its suffix may have: after one to four capitalised or ordinal
// words ("Pennsylvania", "5th") comes a street suffix ("Avenue", "St.", "Loop"). A suffix may
// also be a word of the name ("Spring Garden Street", "Grand Forks"), so each suffix of the run
// of words is a possible end; a full stop after an abbreviation ("St.") is part of it and ends
// the run at once. Longest first. A street in lower case is so written throughout: a capitalised
// word or a number in it ("10 minutes at 5 Main St") belongs to some other reading.
std::vector<std::size_t> streetEnds(Reader& r) {
    std::vector<std::size_t> ends;
    const std::size_t start = r.at();
    const bool lower = r.letters() == Letters::lower;
    for (int words = 0; words <= kMaxEnglishStreetNameWords; ++words) {
        const std::size_t before = r.at();
        if (words > 0 && !r.space()) break;
        const std::size_t word = r.at();
        if (words > 0 && r.kind() == Kind::word &&
            (lower ? isLowerWord(r.peek()) : r.writtenAsAddress(r.peek())) &&
            r.take(isUsStreetSuffix(r.peek()))) {
            if (isUsStreetSuffixAbbreviation(r.peekAt(word)) && r.punct(u'.')) {
                ends.push_back(r.at());
                break;
            }
            ends.push_back(r.at());
            r.rewind(word);
        }
        // A name word ("Jr." with its stop), an ordinal ("5th"), a number ("12 Mile Road",
        // "East 54 Street") or a letter ("M Street", "Edward T Hale Boulevard"); in lower case
        // a word in lower case, an ordinal, or a number as the first word ("se 4 st").
        const bool ordinal =
            r.kind() == Kind::word && isDigitsThen(r.peek(), kOrdinalSuffixes) && r.take(true);
        const bool name =
            ordinal || (lower && words == 0 && r.digits(1, 4)) ||
            (lower ? r.kind() == Kind::word && r.take(isLowerWord(r.peek()))
                   : r.attempt([&] { return r.word(kNameAbbreviations) && r.punct(u'.'); }) ||
                         r.nameWord() || r.digits(1, 4) ||
                         (r.kind() == Kind::word && r.peek().size() == 1 &&
                          r.take(u_isupper(r.peek()[0]))));
        if (!name) {
            r.rewind(before);
            break;
        }
    }
    r.rewind(start);
    std::reverse(ends.begin(), ends.end());
    return ends;
}

// A road named by its number: "Highway 7", "AL Highway 157", "US Highway 30", "U.S. Highway No.
// 130", "Route 9", "Business 61", "County Road MM", "State Road 75", "COUNTY HWY 12B".
bool numberedRoad(Reader& r) {
    return r.attempt([&] {
        bool qualifiedRoad = false;
        for (int words = 0; words < 3; ++words) {
            const bool qualifier = r.attempt([&] {
                const bool road = r.wordOf(kNumberedRoadQualifiers);
                const bool read = road || r.wordOf(kHighwayQualifiers) ||
                                  r.anyCase(foundation::kUsStateCodes) || usStateName(r) ||
                                  r.wordOf(kDirections);
                if (read && road) qualifiedRoad = true;
                r.punct(u'.');
                return read && r.space();
            });
            if (!qualifier) break;
        }
        if (!r.wordOf(kHighwayWords) && !(qualifiedRoad && r.wordOf(kNumberedRoadWords)))
            return false;
        r.attempt([&] { return r.space() && r.wordOf({u"No"}) && (r.punct(u'.') || true); });
        r.punct(u'#');
        if (!r.space()) return false;
        if (r.digits(1, 5)) return true;
        const std::u16string_view number = r.peek();
        if (r.kind() != Kind::word) return false;
        // "60E", or in capitals a county road's letters ("MM").
        return r.take(isDigitsThen(number, kHouseSuffixes) ||
                      isDigitsThen(number, {u"N", u"S", u"E", u"W"}) ||
                      (r.letters() != Letters::lower && number.size() <= 2 && isCapitals(number)));
    });
}

// A unit's number: digits, an ordinal ("3rd"), a letter ("B"), or letters and digits in either
// order ("4B", "4L", "C312", "D304").
bool unitNumber(Reader& r) {
    if (r.digits(1, 8)) {
        // A letter apart after the digits ("Suite 14 A"), unless it is a sentence's article
        // ("Suite 2 A man").
        r.attempt([&] {
            if (!r.space() || r.kind() != Kind::word || r.peek().size() != 1 ||
                !r.take(u_isupper(r.peek()[0])))
                return false;
            const std::size_t after = r.at();
            const bool lowerWordNext = r.space() && r.kind() == Kind::word && isLowerWord(r.peek());
            r.rewind(after);
            return !lowerWordNext;
        });
        return true;
    }
    const std::u16string_view word = r.peek();
    if ((r.kind() != Kind::word && r.kind() != Kind::number) || word.size() > 8) return false;
    const auto digits =
        std::count_if(word.begin(), word.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    const bool lettersAndDigits =
        digits > 0 &&
        std::all_of(word.begin(), word.end(), [](char16_t c) { return u_isalnum(c); });
    return r.take(lettersAndDigits || (word.size() == 1 && u_isalpha(word[0])));
}

// "Suite 300", "Apt 4B", "Ste. B", "Apt # 109", "#12", "2nd Floor", "37th Flr".
bool unit(Reader& r) {
    return r.attempt([&] {
        if (!r.commaSpace()) return false;
        if (r.punct(u'#')) return r.optionalSpace() && unitNumber(r);
        if (r.kind() == Kind::word && r.take(isDigitsThen(r.peek(), kOrdinalSuffixes))) {
            return r.space() && r.wordOf({u"Floor", u"Fl", u"Flr"});
        }
        // A number alone, when a comma follows it ("Ave. 1200, Chicago").
        if (r.attempt(
                [&] { return r.digits(1, 6) && r.kind() == Kind::other && r.peek() == u","; }))
            return true;
        if (!r.anyCase(kEnglishUnitWords)) return false;
        r.punct(u'.');
        r.attempt([&] { return r.optionalSpace() && r.punct(u'#'); });
        return r.optionalSpace() && unitNumber(r);
    });
}

// A direction, perhaps with its full stop ("N.", "Southwest").
bool direction(Reader& r) {
    if (!r.wordOf(kDirections)) return false;
    r.punct(u'.');
    return true;
}

// What may follow a street: a direction ("NW", "Southwest", "N.W."), units, and the city, state
// and ZIP code. The end of what was read, and the place read.
std::pair<std::int64_t, Place> afterStreet(Reader& r) {
    std::int64_t end = r.endOfLastRead();
    if (r.attempt([&] {
            return r.commaSpace() && (direction(r) || (r.word(kDottedQuadrants) && r.punct(u'.')));
        })) {
        end = r.endOfLastRead();
    }
    for (int units = 0; units < 3 && unit(r); ++units) end = r.endOfLastRead();
    const Place place = usCityStateZip(r);
    if (place != Place::none) end = r.endOfLastRead();
    return {end, place};
}

// A direction before a street's name ("W", "N.", "North").
bool directionBefore(Reader& r) {
    return r.attempt([&] { return direction(r) && r.space(); });
}

// What stands before a number: nothing, punctuation, a line break or a word leading to a place
// (kLeadIns); another word, such as a verb ("visit 221B Baker Street", "sold 12 Maple Leaf
// Gardens tickets"); or an article or possessive (kDeterminers).
enum class HouseNumberPlace { leadIn, afterWord, afterDeterminer };

// The place of the number at token `at`.
HouseNumberPlace houseNumberPlace(std::u16string_view text, const Tokens& tokens, std::size_t at) {
    if (at < 2 || kindOf(tokens[at - 1].kind) != Kind::space || tokens[at - 1].lineBreaks > 0 ||
        kindOf(tokens[at - 2].kind) != Kind::word)
        return HouseNumberPlace::leadIn;
    const Token& before = tokens[at - 2];
    const std::u16string_view word =
        text.substr(std::size_t(before.start), std::size_t(before.end - before.start));
    if (amongButCase(word, kDeterminers)) return HouseNumberPlace::afterDeterminer;
    return amongButCase(word, kLeadIns) ? HouseNumberPlace::leadIn : HouseNumberPlace::afterWord;
}

// "1600 Pennsylvania Avenue NW, Washington, DC 20500", "500 W 2nd St, Austin, TX 78701",
// "4410 Highway 12 West, Willmar, MN 56201", "1 infinite loop cupertino ca 95014".
// A street that no city and state confirm is read only as far as the number's place allows:
// after an article not at all, and after a word other than one leading to a place only when its
// suffix names nothing but a street ("visit 221B Baker Street", not "sold 12 Maple Leaf Gardens
// tickets"). In lower case, where nearly any words could be read, not after an article.
std::optional<std::int64_t> readEnglish(Reader& r, HouseNumberPlace place) {
    if (!englishHouseNumber(r) || !r.space()) return std::nullopt;
    // An address in capitals has its street's first word in capitals ("2408 ATHERTON ST"); one
    // in lower case, in lower case ("1 infinite loop").
    // A direction or an ordinal before the street's first word says nothing of it ("NE 27TH
    // CT", "1st ave").
    const std::size_t street = r.at();
    if (!directionBefore(r) || r.kind() != Kind::word) r.rewind(street);
    r.attempt([&] {
        return r.kind() == Kind::word && r.take(isDigitsThen(r.peek(), kOrdinalSuffixes)) &&
               r.space() && r.kind() == Kind::word;
    });
    const std::u16string_view first = r.peek();
    if (r.kind() == Kind::word && isCapitals(first) && !among(first, kDirections))
        r.setLetters(Letters::capitals);
    else if (r.kind() == Kind::word && isLowerWord(first))
        r.setLetters(Letters::lower);
    if (r.letters() == Letters::lower && place == HouseNumberPlace::afterDeterminer)
        return std::nullopt;
    r.rewind(street);
    // Where the street may end: a road named by its number, or a name and its suffix, after a
    // direction ("W 2nd St") or else with the direction as the name's first word ("North
    // Street").
    std::vector<std::size_t> ends;
    auto collect = [&] {
        const std::size_t from = r.at();
        if (numberedRoad(r)) ends.push_back(r.at());
        r.rewind(from);
        for (std::size_t end : streetEnds(r)) ends.push_back(end);
    };
    if (directionBefore(r)) collect();
    r.rewind(street);
    if (ends.empty()) collect();
    // A grid address: a direction, a number and a direction ("275 North 300 East").
    r.rewind(street);
    if (r.attempt([&] {
            return direction(r) && r.space() && r.digits(1, 5) && r.space() &&
                   r.wordOf(kDirections);
        }))
        ends.insert(ends.begin(), r.at());
    // The first end a city and state follow; else the first end. In lower case, where nearly
    // any words could be read, only a whole address down to its ZIP code counts.
    const bool lower = r.letters() == Letters::lower;
    // Whether the street ending before token `end` may stand alone after the number's place.
    auto alone = [&](std::size_t end) {
        if (lower || place == HouseNumberPlace::afterDeterminer) return false;
        const std::u16string_view last = r.peekAt(end - 1);
        return place == HouseNumberPlace::leadIn || last == u"." || !isUsStreetSuffix(last) ||
               namesOnlyAStreet(last);
    };
    std::optional<std::int64_t> firstEnd;
    for (std::size_t end : ends) {
        r.rewind(end);
        const auto [read, found] = afterStreet(r);
        if (found == Place::cityAndZip || (found == Place::city && !lower)) return read;
        if (!firstEnd && alone(end)) firstEnd = read;
    }
    if (firstEnd) return firstEnd;
    // A street known by its name alone, confirmed by the city and state after it ("2127
    // Broadway"); any other street named without a suffix ("35 N. Wabash", "88 Kaimana") only
    // when the ZIP code follows too, and not in lower case, where any words would do.
    if (lower) return std::nullopt;
    r.rewind(street);
    if (r.attempt(
            [&] { return r.word(kStreetsWithoutSuffix) && usCityStateZip(r) != Place::none; }))
        return r.endOfLastRead();
    r.rewind(street);
    directionBefore(r);
    // One to three words, as many as leave the city, state and ZIP code after them.
    std::vector<std::size_t> afterWords;
    while (afterWords.size() < 3 &&
           r.attempt([&] { return (afterWords.empty() || r.space()) && r.nameWord(); }))
        afterWords.push_back(r.at());
    for (auto after = afterWords.rbegin(); after != afterWords.rend(); ++after) {
        r.rewind(*after);
        const auto [read, found] = afterStreet(r);
        if (found == Place::cityAndZip) return read;
    }
    return std::nullopt;
}

// A word and the words a hyphen joins to it, the first as `first` reads it, the rest capitalised
// or in lower case ("Tenente-Coronel", "Beija-flor", "Vale-do-Sol", "Shangri-lá").
template <typename First>
bool hyphenated(Reader& r, First&& first) {
    if (!first()) return false;
    while (r.attempt([&] {
        return r.punct(u'-') && r.kind() == Kind::word &&
               r.take(isCapitalised(r.peek()) || isLowerWord(r.peek()));
    })) {
    }
    return true;
}

// A Roman numeral of the kind that ends a place's name ("Dom Pedro II", "João XXIII").
bool isRomanNumeral(std::u16string_view word) {
    return !word.empty() && word.size() <= 6 &&
           std::all_of(word.begin(), word.end(),
                       [](char16_t c) { return c == u'I' || c == u'V' || c == u'X'; });
}

// A street-name word of the Portuguese form: a title with its stop ("Dr."), a capitalised word
// and the words a hyphen joins to it, an initial with its stop ("José da S. Ramos"), and the
// codes streets of planned districts are named by ("Travessa B", "Rua C3", "Rua B-5", "Travessa
// WE-31") or, as the name's first word, a number ("Rua 9", "Avenida 13 de Abril"; later, a number
// is the house's).
bool portugueseNameWord(Reader& r, bool first) {
    if (r.abbreviation(kTitles, true)) return true;
    if (hyphenated(r, [&] { return r.kind() == Kind::word && r.take(isNameWord(r.peek())); }))
        return true;
    if (r.attempt([&] {
            return r.kind() == Kind::word && r.peek().size() == 1 &&
                   r.take(u_isupper(r.peek()[0])) && r.punct(u'.');
        }))
        return true;
    if (first && r.digits(1, 4)) return true;
    const std::u16string_view word = r.peek();
    if ((r.kind() != Kind::word && r.kind() != Kind::number) || word.size() > 4 ||
        !u_isupper(word[0]) || !std::all_of(word.begin(), word.end(), [](char16_t c) {
            return u_isupper(c) || (c >= u'0' && c <= u'9');
        }))
        return false;
    r.take(true);
    r.attempt([&] { return r.punct(u'-') && r.digits(1, 3); });
    return true;
}

bool portugueseHouseNumber(Reader& r) {
    if (r.attempt([&] { return r.word({u"s"}) && r.punct(u'/') && r.word({u"n", u"nº"}); })) {
        return true;
    }
    r.attempt([&] {
        return (r.word(kNumberMarks) || r.abbreviation({u"no", u"No"}, true)) && r.optionalSpace();
    });
    return r.digits(1, kMaxHouseDigits) ||
           (r.kind() == Kind::word && r.take(isDigitsThen(r.peek(), kHouseSuffixes)));
}

// "apto 42", "sala 3", "3º Esq.", "2º andar".
bool portugueseComplement(Reader& r) {
    return r.attempt([&] {
        if (!r.separatorOrDash() && !r.space()) return false;
        if (r.kind() == Kind::word && r.take(isDigitsThen(r.peek(), kPortugueseOrdinalSuffixes))) {
            r.attempt([&] {
                return r.space() &&
                       (r.word(kFloorWords) || r.abbreviation(kFloorSideAbbreviations, false));
            });
            return true;
        }
        const std::size_t from = r.at();
        const std::u16string_view word = r.peek();
        std::u16string lower(word);
        if (!lower.empty()) lower[0] = char16_t(u_tolower(lower[0]));
        if (r.kind() != Kind::word || !among(lower, kPortugueseUnitWords)) return false;
        r.take(true);
        r.punct(u'.');
        r.optionalSpace();
        if (houseNumber(r)) return true;
        r.rewind(from);
        return false;
    });
}

// A word of a place's name: a capitalised word or one with a capital after an apostrophe ("Olho
// D'Água"), and the words a hyphen joins to it.
bool placeWord(Reader& r) {
    return hyphenated(r, [&] { return r.kind() == Kind::word && r.take(isNameWord(r.peek())); });
}

// "Vila Nova de Gaia", "São Paulo", "Grão-Pará", "Vale-do-Sol", "Dom Pedro II", "Setor 09",
// "Jardim TV Aurora", "Capim (Chacrinha)".
bool place(Reader& r) {
    if (!placeWord(r)) return false;
    for (int words = 1; words < kMaxPlaceWords; ++words) {
        const bool more = r.attempt([&] {
            if (!r.space()) return false;
            if (r.punct(u'(')) return placeWord(r) && r.punct(u')');
            if (r.word(kParticles) && !r.space()) return false;
            if (placeWord(r) || r.digits(1, 3)) return true;
            // A numeral or a short word in capitals, after a word of the name.
            return r.kind() == Kind::word && r.peek().size() <= 6 &&
                   r.take(isRomanNumeral(r.peek()) ||
                          (r.peek().size() <= 3 && isCapitals(r.peek())));
        });
        if (!more) break;
    }
    return true;
}

// Whether a word's characters are digits where the pattern has '0' and the pattern's own
// elsewhere ("52.011" for "00.000").
bool isDigitPattern(std::u16string_view word, std::u16string_view pattern) {
    if (word.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (pattern[i] == u'0' ? word[i] < u'0' || word[i] > u'9' : word[i] != pattern[i])
            return false;
    }
    return true;
}

// A CEP: "01304-001", with a thousands stop "52.011-260", and after its label also all in
// stops or unbroken ("CEP 52.011.260", "CEP 52011260"), which unlabelled are just numbers.
bool cep(Reader& r) {
    return r.attempt([&] {
        const bool labelled =
            r.attempt([&] { return r.anyCase({u"CEP"}) && (r.punct(u':') || true) && r.space(); });
        if (r.attempt([&] {
                return (r.digits(5, 5) || (r.kind() == Kind::number &&
                                           r.take(isDigitPattern(r.peek(), u"00.000")))) &&
                       r.punct(u'-') && r.digits(3, 3);
            }))
            return true;
        return labelled && (r.digits(8, 8) || (r.kind() == Kind::number &&
                                               r.take(isDigitPattern(r.peek(), u"00.000.000"))));
    });
}

// Up to kMaxPlaces districts and cities, each after a separator or dash; how many were read.
int places(Reader& r) {
    int read = 0;
    while (read < kMaxPlaces && r.attempt([&] { return r.separatorOrDash() && place(r); })) ++read;
    return read;
}

// A state's code after a place ("São Paulo - SP", "São Paulo/SP", "Recife, PE").
bool brazilState(Reader& r) {
    return r.attempt([&] {
        const bool joined = r.attempt([&] {
            r.optionalSpace();
            return (r.punct(u'-') || r.punct(u'/') || r.punct(u'–')) && r.optionalSpace();
        });
        return (joined || r.separator() || r.space()) && r.word(foundation::kBrazilStateCodes);
    });
}

// Brazil: " - Consolação, São Paulo - SP, 01304-001", ", São Paulo/SP", ", CEP 01304-001",
// " - Tamboré - CEP 06460-020 - Barueri - SP".
bool brazilTail(Reader& r) {
    return r.attempt([&] {
        const int placesBefore = places(r);
        const bool state = brazilState(r);
        if (state) {
            r.attempt([&] { return (r.separatorOrDash() || r.space()) && cep(r); });
            return true;
        }
        // A place is kept only when a state or a CEP confirms it.
        if (!r.attempt(
                [&] { return (r.separatorOrDash() || (placesBefore > 0 && r.space())) && cep(r); }))
            return false;
        // The city and state may follow the CEP; a state confirms them there too.
        r.attempt([&] { return places(r) > 0 && brazilState(r); });
        return true;
    });
}

// Portugal: ", 1100-053 Lisboa".
bool portugalTail(Reader& r) {
    return r.attempt([&] {
        return r.separator() && r.digits(4, 4) && r.punct(u'-') && r.digits(3, 3) && r.space() &&
               place(r);
    });
}

// "Rua Augusta, 1500, apto 42 - Consolação, São Paulo - SP, 01304-001".
std::optional<std::int64_t> readPortuguese(Reader& r) {
    // An ordinal may number streets of one name ("1ª Travessa José Lima").
    r.attempt([&] {
        return r.kind() == Kind::word &&
               r.take(isDigitsThen(r.peek(), kPortugueseOrdinalSuffixes)) && r.space();
    });
    const std::u16string_view first = r.peek();
    std::u16string capitalised(first);
    if (!capitalised.empty()) capitalised[0] = char16_t(u_toupper(capitalised[0]));
    const bool streetWord =
        r.kind() == Kind::word && among(capitalised, kPortugueseStreetWords) && r.take(true);
    // The bare "R." is an initial as often ("M. Lathwell 85, R. Harden 65"): as a street word
    // it needs its house number after a comma or a number mark.
    const bool bareInitial = !streetWord && capitalised == u"R";
    // Abbreviations in lower case too ("r. General Bruce"), but not "al.", which in lower case
    // is the Latin "et al.".
    if (!streetWord && !r.attempt([&] {
            return r.kind() == Kind::word && first != u"al" &&
                   r.take(among(capitalised, kPortugueseStreetAbbreviations)) && r.punct(u'.');
        }))
        return std::nullopt;
    if (!r.space()) return std::nullopt;
    r.attempt([&] { return r.word(kParticles) && r.space(); });  // "Rua das Flores"
    if (!portugueseNameWord(r, true)) return std::nullopt;
    for (int words = 1; words < kMaxPortugueseStreetNameWords; ++words) {
        const bool more = r.attempt([&] {
            if (!r.space()) return false;
            if (r.word(kParticles) && !r.space()) return false;
            return portugueseNameWord(r, false);
        });
        if (!more) break;
    }
    const bool numbered = r.attempt([&] {
        if (r.punct(u',')) return r.optionalSpace() && portugueseHouseNumber(r);
        if (!r.space()) return false;
        if (bareInitial && !r.attempt([&] { return r.word(kNumberMarks) && r.optionalSpace(); }))
            return false;
        return portugueseHouseNumber(r);
    });
    if (!numbered) return std::nullopt;
    std::int64_t end = r.endOfLastRead();
    if (portugueseComplement(r)) end = r.endOfLastRead();
    if (portugalTail(r) || brazilTail(r)) end = r.endOfLastRead();
    return end;
}

}  // namespace

std::vector<foundation::NSRange> findPostalAddresses(std::u16string_view text) {
    std::vector<foundation::NSRange> found;
    const Tokens tokens = foundation::wordTokens(text);
    for (std::size_t i = 0; i < tokens.size();) {
        // A number that continues a longer one ("1.500", "(11) 3") starts nothing.
        const bool afterDigitOrSign =
            i > 0 && kindOf(tokens[i - 1].kind) == Kind::other &&
            among(text.substr(std::size_t(tokens[i - 1].start), 1), {u"$", u"-", u"/", u"#"});
        std::optional<std::int64_t> end;
        Reader reader(text, tokens, i);
        const std::u16string_view first = reader.peek();
        const bool digitFirst = !first.empty() && first[0] >= u'0' && first[0] <= u'9';
        if (!afterDigitOrSign && digitFirst)
            end = readEnglish(reader, houseNumberPlace(text, tokens, i));
        if (!end) {
            reader.rewind(i);
            end = readPortuguese(reader);
        }
        if (end) {
            found.push_back({tokens[i].start, *end - tokens[i].start});
            while (i < tokens.size() && tokens[i].start < *end) ++i;
        } else {
            ++i;
        }
    }
    return found;
}

}  // namespace datadetection
