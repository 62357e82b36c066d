#pragma once
// The fixed settings of the token-and-duration greedy decoding loop.

#include <cstdint>
#include <vector>

namespace tessel::canorus {

struct TdtConfig {
    bool includeTokenDuration = true;     // read by nothing
    std::int64_t maxSymbolsPerStep = 10;  // tokens at one frame before it is forced on
    std::vector<std::int64_t> durationBins = {0, 1, 2, 3, 4};  // frames per duration bin
    std::int64_t blankId = 8192;
    std::int64_t boundarySearchFrames = 20;  // read by nothing
    std::int64_t maxTokensPerChunk = 150;    // tokens one decode call may emit
    std::int64_t consecutiveBlankLimit = 5;  // blanks in a row that end the end-of-audio flush

    TdtConfig() = default;
    // Stores the seven values as given, without validation.
    TdtConfig(bool includeTokenDuration, std::int64_t maxSymbolsPerStep,
              std::vector<std::int64_t> durationBins, std::int64_t blankId,
              std::int64_t boundarySearchFrames, std::int64_t maxTokensPerChunk,
              std::int64_t consecutiveBlankLimit);

    // `TdtConfig.default`: one process-wide value built on first use, handed out by copy.
    static TdtConfig defaultConfig();

    bool operator==(const TdtConfig&) const = default;
};

}  // namespace tessel::canorus
