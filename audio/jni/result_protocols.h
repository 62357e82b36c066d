#pragma once
// How the natives fetch a result that a C function writes into a caller buffer. Each protocol
// is written once here, free of JNI, so that its buffer arithmetic is tested on its own; the
// JNI kit turns the bytes into Java values.

#include <string.h>  // explicit_bzero
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessel::jni {

namespace detail {
struct Free {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, Free>;

// A zeroed buffer, or none when the size is not positive or the memory is not there.
inline Buffer allocate(std::int64_t size) {
    if (size <= 0 || size > std::numeric_limits<std::int32_t>::max()) return nullptr;
    return Buffer(static_cast<char*>(std::calloc(std::size_t(size), 1)));
}

// A zeroed buffer that is wiped, with a call the compiler cannot drop, before it is freed.
class WipedBuffer {
public:
    explicit WipedBuffer(std::int64_t size) : buffer_(allocate(size)) {
        if (buffer_) size_ = std::int32_t(size);
    }
    WipedBuffer(WipedBuffer&& other) noexcept
        : buffer_(std::move(other.buffer_)), size_(std::exchange(other.size_, 0)) {}
    WipedBuffer& operator=(WipedBuffer&& other) noexcept {
        wipe();
        buffer_ = std::move(other.buffer_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }
    ~WipedBuffer() { wipe(); }
    explicit operator bool() const { return buffer_ != nullptr; }
    char* get() const { return buffer_.get(); }
    std::int32_t size() const { return size_; }

private:
    void wipe() noexcept {
        if (buffer_) explicit_bzero(buffer_.get(), std::size_t(size_));
        buffer_.reset();
        size_ = 0;
    }
    Buffer buffer_;
    std::int32_t size_ = 0;
};

// The NUL-terminated text in a buffer, never read past its capacity.
inline std::string textIn(const char* buffer, std::int32_t capacity) {
    return std::string(buffer, strnlen(buffer, std::size_t(capacity)));
}
}  // namespace detail

// Size-negotiated text. fetch(buffer, capacity) answers 0 or more when the text is in the buffer
// and a negative r when it needs (1 - r) bytes, as `write` does. The first call gets firstSize
// bytes, each retry (1 - r); at most four calls are made. With minusOneFails, an answer of -1
// is a failure that ends the exchange. None on failure, on a buffer that cannot be allocated and
// on a fourth negative answer.
template <typename Fetch>
std::optional<std::string> negotiateText(std::int32_t firstSize, Fetch&& fetch,
                                         bool minusOneFails = false) {
    std::int64_t size = firstSize;
    for (int call = 0; call < 4; ++call) {
        detail::Buffer buffer = detail::allocate(size);
        if (!buffer) return std::nullopt;
        const std::int32_t answer = fetch(buffer.get(), std::int32_t(size));
        if (answer >= 0) return detail::textIn(buffer.get(), std::int32_t(size));
        if (minusOneFails && answer == -1) return std::nullopt;
        size = 1 - std::int64_t(answer);
    }
    return std::nullopt;
}

// Probe then fetch. fetch(buffer, capacity) answers the text's length n (negative on failure)
// and copies at most capacity - 1 bytes and a NUL. A 1-byte probe learns n, the fetch gets
// n + 1 bytes.
template <typename Fetch>
std::optional<std::string> probeThenFetch(Fetch&& fetch) {
    char probe[1] = {0};
    const std::int32_t n = fetch(probe, 1);
    if (n < 0) return std::nullopt;
    detail::Buffer buffer = detail::allocate(std::int64_t(n) + 1);
    if (!buffer) return std::nullopt;
    fetch(buffer.get(), n + 1);
    return detail::textIn(buffer.get(), n + 1);
}

// Fixed 64-byte buffer: an answer from 1 to 63 means the text is in the buffer.
template <typename Fetch>
std::optional<std::string> fixedText(Fetch&& fetch) {
    char buffer[64] = {0};
    const std::int32_t answer = fetch(buffer, 64);
    if (answer < 1 || answer > 63) return std::nullopt;
    return detail::textIn(buffer, 64);
}

// Status 1 means too small. fetch(buffer, capacity, &length) answers a status: 0 with the byte
// count in length, 1 with the needed size in length, anything else a failure. The first call
// gets firstSize bytes; on 1 exactly one retry gets the reported size, and its answer is final.
// The bytes may be secrets (keychain values): deliver(bytes, length) sees them in the buffer
// only after a final 0, and every buffer is wiped before it is freed. Returns the final status,
// 1 also when no buffer could be had.
template <typename Fetch, typename Deliver>
std::int32_t fetchBytesRetryOnce(std::int32_t firstSize, Fetch&& fetch, Deliver&& deliver) {
    std::int32_t status = 1;
    std::int32_t length = 0;
    detail::WipedBuffer buffer(firstSize);
    if (buffer) {
        status = fetch(buffer.get(), buffer.size(), &length);
        if (status == 1) {
            buffer = detail::WipedBuffer(length);
            if (buffer) status = fetch(buffer.get(), buffer.size(), &length);
        }
    }
    if (buffer && status == 0 && length >= 0 && length <= buffer.size()) {
        deliver(reinterpret_cast<const unsigned char*>(buffer.get()), length);
    }
    return buffer ? status : 1;
}

}  // namespace tessel::jni
