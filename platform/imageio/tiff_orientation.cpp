/*
 * Finds the first image's orientation entry by reading the TIFF or BigTIFF header and first
 * directory directly. It returns a copy of the whole file with only that entry's 16-bit value set
 * to 1. Reader holds the byte order taken from the first two bytes, and every read follows a fits
 * check, so a truncated or malformed file yields none.
 */
#include "platform/imageio/tiff_orientation.h"

#include "platform/imageio/bytes.h"

namespace imageio {
namespace {

// Layout as the TIFF and BigTIFF formats define it.
constexpr std::uint16_t kClassicMagic = 42;
constexpr std::uint16_t kBigMagic = 43;
constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShortType = 3;

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size, bool bigEndian)
        : data_(data), size_(size), bigEndian_(bigEndian) {}
    // Compares length with the room left after at rather than adding them, so an offset read from
    // the file cannot wrap the sum.
    bool fits(std::uint64_t at, std::uint64_t length) const {
        return at <= size_ && length <= size_ - at;
    }
    std::uint64_t number(std::uint64_t at, int bytes) const {
        return bigEndian_ ? bigEndian(data_ + at, bytes) : littleEndian(data_ + at, bytes);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool bigEndian_;
};

}  // namespace

std::optional<std::string> withOrientationUp(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return std::nullopt;
    bool bigEndian;
    if (data[0] == 'I' && data[1] == 'I')
        bigEndian = false;
    else if (data[0] == 'M' && data[1] == 'M')
        bigEndian = true;
    else
        return std::nullopt;
    Reader in(data, size, bigEndian);
    std::uint64_t magic = in.number(2, 2);
    bool big = magic == kBigMagic;
    if (!big && magic != kClassicMagic) return std::nullopt;
    // Classic: 32-bit directory offset, 16-bit entry count, 12-byte entries (tag, type, 32-bit
    // value count, 4 value bytes). BigTIFF: 64-bit offset (after 4 more header bytes), 64-bit
    // entry count, 20-byte entries (64-bit value count, 8 value bytes).
    const int offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entrySize = big ? 20 : 12;
    const int valueCountBytes = big ? 8 : 4;
    const std::uint64_t offsetAt = big ? 8 : 4;
    if (!in.fits(offsetAt, offsetBytes)) return std::nullopt;
    std::uint64_t directory = in.number(offsetAt, offsetBytes);
    if (!in.fits(directory, countBytes)) return std::nullopt;
    std::uint64_t entries = in.number(directory, countBytes);
    for (std::uint64_t i = 0; i < entries; ++i) {
        // Entries follow the count: a classic directory at 8 puts them at 10, 22, and so on; a
        // BigTIFF one at 16 puts them at 24, 44, and so on.
        std::uint64_t entry = directory + countBytes + i * entrySize;
        if (!in.fits(entry, entrySize)) return std::nullopt;
        if (in.number(entry, 2) != kOrientationTag) continue;
        // The value follows tag, type and count: a classic entry at 22 puts it at 30, and a
        // BigTIFF entry at 44 puts it at 56.
        std::uint64_t valueAt = entry + 4 + valueCountBytes;
        // The first orientation entry decides alone: another type, another count or a value
        // already 1 gives none, and no later entry is searched.
        if (in.number(entry + 2, 2) != kShortType || in.number(entry + 4, valueCountBytes) != 1 ||
            in.number(valueAt, 2) == 1)
            return std::nullopt;
        std::string copy(reinterpret_cast<const char*>(data), size);
        copy[valueAt] = char(bigEndian ? 0 : 1);
        copy[valueAt + 1] = char(bigEndian ? 1 : 0);
        return copy;
    }
    return std::nullopt;
}

}  // namespace imageio
