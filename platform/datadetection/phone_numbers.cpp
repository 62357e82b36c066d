#include "platform/datadetection/phone_numbers.h"

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/datadetection/domestic_digits.h"

namespace datadetection {
namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// Numbers that parse for the region and are valid there, as the library's own two-argument
// matcher chooses; no limit on the candidates it may reject before it gives up.
constexpr PhoneNumberMatcher::Leniency kLeniency = PhoneNumberMatcher::VALID;
constexpr int kMaxTries = std::numeric_limits<int>::max();

constexpr char16_t kReplacement = 0xFFFD;

// The matcher looks for candidates with a regular expression and then, for each one in turn,
// converts the whole rest of the text again: work that grows with the square of a text holding
// many candidates. So the candidates are found here, with the matcher's own expression, and the
// matcher is given one candidate at a time with the few characters around it that it reads.
//
// The expression is assembled as libphonenumber 8.12 assembles its candidate pattern, from the
// same pieces: optional leading brackets or plus signs, up to 21 blocks of at most 20 digits
// joined by at most four punctuation characters, and an optional extension. The regression test
// beside this file holds the scan to the findings of one matcher over the whole text.
constexpr char16_t kOpeningParens[] = u"(\\[\uFF08\uFF3B";
constexpr char16_t kPlusChars[] = u"+\uFF0B";
constexpr char16_t kValidPunctuation[] =
    u"-x\u2010-\u2015\u2212\u30FC\uFF0D-\uFF0F \u00A0\u00AD\u200B\u2060\u3000()\uFF08\uFF09"
    u"\uFF3B\uFF3D.\\[\\]/~\u2053\u223C";
// The longest national number (17) and country code (3) together bound a digit block.
constexpr int kDigitBlockLimit = 17 + 3;
constexpr char16_t kExtensionPatterns[] =
    u";ext=([\\p{Nd}]{1,20})"
    u"|[ \u00A0\\t,]*(?:e?xt(?:ensi(?:o\u0301?|\u00F3))?n?|(?:\uFF45)?\uFF58\uFF54(?:\uFF4E)?"
    u"|\u0434\u043E\u0431|anexo)[:\\.\uFF0E]?[ \u00A0\\t,-]*([\\p{Nd}]{1,20})#?"
    u"|[ \u00A0\\t,]*(?:[x\uFF58#\uFF03~\uFF5E]|int|\uFF49\uFF4E\uFF54)[:\\.\uFF0E]?"
    u"[ \u00A0\\t,-]*([\\p{Nd}]{1,9})#?"
    u"|[- ]+([\\p{Nd}]{1,6})#";

std::u16string limit(int lower, int upper) {
    const std::string text = "{" + std::to_string(lower) + "," + std::to_string(upper) + "}";
    return std::u16string(text.begin(), text.end());
}

const icu::RegexPattern* compiled(std::u16string_view source) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    const icu::UnicodeString text(source.data(), std::int32_t(source.size()));
    icu::RegexPattern* pattern = icu::RegexPattern::compile(text, 0, error, status);
    return U_SUCCESS(status) ? pattern : nullptr;
}

// Compiled once; a pattern is immutable and any thread may make matchers from it.
const icu::RegexPattern* candidatePattern() {
    static const icu::RegexPattern* const pattern = [] {
        const std::u16string leadClass =
            u"[" + std::u16string(kOpeningParens) + std::u16string(kPlusChars) + u"]";
        const std::u16string punctuation =
            u"[" + std::u16string(kValidPunctuation) + u"]" + limit(0, 4);
        const std::u16string digits = u"\\p{Nd}" + limit(1, kDigitBlockLimit);
        return compiled(u"((?:" + leadClass + punctuation + u")" + limit(0, 2) + digits + u"(?:" +
                        punctuation + digits + u")" + limit(0, kDigitBlockLimit) + u"(?i)(?:" +
                        std::u16string(kExtensionPatterns) + u")?)");
    }();
    return pattern;
}

