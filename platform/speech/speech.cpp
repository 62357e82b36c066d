/*
 * Implements the speech transcription, analysis and asset installation calls on top of one shared
 * `World` that the `control` functions set and inspect under its mutex. Transcribers answer
 * availability and locale questions from that state. Installation requests block in
 * `downloadAndInstall` until a control call ends their download. `SpeechAnalyzer` reads its whole
 * input stream, finds sounding stretches, and records the analysis. It then pushes either a
 * scripted analysis or the configured words, one per stretch, into each transcriber's
 * `ResultChannel`, from which a reader takes them. `reset` fails the running downloads, restores
 * the first state and bumps a generation so older analysers stop recording.
 */
#include "platform/speech/speech.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>

#include "base/recent_records.h"

#include "platform/foundation/process_info.h"
#include "platform/speech/control.h"
#include "platform/speech/conversion_reset.h"

namespace speech {

// A transcriber's result sequence: the analyser produces, one reader consumes.
class ResultChannel {
public:
    // Results pushed after the sequence ended are dropped.
    void push(SpeechTranscriber::Result result) {
        tessel::MutexLock lock(mutex_);
        if (ended_) return;
        results_.push_back(std::move(result));
        changed_.signalAll();
    }
    // Ends the sequence, failing with the error when there is one; only the first end counts.
    void end(std::exception_ptr error) {
        tessel::MutexLock lock(mutex_);
        if (ended_) return;
        ended_ = true;
        error_ = std::move(error);
        changed_.signalAll();
    }
    // Blocks until a result or the end arrives. Queued results are all handed out before an ending
    // error is rethrown, so a failing sequence still yields what came before the failure.
    std::optional<SpeechTranscriber::Result> next() {
        tessel::MutexLock lock(mutex_);
        while (results_.empty() && !ended_) changed_.wait(mutex_);
        if (!results_.empty()) {
            SpeechTranscriber::Result result = std::move(results_.front());
            results_.pop_front();
            return result;
        }
        if (error_) std::rethrow_exception(error_);
        return std::nullopt;
    }

private:
    tessel::Mutex mutex_;
    tessel::CondVar changed_;
    std::deque<SpeechTranscriber::Result> results_ GUARDED_BY(mutex_);
    bool ended_ GUARDED_BY(mutex_) = false;
    std::exception_ptr error_ GUARDED_BY(mutex_);
};

namespace {

// The first system that ships the speech transcriber.
constexpr foundation::NSOperatingSystemVersion firstTranscriberSystem{26, 0, 0};
// Analysis looks at the audio in frames of 10 ms.
constexpr double analysisFramesPerSecond = 100;
// Times of scripted runs are given in seconds and kept in microseconds.
constexpr std::int32_t scriptTimescale = 1000000;

// This is the best audio format in the first state and after each reset.
const AVAudioFormat nativeFormat{AVAudioCommonFormat::pcmFormatFloat32, 16000, 1, false};

// Every transcriber query answers "none" or "unavailable" on a system older than
// `firstTranscriberSystem`, whatever `control` set.
bool systemHasTranscriber() {
    return foundation::NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion(
        firstTranscriberSystem);
}

// For example, "en_US" becomes "en-US", so identifiers written with either separator compare
// equal.
std::string normalised(std::string identifier) {
    std::replace(identifier.begin(), identifier.end(), '_', '-');
    return identifier;
}

// The platform's identifiers separate their parts with "_".
std::string platformIdentifier(std::string bcp47) {
    std::replace(bcp47.begin(), bcp47.end(), '-', '_');
    return bcp47;
}

enum class InstallState { requested, downloading, installed, failed };

// The fraction is atomic because `progress()` readers load it without the world mutex, while
// control calls store it under that mutex.
struct Installation : Progress {
    explicit Installation(std::vector<std::string> locales) : locales(std::move(locales)) {}
    double fractionCompleted() const override { return fraction.load(); }

