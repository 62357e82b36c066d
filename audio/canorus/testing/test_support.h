#pragma once
// Helpers shared by the engine's tests: a scratch folder, toy model sets, capture of a
// standard stream, computed sample sources and the text of a processing failure.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "audio/canorus/asr_error.h"
#include "audio/canorus/audio_sample_source.h"
#include "tools/toy_models/generator.h"
#include "tools/toy_models/tone_language.h"

namespace tessel::canorus::testsupport {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("canorus_" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A toy model set written into a subfolder.
    std::filesystem::path modelSet(const std::string& name,
                                   const toymodels::Options& options = {}) const {
        std::filesystem::path folder = path_ / name;
        toymodels::writeModelSet(folder, options);
        return folder;
    }
    // A toy model set whose vocabulary holds `pieces` in place of its own pieces of those ids,
    // so that a tone decodes to an unusual text.
    std::filesystem::path modelSet(const std::string& name,
                                   const std::map<std::int32_t, std::string>& pieces) const {
        std::filesystem::path folder = modelSet(name);
        std::vector<std::string> vocabulary = toymodels::vocabularyPieces();
        for (const auto& [id, piece] : pieces) vocabulary.at(std::size_t(id)) = piece;
        std::ofstream(folder / "parakeet_vocab.json") << nlohmann::json(vocabulary);
        return folder;
    }

private:
    std::filesystem::path path_;
};

// Redirects a file descriptor (standard error by default) into a file until text() is read
// or the capture ends.
class StreamCapture {
public:
    explicit StreamCapture(int fd = STDERR_FILENO) : fd_(fd) {
        std::fflush(nullptr);
        file_ = std::filesystem::temp_directory_path() /
                ("canorus_stream_" + std::to_string(::getpid()) + "_" + std::to_string(fd) + "_" +
                 std::to_string(std::random_device()()));
        int target = ::open(file_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        saved_ = ::dup(fd_);
        ::dup2(target, fd_);
        ::close(target);
    }
    ~StreamCapture() {
        restore();
        std::filesystem::remove(file_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Ends the capture and returns what was written.
    std::string text() {
        restore();
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }

    int fd_;
    int saved_ = -1;
    std::filesystem::path file_;
};

// Samples computed from their index, so long inputs cost no memory.
class FunctionSource : public AudioSampleSource {
public:
    FunctionSource(std::int64_t count, std::function<float(std::int64_t)> sample)
        : count_(count), sample_(std::move(sample)) {}
    std::int64_t sampleCount() const override { return count_; }
    void copySamples(float* into, std::int64_t offset, std::int64_t count) const override {
        for (std::int64_t i = 0; i < count && offset + i < count_; ++i)
            if (offset + i >= 0) into[i] = sample_(offset + i);
    }

private:
    std::int64_t count_;
    std::function<float(std::int64_t)> sample_;
};

// The message of the processing failure the action raises, or "(no failure)".
inline std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::processingFailed);
        return e.message();
    }
    return "(no failure)";
}

}  // namespace tessel::canorus::testsupport
