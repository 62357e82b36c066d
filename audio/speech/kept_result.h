#pragma once
// How both recognisers keep a transcription's text for the result call.

#include <cstdint>
#include <limits>
#include <string>

#include "audio/speech/errors.h"

namespace tessel::speech {

// Keeps the text as the recogniser's result and answers its byte length; -1 with the last error
// set when the length leaves no room for the NUL in a buffer of the announced length plus one.
template <typename Recognizer>
std::int32_t keepResult(Recognizer& recognizer, std::string text) {
    if (text.size() >= std::size_t(std::numeric_limits<std::int32_t>::max())) {
        setLastError("result text too long");
        return -1;
    }
    const auto length = std::int32_t(text.size());
    recognizer.setResult(std::move(text));
    return length;
}

}  // namespace tessel::speech