// Whether the matcher's UTF-8 check refuses the code point: a control character other than
// tab, line feed, form feed and carriage return (a NUL among them), or a noncharacter. A text
// holding one gives no number at all.
bool interchangeInvalid(char32_t c) {
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r') ||
           (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The text as the matcher reads it: an unpaired surrogate, a control character or a
// noncharacter as U+FFFD, which, like them, joins no number and is neither letter nor currency
// sign; one code unit for one.
std::u16string readable(std::u16string_view units) {
    std::u16string text(units);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t full = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            if (interchangeInvalid(full)) text[i] = text[i + 1] = kReplacement;
            ++i;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || interchangeInvalid(c)) {
            text[i] = kReplacement;
        }
    }
    return text;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A well-formed UTF-16 text as UTF-8 for the matcher, which indexes bytes, and the UTF-16
// offset of every byte that starts a character (-1 inside one), plus the text's end.
struct Utf8Text {
    std::string bytes;
    std::vector<std::int64_t> unitAt;
};

Utf8Text toUtf8(std::u16string_view units) {
    Utf8Text text;
    text.bytes.reserve(units.size());
    text.unitAt.reserve(units.size() + 1);
    for (std::size_t i = 0; i < units.size();) {
        const std::size_t start = i;
        char32_t c = units[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < units.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
        }
        appendUtf8(text.bytes, c);
        text.unitAt.push_back(std::int64_t(start));
        text.unitAt.resize(text.bytes.size(), -1);
    }
    text.unitAt.push_back(std::int64_t(units.size()));
    return text;
}

bool isOneOf(UChar32 c, std::u16string_view set) {
    return c <= 0xFFFF && set.find(char16_t(c)) != std::u16string_view::npos;
}

bool isPlus(UChar32 c) {
    return isOneOf(c, kPlusChars);
}

bool isLeadOrDigit(UChar32 c) {
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER || isOneOf(c, kOpeningParens) || isPlus(c);
}

// The code point of text at `at` and its length in units.
std::pair<UChar32, std::int64_t> codePointAt(std::u16string_view text, std::int64_t at) {
    std::int32_t next = std::int32_t(at);
    UChar32 c;
    U16_NEXT(text.data(), next, std::int32_t(text.size()), c);
    return {c, next - at};
}

// What the matcher is given for the candidate at [start, end) of text: the candidate and the
// characters around it that it reads, which decide as they do in the whole text.
// - Before it, the character whose being a letter or a currency sign rejects the number. One
//   that could itself start a candidate (a digit, a bracket, a plus sign) is given as "!",
//   which the matcher judges the same way and which starts nothing.
// - After it, the next character, judged the same way (and given as "!" on the same terms);
//   when that is a colon, the two after it too, which may make the candidate a time of day
//   ("2012-01-02 08:30").
struct Window {
    std::u16string units;
    std::int64_t prefix = 0;  // units before the candidate
};

Window windowOf(std::u16string_view text, std::int64_t start, std::int64_t end) {
    Window window;
    if (start > 0) {
        std::int64_t before = start - 1;
        if (before > 0 && U16_IS_TRAIL(text[std::size_t(before)]) &&
            U16_IS_LEAD(text[std::size_t(before - 1)])) {
            --before;
        }
        window.units =
            isLeadOrDigit(codePointAt(text, before).first)
                ? u"!"
                : std::u16string(text.substr(std::size_t(before), std::size_t(start - before)));
    }
    window.prefix = std::int64_t(window.units.size());
    window.units += text.substr(std::size_t(start), std::size_t(end - start));
    if (end >= std::int64_t(text.size())) return window;
    const auto [next, length] = codePointAt(text, end);
    if (isLeadOrDigit(next)) {
        window.units += u'!';
    } else if (next != U':') {
        window.units += text.substr(std::size_t(end), std::size_t(length));
    } else {
        std::int64_t to = end + length;
        for (int more = 0; more < 2 && to < std::int64_t(text.size()); ++more) {
            to += codePointAt(text, to).second;
        }
        window.units += text.substr(std::size_t(end), std::size_t(to - end));
    }
    return window;
}

// The number the matcher makes of the candidate in its window, if any (it may cut the
// candidate before a second number, or find a number inside it), relative to the candidate's
// start.
std::optional<foundation::NSRange> numberInWindow(const Window& window,
                                                  std::int64_t candidateLength,
                                                  const std::string& region) {
    const Utf8Text utf8 = toUtf8(window.units);
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8.bytes, region, kLeniency,
                               kMaxTries);
    PhoneNumberMatch match;
    if (!matcher.HasNext() || !matcher.Next(&match)) return std::nullopt;
    const std::int64_t startByte = match.start();
    const std::int64_t endByte = startByte + match.length();
    if (startByte < 0 || endByte > std::int64_t(utf8.bytes.size()) || endByte <= startByte) {
        return std::nullopt;
    }
    const std::int64_t first = utf8.unitAt[std::size_t(startByte)];
    const std::int64_t last = utf8.unitAt[std::size_t(endByte)];
    // The matcher cuts at character boundaries; a cut inside one would have no UTF-16 range.
    if (first < window.prefix || last < 0) return std::nullopt;
    // A number past the candidate comes from a later candidate, which is read on its own.
    if (first - window.prefix >= candidateLength) return std::nullopt;
    return foundation::NSRange{first - window.prefix, last - first};
}

// The library refuses to parse a text longer than this many bytes (its kMaxInputStringLength).
constexpr std::size_t kMaxParsedBytes = 250;

