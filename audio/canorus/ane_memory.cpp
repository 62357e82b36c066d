/*
 * Allocates multi-arrays over 64-byte aligned memory with innermost rows padded to multiples of 16
 * elements, and fills or copies multi-arrays. resetData and copyData take a bulk path (memset,
 * std::fill or memmove) only when isDense finds no padding. Otherwise they go element by element
 * through setValue and value, which follow the strides and leave padding alone.
 */
#include "audio/canorus/ane_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tessel::canorus {
namespace {

// Dense means storage holds exactly count() elements; {1, 1024, 1} float32 made aligned stores
// 16384 floats for 1024 elements, so it is not.
bool isDense(const coreml::MLMultiArray& array) {
    return array.storageByteCount() ==
           std::size_t(array.count()) * coreml::elementSize(array.dataType());
}

template <typename T>
void fill(coreml::MLMultiArray& array, T value) {
    // Writes count() contiguous elements, so it is right only for dense arrays.
    T* data = static_cast<T*>(array.dataPointer());
    std::fill(data, data + array.count(), value);
}

// The 32-bit integer value of a number: truncated, saturated, NaN as 0.
std::int32_t int32Value(double number) {
    if (std::isnan(number)) return 0;
    // Clamping in double first keeps the conversion in range: 2.9 gives 2, -2.9 gives -2, 1e12
    // gives 2147483647.
    return std::int32_t(std::clamp(std::trunc(number),
                                   double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

namespace ANEMemoryUtils {

std::vector<std::int64_t> calculateOptimalStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size());
    if (shape.empty()) return strides;
    const std::size_t last = shape.size() - 1;
    strides[last] = 1;
    // Sizes beyond 64 bits saturate; the allocation then refuses them.
    constexpr std::int64_t saturated = std::numeric_limits<std::int64_t>::max();
    // Example {2, 3, 17}: innermost 1, then 17 rounded up to 32, then 32 x 3 = 96. Comparing with
    // saturated - 16 keeps shape[last] + 15 from overflowing.
    if (shape.size() > 1)
        strides[last - 1] = shape[last] > saturated - aneTileSize
                                ? saturated
                                : (shape[last] + aneTileSize - 1) / aneTileSize * aneTileSize;
    // The decrement in the condition starts the body at last - 2 and runs down to 0; rank 2 and
    // below skip the loop.
    for (std::size_t i = last - 1; shape.size() > 2 && i-- > 0;)
        if (__builtin_mul_overflow(strides[i + 1], shape[i + 1], &strides[i]))
            strides[i] = saturated;
    return strides;
}

std::optional<std::size_t> alignedByteCount(const std::vector<std::int64_t>& shape,
                                            coreml::MLMultiArrayDataType dataType) {
    for (std::int64_t dimension : shape)
        if (dimension < 0) return std::nullopt;
    std::vector<std::int64_t> strides = calculateOptimalStrides(shape);
    std::int64_t elements = 0;
    std::int64_t bytes = 0;
    // An empty shape leaves bytes at 0, which the max below lifts to 64.
    if (!shape.empty() &&
        (__builtin_mul_overflow(strides[0], shape[0], &elements) ||
         __builtin_mul_overflow(elements, std::int64_t(coreml::elementSize(dataType)), &bytes)))
        return std::nullopt;
    const std::int64_t alignment = std::int64_t(aneAlignment);
    if (bytes > std::numeric_limits<std::int64_t>::max() - alignment) return std::nullopt;
    // A multiple of 64 also meets std::aligned_alloc's rule that the size be a multiple of the
    // alignment; {3, 17} float16 gives 96 elements, 192 bytes, already one.
    return std::size_t(std::max((bytes + alignment - 1) / alignment * alignment, alignment));
}

std::shared_ptr<coreml::MLMultiArray> createAlignedArray(const std::vector<std::int64_t>& shape,
                                                         coreml::MLMultiArrayDataType dataType,
                                                         bool zeroClear) {
    std::optional<std::size_t> size = alignedByteCount(shape, dataType);
    if (!size) throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    const std::size_t bytes = *size;
    std::vector<std::int64_t> strides = calculateOptimalStrides(shape);
    void* memory = std::aligned_alloc(aneAlignment, bytes);
    if (memory == nullptr) throw ANEMemoryError(ANEMemoryError::Kind::allocationFailed);
    // Zeroing covers the padding, not only the elements.
    if (zeroClear) std::memset(memory, 0, bytes);
    try {
        return coreml::MLMultiArray::make(memory, shape, dataType, std::move(strides),
                                          [](void* p) { std::free(p); });
    } catch (...) {
        std::free(memory);  // the platform did not take the memory: it would leak otherwise
        throw;
    }
}

}  // namespace ANEMemoryUtils

void resetData(coreml::MLMultiArray& array, double number) {
    if (isDense(array)) {
        // All-zero bytes are zero in int32, float32 and float64 alike, so one memset serves every
        // type.
        if (number == 0) {
            std::memset(array.dataPointer(), 0, array.storageByteCount());
            return;
        }
        switch (array.dataType()) {
            case coreml::MLMultiArrayDataType::int32:
                fill(array, int32Value(number));
                return;
            case coreml::MLMultiArrayDataType::float64:
                fill(array, number);
                return;
            case coreml::MLMultiArrayDataType::float32:
                fill(array, float(number));
                return;
            // float16 and any other type take the element-wise loop, as do all padded arrays.
            default:
                break;
        }
    }
    for (std::int64_t i = 0; i < array.count(); ++i) array.setValue(i, number);
}

void copyData(coreml::MLMultiArray& destination, const coreml::MLMultiArray& source) {
    // Checked before anything is written, so a refused copy leaves the destination as it was.
    if (source.count() < destination.count())
        throw ANEMemoryError(ANEMemoryError::Kind::invalidShape);
    // Equal type, shape and strides on a dense destination line the bytes up one to one; memmove
    // copes with overlapping storage, and the same pointer or empty storage needs no copy.
    if (source.dataType() == destination.dataType() && source.shape() == destination.shape() &&
        source.strides() == destination.strides() && isDense(destination)) {
        if (destination.storageByteCount() > 0 && source.dataPointer() != destination.dataPointer())
            std::memmove(destination.dataPointer(), source.dataPointer(),
                         destination.storageByteCount());
        return;
    }
    for (std::int64_t i = 0; i < destination.count(); ++i) destination.setValue(i, source.value(i));
}

}  // namespace tessel::canorus
