#pragma once
// The boxes of a HEIF (ISO base media) file, read over a checked range of its bytes. Internal to
// the stand-in: the size reader and the orientation reader walk the same boxes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/imageio/bytes.h"

namespace imageio::heif {

// A range of the file's bytes, read from its start; every read is checked against its end.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    // The big-endian number of n bytes at `at`; none past the end.
    std::optional<std::uint64_t> be(std::size_t at, int n) const {
        if (n == 0) return 0;
        if (!has(at, std::size_t(n))) return std::nullopt;
        return bigEndian(data_ + at, n);
    }
    // The n bytes at `at`; empty when they are not all there.
    Bytes sub(std::size_t at, std::size_t n) const {
        if (!has(at, n)) return {data_, 0};
        return {data_ + at, n};
    }
    // Everything from `at` on.
    Bytes from(std::size_t at) const { return sub(at, size_ - std::min(at, size_)); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

struct Box {
    std::string type;
    Bytes body;
};

// The boxes laid end to end in the range (a size of 0 runs to its end, 1 is followed by a 64-bit
// size); reading stops at the first that does not fit.
inline std::vector<Box> boxesIn(Bytes range) {
    std::vector<Box> boxes;
    for (std::size_t at = 0; range.has(at, 8);) {
        std::uint64_t size = *range.be(at, 4);
        std::size_t header = 8;
        if (size == 1) {
            auto large = range.be(at + 8, 8);
            if (!large) break;
            size = *large;
            header = 16;
        } else if (size == 0) {
            size = range.size() - at;
        }
        if (size < header || size > range.size() - at) break;
        boxes.push_back({std::string(reinterpret_cast<const char*>(range.data() + at + 4), 4),
                         range.sub(at + header, std::size_t(size) - header)});
        at += std::size_t(size);
    }
    return boxes;
}

inline const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& box : boxes)
        if (box.type == type) return &box;
    return nullptr;
}

}  // namespace imageio::heif