    // These are the locales still missing when the request was made; `runningInstallations`
    // reports only the first of them.
    const std::vector<std::string> locales;  // BCP-47 identifiers
    std::atomic<double> fraction{0.0};
};

// A single mutex guards all state. `changed_` wakes blocked downloads and
// `waitForRunningInstallations` whenever a download starts or ends.
struct World {
    tessel::Mutex mutex_;
    tessel::CondVar changed_;
    bool available GUARDED_BY(mutex_) = true;
    std::vector<control::SupportedLocale> supported GUARDED_BY(mutex_);
    std::vector<std::string> installed GUARDED_BY(mutex_);
    bool reservationFails GUARDED_BY(mutex_) = false;
    std::optional<std::string> requestFailure GUARDED_BY(mutex_);
    // Downloads under way, oldest first, and how each ended.
    std::vector<std::shared_ptr<Installation>> downloading GUARDED_BY(mutex_);
    // Each ended download is paired with its failure description, or with none on success. The
    // entry stays here until the blocked request picks it up.
    std::vector<std::pair<std::shared_ptr<Installation>, std::optional<std::string>>> ended
        GUARDED_BY(mutex_);
    std::optional<AVAudioFormat> bestFormat GUARDED_BY(mutex_) = nativeFormat;
    std::vector<control::Word> words GUARDED_BY(mutex_);
    // Words are used up across analyses. This index moves forward one word per sounding stretch
    // and goes back to zero only in `setWords` or `reset`.
    std::size_t nextWord GUARDED_BY(mutex_) = 0;
    std::deque<control::ScriptedAnalysis> scripted GUARDED_BY(mutex_);
    tessel::RecentRecords<control::AnalysisRecord> analyses GUARDED_BY(mutex_);
    std::uint64_t generation GUARDED_BY(mutex_) = 0;  // analyses of an earlier world are not
                                                      // recorded
};

World& world() {
    // The world is never deleted, so it outlives every static destructor.
    static auto* instance = new World;
    return *instance;
}

// The supported identifier a requested one is equivalent to, or none.
std::optional<std::string> supportedIdentifier(const std::string& requested) {
    const std::string wanted = normalised(requested);
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    for (const control::SupportedLocale& locale : w.supported) {
        if (normalised(locale.identifier) == wanted) return normalised(locale.identifier);
        for (const std::string& equivalent : locale.equivalents)
            if (normalised(equivalent) == wanted) return normalised(locale.identifier);
    }
    return std::nullopt;
}

// `bcp47` must already use hyphens; stored identifiers are normalised before the comparison.
bool isInstalled(const std::string& bcp47) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return std::any_of(w.installed.begin(), w.installed.end(),
                       [&](const std::string& id) { return normalised(id) == bcp47; });
}

class Request : public AssetInstallationRequest {
public:
    explicit Request(std::shared_ptr<Installation> installation)
        : installation_(std::move(installation)) {}

    // The progress is the shared installation itself, so callers see fraction changes live.
    std::shared_ptr<const Progress> progress() const override { return installation_; }

    // Registers the download as running and wakes any waiters. It then sleeps until
    // `endOldestDownload` files an outcome for this installation, and takes that entry out of
    // `ended`.
    void downloadAndInstall() override {
        World& w = world();
        std::optional<std::string> failure;
        {
            tessel::MutexLock lock(w.mutex_);
            w.downloading.push_back(installation_);
            w.changed_.signalAll();
            while (true) {
                auto found = std::find_if(w.ended.begin(), w.ended.end(),
                                          [&](const auto& e) { return e.first == installation_; });
                if (found != w.ended.end()) {
                    failure = found->second;
                    w.ended.erase(found);
                    break;
                }
                w.changed_.wait(w.mutex_);
            }
        }
        // The exception is thrown after the lock is released.
        if (failure) throw SpeechFrameworkError(*failure);
    }

private:
    std::shared_ptr<Installation> installation_;
};

// Ends the oldest download, installed or failed; false when none runs.
bool endOldestDownload(std::optional<std::string> failure) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    if (w.downloading.empty()) return false;
    std::shared_ptr<Installation> installation = w.downloading.front();
    w.downloading.erase(w.downloading.begin());
    if (!failure) {
        installation->fraction = 1.0;
        for (const std::string& locale : installation->locales) w.installed.push_back(locale);
    }
    w.ended.emplace_back(std::move(installation), std::move(failure));
    w.changed_.signalAll();
    return true;
}

