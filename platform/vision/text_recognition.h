#pragma once
// Vision's text recognition as the system uses it: a recognise-text request performed by an
// image request handler over a decoded image and its orientation.
//
// Recognition is tesseract 5's, with its trained data for the requested languages, one
// recogniser per perform call; neither tesseract nor Leptonica prints anything. The request's
// languages map to tesseract's ("pt-BR" to "por", "en-US" to "eng"), in the request's order.
//
// Every object is used by one thread at a time; different objects may be used concurrently.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imageio/image_source.h"

namespace vision {

enum class RequestTextRecognitionLevel : std::int32_t { accurate = 0, fast = 1 };

// The platform's image orientations (CGImagePropertyOrientation): how the stored image is
// turned for display, with the EXIF orientation tag's values.
enum class ImageOrientation : std::uint32_t {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

// One candidate string of an observation.
struct RecognizedText {
    std::string string;  // UTF-8
    float confidence = 0;
};

// One recognised line of text.
class RecognizedTextObservation {
public:
    explicit RecognizedTextObservation(std::vector<RecognizedText> candidates)
        : candidates_(std::move(candidates)) {}
    // Up to maxCount candidates, best first; empty when the line has none.
    std::vector<RecognizedText> topCandidates(std::size_t maxCount) const;

private:
    std::vector<RecognizedText> candidates_;
};

// VNRecognizeTextRequest: its settings, then its results once performed.
class RecognizeTextRequest {
public:
    RequestTextRecognitionLevel recognitionLevel = RequestTextRecognitionLevel::accurate;
    bool usesLanguageCorrection = true;
    std::vector<std::string> recognitionLanguages{"en-US"};

    // The observations of the last successful perform, in reading order; empty before.
    const std::vector<RecognizedTextObservation>& results() const { return results_; }

private:
    friend class ImageRequestHandler;
    std::vector<RecognizedTextObservation> results_;
};

// VNImageRequestHandler over one image seen in one orientation.
class ImageRequestHandler {
public:
    // The handler reads `image` during perform; the image must outlive it.
    ImageRequestHandler(const imageio::Image& image, ImageOrientation orientation);

    // Turns the image upright as its orientation says and recognises its text into the
    // request's results. False (the results untouched, `error` set) when a language is not
    // supported, the orientation is none of the eight, or the recogniser fails.
    bool perform(RecognizeTextRequest& request, std::string* error = nullptr) const;

private:
    const imageio::Image& image_;
    ImageOrientation orientation_;
};

}  // namespace vision