bool onlyDigits(std::u16string_view units) {
    for (std::int64_t at = 0; at < std::int64_t(units.size());) {
        const auto [c, length] = codePointAt(units, at);
        if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
        at += length;
    }
    return true;
}

std::string utf8Of(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (std::int64_t at = 0; at < std::int64_t(units.size());) {
        const auto [c, length] = codePointAt(units, at);
        appendUtf8(bytes, char32_t(c));
        at += length;
    }
    return bytes;
}

// What the matcher cuts off the end of a part before parsing it: all but letters, digits and #.
std::u16string_view withoutUnwantedEnd(std::u16string_view part) {
    std::int32_t end = std::int32_t(part.size());
    while (end > 0) {
        std::int32_t before = end;
        UChar32 c;
        U16_PREV(part.data(), 0, before, c);
        if (c == u'#' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0) break;
        end = before;
    }
    return part.substr(0, std::size_t(end));
}

// The matcher's patterns that split a candidate holding no number as a whole into parts that
// may hold one, in its order; the part is the first group, and for the first match the text
// before that group is a part too.
constexpr const char16_t* kInnerParts[] = {
    u"/+(.*)",                            // 651-234-2345/332-445-1234
    u"(\\([^(]*)",                        // (650) 223 3345 (754) 223 3321
    u"(?:\\p{Z}-|-\\p{Z})\\p{Z}*(.+)",    // 12345 - 332-445-1234
    u"[\u2012-\u2015\uFF0D]\\p{Z}*(.+)",  // 12345\u2012332-445-1234
    u"\\.+\\p{Z}*([^.]+)",                // 12345. 332-445-1234
    u"\\p{Z}+(\\P{Z}+)",                  // 3324451234 8002341234
};
// Where the matcher cuts a candidate before a second number ("650-253-0000 / x 12").
constexpr char16_t kSecondNumberStart[] = u"[\\\\/] *x";

// Whether the matcher may find a number in a candidate. It tries the candidate, cut before a
// second number, and then the parts its inner patterns split off, and takes a part only when it
// parses as a valid number (and passes further checks of its own). So where no part parses as
// a valid number the matcher certainly finds nothing. Asking only that, with the answer for each
// part remembered for the scan, costs a fraction of the matcher's own walk, which on text of
// digit groups and figures rejects almost every candidate after parsing each of its parts with
// all its checks.
class NumberProbe {
public:
    explicit NumberProbe(const std::string& region) : region_(region) {
        // Kept for the life of the process, like the candidate pattern.
        static const auto* const patterns = [] {
            auto* all = new std::vector<const icu::RegexPattern*>{compiled(kSecondNumberStart)};
            for (const char16_t* source : kInnerParts) all->push_back(compiled(source));
            return all;
        }();
        UErrorCode status = U_ZERO_ERROR;
        if (domestic_ != nullptr) {
            internationalPrefix_.reset(domestic_->internationalPrefix->matcher(status));
            if (U_FAILURE(status)) internationalPrefix_.reset();
            status = U_ZERO_ERROR;
        }
        for (const icu::RegexPattern* pattern : *patterns) {
            if (pattern == nullptr) return;
            matchers_.emplace_back(pattern->matcher(status));
            if (U_FAILURE(status)) {
                matchers_.clear();
                return;
            }
        }
    }

    bool mayHoldNumber(std::u16string_view candidate) {
        if (matchers_.empty()) return true;  // without the patterns, the matcher decides
        // The matcher keeps what comes before the last such start.
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input(false, candidate.data(), std::int32_t(candidate.size()));
        icu::RegexMatcher& secondNumber = *matchers_.front();
        secondNumber.reset(input);
        std::optional<std::int64_t> last;
        while (secondNumber.find(status) && U_SUCCESS(status)) last = secondNumber.start(status);
        if (U_FAILURE(status)) return true;
        if (last) candidate = candidate.substr(0, std::size_t(*last));
        return partsMayHoldNumber(candidate);
    }

private:
    bool partsMayHoldNumber(std::u16string_view candidate) {
        if (validNumber(candidate)) return true;
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input(false, candidate.data(), std::int32_t(candidate.size()));
        for (std::size_t p = 1; p < matchers_.size(); ++p) {
            icu::RegexMatcher& parts = *matchers_[p];
            parts.reset(input);
            bool firstMatch = true;
            while (parts.find(status) && U_SUCCESS(status)) {
                const auto start = std::size_t(parts.start(1, status));
                const auto end = std::size_t(parts.end(1, status));
                if (U_FAILURE(status)) return true;
                if (firstMatch && validNumber(withoutUnwantedEnd(candidate.substr(0, start)))) {
                    return true;
                }
                firstMatch = false;
                if (validNumber(withoutUnwantedEnd(candidate.substr(start, end - start)))) {
                    return true;
                }
            }
            if (U_FAILURE(status)) return true;
        }
        return false;
    }

