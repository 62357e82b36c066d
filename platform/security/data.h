#pragma once
// Bytes that may be a secret (the platform's CFData as the keychain hands it over). The bytes
// are wiped, with a call the compiler cannot drop, whenever a Data is destroyed or overwritten,
// so no copy of a secret outlives its owner in freed memory.
//
// Thread safety: a Data is a value; distinct objects may be used from distinct threads.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace security {

class Data {
public:
    Data() = default;
    // Copies the bytes; size 0 makes an empty value (bytes may then be null).
    Data(const void* bytes, std::size_t size);
    Data(const Data& other);
    Data& operator=(const Data& other);
    Data(Data&& other) noexcept;
    Data& operator=(Data&& other) noexcept;
    ~Data();

    // Never null, also when empty.
    const std::uint8_t* bytes() const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const Data& a, const Data& b);

private:
    void wipe() noexcept;
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// Overwrites the bytes with zeros with a call the compiler cannot drop.
void wipe(void* bytes, std::size_t size) noexcept;

}  // namespace security
