#pragma once
// `AsrManager`: the batch recogniser. It holds an adopted model set and everything a
// transcription needs besides the audio and the decoder state. Its operations run one at a
// time (an internal lock per operation). Creation, reset and clean-up start fire-and-forget
// tasks on the task runtime that reach the shared array cache and the progress emitter through
// owned references; nothing waits for them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "audio/Canorus/app_logger.h"
#include "audio/Canorus/asr_constants.h"
#include "audio/Canorus/asr_models.h"
#include "audio/Canorus/progress_emitter.h"
#include "platform/coreml/features.h"
#include "platform/coreml/model.h"

namespace tessel::canorus {

// The process-wide offline flag; the speech front sets it before every load, nothing reads it.
struct ModelHub {
    static bool offlineMode();
    static void setOfflineMode(bool offline);
};

class AsrManager {
public:
    // Adopts `models` when given (without logging), then starts two fire-and-forget tasks:
    // prewarming the shared array cache with [1, 240000] float32, [1] int32 and [2, 1, 640]
    // float32, and opening a progress session. Never fails.
    explicit AsrManager(ASRConfig config = ASRConfig::defaultConfig(),
                        std::optional<AsrModels> models = std::nullopt);
    ~AsrManager() = default;
    AsrManager(const AsrManager&) = delete;
    AsrManager& operator=(const AsrManager&) = delete;

    // The adopted version's decoder layer count; 2 with no model set.
    std::int64_t decoderLayerCount() const;
    // The configuration's override when present; else true with no model set, false for v3.
    bool melChunkContext() const;
    // Prediction options with empty output backings, made on the first call and then kept.
    std::shared_ptr<coreml::MLPredictionOptions> predictionOptions();

    // Whether the preprocessor, decoder and joint (and, unless fused, the encoder) are set.
    bool isAvailable() const;
    // Adopts the set (a later call replaces an earlier one), with its vocabulary and
    // punctuation ids. Logs two info lines.
    void loadModels(const AsrModels& models);
    // Starts a fire-and-forget task that empties the shared array cache.
    void reset();
    // Drops the model set and the model references, empties the shared array cache in a
    // fire-and-forget task and logs; keeps the vocabulary and punctuation ids.
    void cleanup();

    const AppLogger& logger() const { return logger_; }
    const ASRConfig& config() const { return config_; }
    std::optional<AsrModels> asrModels() const;
    std::shared_ptr<coreml::MLModel> preprocessorModel() const;
    std::shared_ptr<coreml::MLModel> encoderModel() const;
    std::shared_ptr<coreml::MLModel> decoderModel() const;
    std::shared_ptr<coreml::MLModel> jointModel() const;
    std::shared_ptr<const Vocabulary> vocabulary() const;
    std::set<std::int64_t> punctuationTokenIds() const;
    const std::shared_ptr<ProgressEmitter>& progressEmitter() const { return progressEmitter_; }

private:
    void adopt(const AsrModels& models);

    const AppLogger logger_{"ASR"};
    const ASRConfig config_;
    mutable std::mutex mutex_;
    std::shared_ptr<coreml::MLModel> preprocessorModel_, encoderModel_, decoderModel_, jointModel_;
    std::optional<AsrModels> asrModels_;
    const std::shared_ptr<ProgressEmitter> progressEmitter_ = std::make_shared<ProgressEmitter>();
    std::shared_ptr<const Vocabulary> vocabulary_ = std::make_shared<const Vocabulary>();
    std::set<std::int64_t> punctuationTokenIds_{ASRConstants::punctuationTokens.begin(),
                                                ASRConstants::punctuationTokens.end()};
    std::shared_ptr<coreml::MLPredictionOptions> predictionOptions_;
};

}  // namespace tessel::canorus
