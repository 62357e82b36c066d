#pragma once
// The Speech framework of macOS 26 as the speech front uses it: the speech transcriber module
// with its supported and installed locales and its asynchronous result sequence; the speech
// analyser, which runs modules over a sequence of audio inputs; and the asset inventory, which
// reserves and installs the assets a locale needs. With them the few Foundation and Core Media
// values these calls speak: locales and media times.
//
// The platform's asynchronous calls are plain blocking calls here; callers run them on a task of
// the task runtime (platform/foundation/tasks.h), as they would await them.
//
// Thread safety: every static function may be called from any thread. A transcriber's result
// sequence is read by one thread while an analyser on another thread produces into it.
//
// On this machine the framework is simulated. On a system older than macOS 26 (the operating-
// system version of platform/foundation's process information, the default) nothing is
// available: isAvailable is false, no locale is supported or installed and the analyser offers no
// audio format. From 26 on, tests script the supported and installed locales, the asset
// installations, the best audio format and what the analyser hears through control.h. The
// analyser reads its audio for real: every sounding stretch of it becomes the next scripted word.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "platform/speech/audio_conversion.h"

namespace speech {

namespace control {
struct AnalysisRecord;
}

// ---- Foundation and Core Media values ---------------------------------------------------------

class Locale {
public:
    // Locale(identifier:): any text; its form is not checked.
    explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}
    const std::string& identifier() const { return identifier_; }
    // Locale.identifier(.bcp47): the identifier with "-" between its parts ("en_US" gives
    // "en-US").
    std::string bcp47Identifier() const;

private:
    std::string identifier_;
};

struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;  // 0: an invalid time
    double seconds() const { return timescale == 0 ? 0.0 : double(value) / double(timescale); }
};

struct CMTimeRange {
    CMTime start;
    CMTime duration;
    CMTime end() const;
};

// ---- Results ----------------------------------------------------------------------------------

// One run of a result's attributed text: a range of its characters (UTF-8 byte offsets) with the
// attributes that the transcriber was asked for, where the platform had them.
struct AttributedRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::optional<double> confidence;      // ConfidenceAttribute
    std::optional<CMTimeRange> timeRange;  // TimeRangeAttribute
};

struct AttributedString {
    std::string characters;
    std::vector<AttributedRun> runs;  // in order, together covering the characters
};

// ---- The transcriber ---------------------------------------------------------------------------

enum class ResultAttributeOption { audioTimeRange, transcriptionConfidence };

class ResultChannel;

class SpeechTranscriber {
public:
    struct Result {
        AttributedString text;
    };

    // SpeechTranscriber(locale:transcriptionOptions:reportingOptions:attributeOptions:) with no
    // transcription or reporting options.
    SpeechTranscriber(Locale locale, std::vector<ResultAttributeOption> attributeOptions);
    ~SpeechTranscriber();
    SpeechTranscriber(const SpeechTranscriber&) = delete;
    SpeechTranscriber& operator=(const SpeechTranscriber&) = delete;

    static bool isAvailable();
    // The supported locale equivalent to the given one, or none.
    static std::optional<Locale> supportedLocale(const Locale& equivalentTo);
    // The locales whose assets are installed.
    static std::vector<Locale> installedLocales();

    const Locale& locale() const { return locale_; }

    // The results, read through next(): the next result in arrival order, waiting for one; none
    // once the sequence has ended (the analyser finished or was dropped); rethrows the error the
    // sequence fails with. One reader at a time.
    class Results {
    public:
        std::optional<Result> next();

    private:
        friend class SpeechTranscriber;
        explicit Results(std::shared_ptr<ResultChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<ResultChannel> channel_;
    };
    Results results() const { return Results(channel_); }

private:
    friend class SpeechAnalyzer;
    // Hands a result to the reader, with only the attributes this module was asked for.
    void deliver(AttributedString text) const;
    Locale locale_;
    std::vector<ResultAttributeOption> attributes_;
    std::shared_ptr<ResultChannel> channel_;
};

// ---- The analyser ------------------------------------------------------------------------------

struct AnalyzerInput {
    std::shared_ptr<AVAudioPCMBuffer> buffer;
};

// An unbounded asynchronous stream of analyser inputs: producers yield and finish, the analyser
// reads until the stream is finished and empty.
class AnalyzerInputStream {
public:
    void yield(AnalyzerInput input);
    void finish();
    // The next input, waiting for one; none once finished and drained.
    std::optional<AnalyzerInput> next();

private:
    tessel::Mutex mutex_;
    tessel::CondVar changed_;
    std::vector<AnalyzerInput> pending_ GUARDED_BY(mutex_);
    std::size_t read_ GUARDED_BY(mutex_) = 0;
    bool finished_ GUARDED_BY(mutex_) = false;
};

class SpeechAnalyzer {
public:
    // SpeechAnalyzer(modules:options:) with no options.
    explicit SpeechAnalyzer(std::vector<std::shared_ptr<SpeechTranscriber>> modules);
    // Ends the modules' result sequences if no finish did.
    ~SpeechAnalyzer();
    SpeechAnalyzer(const SpeechAnalyzer&) = delete;
    SpeechAnalyzer& operator=(const SpeechAnalyzer&) = delete;

    // The audio format the modules work best with, or none.
    static std::optional<AVAudioFormat> bestAvailableAudioFormat(
        const std::vector<std::shared_ptr<SpeechTranscriber>>& modules);

    // Analyses every input until the stream ends, delivering results to the modules as they
    // come. Answers the time of the last sample analysed, or none when no sample came. Throws
    // the platform's error when analysis fails.
    std::optional<CMTime> analyzeSequence(AnalyzerInputStream& inputs);
    // Finishes analysis through the time and ends the modules' result sequences. May throw.
    void finalizeAndFinish(CMTime through);
    // Stops at once and ends the modules' result sequences.
    void cancelAndFinishNow();

private:
    void endResults(std::exception_ptr error);
    // Updates this analysis's record for the tests (control.h).
    void record(const std::function<void(control::AnalysisRecord&)>& change);
    std::vector<std::shared_ptr<SpeechTranscriber>> modules_;
    bool ended_ = false;
    std::optional<std::uint64_t> recordIndex_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> finishError_;
};

// ---- Assets ------------------------------------------------------------------------------------

// The progress of an installation; fractionCompleted may be read from any thread.
class Progress {
public:
    virtual ~Progress() = default;
    virtual double fractionCompleted() const = 0;
};

class AssetInstallationRequest {
public:
    virtual ~AssetInstallationRequest() = default;
    virtual std::shared_ptr<const Progress> progress() const = 0;
    // Downloads and installs the assets, waiting until that ends; throws the platform's error
    // when it fails.
    virtual void downloadAndInstall() = 0;
};

class AssetInventory {
public:
    // Reserves the locale's assets for this application; may throw.
    static bool reserve(const Locale& locale);
    // The request that installs what the modules lack, none when nothing needs installing; may
    // throw.
    static std::shared_ptr<AssetInstallationRequest> assetInstallationRequest(
        const std::vector<std::shared_ptr<SpeechTranscriber>>& supporting);
};

// The errors the simulated framework raises: the description is the platform's own text.
class SpeechFrameworkError : public std::exception {
public:
    explicit SpeechFrameworkError(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

}  // namespace speech