CMTime secondsToTime(double seconds) {
    // Seconds are rounded to microseconds: 1.5 s gives {1500000, 1000000}.
    return CMTime{std::llround(seconds * scriptTimescale), scriptTimescale};
}

AttributedString attributedText(const std::vector<control::Run>& runs) {
    AttributedString text;
    for (const control::Run& run : runs) {
        AttributedRun attributed;
        // `begin` and `end` are offsets into the concatenated text, so runs "he" and "llo" cover
        // [0, 2) and [2, 5).
        attributed.begin = text.characters.size();
        text.characters += run.text;
        attributed.end = text.characters.size();
        attributed.confidence = run.confidence;
        if (run.timeRange)
            attributed.timeRange = CMTimeRange{secondsToTime(run.timeRange->first),
                                               secondsToTime(run.timeRange->second)};
        text.runs.push_back(attributed);
    }
    return text;
}

// The mean square of one sample of every channel, for the level of the mix.
double frameEnergy(const AVAudioPCMBuffer& buffer, std::uint32_t frame) {
    const AVAudioFormat& format = buffer.format();
    double sum = 0;
    for (std::uint32_t c = 0; c < format.channelCount; ++c) {
        const std::size_t channel = format.isInterleaved ? 0 : c;
        const std::size_t index =
            format.isInterleaved ? std::size_t(frame) * format.channelCount + c : frame;
        double sample = 0;
        if (const float* const* data = buffer.floatChannelData())
            sample = data[channel][index];
        else if (const std::int16_t* const* data16 = buffer.int16ChannelData())
            sample = data16[channel][index] / 32768.0;
        sum += sample * sample;
    }
    return sum / format.channelCount;
}

// Start and length are counted in sample frames at the input rate.
struct Segment {
    std::uint64_t start;  // frames
    std::uint64_t length;
};

// The sounding stretches of the audio, in whole 10 ms analysis frames.
std::vector<Segment> soundingSegments(const std::vector<std::shared_ptr<AVAudioPCMBuffer>>& inputs,
                                      double rate) {
    // The rate comes from the first buffer; any rate below 50 Hz still gives frames of one sample.
    const auto frameSize = std::max<std::uint64_t>(1, std::llround(rate / analysisFramesPerSecond));
    std::vector<Segment> segments;
    std::uint64_t position = 0;  // of the first sample of the current analysis frame
    double energy = 0;
    std::uint64_t counted = 0;
    std::optional<std::uint64_t> start;
    auto closeFrame = [&](std::uint64_t end) {
        const bool sounding =
            counted > 0 && std::sqrt(energy / double(counted)) >= control::soundingLevel;
        if (sounding && !start) start = position;
        if (!sounding && start) {
            segments.push_back({*start, position - *start});
            start.reset();
        }
        // `position` moves on only after the decision, so a stretch that opens here starts at this
        // frame's first sample.
        position = end;
        energy = 0;
        counted = 0;
    };
    std::uint64_t sample = 0;
    for (const auto& buffer : inputs) {
        for (std::uint32_t i = 0; i < buffer->frameLength(); ++i, ++sample) {
            energy += frameEnergy(*buffer, i);
            ++counted;
            if (counted == frameSize) closeFrame(sample + 1);
        }
    }
    // A trailing partial frame is judged on the samples it has.
    if (counted > 0) closeFrame(sample);
    // A stretch still sounding at the end closes at the total sample count.
    if (start) segments.push_back({*start, sample - *start});
    return segments;
}

}  // namespace

std::string Locale::bcp47Identifier() const {
    return normalised(identifier_);
}

