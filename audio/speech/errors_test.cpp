/*
 * Checks how failures become text: describe prefers an error's own user-facing description and
 * falls back to a plain one. The shared last-error text survives reads and is written with the
 * same fit rule as other results, even under concurrent writers.
 */
#include "audio/speech/errors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_models.h"
#include "platform/coreml/multi_array.h"

namespace tessel::speech {
namespace {

template <typename E>
std::exception_ptr raised(E error) {
    return std::make_exception_ptr(std::move(error));
}

// Reads the last-error text through the C entry point; a negative answer means the text plus its
// NUL did not fit 1024 bytes.
std::string lastError() {
    char buffer[1024];
    const std::int32_t n = nbSpeechError(buffer, sizeof buffer);
    return n < 0 ? "<does not fit>" : std::string(buffer, std::size_t(n));
}

TEST(Describe, TheUserFacingDescriptionElseThePlainOne) {
    using canorus::ASRError;
    using canorus::AsrModelsError;
    EXPECT_EQ(describe(raised(
                  AsrModelsError::modelNotFound("parakeet_vocab.json", "/m/parakeet_vocab.json"))),
              "ASR model 'parakeet_vocab.json' not found at: /m/parakeet_vocab.json");
    EXPECT_EQ(describe(raised(ASRError::invalidAudioData())),
              "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
    EXPECT_EQ(describe(raised(SpeechFailure("Apple speech transcription requires macOS 26"))),
              "Apple speech transcription requires macOS 26");
    // An empty SpeechFailure message is not used; the error's plain description takes its place.
    EXPECT_EQ(describe(raised(SpeechFailure(""))), "SpeechFailure(message: \"\")");
    EXPECT_EQ(describe(raised(coreml::Error("Multi-array is too large"))),
              "Multi-array is too large");
    EXPECT_EQ(describe(raised(42)), "unknown error");
}

TEST(LastError, KeptUntilTheNextFailureAndWrittenAsWriteDoes) {
    setLastError("unknown recognizer 7");
    EXPECT_EQ(lastError(), "unknown recognizer 7");
    EXPECT_EQ(lastError(), "unknown recognizer 7");  // reading does not clear it
    char small[5];
    // The 20-byte text needs 21 bytes with its NUL, so a 5-byte buffer gets -21: the needed
    // capacity, negated.
    EXPECT_EQ(nbSpeechError(small, sizeof small), -21);
    setLastError("");
    char one[1] = {'#'};
    EXPECT_EQ(nbSpeechError(one, 1), 0);
    // An empty text still gets its NUL, so a one-byte buffer is enough.
    EXPECT_EQ(one[0], '\0');
}

TEST(LastError, ConcurrentWritersAndReadersSeeWholeTexts) {
    const std::string a(300, 'a'), b(200, 'b');
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) setLastError(i % 2 ? a : b);
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string text = lastError();
        // Before the writer's first store, a text left by an earlier test (empty, or starting with
        // unknown) may still be current; a torn mix of a and b must never appear.
        EXPECT_TRUE(text == a || text == b || text.empty() || text.rfind("unknown", 0) == 0)
            << text;
    }
    writer.join();
}

}  // namespace
}  // namespace tessel::speech
