#include "platform/avfaudio/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/mutex.h"
#include "platform/avfaudio/mpeg_decoder.h"
#include "platform/foundation/tasks.h"

namespace avfaudio {

namespace {
// libsndfile keeps the error of a failed open in one process-wide variable; opens are serialised
// so that concurrent failures do not race on it.
tessel::Mutex openMutex;
}  // namespace

std::shared_ptr<SoundSource> SoundSource::open(const std::string& path, std::string* error) {
    auto fail = [error](const char* why) -> std::shared_ptr<SoundSource> {
        if (error != nullptr) *error = why;
        return nullptr;
    };
    // Non-blocking, so that a pipe without a writer or a device does not hold the open up; for a
    // regular file the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail("The file could not be opened.");
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail("The path names no regular file.");
    }
    // Files whose size reads as 0 include the kernel's endless ones (/proc): refused as empty.
    if (status.st_size <= 0) {
        ::close(fd);
        return fail("The file is empty.");
    }
    return std::shared_ptr<SoundSource>(new SoundSource(fd, status.st_size));
}

SoundSource::~SoundSource() {
    ::close(fd_);
}

std::int64_t SoundSource::readAt(void* into, std::int64_t count, std::int64_t offset) const {
    if (offset < 0 || count < 0) return -1;
    if (offset >= size_) return 0;
    count = std::min(count, size_ - offset);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, static_cast<char*>(into) + done, std::size_t(count - done),
                                    off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return done > 0 ? done : -1;
        if (got == 0) break;  // the file shrank since it was opened
        done += got;
    }
    return done;
}

std::int64_t SoundSource::seekTarget(std::int64_t current, std::int64_t offset, int whence) const {
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? current
                              : whence == SEEK_END ? size_
                                                   : -1;
    if (base < 0 || offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) {
        return -1;
    }
    return base + offset;
}

namespace {

// One libsndfile decoder: every format but MPEG audio.
class SndfileDecoder final : public Decoder {
public:
    // The decoder, or null when libsndfile reads no audio file in the source. *mpeg tells
    // whether the source is MPEG audio (which libsndfile also reads, less well).
    static std::unique_ptr<SndfileDecoder> open(std::shared_ptr<const SoundSource> source,
                                                bool* mpeg) {
        std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder(std::move(source)));
        SF_VIRTUAL_IO io{&SndfileDecoder::length, &SndfileDecoder::seekBytes,
                         &SndfileDecoder::readBytes, &SndfileDecoder::writeBytes,
                         &SndfileDecoder::tell};
        {
            tessel::MutexLock lock(openMutex);
            decoder->file_ = sf_open_virtual(&io, SFM_READ, &decoder->info_, decoder.get());
        }
        if (decoder->file_ == nullptr) return nullptr;
        *mpeg = (decoder->info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
        return decoder;
    }
    ~SndfileDecoder() override {
        if (file_ != nullptr) sf_close(file_);
    }

    std::int64_t frames() const override { return info_.frames; }
    bool lengthIsExact() const override { return true; }
    int rate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    bool seek(std::int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) == frame; }
    std::int64_t read(float* into, std::int64_t frames) override {
        const sf_count_t got = sf_readf_float(file_, into, frames);
        return got > 0 ? got : 0;
    }

private:
    explicit SndfileDecoder(std::shared_ptr<const SoundSource> source)
        : source_(std::move(source)) {}

    static sf_count_t length(void* self) {
        return static_cast<SndfileDecoder*>(self)->source_->size();
    }
    static sf_count_t seekBytes(sf_count_t offset, int whence, void* self) {
        auto* decoder = static_cast<SndfileDecoder*>(self);
        const std::int64_t to = decoder->source_->seekTarget(decoder->offset_, offset, whence);
        if (to < 0) return -1;
        decoder->offset_ = to;
        return to;
    }
    static sf_count_t readBytes(void* into, sf_count_t count, void* self) {
        auto* decoder = static_cast<SndfileDecoder*>(self);
        if (foundation::isCancelled()) return 0;
        const std::int64_t got = decoder->source_->readAt(into, count, decoder->offset_);
        if (got <= 0) return 0;
        decoder->offset_ += got;
        return got;
    }
    static sf_count_t writeBytes(const void*, sf_count_t, void*) {
        return 0;  // read-only
    }
    static sf_count_t tell(void* self) { return static_cast<SndfileDecoder*>(self)->offset_; }

    const std::shared_ptr<const SoundSource> source_;
    std::int64_t offset_ = 0;  // libsndfile's position in the source's bytes
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

}  // namespace

// Whether the source starts as MPEG audio does: with a frame header, or with an ID3v2 tag and
// a frame header after it. Such a source goes to our own decoder without libsndfile, whose
// libmpg123 handle writes its warnings on standard error ("Xing stream size off ...").
bool startsAsMpeg(const SoundSource& source) {
    constexpr std::int64_t kId3HeaderSize = 10;
    constexpr std::uint8_t kId3FooterFlag = 0x10;
    std::uint8_t head[kId3HeaderSize] = {};
    std::int64_t at = 0;
    if (source.readAt(head, kId3HeaderSize, 0) != kId3HeaderSize) return false;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
        // The tag's size: four 7-bit bytes, after the header (and before a footer).
        at = kId3HeaderSize + ((std::int64_t(head[6] & 0x7F) << 21) | ((head[7] & 0x7F) << 14) |
                               ((head[8] & 0x7F) << 7) | (head[9] & 0x7F));
        if ((head[5] & kId3FooterFlag) != 0) at += kId3HeaderSize;
        if (source.readAt(head, 2, at) != 2) return false;
    }
    // Eleven set bits of frame sync, then a version and a layer that are not reserved.
    return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0 && (head[1] & 0x18) != 0x08 &&
           (head[1] & 0x06) != 0;
}

std::unique_ptr<Decoder> Decoder::open(std::shared_ptr<const SoundSource> source,
                                       std::shared_ptr<const StreamScan> scan) {
    bool mpeg = startsAsMpeg(*source);
    std::unique_ptr<Decoder> decoder;
    if (!mpeg) decoder = SndfileDecoder::open(source, &mpeg);
    if (mpeg) decoder = openMpegDecoder(std::move(source), std::move(scan));
    if (decoder == nullptr) return nullptr;
    // libsndfile answers SF_COUNT_MAX when it cannot tell the length.
    if (decoder->frames() < 0 || decoder->frames() == std::numeric_limits<sf_count_t>::max() ||
        decoder->rate() <= 0 || decoder->channels() <= 0) {
        return nullptr;
    }
    return decoder;
}

}  // namespace avfaudio
