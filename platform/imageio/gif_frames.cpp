/*
 * Counts the pixels a GIF decoder would allocate by walking the block structure without decoding.
 * After the header, screen descriptor and global colour table, it loops over extensions and image
 * descriptors until the trailer. Each frame's width times height is added to the screen's. Reader
 * is a cursor whose every read or skip either fits in the bytes or fails, and any failure makes
 * the whole count none.
 */
#include "platform/imageio/gif_frames.h"

namespace imageio {
namespace {

// Block layout as the GIF89a format defines it.
constexpr std::size_t kHeaderSize = 6;            // "GIF87a" or "GIF89a"
constexpr std::size_t kScreenDescriptorSize = 7;  // width, height, flags, background, aspect
constexpr std::size_t kImageDescriptorSize = 9;   // left, top, width, height, flags
constexpr std::uint8_t kExtensionIntroducer = 0x21;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kColourTableFlag = 0x80;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool skip(std::size_t n) {
        // Compared as n > size_ - at_ so that a huge n cannot wrap the sum.
        if (n > size_ - at_) return false;
        at_ += n;
        return true;
    }
    std::optional<std::uint8_t> byte() {
        if (at_ >= size_) return std::nullopt;
        return data_[at_++];
    }
    // Reads a little-endian 16-bit value at offset past the cursor without moving it.
    std::optional<unsigned> word(std::size_t offset) const {
        if (offset + 2 > size_ - at_) return std::nullopt;
        return unsigned(data_[at_ + offset]) | unsigned(data_[at_ + offset + 1]) << 8;
    }
    std::optional<std::uint8_t> peek(std::size_t offset) const {
        if (offset >= size_ - at_) return std::nullopt;
        return data_[at_ + offset];
    }
    // Skips data sub-blocks up to and including the zero-length terminator.
    bool skipSubBlocks() {
        for (;;) {
            auto length = byte();
            if (!length) return false;
            if (*length == 0) return true;
            if (!skip(*length)) return false;
        }
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::size_t colourTableSize(std::uint8_t flags) {
    // The low three bits N give 2^(N+1) entries of three bytes; for example, flags 0x87 give 3 <<
    // 8 = 768 bytes.
    return (flags & kColourTableFlag) != 0 ? 3u << ((flags & 0x07) + 1) : 0;
}

}  // namespace

std::optional<std::int64_t> gifFramePixels(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    if (!reader.skip(kHeaderSize)) return std::nullopt;
    // Width, height and flags are read at offsets 0, 2 and 4 of the screen descriptor before it is
    // skipped.
    auto width = reader.word(0), height = reader.word(2);
    auto flags = reader.peek(4);
    if (!width || !height || !flags || !reader.skip(kScreenDescriptorSize)) return std::nullopt;
    if (!reader.skip(colourTableSize(*flags))) return std::nullopt;
    std::int64_t pixels = std::int64_t(*width) * *height;
    bool framed = false;
    for (;;) {
        auto introducer = reader.byte();
        if (!introducer) return std::nullopt;
        if (*introducer == kTrailer) break;
        if (*introducer == kExtensionIntroducer) {
            // The one byte skipped is the extension's label; its data follows as sub-blocks.
            if (!reader.skip(1) || !reader.skipSubBlocks()) return std::nullopt;
        } else if (*introducer == kImageSeparator) {
            // Frame width, height and flags sit after the left and top words of the 9-byte
            // descriptor.
            auto frameWidth = reader.word(4), frameHeight = reader.word(6);
            auto frameFlags = reader.peek(8);
            if (!frameWidth || !frameHeight || !frameFlags) return std::nullopt;
            // After the descriptor and any local table, the single byte is the LZW minimum code
            // size, followed by the image data sub-blocks.
            if (!reader.skip(kImageDescriptorSize) || !reader.skip(colourTableSize(*frameFlags)) ||
                !reader.skip(1) || !reader.skipSubBlocks())
                return std::nullopt;
            // At most 65535 x 65535 per frame, and the frames fit in the input: no overflow.
            pixels += std::int64_t(*frameWidth) * *frameHeight;
            framed = true;
        } else {
            return std::nullopt;
        }
    }
    // A trailer with no frame before it still yields none.
    if (!framed) return std::nullopt;
    return pixels;
}

}  // namespace imageio
