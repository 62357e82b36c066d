#pragma once
// The recogniser's result records, which the speech front reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::canorus {

struct TokenTiming {
    std::string token;  // the piece ("token_<id>" when unknown) with U+2581 as a space
    std::int64_t tokenId = 0;
    double startTime = 0;  // seconds from the start of the input
    double endTime = 0;    // at least startTime + 0.001
    float confidence = 0;
    bool operator==(const TokenTiming&) const = default;
};

// Never filled in this system.
struct ASRPerformanceMetrics {
    double preprocessorTime = 0;
    double encoderTime = 0;
    double decoderTime = 0;
    double totalProcessingTime = 0;
    float rtfx = 0;
    float peakMemoryMB = 0;
    std::optional<float> gpuUtilization;
};

struct ASRResult {
    std::string text;
    float confidence = 0;       // 0.1 to 1.0
    double duration = 0;        // seconds of input audio (unpadded)
    double processingTime = 0;  // seconds from the start of the transcription to decoding's end
    std::optional<std::vector<TokenTiming>> tokenTimings;
    std::optional<ASRPerformanceMetrics> performanceMetrics;
    std::optional<std::vector<std::string>> ctcDetectedTerms;
    std::optional<std::vector<std::string>> ctcAppliedTerms;
};

}  // namespace tessel::canorus
