/*
 * Tests the speech recogniser's state around adopting a model set, its shared array cache and its
 * progress sessions, and also tests the progress emitter and the error texts on their own. One
 * model set is loaded from a scratch folder once for the whole suite and shared by every test,
 * which copies it or passes it to managers by reference. Each test starts with an empty log and
 * ends by waiting for detached tasks, so background work a recogniser starts has finished before
 * the next test reads the cache or the log.
 */
#include "audio/canorus/asr_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/ml_array_cache.h"
#include "audio/canorus/testing/test_support.h"
#include "platform/foundation/log_control.h"
#include "platform/foundation/tasks.h"

namespace {

using namespace tessel::canorus;
using coreml::MLMultiArrayDataType;
using tessel::canorus::testsupport::ScratchFolder;

class Recogniser : public ::testing::Test {
protected:
    // The set is loaded once per suite because loading reads the vocabulary and models from disk;
    // both statics are raw pointers freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        scratch_ = new ScratchFolder;
        models_ = new AsrModels(AsrModels::loadLocal(scratch_->modelSet("set")));
    }
    static void TearDownTestSuite() {
        // Waits first, so no detached task is still running when the shared models and the folder
        // are deleted.
        foundation::waitForDetached();
        delete models_;
        delete scratch_;
    }
    void SetUp() override { foundation::logcontrol::clear(); }
    void TearDown() override { foundation::waitForDetached(); }

    // Only messages in the "ASR" category count, so entries written by other categories, such as
    // the model loader's, do not disturb the comparisons.
    static std::vector<std::string> logged() {
        std::vector<std::string> messages;
        for (const auto& entry : foundation::logcontrol::entries())
            if (entry.category == "ASR") messages.push_back(entry.message);
        return messages;
    }

    static ScratchFolder* scratch_;
    static AsrModels* models_;
};
ScratchFolder* Recogniser::scratch_ = nullptr;
AsrModels* Recogniser::models_ = nullptr;

TEST_F(Recogniser, BeforeAndAfterAdoptingAModelSet) {
    AsrManager manager;
    EXPECT_FALSE(manager.isAvailable());
    // Before loading, the manager already reports the layer count, the punctuation ids and a true
    // mel chunk context; only the vocabulary is empty.
    EXPECT_EQ(manager.decoderLayerCount(), 2);
    EXPECT_TRUE(manager.melChunkContext());
    EXPECT_EQ(manager.punctuationTokenIds(), (std::set<std::int64_t>{7883, 7956, 8020}));
    EXPECT_TRUE(manager.vocabulary()->empty());

    manager.loadModels(*models_);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.decoderLayerCount(), 2);
    // With no override configured, adopting a set turns the mel chunk context off;
    // TheOverrideDecidesMelChunkContext covers the configured case.
    EXPECT_FALSE(manager.melChunkContext());
    EXPECT_EQ(manager.vocabulary()->size(), 8192u);
    EXPECT_EQ(manager.punctuationTokenIds(),
              (std::set<std::int64_t>{7883, 7956, 8020}));  // ".", "?", "!"
    EXPECT_EQ(manager.decoderModel(), models_->decoder);
    EXPECT_EQ(logged(),
              (std::vector<std::string>{"Loading AsrManager with provided models",
                                        "AsrManager loaded successfully with provided models"}));

    // A set whose vocabulary has no sentence-final pieces: no punctuation ids at all.
    AsrModels plain = *models_;
    // The copy shares the loaded models and changes only three vocabulary entries, so an empty
    // result after reloading shows that the punctuation ids are taken from the vocabulary on each
    // load.
    plain.vocabulary[7883] = "x";
    plain.vocabulary[7956] = "y";
    plain.vocabulary[8020] = "z";
    manager.loadModels(plain);
    EXPECT_TRUE(manager.punctuationTokenIds().empty());
}

TEST_F(Recogniser, CreatedWithASetAdoptsItSilently) {
    // Unlike loadModels, the constructor that takes a set writes no "ASR" log entries.
    AsrManager manager(ASRConfig::defaultConfig(), *models_);
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_TRUE(logged().empty());
}

TEST_F(Recogniser, CleanupDropsTheModelsButKeepsTheVocabulary) {
    AsrManager manager;
    manager.loadModels(*models_);
    // Lets the creation tasks finish before one extra float32 array of shape {3} goes into the
    // shared cache, so the cache holds a key that cleanup must remove.
    foundation::waitForDetached();
    sharedMLArrayCache().returnArray(
        coreml::MLMultiArray::make({3}, MLMultiArrayDataType::float32));
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_FALSE(manager.asrModels());
    EXPECT_FALSE(manager.encoderModel());
    EXPECT_EQ(manager.vocabulary()->size(), 8192u);
    EXPECT_EQ(manager.punctuationTokenIds().size(), 3u);
    EXPECT_EQ(manager.decoderLayerCount(), 2);
    // Cleanup keeps the vocabulary and the punctuation ids but brings the mel chunk context back
    // to true, as it was before loading.
    EXPECT_TRUE(manager.melChunkContext());
    EXPECT_EQ(logged().back(), "AsrManager resources cleaned up");
    // The key count is read only after waiting for detached tasks, because the test expects the
    // cache to be emptied by then.
    foundation::waitForDetached();
    EXPECT_EQ(sharedMLArrayCache().keyCount(), 0u);

    manager.loadModels(*models_);  // a cleaned-up recogniser adopts again
    EXPECT_TRUE(manager.isAvailable());
}

