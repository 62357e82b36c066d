#include "platform/vision/text_recognition.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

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
    // Tesseract keeps a copy of its own; a turned image is let go at once.
    api.SetImage(pix.get());
    bool plausibleResolution = pixGetXRes(pix.get()) >= kLowestPlausibleDpi;
    pix.reset();
    if (!plausibleResolution) api.SetSourceResolution(kAssumedDpi);
    if (api.Recognize(nullptr) != 0) return fail(error, "text recognition failed");

    std::vector<RecognizedTextObservation> results;
    std::unique_ptr<tesseract::ResultIterator> line(api.GetIterator());
    if (line) {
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
