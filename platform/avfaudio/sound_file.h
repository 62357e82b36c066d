#pragma once
// Audio files as the audio-file player reads them: the file's bytes held open, and decoders over
// them. Internal to the stand-in.
//
// libsndfile recognises and decodes every format but MPEG audio, which libmpg123 decodes: only
// it can scan an MP3 for its exact length and a seek index (libsndfile estimates the length of
// an MP3 without a length header from its size, and stops decoding at the estimate).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    // Where a seek by `offset` from SEEK_SET, SEEK_CUR (`current`) or SEEK_END lands; -1 when
    // that is before the start, beyond what a 64-bit offset holds, or `whence` is none of them.
    std::int64_t seekTarget(std::int64_t current, std::int64_t offset, int whence) const;

private:
    SoundSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    const int fd_;
    const std::int64_t size_;
};

// What one reading of a whole stream learnt: its exact frame count, and where its frames lie
// (for the seeks of decoders opened later with it). Immutable.
struct StreamScan {
    std::int64_t frames = 0;
    std::vector<std::int64_t> offsets;  // the byte offset of every `step`-th MPEG frame
    std::int64_t step = 0;
};

// One decoder over a source, with a read position of its own. Used by one thread at a time.
// Reads, seeks and scans made inside a foundation task stop early (failing) once the task is
// cancelled.
class Decoder {
public:
    // A decoder of the source positioned at frame 0, or null when its bytes are no audio file
    // of a format that decodes, or name no frame count and positive rate and channel count.
    // `scan`, from an earlier scan() of the same source, makes the length exact and seeks fast.
    static std::unique_ptr<Decoder> open(std::shared_ptr<const SoundSource> source,
                                         std::shared_ptr<const StreamScan> scan = nullptr);
    virtual ~Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The frame count: exact when lengthIsExact(), else an estimate from the file's size.
    virtual std::int64_t frames() const = 0;
    virtual bool lengthIsExact() const = 0;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Moves the read position to the frame; false when the decoder cannot.
    virtual bool seek(std::int64_t frame) = 0;
    // Decodes up to `frames` interleaved float frames; the count decoded, 0 at the end.
    virtual std::int64_t read(float* into, std::int64_t frames) = 0;
    // Reads the whole stream once, without decoding what it need not, and returns what it
    // learnt; null when the length is exact already or the stream cannot be read through. Takes
    // time linear in the file; leaves the read position anywhere.
    virtual std::shared_ptr<const StreamScan> scan() { return nullptr; }

protected:
    Decoder() = default;
};

}  // namespace avfaudio