CMTime CMTimeRange::end() const {
    // With equal timescales the values just add, so {160, 16000} plus {320, 16000} ends at {480,
    // 16000}. Otherwise the end goes through seconds and comes back in microseconds.
    if (start.timescale == duration.timescale)
        return {start.value + duration.value, start.timescale};
    const double seconds = start.seconds() + duration.seconds();
    return secondsToTime(seconds);
}

SpeechTranscriber::SpeechTranscriber(Locale locale,
                                     std::vector<ResultAttributeOption> attributeOptions)
    : locale_(std::move(locale)),
      attributes_(std::move(attributeOptions)),
      channel_(std::make_shared<ResultChannel>()) {}

SpeechTranscriber::~SpeechTranscriber() = default;

// Each transcriber gets its own copy, stripped of confidence and time range unless it asked for
// them.
void SpeechTranscriber::deliver(AttributedString text) const {
    const auto asked = [&](ResultAttributeOption option) {
        return std::find(attributes_.begin(), attributes_.end(), option) != attributes_.end();
    };
    for (AttributedRun& run : text.runs) {
        if (!asked(ResultAttributeOption::transcriptionConfidence)) run.confidence.reset();
        if (!asked(ResultAttributeOption::audioTimeRange)) run.timeRange.reset();
    }
    channel_->push({std::move(text)});
}

bool SpeechTranscriber::isAvailable() {
    if (!systemHasTranscriber()) return false;
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.available;
}

std::optional<Locale> SpeechTranscriber::supportedLocale(const Locale& equivalentTo) {
    if (!systemHasTranscriber()) return std::nullopt;
    std::optional<std::string> supported = supportedIdentifier(equivalentTo.identifier());
    if (!supported) return std::nullopt;
    // The answer uses the platform's "_" form, so "en-US" comes back as "en_US".
    return Locale(platformIdentifier(*supported));
}

std::vector<Locale> SpeechTranscriber::installedLocales() {
    if (!systemHasTranscriber()) return {};
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    std::vector<Locale> locales;
    for (const std::string& id : w.installed) locales.emplace_back(platformIdentifier(id));
    return locales;
}

std::optional<SpeechTranscriber::Result> SpeechTranscriber::Results::next() {
    return channel_->next();
}

// Input yielded after `finish` is dropped. Items are kept and read by index rather than removed.
void AnalyzerInputStream::yield(AnalyzerInput input) {
    tessel::MutexLock lock(mutex_);
    if (finished_) return;
    pending_.push_back(std::move(input));
    changed_.signalAll();
}

void AnalyzerInputStream::finish() {
    tessel::MutexLock lock(mutex_);
    finished_ = true;
    changed_.signalAll();
}

// Blocks until an unread item or the finish arrives; items left unread are still handed out after
// the finish.
std::optional<AnalyzerInput> AnalyzerInputStream::next() {
    tessel::MutexLock lock(mutex_);
    while (read_ == pending_.size() && !finished_) changed_.wait(mutex_);
    if (read_ == pending_.size()) return std::nullopt;
    return std::move(pending_[read_++]);
}

SpeechAnalyzer::SpeechAnalyzer(std::vector<std::shared_ptr<SpeechTranscriber>> modules)
    : modules_(std::move(modules)) {}

SpeechAnalyzer::~SpeechAnalyzer() {
    // Ending the results here releases any reader still blocked in `next`.
    endResults(nullptr);
}

std::optional<AVAudioFormat> SpeechAnalyzer::bestAvailableAudioFormat(
    const std::vector<std::shared_ptr<SpeechTranscriber>>& modules) {
    // No format is offered on an older system or without modules, whatever `setBestAudioFormat`
    // set.
    if (!systemHasTranscriber() || modules.empty()) return std::nullopt;
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.bestFormat;
}

void SpeechAnalyzer::endResults(std::exception_ptr error) {
    // Only the first end counts, and it ends every module's channel with the same error.
    if (ended_) return;
    ended_ = true;
    for (const auto& module : modules_) module->channel_->end(error);
}

