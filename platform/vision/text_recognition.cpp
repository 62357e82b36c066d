#include "platform/vision/text_recognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/mutex.h"
#include "platform/vision/control.h"
#include "platform/vision/orientation.h"

// libgomp's, which tesseract is built with (declared here, as clang ships no omp.h of its own).
extern "C" void omp_set_max_active_levels(int levels);

namespace vision {
namespace {

// Where Debian's tesseract-ocr-por and tesseract-ocr-eng install their trained data.
constexpr const char* kTessdataDirectory = "/usr/share/tesseract-ocr/5/tessdata";
// Images without a plausible resolution are read as scans at this one (tesseract guesses from
// the text size otherwise, and says so on standard error).
constexpr int kAssumedDpi = 300;
constexpr int kLowestPlausibleDpi = 70;

struct Language {
    const char* platform;
    const char* tesseract;
};
constexpr Language kLanguages[] = {{"pt-BR", "por"}, {"en-US", "eng"}};

// Tesseract writes its diagnostics to the file its global `debug_file` names; set once, before
// any recogniser runs, so that nothing reaches standard error.
void silenceLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        leptSetStderrHandler([](const char*) {});
        tesseract::TessBaseAPI api;
        api.SetVariable("debug_file", "/dev/null");
        // Recognition runs on the caller's thread alone, as the platform's does: tesseract's
        // OpenMP teams spin on every core and slow a busy machine down many times over.
        omp_set_max_active_levels(0);
    });
}

struct Script {
    tessel::Mutex mutex_;
    bool failNext GUARDED_BY(mutex_) = false;
    std::optional<std::vector<control::ScriptedObservation>> next GUARDED_BY(mutex_);
};

Script& script() {
    static Script* instance = new Script;
    return *instance;
}

