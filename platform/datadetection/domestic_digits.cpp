#include "platform/datadetection/domestic_digits.h"

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

// The library's data, compiled into it; its header is not installed.
namespace i18n::phonenumbers {
int metadata_size();
const void* metadata_get();
}  // namespace i18n::phonenumbers

namespace datadetection {
namespace {

using i18n::phonenumbers::PhoneMetadata;
using i18n::phonenumbers::PhoneNumberUtil;

// The most characters a regular expression of the data's kind (digits, classes, groups,
// alternatives, '?', '{n}', '{n,m}', anchors) can match; none when it could match without
// bound or uses anything else.
class LongestMatch {
public:
    explicit LongestMatch(std::string_view pattern) : pattern_(pattern) {}

    std::optional<std::size_t> longest() {
        const auto length = alternatives();
        if (!length || at_ != pattern_.size()) return std::nullopt;
        return length;
    }

private:
    std::optional<std::size_t> alternatives() {
        std::size_t most = 0;
        for (;;) {
            const auto length = sequence();
            if (!length) return std::nullopt;
            most = std::max(most, *length);
            if (at_ >= pattern_.size() || pattern_[at_] != '|') return most;
            ++at_;
        }
    }

    std::optional<std::size_t> sequence() {
        std::size_t total = 0;
        while (at_ < pattern_.size() && pattern_[at_] != '|' && pattern_[at_] != ')') {
            auto length = atom();
            if (!length) return std::nullopt;
            const auto times = repeat();
            if (!times) return std::nullopt;
            total += *length * *times;
        }
        return total;
    }

    std::optional<std::size_t> atom() {
        const char c = pattern_[at_++];
        if (c == '^' || c == '$') return 0;
        if (c >= '0' && c <= '9') return 1;
        if (c == '\\') {
            if (at_ >= pattern_.size() || pattern_[at_] != 'd') return std::nullopt;
            ++at_;
            return 1;
        }
        if (c == '[') {
            const std::size_t close = pattern_.find(']', at_);
            if (close == std::string_view::npos) return std::nullopt;
            for (std::size_t i = at_; i < close; ++i) {
                const char in = pattern_[i];
                if (!((in >= '0' && in <= '9') || in == '-' || in == '^')) return std::nullopt;
            }
            at_ = close + 1;
            return 1;
        }
        if (c == '(') {
            if (pattern_.substr(at_, 2) == "?:") at_ += 2;
            const auto length = alternatives();
            if (!length || at_ >= pattern_.size() || pattern_[at_] != ')') return std::nullopt;
            ++at_;
            return length;
        }
        return std::nullopt;
    }

    // How many times the atom before may repeat, at most.
    std::optional<std::size_t> repeat() {
        if (at_ >= pattern_.size()) return 1;
        if (pattern_[at_] == '?') {
            ++at_;
            return 1;
        }
        if (pattern_[at_] == '*' || pattern_[at_] == '+') return std::nullopt;
        if (pattern_[at_] != '{') return 1;
        const std::size_t close = pattern_.find('}', at_);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view inside = pattern_.substr(at_ + 1, close - at_ - 1);
        const std::string_view upper = inside.substr(inside.find(',') + 1);
        if (upper.empty() || upper.size() > 3) return std::nullopt;
        std::size_t times = 0;
        for (const char d : upper) {
            if (d < '0' || d > '9') return std::nullopt;
            times = times * 10 + std::size_t(d - '0');
        }
        at_ = close + 1;
        return times;
    }

    std::string_view pattern_;
    std::size_t at_ = 0;
};

// The digits a rewriting rule such as "868$1" writes of its own; none when it refers to more
// than one group (the groups could then hold more than the match).
std::optional<std::size_t> addedDigits(std::string_view rule) {
    std::size_t literal = 0;
    int groups = 0;
    for (std::size_t i = 0; i < rule.size(); ++i) {
        if (rule[i] == '$') {
            ++groups;
            ++i;
        } else {
            ++literal;
        }
    }
    if (groups > 1) return std::nullopt;
    return literal;
}

std::unique_ptr<DomesticDigits> digitsOf(const PhoneMetadata& metadata) {
    const auto nationalPrefix = LongestMatch(metadata.national_prefix_for_parsing()).longest();
    const auto added = addedDigits(metadata.national_prefix_transform_rule());
    if (!nationalPrefix || !added || !metadata.has_international_prefix()) return nullptr;

    auto digits = std::make_unique<DomesticDigits>();
    const std::string code = std::to_string(metadata.country_code());
    digits->shrink = code.size() + 2 * *nationalPrefix;
    digits->grow = 2 * *added;

    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    digits->internationalPrefix.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(metadata.international_prefix()), 0, error, status));
    if (U_FAILURE(status)) return nullptr;

    // The lengths the library calls possible for the country code, which every valid number
    // of it has; a national number of n digits is n ones.
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber number;
    number.set_country_code(metadata.country_code());
    std::uint64_t ones = 0;
    for (std::size_t length = 1; length <= DomesticDigits::kLongest; ++length) {
        ones = ones * 10 + 1;
        number.set_national_number(ones);
        const auto result = util.IsPossibleNumberWithReason(number);
        digits->possible[length] = result == PhoneNumberUtil::IS_POSSIBLE ||
                                   result == PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY;
    }
    return digits;
}

}  // namespace

bool DomesticDigits::neverValid(std::size_t digits) const {
    const std::size_t lowest = digits > shrink ? digits - shrink : 0;
    const std::size_t highest = std::min(digits + grow, kLongest);
    for (std::size_t length = lowest; length <= highest; ++length) {
        if (possible[length]) return false;
    }
    return true;
}

const DomesticDigits* domesticDigitsOf(const std::string& region) {
    // Built once from the library's data, then only read; kept for the life of the process,
    // as scans on any thread make matchers from its patterns.
    using Regions = std::unordered_map<std::string, std::unique_ptr<DomesticDigits>>;
    static const Regions* const regions = [] {
        auto* all = new Regions;
        i18n::phonenumbers::PhoneMetadataCollection collection;
        if (collection.ParseFromArray(i18n::phonenumbers::metadata_get(),
                                      i18n::phonenumbers::metadata_size())) {
            for (const PhoneMetadata& metadata : collection.metadata()) {
                if (auto digits = digitsOf(metadata))
                    all->emplace(metadata.id(), std::move(digits));
            }
        }
        return all;
    }();
    const auto found = regions->find(region);
    return found == regions->end() ? nullptr : found->second.get();
}

}  // namespace datadetection
