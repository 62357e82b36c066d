#pragma once
// Core ML's multi-dimensional arrays, as far as the speech engine uses them.
//
// An array has a shape, element strides (one per dimension, in elements), an element type and
// storage: either memory the array allocated itself (dense, zeroed) or caller memory handed over
// with a deallocator that runs when the array is released. Arrays are always held by shared
// pointer, so that a model output written into a caller's array (an output backing) comes back
// as that very object.
//
// Elements are addressed either through dataPointer() and the strides, or by linear index: the
// index of an element in row-major order of the shape, mapped through the strides to its
// storage position, with conversion from and to double.
//
// Thread safety: an array holds no lock. Reading it from several threads is safe; writing while
// another thread reads or writes is the callers' business.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace coreml {

enum class MLMultiArrayDataType : std::uint8_t { float16, float32, float64, int32 };

// "Float16", "Float32", "Float64" or "Int32".
std::string description(MLMultiArrayDataType type);
// Bytes per element: 2, 4, 8 and 4.
std::size_t elementSize(MLMultiArrayDataType type);

// The platform's error: what() is its user-facing description.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MLMultiArray {
public:
    using Deallocator = std::function<void(void* bytes)>;

    // A new dense array (row-major strides) of zeroed memory. Throws Error for a negative
    // dimension or a size that cannot be allocated.
    static std::shared_ptr<MLMultiArray> make(std::vector<std::int64_t> shape,
                                              MLMultiArrayDataType dataType);

    // An array over caller memory. The strides must have one positive entry per dimension and
    // every dimension must be at least 0. On success the array owns the memory and runs the
    // deallocator (if any) once, when it is released. On failure it throws Error and the
    // deallocator is NOT run: the memory stays the caller's.
    static std::shared_ptr<MLMultiArray> make(void* dataPointer, std::vector<std::int64_t> shape,
                                              MLMultiArrayDataType dataType,
                                              std::vector<std::int64_t> strides,
                                              Deallocator deallocator);

    ~MLMultiArray();
    MLMultiArray(const MLMultiArray&) = delete;
    MLMultiArray& operator=(const MLMultiArray&) = delete;

    const std::vector<std::int64_t>& shape() const { return shape_; }
    const std::vector<std::int64_t>& strides() const { return strides_; }
    MLMultiArrayDataType dataType() const { return dataType_; }
    // The number of elements: the product of the shape (1 for an empty shape).
    std::int64_t count() const { return count_; }
    void* dataPointer() const { return data_; }
    // Bytes from the first to one past the last addressable element (0 for no elements):
    // count() x element size exactly when the storage has no padding.
    std::size_t storageByteCount() const { return storageBytes_; }

    // Element `index` (0 ..< count()) in row-major order, converted to double. Throws
    // std::out_of_range outside 0 ..< count().
    double value(std::int64_t index) const;
    // Stores `value` converted to the element type (integers: truncated toward zero and
    // clamped to the Int32 range, NaN as 0). Throws std::out_of_range outside 0 ..< count().
    void setValue(std::int64_t index, double value);
    // The storage position (in elements from dataPointer()) of linear element `index`.
    std::int64_t offset(std::int64_t index) const;

private:
    MLMultiArray() = default;

    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    MLMultiArrayDataType dataType_ = MLMultiArrayDataType::float32;
    std::int64_t count_ = 0;
    std::size_t storageBytes_ = 0;
    void* data_ = nullptr;
    Deallocator deallocator_;
};

// Half-precision conversions used for float16 arrays.
float halfToFloat(std::uint16_t half);
std::uint16_t floatToHalf(float value);

}  // namespace coreml
