#pragma once
// Audio files as the audio-file player reads them: the file's bytes held open, and libsndfile
// decoders over them. Internal to the stand-in.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace avfaudio {

// The bytes of a regular file opened for reading, read no further than its size when it was
// opened. Immutable; shared by every decoder of the file, from any thread.
class SoundSource {
public:
    // The file at the path, or null with a short description in *error: the path names no
    // regular file (a folder, a device, a pipe), cannot be opened, or the file is empty.
    // Opening never waits for a writer or a device.
    static std::shared_ptr<SoundSource> open(const std::string& path, std::string* error);
    ~SoundSource();
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    // Reads up to `count` bytes at `offset` (none beyond the size); the count read, or -1.
    std::int64_t readAt(void* into, std::int64_t count, std::int64_t offset) const;
    std::int64_t size() const { return size_; }

private:
    SoundSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    const int fd_;
    const std::int64_t size_;
};

// One libsndfile decoder over a source, with a read position of its own. Used by one thread at
// a time.
class Decoder {
public:
    // A decoder of the source, or null when its bytes are no audio file libsndfile reads or
    // name no frame count and positive rate and channel count.
    static std::unique_ptr<Decoder> open(std::shared_ptr<const SoundSource> source);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::int64_t frames() const { return info_.frames; }
    int rate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    // Moves the read position to the frame; false when the decoder cannot.
    bool seek(std::int64_t frame);
    // Decodes up to `frames` interleaved float frames; the count decoded, 0 at the end.
    std::int64_t read(float* into, std::int64_t frames);

private:
    explicit Decoder(std::shared_ptr<const SoundSource> source) : source_(std::move(source)) {}
    static sf_count_t length(void* self);
    static sf_count_t seekBytes(sf_count_t offset, int whence, void* self);
    static sf_count_t readBytes(void* into, sf_count_t count, void* self);
    static sf_count_t writeBytes(const void* from, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    const std::shared_ptr<const SoundSource> source_;
    std::int64_t offset_ = 0;  // libsndfile's position in the source's bytes
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

}  // namespace avfaudio