std::optional<CMTime> SpeechAnalyzer::analyzeSequence(AnalyzerInputStream& inputs) {
    std::vector<std::shared_ptr<AVAudioPCMBuffer>> buffers;
    std::uint64_t frames = 0;
    // The whole stream is drained before any analysis, so this call returns only after the
    // producer calls `finish`. Inputs without a buffer are skipped.
    while (std::optional<AnalyzerInput> input = inputs.next()) {
        if (!input->buffer) continue;
        frames += input->buffer->frameLength();
        buffers.push_back(std::move(input->buffer));
    }
    const double rate = buffers.empty() ? 0 : buffers.front()->format().sampleRate;

    World& w = world();
    std::optional<control::ScriptedAnalysis> script;
    std::vector<control::Word> heard;
    std::vector<Segment> segments;
    // The segments are computed before the world lock is taken.
    if (!buffers.empty()) segments = soundingSegments(buffers, rate);
    {
        tessel::MutexLock lock(w.mutex_);
        control::AnalysisRecord record;
        if (!buffers.empty()) record.format = buffers.front()->format();
        record.inputs = buffers.size();
        record.frames = frames;
        // The generation is noted alongside the record so that later updates are dropped once a
        // reset has replaced the list.
        recordIndex_ = w.analyses.add(record);
        generation_ = w.generation;
        // A scripted analysis takes precedence over the words, and each script is consumed by
        // exactly one analysis. Otherwise each sounding stretch takes the next unused word until
        // the words run out.
        if (!w.scripted.empty()) {
            script = std::move(w.scripted.front());
            w.scripted.pop_front();
        } else {
            for (std::size_t i = 0; i < segments.size() && w.nextWord < w.words.size(); ++i)
                heard.push_back(w.words[w.nextWord++]);
        }
    }

    if (script) {
        for (const auto& runs : script->results)
            for (const auto& module : modules_) module->deliver(attributedText(runs));
        // The finish error is kept for `finalizeAndFinish`. A sequence error ends the channels
        // with that error after the results, and an analysis error is thrown last.
        finishError_ = script->finishError;
        if (script->sequenceError) {
            endResults(std::make_exception_ptr(SpeechFrameworkError(*script->sequenceError)));
        }
        if (script->analysisError) throw SpeechFrameworkError(*script->analysisError);
    } else {
        // Word time ranges are given in samples, with the input rate as the timescale.
        const auto timescale = std::int32_t(std::llround(rate));
        for (std::size_t i = 0; i < heard.size(); ++i) {
            control::Run run{heard[i].text, heard[i].confidence, std::nullopt};
            AttributedString text = attributedText({run});
            text.runs[0].timeRange =
                CMTimeRange{CMTime{std::int64_t(segments[i].start), timescale},
                            CMTime{std::int64_t(segments[i].length), timescale}};
            for (const auto& module : modules_) module->deliver(text);
        }
    }
    if (frames == 0) return std::nullopt;
    // The end of the audio is its frame count at the input rate: 48000 frames at 16 kHz give
    // {48000, 16000}, which is 3 s.
    return CMTime{std::int64_t(frames), std::int32_t(std::llround(rate))};
}

void SpeechAnalyzer::finalizeAndFinish(CMTime through) {
    record([&](control::AnalysisRecord& r) { r.finishedThrough = through.seconds(); });
    // If a scripted sequence error already ended the channels, this end is ignored and readers
    // still see the failure.
    endResults(nullptr);
    if (finishError_) throw SpeechFrameworkError(*finishError_);
}

void SpeechAnalyzer::cancelAndFinishNow() {
    record([](control::AnalysisRecord& r) { r.cancelled = true; });
    endResults(nullptr);
}

void SpeechAnalyzer::record(const std::function<void(control::AnalysisRecord&)>& change) {
    // Updates are skipped when no analysis was recorded, when a reset has come since, or when the
    // record is no longer among those `find` can reach.
    if (!recordIndex_) return;
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    if (generation_ != w.generation) return;
    if (auto* analysis = w.analyses.find(*recordIndex_)) change(*analysis);
}

