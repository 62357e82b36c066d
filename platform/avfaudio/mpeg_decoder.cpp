/*
 * Decodes MPEG audio with libmpg123, which pulls the source's bytes through the static readBytes
 * and seekBytes callbacks instead of reading a file itself. open() builds the decoder and runs
 * start(), which sets the flags, installs those callbacks with this object as their handle, and
 * fixes one float output format taken from the first frame. readBytes and seekBytes share offset_,
 * buffer_ and bufferStart_: seeks only move offset_, and reads are served from the read-ahead
 * block while offset_ lies inside it. scan() reads a stream opened without a scan through once;
 * its StreamScan, passed to a later open(), gives that decoder an exact length and libmpg123's
 * seek index.
 */
#include "platform/avfaudio/mpeg_decoder.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/foundation/tasks.h"

namespace avfaudio {

namespace {

// The callbacks, seeks and index cast freely between off_t and std::int64_t, which holds only when
// both have the same width.
static_assert(sizeof(off_t) == sizeof(std::int64_t), "libmpg123 is used with 64-bit offsets");

// libmpg123 reads a frame (a few hundred bytes) at a time; reading ahead in blocks of this size
// saves a system call per frame, which dominates a scan.
constexpr std::int64_t kReadAheadBytes = 64 * 1024;

class MpegDecoder final : public Decoder {
public:
    static std::unique_ptr<Decoder> open(std::shared_ptr<const SoundSource> source,
                                         std::shared_ptr<const StreamScan> scan) {
        std::unique_ptr<MpegDecoder> decoder(new MpegDecoder(std::move(source), std::move(scan)));
        // A decoder whose start() failed is destroyed here, and its destructor frees any handle
        // start() made.
        return decoder->start() ? std::move(decoder) : nullptr;
    }
    ~MpegDecoder() override {
        if (handle_ != nullptr) mpg123_delete(handle_);
    }

    // Without a scan, start() has already refused a negative estimate, so this never answers -1.
    std::int64_t frames() const override { return scan_ != nullptr ? scan_->frames : estimate_; }
    bool lengthIsExact() const override { return scan_ != nullptr; }
    int rate() const override { return rate_; }
    int channels() const override { return channels_; }

    bool seek(std::int64_t frame) override {
        // Succeeds only when libmpg123 lands on exactly that frame.
        return mpg123_seek(handle_, off_t(frame), SEEK_SET) == off_t(frame);
    }

    std::int64_t read(float* into, std::int64_t frames) override {
        const std::size_t frameBytes = sizeof(float) * std::size_t(channels_);
        auto* out = reinterpret_cast<unsigned char*>(into);
        // Counts are in bytes: with 2 channels a frame is 8 bytes, so 4096 frames ask for 32768.
        const std::size_t wanted = std::size_t(frames) * frameBytes;
        std::size_t filled = 0;
        // mpg123_read may return fewer bytes than asked, so it is called until the request is met.
        while (filled < wanted) {
            std::size_t done = 0;
            const int status = mpg123_read(handle_, out + filled, wanted - filled, &done);
            filled += done;
            // A format change cannot happen once the output format is fixed; anything else but
            // OK is the end of the stream or an error, which ends it too.
            if (status != MPG123_OK || done == 0) break;
        }
        // A trailing partial frame is dropped: 32772 bytes over 2 channels gives 4096 frames.
        return std::int64_t(filled / frameBytes);
    }

    std::shared_ptr<const StreamScan> scan() override {
        // A decoder opened with a scan already has the exact length.
        if (scan_ != nullptr) return nullptr;
        if (mpg123_scan(handle_) != MPG123_OK) return nullptr;
        auto result = std::make_shared<StreamScan>();
        result->frames = mpg123_length(handle_);
        if (result->frames < 0) return nullptr;
        off_t* offsets = nullptr;
        off_t step = 0;
        std::size_t fill = 0;
        // Without an index the scan still carries the exact count, and start() then skips setting
        // an index.
        if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK && offsets != nullptr) {
            result->offsets.assign(offsets, offsets + fill);
            result->step = step;
        }
        return result;
    }

private:
    MpegDecoder(std::shared_ptr<const SoundSource> source, std::shared_ptr<const StreamScan> scan)
        : source_(std::move(source)), scan_(std::move(scan)) {}

