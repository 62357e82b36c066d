#pragma once
// `ASRError`: the error of transcription. Its description is what the speech front shows.

#include <exception>
#include <string>

namespace tessel::canorus {

class ASRError : public std::exception {
public:
    enum class Kind { processingFailed, notInitialized, invalidAudioData };

    // "ASR processing failed: " + message
    static ASRError processingFailed(const std::string& message);
    // "AsrManager not initialized. Call initialize() first."
    static ASRError notInitialized();
    // "Invalid audio data provided. Must be at least 300ms of 16kHz audio."
    static ASRError invalidAudioData();

    Kind kind() const { return kind_; }
    // The message a processingFailed error carries (empty for the other cases).
    const std::string& message() const { return message_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ASRError(Kind kind, std::string message, std::string description)
        : kind_(kind), message_(std::move(message)), description_(std::move(description)) {}

    Kind kind_;
    std::string message_;
    std::string description_;
};

inline ASRError ASRError::processingFailed(const std::string& message) {
    return {Kind::processingFailed, message, "ASR processing failed: " + message};
}

inline ASRError ASRError::notInitialized() {
    return {Kind::notInitialized, "", "AsrManager not initialized. Call initialize() first."};
}

inline ASRError ASRError::invalidAudioData() {
    return {Kind::invalidAudioData, "",
            "Invalid audio data provided. Must be at least 300ms of 16kHz audio."};
}

}  // namespace tessel::canorus
