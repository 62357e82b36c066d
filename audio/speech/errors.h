#pragma once
// The speech front's errors and its one process-wide last-error text, shared by both
// recognisers and the asset installation.

#include <cstdint>
#include <exception>
#include <string>

namespace tessel::speech {

// The error the system-recogniser functions raise; its description is the message itself.
class SpeechFailure : public std::exception {
public:
    explicit SpeechFailure(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// The text the front stores for an error: the engine's and SpeechFailure's own description
// when it is not empty, else the error's plain description.
std::string describe(std::exception_ptr error);

// Replaces the last-error text. No call ever clears it.
void setLastError(std::string text);

// `nbSpeechError`: the last-error text (empty before any failure), written as `write` does.
std::int32_t nbSpeechError(char* buffer, std::int32_t capacity);

}  // namespace tessel::speech
