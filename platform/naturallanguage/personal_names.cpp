#include "platform/naturallanguage/personal_names.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/naturallanguage/given_names.h"
#include "platform/naturallanguage/word_tokens.h"

namespace naturallanguage {
namespace {

using Words = std::initializer_list<std::u16string_view>;

constexpr Words kParticles = {u"da",  u"das", u"de",  u"do", u"dos", u"van",
                              u"von", u"der", u"del", u"di", u"du"};

// Capitalised words that are not names and end a run ("Abraham Lincoln Avenue").
constexpr Words kNotNames = {
    u"Street",   u"St",      u"Avenue",  u"Ave",       u"Road",      u"Rd",         u"Boulevard",
    u"Blvd",     u"Lane",    u"Drive",   u"Court",     u"Place",     u"Square",     u"Parkway",
    u"Highway",  u"Rua",     u"Avenida", u"Travessa",  u"Praça",     u"Largo",      u"Alameda",
    u"Estrada",  u"Rodovia", u"Monday",  u"Tuesday",   u"Wednesday", u"Thursday",   u"Friday",
    u"Saturday", u"Sunday",  u"January", u"February",  u"March",     u"April",      u"May",
    u"June",     u"July",    u"August",  u"September", u"October",   u"November",   u"December",
    u"Inc",      u"Ltd",     u"Company", u"Bank",      u"Banco",     u"University", u"Universidade",
    u"College",  u"School",  u"Escola",  u"Hospital",  u"Airport",   u"Aeroporto",  u"Station",
    u"Estação",  u"Church",  u"Igreja",  u"Park",      u"Parque",    u"Hotel",      u"Museum",
    u"Museu"};

// Words that make the given name after them part of a place ("São Paulo", "Santa Catarina",
// "San Francisco").
constexpr Words kSaints = {u"São", u"Santa", u"Santo", u"San", u"Saint", u"Sainte"};

// Possessive endings, which end a name word and the name.
constexpr Words kPossessives = {u"'s", u"’s"};

// Sentence boundaries as English prose has them, with abbreviations such as "Mr." and "Dr."
// not ending a sentence.
constexpr const char* kSentenceLocale = "en@ss=standard";

bool among(std::u16string_view word, Words words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isApostrophe(UChar32 c) {
    return c == u'\'' || c == 0x2019;
}

// An upper-case letter and then lower-case letters; after an apostrophe a capital may follow.
bool isCapitalised(std::u16string_view word) {
    std::int32_t i = 0;
    const std::int32_t size = std::int32_t(word.size());
    UChar32 c;
    U16_NEXT(word.data(), i, size, c);
    if (!(u_isupper(c) || u_istitle(c)) || i >= size) return false;
    bool afterApostrophe = false;
    while (i < size) {
        U16_NEXT(word.data(), i, size, c);
        const bool ok = u_islower(c) || u_getCombiningClass(c) != 0 ||
                        u_charType(c) == U_NON_SPACING_MARK || (afterApostrophe && u_isupper(c)) ||
                        isApostrophe(c);
        if (!ok) return false;
        afterApostrophe = isApostrophe(c);
    }
    return !afterApostrophe;
}

struct Word {
    foundation::NSRange range;
    std::size_t token;        // index in the token list
    bool possessive = false;  // ended by "'s", which is not part of the range
    bool sentenceFirst = false;
    bool nameWord = false;
};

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

std::vector<Word> readWords(std::u16string_view text, const std::vector<WordToken>& tokens) {
    std::vector<Word> words;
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
        Word word{{token.start, token.end - token.start}, i};
        std::u16string_view letters =
            text.substr(std::size_t(token.start), std::size_t(token.end - token.start));
        if (letters.size() > 2 && among(letters.substr(letters.size() - 2), kPossessives)) {
            letters.remove_suffix(2);
            word.range.length -= 2;
            word.possessive = true;
        }
        word.sentenceFirst = std::exchange(sentenceOpen, false);
        word.nameWord = isCapitalised(letters) && !among(letters, kNotNames);
        words.push_back(word);
    }
    return words;
}

bool isSingleSpace(std::u16string_view text, const WordToken& token) {
    return token.kind == WordToken::Kind::whitespace && token.end - token.start == 1 &&
           (text[std::size_t(token.start)] == u' ' || text[std::size_t(token.start)] == 0xA0);
}

bool isHyphen(std::u16string_view text, const WordToken& token) {
    return token.end - token.start == 1 &&
           (text[std::size_t(token.start)] == u'-' || text[std::size_t(token.start)] == 0x2010);
}

std::u16string_view textOf(std::u16string_view text, const foundation::NSRange& range) {
    return text.substr(std::size_t(range.location), std::size_t(range.length));
}

}  // namespace

bool isGivenName(std::u16string_view word) {
    static const std::unordered_set<std::u16string>* const names = [] {
        auto* set = new std::unordered_set<std::u16string>;
        for (std::size_t i = 0; i < kGivenNameCount; ++i) set->emplace(kGivenNames[i]);
        return set;
    }();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return names->count(std::u16string(word)) != 0;
    const icu::UnicodeString source(false, word.data(), std::int32_t(word.size()));
    const icu::UnicodeString composed = nfc->normalize(source, status);
    if (U_FAILURE(status)) return false;
    return names->count(std::u16string(composed.getBuffer(), std::size_t(composed.length()))) != 0;
}

std::vector<PersonalName> findPersonalNames(std::u16string_view text) {
    std::vector<PersonalName> names;
    const std::vector<WordToken> tokens = wordTokens(text);
    const std::vector<Word> words = readWords(text, tokens);

    // Whether words[b] continues the run that words[a] is in: one space or a hyphen apart, or a
    // particle and single spaces between them.
    auto joined = [&](std::size_t a, std::size_t b) {
        if (words[a].possessive || !words[b].nameWord) return false;
        const std::size_t from = words[a].token + 1;
        const std::size_t to = words[b].token;
        if (to - from == 1)
            return isSingleSpace(text, tokens[from]) || isHyphen(text, tokens[from]);
        return b == a + 2 && to - from == 3 && isSingleSpace(text, tokens[from]) &&
               among(textOf(text, words[a + 1].range), kParticles) &&
               isSingleSpace(text, tokens[to - 1]);
    };

    for (std::size_t i = 0; i < words.size();) {
        if (!words[i].nameWord) {
            ++i;
            continue;
        }
        std::vector<std::size_t> run = {i};
        std::size_t next = i + 1;
        while (true) {
            const std::size_t last = run.back();
            if (last + 1 < words.size() && joined(last, last + 1)) {
                run.push_back(last + 1);
            } else if (last + 2 < words.size() && joined(last, last + 2)) {
                run.push_back(last + 1);  // the particle
                run.push_back(last + 2);
            } else {
                break;
            }
        }
        next = run.back() + 1;
        const auto given = std::find_if(run.begin(), run.end(), [&](std::size_t w) {
            return words[w].nameWord && isGivenName(textOf(text, words[w].range));
        });
        const bool place = given != run.begin() && given != run.end() &&
                           among(textOf(text, words[*(given - 1)].range), kSaints);
        if (given != run.end() && !place) {
            const bool oneWord = given + 1 == run.end();
            if (!oneWord || !words[*given].sentenceFirst) {
                PersonalName name;
                for (auto w = given; w != run.end(); ++w) name.push_back(words[*w].range);
                names.push_back(std::move(name));
            }
        }
        i = next;
    }
    return names;
}

}  // namespace naturallanguage