    bool start() {
        handle_ = mpg123_new(nullptr, nullptr);
        if (handle_ == nullptr) return false;
        // Quiet: a damaged file is not worth a line on standard error. Gapless: the encoder's
        // delay and padding, where the file names them, are not played. Float: what the
        // sound server is fed.
        if (mpg123_param(handle_, MPG123_ADD_FLAGS,
                         MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT, 0) != MPG123_OK ||
            mpg123_replace_reader_handle(handle_, &MpegDecoder::readBytes, &MpegDecoder::seekBytes,
                                         nullptr) != MPG123_OK ||
            mpg123_open_handle(handle_, this) != MPG123_OK) {
            return false;
        }
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
            channels <= 0) {
            return false;
        }
        // One output format for the whole stream.
        mpg123_format_none(handle_);
        if (mpg123_format(handle_, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK) return false;
        rate_ = int(rate);
        channels_ = channels;
        if (scan_ != nullptr && !scan_->offsets.empty()) {
            // StreamScan stores std::int64_t and libmpg123 wants off_t; the static_assert makes
            // them the same size.
            std::vector<off_t> offsets(scan_->offsets.begin(), scan_->offsets.end());
            mpg123_set_index(handle_, offsets.data(), off_t(scan_->step), offsets.size());
        }
        estimate_ = mpg123_length(handle_);
        // With a scan its count stands; without one libmpg123 must at least estimate a length.
        return scan_ != nullptr || estimate_ >= 0;
    }

    static ssize_t readBytes(void* self, void* into, std::size_t count) {
        // -1 is a read error to libmpg123, which ends the decode or scan under way.
        if (foundation::isCancelled()) return -1;
        auto* decoder = static_cast<MpegDecoder*>(self);
        auto* out = static_cast<unsigned char*>(into);
        std::size_t done = 0;
        while (done < count) {
            // Negative after a seek back before the block, and at least its size after a seek past
            // it.
            const std::int64_t inBuffer = decoder->offset_ - decoder->bufferStart_;
            if (inBuffer >= 0 && inBuffer < std::int64_t(decoder->buffer_.size())) {
                const std::size_t take =
                    std::min(count - done, decoder->buffer_.size() - std::size_t(inBuffer));
                std::memcpy(out + done, decoder->buffer_.data() + inBuffer, take);
                done += take;
                decoder->offset_ += std::int64_t(take);
                continue;
            }
            decoder->buffer_.resize(std::size_t(kReadAheadBytes));
            const std::int64_t got = decoder->source_->readAt(decoder->buffer_.data(),
                                                              kReadAheadBytes, decoder->offset_);
            decoder->bufferStart_ = decoder->offset_;
            // buffer_ shrinks to the bytes actually read, so its size always counts valid bytes:
            // 1000 left at the end gives a 1000-byte block.
            decoder->buffer_.resize(std::size_t(std::max<std::int64_t>(got, 0)));
            // Bytes already copied are returned; the failure then shows on the next call, from the
            // same offset_.
            if (got < 0) return done > 0 ? ssize_t(done) : -1;
            if (got == 0) break;  // the end of the bytes
        }
        return ssize_t(done);
    }

    static off_t seekBytes(void* self, off_t offset, int whence) {
        auto* decoder = static_cast<MpegDecoder*>(self);
        const std::int64_t to = decoder->source_->seekTarget(decoder->offset_, offset, whence);
        if (to < 0) return -1;
        // The read-ahead block is kept, so a seek back inside it needs no new read.
        decoder->offset_ = to;
        return off_t(to);
    }

    const std::shared_ptr<const SoundSource> source_;
    const std::shared_ptr<const StreamScan> scan_;
    mpg123_handle* handle_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    // -1 until start() asks libmpg123 for its length estimate.
    std::int64_t estimate_ = -1;
    std::int64_t offset_ = 0;            // libmpg123's position in the source's bytes
    std::vector<unsigned char> buffer_;  // the bytes read ahead, from bufferStart_ on
    std::int64_t bufferStart_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> openMpegDecoder(std::shared_ptr<const SoundSource> source,
                                         std::shared_ptr<const StreamScan> scan) {
    return MpegDecoder::open(std::move(source), std::move(scan));
}

}  // namespace avfaudio
