/*
 * Wraps a pointer and length it does not own, so the bytes must outlive every ByteView and slice
 * made from them. Each read takes a 64-bit offset, returns none instead of touching bytes past the
 * end, and assembles multi-byte values least significant byte first, so the bytes 0x43, 0x4A read
 * as 0x4A43.
 */
#pragma once
// Bounds-checked little-endian reads over bytes taken from a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace appkit {

class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteView(std::string_view bytes)
        : data_(reinterpret_cast<const std::uint8_t*>(bytes.data())), size_(bytes.size()) {}

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }

    // The bytes [offset, offset + length), or none when they are not all inside.
    std::optional<ByteView> slice(std::uint64_t offset, std::uint64_t length) const {
        // Comparing offset first and then length against size_ - offset never computes offset +
        // length, which could wrap for huge values; an empty slice at exactly size_ is allowed.
        if (offset > size_ || length > size_ - offset) return std::nullopt;
        return ByteView(data_ + offset, std::size_t(length));
    }
    std::optional<std::uint8_t> u8(std::uint64_t offset) const {
        if (offset >= size_) return std::nullopt;
        return data_[offset];
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) const {
        if (offset > size_ || size_ - offset < 2) return std::nullopt;
        return std::uint16_t(data_[offset] | data_[offset + 1] << 8);
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) const {
        if (offset > size_ || size_ - offset < 4) return std::nullopt;
        return std::uint32_t(data_[offset]) | std::uint32_t(data_[offset + 1]) << 8 |
               std::uint32_t(data_[offset + 2]) << 16 | std::uint32_t(data_[offset + 3]) << 24;
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace appkit
