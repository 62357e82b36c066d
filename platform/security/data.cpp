/*
 * Holds bytes in one heap buffer and clears them with OPENSSL_cleanse before the buffer is
 * released. Copies allocate a fresh buffer; moves hand the buffer over and leave the source empty,
 * and a move target wipes its own bytes first.
 */
#include "platform/security/data.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace security {

void wipe(void* bytes, std::size_t size) noexcept {
    if (bytes != nullptr && size > 0) OPENSSL_cleanse(bytes, size);
}

Data::Data(const void* bytes, std::size_t size) : size_(size) {
    // An empty value owns no buffer and never reads bytes.
    if (size == 0) return;
    bytes_ = std::make_unique<std::uint8_t[]>(size);
    std::memcpy(bytes_.get(), bytes, size);
}

Data::Data(const Data& other) : Data(other.bytes(), other.size()) {}

Data& Data::operator=(const Data& other) {
    // Builds the copy first, then move-assigns it, so the old bytes are wiped by the move.
    if (this != &other) *this = Data(other);
    return *this;
}

Data::Data(Data&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

Data& Data::operator=(Data&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Data::~Data() {
    wipe();
}

void Data::wipe() noexcept {
    security::wipe(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

const std::uint8_t* Data::bytes() const {
    static const std::uint8_t kEmpty = 0;
    // An empty value points at a static zero byte, so callers such as memcmp always get a non-null
    // pointer.
    return bytes_ ? bytes_.get() : &kEmpty;
}

bool operator==(const Data& a, const Data& b) {
    // Two empty values are equal: the sizes match and memcmp compares zero bytes.
    return a.size() == b.size() && std::memcmp(a.bytes(), b.bytes(), a.size()) == 0;
}

}  // namespace security
