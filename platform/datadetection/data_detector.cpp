/*
 * Implements the data detector and its test controls. One shared control record, guarded by a
 * single lock, holds an optional region override and a one-shot creation failure; currentRegion
 * and dataDetectorWithTypes read it, the control functions write it. Enumeration clips the range,
 * runs the phone and address finders on the clipped slice, shifts their ranges back into text
 * coordinates, sorts them and hands them to the block.
 */
#include "platform/datadetection/data_detector.h"

#include <unicode/locid.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "platform/datadetection/control.h"
#include "platform/datadetection/phone_numbers.h"
#include "platform/datadetection/postal_addresses.h"

namespace datadetection {
namespace {

// The region assumed when the process's locale names no country, as the platform does.
constexpr const char* kFallbackRegion = "US";
constexpr NSTextCheckingType kSupportedTypes =
    NSTextCheckingTypeAddress | NSTextCheckingTypePhoneNumber;

struct Control {
    tessel::Mutex mutex_;
    std::string region GUARDED_BY(mutex_);
    bool failNextCreation GUARDED_BY(mutex_) = false;
};

Control& controlState() {
    static Control* state = new Control;  // lives to process exit, for detached callers
    return *state;
}

}  // namespace

std::string currentRegion() {
    {
        Control& state = controlState();
        tessel::MutexLock lock(state.mutex_);
        // A nonempty override wins; the lock is released before ICU is asked for the locale.
        if (!state.region.empty()) return state.region;
    }
    const char* country = icu::Locale::getDefault().getCountry();
    // A null or empty country code both count as none and give the fallback.
    return country != nullptr && country[0] != '\0' ? country : kFallbackRegion;
}

std::unique_ptr<NSDataDetector> NSDataDetector::dataDetectorWithTypes(NSTextCheckingType types,
                                                                      std::string* error) {
    bool fail = false;
    {
        Control& state = controlState();
        tessel::MutexLock lock(state.mutex_);
        // exchange consumes the flag on this call even when the types would fail anyway, so one
        // failNextCreation affects exactly one creation.
        fail = std::exchange(state.failNextCreation, false);
    }
    // Rejects an empty set and any bit outside addresses and phone numbers, such as 1 << 5.
    if (fail || types == 0 || (types & ~kSupportedTypes) != 0) {
        if (error != nullptr) *error = "The data detector cannot find the requested types.";
        return nullptr;
    }
    return std::unique_ptr<NSDataDetector>(new NSDataDetector(types));
}

void NSDataDetector::enumerateMatchesInString(
    std::u16string_view text, NSMatchingOptions, NSRange range,
    const std::function<void(const NSTextCheckingResult& match, bool* stop)>& block) const {
    const std::int64_t size = std::int64_t(text.size());
    // No matches for NSNotFound, a negative or empty range, or one starting at or past the end of
    // the text.
    if (range.location == foundation::NSNotFound || range.location < 0 || range.length <= 0 ||
        range.location >= size) {
        return;
    }
    const std::int64_t from = range.location;
    // The length is capped at what remains before adding, so from + length cannot overflow: for an
    // 82-unit text and range {20, 1000}, from is 20 and to is min(82, 20 + 62) = 82.
    const std::int64_t to = std::min(size, from + std::min(range.length, size - from));
    const std::u16string_view searched = text.substr(std::size_t(from), std::size_t(to - from));

    std::vector<NSTextCheckingResult> matches;
    if ((types_ & NSTextCheckingTypePhoneNumber) != 0) {
        for (const NSRange& found : findPhoneNumbers(searched, currentRegion())) {
            // The finders report ranges within searched; adding from maps them back into text.
            matches.push_back(
                {NSTextCheckingTypePhoneNumber, {found.location + from, found.length}});
        }
    }
    if ((types_ & NSTextCheckingTypeAddress) != 0) {
        for (const NSRange& found : findPostalAddresses(searched)) {
            matches.push_back({NSTextCheckingTypeAddress, {found.location + from, found.length}});
        }
    }
    // Stable, so for identical ranges the phone numbers, pushed first, stay ahead of addresses.
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                    : a.range.length > b.range.length;
    });
    bool stop = false;
    for (const NSTextCheckingResult& match : matches) {
        block(match, &stop);
        // stop is checked after each call, so the match whose block set it has still been
        // delivered.
        if (stop) break;
    }
}

namespace control {

void setRegion(const std::string& region) {
    Control& state = controlState();
    tessel::MutexLock lock(state.mutex_);
    state.region = region;
}

void failNextCreation() {
    Control& state = controlState();
    tessel::MutexLock lock(state.mutex_);
    state.failNextCreation = true;
}

void reset() {
    Control& state = controlState();
    tessel::MutexLock lock(state.mutex_);
    state.region.clear();
    state.failNextCreation = false;
}

}  // namespace control
}  // namespace datadetection
