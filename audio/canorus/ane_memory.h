#pragma once
// Multi-arrays laid out the way the Neural Engine prefers (64-byte aligned memory, innermost
// rows padded to 16 elements), and filling and copying of multi-arrays. Stateless: any thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coreml/multi_array.h"

namespace tessel::canorus {

// The error of the aligned allocation. It has no description text of its own.
class ANEMemoryError : public std::exception {
public:
    enum class Kind { allocationFailed, invalidShape, unsupportedDataType };
    explicit ANEMemoryError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override { return "ANEMemoryError"; }

private:
    Kind kind_;
};

namespace ANEMemoryUtils {

inline constexpr std::size_t aneAlignment = 64;
inline constexpr std::int64_t aneTileSize = 16;

// Strides for a shape: innermost 1; the next the innermost dimension rounded up to a multiple
// of 16; each further one the stride inside it times the dimension inside it.
std::vector<std::int64_t> calculateOptimalStrides(const std::vector<std::int64_t>& shape);

// The bytes createAlignedArray allocates for a shape: stride[0] x shape[0] elements (0 for an
// empty shape), rounded up to a multiple of 64, at least 64; none when that cannot be had.
std::optional<std::size_t> alignedByteCount(const std::vector<std::int64_t>& shape,
                                            coreml::MLMultiArrayDataType dataType);

// A multi-array over new 64-byte aligned memory of stride[0] x shape[0] elements (rounded up to
// 64 bytes, at least 64), zeroed when asked. Throws ANEMemoryError(allocationFailed) when the
// memory cannot be had; passes on the platform's error when it refuses the array, after
// freeing the memory.
std::shared_ptr<coreml::MLMultiArray> createAlignedArray(const std::vector<std::int64_t>& shape,
                                                         coreml::MLMultiArrayDataType dataType,
                                                         bool zeroClear);

}  // namespace ANEMemoryUtils

// `resetData(to:)`: sets every element of the array to `number`.
void resetData(coreml::MLMultiArray& array, double number);

// `copyData(from:)`: copies the first count() elements of `source` into `destination`, in
// row-major order. Throws ANEMemoryError(invalidShape), copying nothing, when the source has
// fewer elements than the destination.
void copyData(coreml::MLMultiArray& destination, const coreml::MLMultiArray& source);

}  // namespace tessel::canorus
