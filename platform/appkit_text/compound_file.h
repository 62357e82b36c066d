#pragma once
// The streams of an OLE compound file, through libgsf.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace appkit {

class CompoundFile {
public:
    // Opens the compound file held in `bytes`, which must outlive the object; null when the
    // bytes are not one. libgsf's warnings about malformed files are not printed.
    static std::unique_ptr<CompoundFile> open(const std::uint8_t* bytes, std::size_t length);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // The whole stream of that name in the root storage, the name compared without regard to
    // case; none when there is none, it cannot be read, or it claims to be longer than the file
    // (its sectors would have to repeat).
    std::optional<std::string> stream(const char* name) const;

private:
    CompoundFile(void* input, void* file, std::size_t length);
    void* input_;  // GsfInput over the bytes
    void* file_;   // GsfInfile of the compound file
    std::size_t length_;
};

}  // namespace appkit