bool AssetInventory::reserve(const Locale&) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // While failing is set every reservation throws; otherwise every locale is accepted.
    if (w.reservationFails) throw SpeechFrameworkError("The asset reservation limit was reached.");
    return true;
}

std::shared_ptr<AssetInstallationRequest> AssetInventory::assetInstallationRequest(
    const std::vector<std::shared_ptr<SpeechTranscriber>>& supporting) {
    {
        World& w = world();
        tessel::MutexLock lock(w.mutex_);
        // This throws whenever a request failure is set, before any locale is checked.
        if (w.requestFailure) throw SpeechFrameworkError(*w.requestFailure);
    }
    std::vector<std::string> missing;
    for (const auto& module : supporting) {
        const std::string id = module->locale().bcp47Identifier();
        if (!supportedIdentifier(id)) throw SpeechFrameworkError("Unsupported locale " + id + ".");
        if (!isInstalled(id)) missing.push_back(id);
    }
    // With every locale already installed there is nothing to download and no request is returned;
    // an unsupported locale throws before that.
    if (missing.empty()) return nullptr;
    return std::make_shared<Request>(std::make_shared<Installation>(std::move(missing)));
}

namespace control {

void setAvailable(bool available) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.available = available;
}

void setSupportedLocales(std::vector<SupportedLocale> locales) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.supported = std::move(locales);
}

void setInstalledLocales(std::vector<std::string> identifiers) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.installed.clear();
    // Identifiers are stored with hyphens so that `isInstalled` can compare them directly.
    for (auto& id : identifiers) w.installed.push_back(normalised(std::move(id)));
}

void failReservation(bool fail) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.reservationFails = fail;
}

void failInstallationRequest(std::optional<std::string> description) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.requestFailure = std::move(description);
}

std::vector<std::string> runningInstallations() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    std::vector<std::string> locales;
    for (const auto& installation : w.downloading) locales.push_back(installation->locales.front());
    return locales;
}

bool waitForRunningInstallations(std::size_t count, std::chrono::milliseconds timeout) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    // The deadline is fixed once, so wake-ups that do not reach the count do not extend the wait.
    // On timeout the count is checked one last time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (w.downloading.size() < count) {
        if (!w.changed_.waitUntil(w.mutex_, deadline)) return w.downloading.size() >= count;
    }
    return true;
}

void setInstallationProgress(double fraction) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    for (const auto& installation : w.downloading) installation->fraction = fraction;
}

bool completeInstallation() {
    return endOldestDownload(std::nullopt);
}

bool failInstallation(const std::string& description) {
    return endOldestDownload(description);
}

void setBestAudioFormat(std::optional<AVAudioFormat> format) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.bestFormat = format;
}

void setWords(std::vector<Word> words) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.words = std::move(words);
    // New words start from the first again.
    w.nextWord = 0;
}

void scriptAnalysis(ScriptedAnalysis analysis) {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.scripted.push_back(std::move(analysis));
}

std::vector<AnalysisRecord> analyses() {
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    return w.analyses.all();
}

void reset() {
    // Each running download is failed in turn, outside the world lock that `endOldestDownload`
    // takes, so every blocked `downloadAndInstall` throws with this description.
    while (failInstallation("The simulated Speech framework was reset.")) {
    }
    resetConversion();
    World& w = world();
    tessel::MutexLock lock(w.mutex_);
    w.available = true;
    w.supported.clear();
    w.installed.clear();
    w.reservationFails = false;
    w.requestFailure.reset();
    w.bestFormat = nativeFormat;
    w.words.clear();
    w.nextWord = 0;
    w.scripted.clear();
    w.analyses.clear();
    // The new generation stops analysers created before the reset from writing into the cleared
    // records.
    ++w.generation;
}

}  // namespace control
}  // namespace speech