std::optional<std::string> tesseractLanguages(const std::vector<std::string>& languages) {
    std::string joined;
    for (const std::string& language : languages) {
        const char* found = nullptr;
        for (const Language& known : kLanguages)
            if (language == known.platform) found = known.tesseract;
        if (found == nullptr) return std::nullopt;
        if (!joined.empty()) joined += '+';
        joined += found;
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

std::string trimmedLine(const char* text) {
    std::string line(text != nullptr ? text : "");
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

bool fail(std::string* error, const char* text) {
    if (error != nullptr) *error = text;
    return false;
}

// Tesseract counts positions in 16 bits: it refuses an image with a longer side.
constexpr l_int32 kMaxRecognisedSide = 32767;
// How far before a part's end a row (or column) of background is looked for to end it on, so
// that no line of text is cut in two.
constexpr l_int32 kCutSearch = 4096;

// Whether row (or column) `at` of the image is one colour throughout: background, no text.
bool plain(Pix* pix, bool rows, l_int32 at) {
    const l_int32 length = rows ? pixGetWidth(pix) : pixGetHeight(pix);
    l_uint32 first = 0, value = 0;
    pixGetPixel(pix, rows ? 0 : at, rows ? at : 0, &first);
    for (l_int32 i = 1; i < length; ++i) {
        pixGetPixel(pix, rows ? i : at, rows ? at : i, &value);
        if (value != first) return false;
    }
    return true;
}

// The image cut along its longer side into parts tesseract takes, each ending on a plain row or
// column where there is one near its end; the image itself when it fits.
std::vector<std::unique_ptr<Pix, PixDeleter>> recognisableParts(Pix* pix) {
    std::vector<std::unique_ptr<Pix, PixDeleter>> parts;
    const l_int32 width = pixGetWidth(pix), height = pixGetHeight(pix);
    if (width <= kMaxRecognisedSide && height <= kMaxRecognisedSide) {
        parts.emplace_back(pixClone(pix));
        return parts;
    }
    const bool rows = height >= width;
    const l_int32 length = rows ? height : width;
    for (l_int32 start = 0; start < length;) {
        l_int32 end = std::min(length, start + kMaxRecognisedSide);
        if (end < length) {
            for (l_int32 at = end - 1; at > std::max(start, end - kCutSearch); --at) {
                if (plain(pix, rows, at)) {
                    end = at + 1;
                    break;
                }
            }
        }
        Box* box = rows ? boxCreate(0, start, width, end - start)
                        : boxCreate(start, 0, end - start, height);
        parts.emplace_back(pixClipRectangle(pix, box, nullptr));
        boxDestroy(&box);
        if (!parts.back()) parts.clear();
        if (parts.empty()) return parts;
        start = end;
    }
    return parts;
}

}  // namespace

std::vector<RecognizedText> RecognizedTextObservation::topCandidates(std::size_t maxCount) const {
    std::size_t count = std::min(maxCount, candidates_.size());
    return std::vector<RecognizedText>(candidates_.begin(), candidates_.begin() + count);
}

ImageRequestHandler::ImageRequestHandler(const imageio::Image& image, ImageOrientation orientation)
    : image_(image), orientation_(orientation) {}

bool ImageRequestHandler::perform(RecognizeTextRequest& request, std::string* error) const {
    silenceLibraries();
    {
        Script& s = script();
        tessel::MutexLock lock(s.mutex_);
        if (s.failNext) {
            s.failNext = false;
            return fail(error, "the request failed");
        }
        if (s.next) {
            std::vector<RecognizedTextObservation> results;
            for (auto& candidates : *s.next) {
                std::vector<RecognizedText> texts;
                for (auto& text : candidates) texts.push_back({std::move(text), 1.0f});
                results.emplace_back(std::move(texts));
            }
            s.next.reset();
            request.results_ = std::move(results);
            return true;
        }
    }
    auto languages = tesseractLanguages(request.recognitionLanguages);
    if (!languages) return fail(error, "unsupported recognition language");
    std::unique_ptr<Pix, PixDeleter> pix(upright(image_.pix(), std::uint32_t(orientation_)));
    if (!pix) return fail(error, "invalid image orientation");

    tesseract::TessBaseAPI api;
    // Language correction is tesseract's word lists; without it the recogniser reads raw
    // characters.
    std::vector<std::string> names, values;
    if (!request.usesLanguageCorrection) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api.Init(kTessdataDirectory, languages->c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                 &names, &values, false) != 0)
        return fail(error, "the recogniser could not be loaded");
    api.SetPageSegMode(tesseract::PSM_AUTO);
    const bool plausibleResolution = pixGetXRes(pix.get()) >= kLowestPlausibleDpi;
    // An image with a side longer than tesseract takes is read in parts, in order.
    std::vector<std::unique_ptr<Pix, PixDeleter>> parts = recognisableParts(pix.get());
    pix.reset();
    if (parts.empty()) return fail(error, "the image could not be divided");
    std::vector<RecognizedTextObservation> results;
    for (auto& part : parts) {
        // Tesseract keeps a copy of its own; the part is let go at once.
        api.SetImage(part.get());
        part.reset();
        if (!plausibleResolution) api.SetSourceResolution(kAssumedDpi);
        if (api.Recognize(nullptr) != 0) return fail(error, "text recognition failed");
        std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
        if (!line) continue;
        do {
            std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            std::string string = trimmedLine(text.get());
            std::vector<RecognizedText> candidates;
            if (!string.empty())
                candidates.push_back(
                    {std::move(string), line->Confidence(tesseract::RIL_TEXTLINE) / 100.0f});
            results.emplace_back(std::move(candidates));
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    request.results_ = std::move(results);
    return true;
}

namespace control {

void scriptNextResults(std::vector<ScriptedObservation> observations) {
    Script& s = script();
    tessel::MutexLock lock(s.mutex_);
    s.next = std::move(observations);
}

void failNextPerform() {
    Script& s = script();
    tessel::MutexLock lock(s.mutex_);
    s.failNext = true;
}

void reset() {
    Script& s = script();
    tessel::MutexLock lock(s.mutex_);
    s.failNext = false;
    s.next.reset();
}

}  // namespace control
}  // namespace vision
