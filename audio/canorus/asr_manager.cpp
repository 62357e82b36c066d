/*
 * Keeps the adopted model set, vocabulary and punctuation ids behind mutex_, and each getter
 * returns a copy of one reference taken under a short lock. Two getters called in turn may
 * therefore see different sets if an adoption runs between them. loadModels and cleanup take
 * operationMutex_ before mutex_, so they do not overlap each other. Construction, reset and
 * cleanup start detached tasks on the shared array cache or the progress emitter, and none of
 * these methods waits for them.
 */
#include "audio/canorus/asr_manager.h"

#include <utility>

#include "audio/canorus/ml_array_cache.h"
#include "platform/foundation/tasks.h"

namespace tessel::canorus {
namespace {

// Clearing runs later on the task runtime, so arrays pooled before it runs may still be handed
// out.
void emptySharedCacheLater() {
    foundation::detach([] { sharedMLArrayCache().clear(); });
}

}  // namespace

AsrManager::AsrManager(ASRConfig config, std::optional<AsrModels> models)
    : config_(std::move(config)) {
    // No other thread can reach the object yet, so the constructor adopts without operationMutex_
    // and without logging.
    if (models) adopt(std::move(*models));
    foundation::detach([] {
        // The prewarmed shapes are the full window, a one-element int32 length and a two-layer
        // decoder state.
        sharedMLArrayCache().prewarm(
            {{{1, ASRConstants::maxModelSamples}, coreml::MLMultiArrayDataType::float32},
             {{1}, coreml::MLMultiArrayDataType::int32},
             {{2, 1, ASRConstants::decoderHiddenSize}, coreml::MLMultiArrayDataType::float32}});
    });
    // The task owns the emitter, so it may outlive this recogniser.
    foundation::detach([emitter = progressEmitter_] { emitter->ensureSession(); });
}

void AsrManager::adopt(AsrModels models) {
    // The vocabulary and punctuation ids are built before the lock is taken, so mutex_ is held
    // only for the assignments.
    auto vocabulary = std::make_shared<const Vocabulary>(models.vocabulary);
    std::set<std::int64_t> punctuation = ASRConstants::punctuationTokenIds(*vocabulary);
    MutexLock lock(mutex_);
    preprocessorModel_ = models.preprocessor;
    encoderModel_ = models.encoder;
    decoderModel_ = models.decoder;
    jointModel_ = models.joint;
    // The four model pointers are copied out of models before it is moved, because reading them
    // after the move would read a moved-from set.
    asrModels_ = std::move(models);
    vocabulary_ = std::move(vocabulary);
    punctuationTokenIds_ = std::move(punctuation);
}

void AsrManager::loadModels(const AsrModels& models) {
    MutexLock operation(operationMutex_);
    logger_.info("Loading AsrManager with provided models");
    adopt(models);
    logger_.info("AsrManager loaded successfully with provided models");
}

bool AsrManager::isAvailable() const {
    MutexLock lock(mutex_);
    if (!decoderModel_ || !jointModel_ || !preprocessorModel_) return false;
    // A fused-encoder version needs no separate encoder model.
    bool fused = asrModels_ && hasFusedEncoder(asrModels_->version);
    return fused || encoderModel_ != nullptr;
}

std::int64_t AsrManager::decoderLayerCount() const {
    MutexLock lock(mutex_);
    return asrModels_ ? decoderLayers(asrModels_->version) : 2;
}

bool AsrManager::melChunkContext() const {
    if (config_.melChunkContextOverride) return *config_.melChunkContextOverride;
    MutexLock lock(mutex_);
    return !asrModels_;  // false for v3, the only version there is
}

std::shared_ptr<coreml::MLPredictionOptions> AsrManager::predictionOptions() {
    MutexLock lock(mutex_);
    // The options are made lazily once, and every later call shares the same object.
    if (!predictionOptions_) predictionOptions_ = std::make_shared<coreml::MLPredictionOptions>();
    return predictionOptions_;
}

void AsrManager::reset() {
    emptySharedCacheLater();
}

void AsrManager::cleanup() {
    MutexLock operation(operationMutex_);
    {
        MutexLock lock(mutex_);
        // The vocabulary and punctuation ids stay, so text conversion still works after clean-up.
        asrModels_.reset();
        preprocessorModel_.reset();
        encoderModel_.reset();
        decoderModel_.reset();
        jointModel_.reset();
    }
    emptySharedCacheLater();
    logger_.info("AsrManager resources cleaned up");
}

std::optional<AsrModels> AsrManager::asrModels() const {
    MutexLock lock(mutex_);
    return asrModels_;
}

std::optional<AsrModelVersion> AsrManager::adoptedVersion() const {
    MutexLock lock(mutex_);
    // Only the version is copied, not the whole set with its vocabulary.
    if (!asrModels_) return std::nullopt;
    return asrModels_->version;
}

std::shared_ptr<coreml::MLModel> AsrManager::preprocessorModel() const {
    MutexLock lock(mutex_);
    return preprocessorModel_;
}

std::shared_ptr<coreml::MLModel> AsrManager::encoderModel() const {
    MutexLock lock(mutex_);
    return encoderModel_;
}

std::shared_ptr<coreml::MLModel> AsrManager::decoderModel() const {
    MutexLock lock(mutex_);
    return decoderModel_;
}

std::shared_ptr<coreml::MLModel> AsrManager::jointModel() const {
    MutexLock lock(mutex_);
    return jointModel_;
}

std::shared_ptr<const Vocabulary> AsrManager::vocabulary() const {
    MutexLock lock(mutex_);
    return vocabulary_;
}

std::set<std::int64_t> AsrManager::punctuationTokenIds() const {
    MutexLock lock(mutex_);
    return punctuationTokenIds_;
}

}  // namespace tessel::canorus
