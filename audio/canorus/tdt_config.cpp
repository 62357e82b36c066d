/*
 * Builds the decoder configuration from its seven settings and hands out a default instance built
 * once by default construction. defaultConfig returns it by value, so each caller gets its own
 * copy.
 */
#include "audio/canorus/tdt_config.h"

#include <utility>

namespace tessel::canorus {

// durationBins is taken by value and moved in, so a temporary argument is not copied.
TdtConfig::TdtConfig(bool includeTokenDuration, std::int64_t maxSymbolsPerStep,
                     std::vector<std::int64_t> durationBins, std::int64_t blankId,
                     std::int64_t boundarySearchFrames, std::int64_t maxTokensPerChunk,
                     std::int64_t consecutiveBlankLimit)
    : includeTokenDuration(includeTokenDuration),
      maxSymbolsPerStep(maxSymbolsPerStep),
      durationBins(std::move(durationBins)),
      blankId(blankId),
      boundarySearchFrames(boundarySearchFrames),
      maxTokensPerChunk(maxTokensPerChunk),
      consecutiveBlankLimit(consecutiveBlankLimit) {}

TdtConfig TdtConfig::defaultConfig() {
    static const TdtConfig value;  // thread-safe one-time initialisation
    return value;
}

}  // namespace tessel::canorus
