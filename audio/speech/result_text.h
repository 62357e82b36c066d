#pragma once
// The speech result text that every transcription hands to the JVM: record 0 is the whole
// transcript, each further record a token's text, start and end in seconds; records are
// separated by U+001E, fields by U+001F, and both separators inside texts become spaces.

#include <string>
#include <vector>

#include "audio/canorus/asr_result.h"

namespace tessel::speech {

struct TokenRecord {
    std::string text;
    double start = 0;  // seconds
    double end = 0;
};

// The shortest decimal text that reads back as the same double, with at least one digit after
// the point ("0.0", "1.28", "12.0"), in exponent form with a signed exponent of at least two
// digits below 0.0001 (zero aside) or above 2^54 ("2e-05"). Independent of the process locale.
std::string formatSeconds(double seconds);

std::string encode(const std::string& text, const std::vector<TokenRecord>& tokens);
// The transcript and one record per token timing, in order; no token records without timings.
std::string encode(const canorus::ASRResult& result);

}  // namespace tessel::speech
