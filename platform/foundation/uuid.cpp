#include "platform/foundation/uuid.h"

#include <random>

#include "base/mutex.h"

namespace foundation {

UUID::UUID() {
    static tessel::Mutex mutex_;
    static std::mt19937_64 generator GUARDED_BY(mutex_){std::random_device{}()};
    std::uint64_t halves[2];
    {
        tessel::MutexLock lock(mutex_);
        halves[0] = generator();
        halves[1] = generator();
    }
    for (int i = 0; i < 16; ++i)
        bytes_[std::size_t(i)] = std::uint8_t(halves[i / 8] >> (8 * (i % 8)));
    bytes_[6] = std::uint8_t((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = std::uint8_t((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string UUID::uuidString() const {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes_[i] >> 4];
        text += kHex[bytes_[i] & 0x0F];
    }
    return text;
}

}  // namespace foundation
