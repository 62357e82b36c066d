/*
 * Builds one scan's findings as {start, end, kind} objects in UTF-16 offsets, appended by
 * detectAppend. The platform data detector contributes phone numbers and addresses; the tagger
 * then contributes personal names, but only on request. nbDetectScan makes the text, runs both
 * passes into one JSON array and returns its compact text in malloc'd memory. A detector that
 * cannot be created adds nothing instead of failing the scan.
 */
#include "audio/desktop/detection/detection.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/datadetection/data_detector.h"
#include "platform/naturallanguage/tagger.h"

namespace tessel::detection {
namespace {

using datadetection::NSDataDetector;
using datadetection::NSTextCheckingResult;
using foundation::NSRange;
using naturallanguage::NLTag;
using naturallanguage::NLTagger;
using naturallanguage::NLTagScheme;
using naturallanguage::NLTokenUnit;

// The checking types of the detector: addresses (16) and phone numbers (2048), 2064 together.
constexpr datadetection::NSTextCheckingType kDetectorTypes =
    datadetection::NSTextCheckingTypeAddress | datadetection::NSTextCheckingTypePhoneNumber;
static_assert(kDetectorTypes == 2064);

// The tagger's options: omit punctuation (2) and whitespace (4), join names (16): 22.
constexpr naturallanguage::NLTaggerOptions kTaggerOptions =
    naturallanguage::NLTaggerOmitPunctuation | naturallanguage::NLTaggerOmitWhitespace |
    naturallanguage::NLTaggerJoinNames;
static_assert(kTaggerOptions == 22);

void appendDetected(nlohmann::json& findings, const std::u16string& text) {
    std::string error;  // dropped: a detector that cannot be made contributes nothing
    const auto detector = NSDataDetector::dataDetectorWithTypes(kDetectorTypes, &error);
    if (!detector) return;
    detector->enumerateMatchesInString(
        text, 0, NSRange{0, std::int64_t(text.size())},
        [&](const NSTextCheckingResult& match, bool*) {
            // The detector reports only the two requested types, so any result that is not a phone
            // number is recorded as an address.
            const bool phone = match.resultType == datadetection::NSTextCheckingTypePhoneNumber;
            detectAppend(findings, match.range.location, match.range.length,
                         phone ? kPhone : kAddress);
        });
}

void appendNames(nlohmann::json& findings, const std::u16string& text) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString(text);
    tagger.enumerateTagsInRange(NSRange{0, std::int64_t(text.size())}, NLTokenUnit::word,
                                NLTagScheme::nameType, kTaggerOptions,
                                [&](std::optional<NLTag> tag, NSRange range, bool*) {
                                    // Only personal-name tags are kept; other name types and
                                    // untagged words are dropped.
                                    if (tag == naturallanguage::NLTagPersonalName) {
                                        detectAppend(findings, range.location, range.length, kName);
                                    }
                                });
}

}  // namespace

void detectAppend(nlohmann::json& findings, std::int64_t location, std::int64_t length,
                  std::string_view kind) {
    // NSNotFound is the platform's largest integer, not a negative value, so it needs its own
    // test; zero-length ranges never become findings.
    if (location == foundation::NSNotFound || location < 0 || length <= 0) return;
    findings.push_back({{"start", location}, {"end", location + length}, {"kind", kind}});
}

char* nbDetectScan(const std::uint16_t* units, std::int32_t count, std::int32_t names) {
    // A zero count with a null pointer is accepted and scans the empty text, which gives "[]".
    if (count < 0 || (units == nullptr && count > 0)) return nullptr;
    const std::u16string text =
        count == 0 ? std::u16string()
                   : std::u16string(reinterpret_cast<const char16_t*>(units), std::size_t(count));
    nlohmann::json findings = nlohmann::json::array();
    appendDetected(findings, text);
    // Names are appended after all of the detector's findings, so they always follow them in the
    // array; a name inside an address is kept alongside it.
    if (names != 0) appendNames(findings, text);

    std::string json;
    try {
        json = findings.dump();
    } catch (const nlohmann::json::exception&) {
        // A failed dump gives null, like the other failures.
        return nullptr;
    }
    // One more byte holds the terminating NUL; malloc pairs with the std::free in nb_detect_free.
    char* copy = static_cast<char*>(std::malloc(json.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, json.c_str(), json.size() + 1);
    return copy;
}

}  // namespace tessel::detection
