/*
 * Turns file bytes into text for the C interface. recognizeImageText decodes the first image,
 * takes its orientation from that image's properties, runs accurate recognition in the listed
 * languages and joins each observation's top candidate with LF. documentText reads a Word
 * document, takes its visible text and puts the hidden-segment count in front. Both strip NUL
 * bytes, and the nbFiles functions copy the result into malloc memory, with null meaning none.
 */
#include "audio/desktop/files/files.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "audio/desktop/files/hidden_text.h"
#include "platform/appkit_text/attributed_string.h"
#include "platform/imageio/image_source.h"
#include "platform/vision/text_recognition.h"

namespace tessel::files {
namespace {

// The EXIF orientation values; anything else reads as upright.
constexpr std::uint32_t kOrientationUp = 1;
constexpr std::uint32_t kOrientationLast = 8;

// Callers read the copy as a NUL-terminated string, so an embedded NUL would cut the text short
// there.
std::string withoutNul(std::string text) {
    std::erase(text, '\0');
    return text;
}

// The orientation property when it is an unsigned 32-bit number, else up.
vision::ImageOrientation orientationOf(const imageio::ImageProperties& properties) {
    std::uint32_t value = kOrientationUp;
    if (properties.orientation) {
        if (auto* integer = std::get_if<std::int64_t>(&*properties.orientation)) {
            // An integer counts only within the unsigned 32-bit range; -1 or 2^32 leave the
            // orientation up.
            if (*integer >= 0 && *integer <= std::int64_t(UINT32_MAX))
                value = std::uint32_t(*integer);
        } else if (auto* real = std::get_if<double>(&*properties.orientation)) {
            // A real counts only when it is whole and in range: 6.0 gives 6, while 6.5 stays up.
            if (*real >= 0 && *real <= double(UINT32_MAX) && double(std::uint32_t(*real)) == *real)
                value = std::uint32_t(*real);
        }
    }
    // The platform's orientation type has the eight EXIF values only; another number is up.
    if (value < kOrientationUp || value > kOrientationLast) value = kOrientationUp;
    return vision::ImageOrientation(value);
}

// Null both for no text and for a failed malloc, so running out of memory answers as a refusal
// would. The extra byte holds the terminator.
char* allocatedCopy(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    char* copy = static_cast<char*>(std::malloc(text->size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text->data(), text->size());
    copy[text->size()] = '\0';
    return copy;
}

}  // namespace

std::optional<std::string> recognizeImageText(const std::uint8_t* bytes, std::int32_t length) {
    if (bytes == nullptr || length < 0) return std::nullopt;
    auto source = imageio::ImageSource::createWithData(bytes, std::size_t(length));
    // A source that opens but holds no image is refused like bytes that are no image.
    if (!source || source->count() < 1) return std::nullopt;
    auto image = source->createImageAtIndex(0);
    if (!image) return std::nullopt;
    // The properties are read at index 0, the same image that is recognised.
    vision::ImageOrientation orientation = orientationOf(source->copyPropertiesAtIndex(0));

    vision::RecognizeTextRequest request;
    request.recognitionLevel = vision::RequestTextRecognitionLevel::accurate;
    request.usesLanguageCorrection = true;
    request.recognitionLanguages.assign(std::begin(kRecognitionLanguages),
                                        std::end(kRecognitionLanguages));
    vision::ImageRequestHandler handler(*image, orientation);
    if (!handler.perform(request)) return std::nullopt;

    std::string text;
    bool first = true;
    for (const auto& observation : request.results()) {
        auto candidates = observation.topCandidates(1);
        // An observation without a candidate adds no separator. A candidate that is only NUL still
        // adds one, so results "c" then "\0" give "c\n".
        if (candidates.empty()) continue;
        if (!first) text += '\n';
        text += candidates.front().string;
        first = false;
    }
    return withoutNul(std::move(text));
}

std::optional<std::string> documentText(const std::uint8_t* bytes, std::int32_t length) {
    if (bytes == nullptr || length < 0) return std::nullopt;
    VisibleText visible;
    {
        // The document goes before the result is made: at most two copies of the text at once.
        auto document = appkit::readDocFormat(bytes, std::size_t(length));
        if (!document) return std::nullopt;
        visible = visibleText(*document);
    }
    char count[24];
    auto written = std::to_chars(std::begin(count), std::end(count), visible.hiddenSegments);
    std::string result;
    // Reserves the exact size of the result: for a count of 2 and 10 bytes of text, that is 1 + 1
    // + 10 = 12.
    result.reserve(std::size_t(written.ptr - count) + 1 + visible.text.size());
    result.append(count, written.ptr);
    result += '\n';
    result += visible.text;
    return withoutNul(std::move(result));
}

char* nbFilesOcr(const std::uint8_t* bytes, std::int32_t length) {
    return allocatedCopy(recognizeImageText(bytes, length));
}

char* nbFilesDoc(const std::uint8_t* bytes, std::int32_t length) {
    return allocatedCopy(documentText(bytes, length));
}

}  // namespace tessel::files