    // Whether the part parses as a valid number. Digits the region can make no valid number of
    // are not parsed at all; a valid number is also a possible one, a test that costs no
    // regular expression.
    bool validNumber(std::u16string_view part) {
        if (part.empty() || neverDomestic(part)) return false;
        std::string bytes = utf8Of(part);
        // Decimal digits alone too long to parse (a dump of figures) would cost the library
        // milliseconds before it refuses them.
        if (bytes.size() > kMaxParsedBytes && onlyDigits(part)) return false;
        const auto known = answers_.find(bytes);
        if (known != answers_.end()) return known->second;
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        i18n::phonenumbers::PhoneNumber number;
        const bool valid = util.ParseAndKeepRawInput(bytes, region_, &number) ==
                               PhoneNumberUtil::NO_PARSING_ERROR &&
                           util.IsPossibleNumber(number) && util.IsValidNumber(number);
        if (answers_.size() >= kRememberedParts) answers_.clear();
        answers_.emplace(std::move(bytes), valid);
        return valid;
    }

    // Whether the part is written for the region, without a plus sign, letters or an extension
    // mark, and has digits of which the region can make no valid number.
    bool neverDomestic(std::u16string_view part) {
        if (domestic_ == nullptr || !internationalPrefix_) return false;
        std::u16string digits;
        for (std::int64_t at = 0; at < std::int64_t(part.size());) {
            const auto [c, length] = codePointAt(part, at);
            at += length;
            const std::int32_t value = u_charDigitValue(c);
            if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER && value >= 0) {
                digits += char16_t(u'0' + value);
            } else if ((U_GET_GC_MASK(c) & U_GC_L_MASK) != 0 || c == u'#' || c == 0xFF03 ||
                       c == u'~' || c == 0xFF5E || (digits.empty() && isPlus(c))) {
                return false;
            }
        }
        if (!domestic_->neverValid(digits.size())) return false;
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString input(false, digits.data(), std::int32_t(digits.size()));
        internationalPrefix_->reset(input);
        const bool international = internationalPrefix_->lookingAt(status);
        return U_SUCCESS(status) && !international;
    }

    static constexpr std::size_t kRememberedParts = 4096;
    const std::string& region_;
    const DomesticDigits* domestic_ = domesticDigitsOf(region_);
    std::unique_ptr<icu::RegexMatcher> internationalPrefix_;
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers_;
    std::unordered_map<std::string, bool> answers_;
};

// Texts such as tables and lists repeat the same candidate in the same surroundings; the
// matcher's answer for a window is remembered for the rest of the scan, up to this many
// windows (then forgotten, to bound the memory a scan holds).
constexpr std::size_t kRememberedWindows = 4096;

}  // namespace

std::vector<foundation::NSRange> findPhoneNumbers(std::u16string_view units,
                                                  const std::string& region) {
    std::vector<foundation::NSRange> found;
    const icu::RegexPattern* pattern = candidatePattern();
    if (units.empty() || pattern == nullptr) return found;
    const std::u16string text = readable(units);
    const icu::UnicodeString input(false, text.data(), std::int32_t(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> candidates(pattern->matcher(input, status));
    if (U_FAILURE(status)) return found;

    // As the matcher walks the text: after a number, on from its end; after a candidate that
    // holds none, on from the candidate's end (even where it cut the candidate short).
    std::unordered_map<std::u16string, std::optional<foundation::NSRange>> answers;
    NumberProbe probe(region);
    std::int64_t index = 0;
    while (index < std::int64_t(text.size()) && candidates->find(index, status) &&
           U_SUCCESS(status)) {
        const std::int64_t start = candidates->start(status);
        const std::int64_t end = candidates->end(status);
        if (U_FAILURE(status) || end <= start) break;
        Window window = windowOf(text, start, end);
        auto known = answers.find(window.units);
        if (known == answers.end()) {
            if (answers.size() >= kRememberedWindows) answers.clear();
            const auto candidate =
                std::u16string_view(text).substr(std::size_t(start), std::size_t(end - start));
            const auto number = probe.mayHoldNumber(candidate)
                                    ? numberInWindow(window, end - start, region)
                                    : std::nullopt;
            known = answers.emplace(std::move(window.units), number).first;
        }
        if (known->second) {
            const foundation::NSRange number{known->second->location + start,
                                             known->second->length};
            found.push_back(number);
            index = number.end();
        } else {
            index = end;
        }
    }
    return found;
}

}  // namespace datadetection