TEST_F(Recogniser, CreationPrewarmsTheCacheAndOpensAProgressSession) {
    // Emptying the cache first means the pooled counts below come from this manager's creation
    // alone: five arrays for each of the three shapes.
    sharedMLArrayCache().clear();
    AsrManager manager;
    foundation::waitForDetached();
    EXPECT_EQ(sharedMLArrayCache().pooledCount({{1, 240000}, MLMultiArrayDataType::float32}), 5u);
    EXPECT_EQ(sharedMLArrayCache().pooledCount({{1}, MLMultiArrayDataType::int32}), 5u);
    EXPECT_EQ(sharedMLArrayCache().pooledCount({{2, 1, 640}, MLMultiArrayDataType::float32}), 5u);
    EXPECT_TRUE(manager.progressEmitter()->isActive());
    EXPECT_EQ(manager.progressEmitter()->ensureSession()->pending(), std::deque<double>{0.0});

    // reset empties the shared cache and also leaves the manager unavailable.
    manager.reset();
    foundation::waitForDetached();
    EXPECT_EQ(sharedMLArrayCache().keyCount(), 0u);
    EXPECT_TRUE(manager.isAvailable() == false);
}

TEST_F(Recogniser, TasksOutliveTheirRecogniser) {
    // The tasks hold owned references: destroying recognisers at once leaves them safe.
    for (int i = 0; i < 8; ++i) {
        // Eight recognisers are created and cleaned up one after another without waiting; the
        // single wait afterwards joins all their background tasks.
        AsrManager manager(ASRConfig::defaultConfig(), *models_);
        manager.cleanup();
    }
    foundation::waitForDetached();
}

TEST_F(Recogniser, TheOverrideDecidesMelChunkContext) {
    for (bool value : {true, false}) {
        ASRConfig config = ASRConfig::defaultConfig();
        // The override decides the value both before and after loading, while without it the value
        // is true before loading and false after.
        config.melChunkContextOverride = value;
        AsrManager manager(config);
        EXPECT_EQ(manager.melChunkContext(), value);
        manager.loadModels(*models_);
        EXPECT_EQ(manager.melChunkContext(), value);
    }
}

TEST_F(Recogniser, PredictionOptionsAreMadeOnce) {
    AsrManager manager;
    auto options = manager.predictionOptions();
    EXPECT_TRUE(options->outputBackings.empty());
    // A second call returns the same options object, not a new one.
    EXPECT_EQ(manager.predictionOptions(), options);
}

TEST(ProgressEmitter, Sessions) {
    ProgressEmitter emitter;
    // Reports made while no session is open are dropped, so 0.5 never appears in the stream.
    emitter.report(0.5);  // no session: nothing happens
    auto stream = emitter.ensureSession();
    // ensureSession returns the session already open instead of starting another one.
    EXPECT_EQ(emitter.ensureSession(), stream);
    // The stream reads 0.0 from the session's opening, then 0.25, then 1.7 and -0.2 clamped to 1.0
    // and 0.0, then one 1.0 from the first finishSession; the second finishSession adds nothing.
    for (double progress : {0.25, 1.7, -0.2}) emitter.report(progress);
    emitter.finishSession();
    emitter.finishSession();
    std::vector<double> values;
    while (auto value = stream->next()) values.push_back(*value);
    EXPECT_EQ(values, (std::vector<double>{0.0, 0.25, 1.0, 0.0, 1.0}));
    EXPECT_FALSE(emitter.isActive());

    auto next = emitter.ensureSession();
    EXPECT_NE(next, stream);
    emitter.failSession(std::make_exception_ptr(ASRError::invalidAudioData()));
    // A value queued before the failure is still delivered; the read after it rethrows the stored
    // error.
    EXPECT_EQ(next->next(), 0.0);
    EXPECT_THROW(next->next(), ASRError);
    emitter.failSession(
        std::make_exception_ptr(ASRError::notInitialized()));  // nothing stored: no effect
    EXPECT_FALSE(emitter.isActive());
}

TEST(ASRError, Descriptions) {
    // what() gives the same text as description(), the message after a fixed prefix.
    EXPECT_STREQ(ASRError::processingFailed("Invalid encoder output").what(),
                 "ASR processing failed: Invalid encoder output");
    EXPECT_EQ(ASRError::notInitialized().description(),
              "AsrManager not initialized. Call initialize() first.");
    EXPECT_EQ(ASRError::invalidAudioData().description(),
              "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
    EXPECT_EQ(ASRError::invalidAudioData().kind(), ASRError::Kind::invalidAudioData);
}

}  // namespace
