/*
 * Implements the multi-array declared in the header. The dense factory works out row-major
 * strides, takes zeroed storage from acquireZeroedStorage and passes it to the pointer-taking
 * factory. That factory checks the shape and strides, works out the element count and the byte
 * span up to the last addressable element, and keeps the memory together with its deallocator.
 * Element access maps a row-major linear index through the strides with offset() and converts
 * between double and the stored type, using the half-precision conversions for float16. A
 * process-wide counter set by control::failNextArrayCreations makes the next creations throw.
 */
#include "platform/coreml/multi_array.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/coreml/control.h"
#include "platform/coreml/storage_recycler.h"

namespace coreml {
namespace {

// Product of non-negative factors, or -1 when it does not fit.
std::int64_t checkedProduct(std::int64_t a, std::int64_t b) {
    std::int64_t result;
    // The builtin reports overflow instead of wrapping. Since both factors are non-negative, a
    // real product is never negative, so -1 cannot be mistaken for a result.
    if (__builtin_mul_overflow(a, b, &result)) return -1;
    return result;
}

// A function-local static, so every thread and every make() call sees the one counter of scripted
// failures still to be raised.
std::atomic<int>& pendingCreationFailures() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

// The return after the switch covers any enum value that is not one of the four named ones.
std::string description(MLMultiArrayDataType type) {
    switch (type) {
        case MLMultiArrayDataType::float16:
            return "Float16";
        case MLMultiArrayDataType::float32:
            return "Float32";
        case MLMultiArrayDataType::float64:
            return "Float64";
        case MLMultiArrayDataType::int32:
            return "Int32";
    }
    return "Unknown";
}

// The default branch gives 4 bytes for both float32 and int32.
std::size_t elementSize(MLMultiArrayDataType type) {
    switch (type) {
        case MLMultiArrayDataType::float16:
            return 2;
        case MLMultiArrayDataType::float64:
            return 8;
        default:
            return 4;
    }
}

// Throws Error for a negative dimension, an element count or byte size that overflows int64, or
// when no storage can be had.
std::shared_ptr<MLMultiArray> MLMultiArray::make(std::vector<std::int64_t> shape,
                                                 MLMultiArrayDataType dataType) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    std::int64_t count = 1;
    // Walks from the innermost dimension outward, so each stride is the product of all later
    // dimensions. For {2, 3, 4}: the stride is 1 and the count becomes 4, then the stride is 4 and
    // the count 12, then the stride is 12 and the count 24.
    for (std::size_t i = shape.size(); i-- > 0;) {
        if (shape[i] < 0) throw Error("Multi-array shape has a negative dimension");
        // After a zero dimension the running count is 0. Clamping to 1 keeps every stride
        // positive, which the other make() requires.
        strides[i] = std::max<std::int64_t>(count, 1);
        count = checkedProduct(count, shape[i]);
        if (count < 0) throw Error("Multi-array is too large");
    }
    // An array with no elements still asks for one element's bytes, so it gets a real block to
    // point at.
    std::int64_t bytes =
        checkedProduct(std::max<std::int64_t>(count, 1), std::int64_t(elementSize(dataType)));
    if (bytes < 0) throw Error("Multi-array is too large");
    const std::size_t size = std::size_t(bytes);
    void* memory = acquireZeroedStorage(size);
    if (memory == nullptr) throw Error("Multi-array memory could not be allocated");
    // If the second make() throws, for example because of a scripted failure, it does not run the
    // deallocator. So the block is handed back here before the error is passed on.
    try {
        return make(memory, std::move(shape), dataType, std::move(strides),
                    [size](void* storage) { releaseStorage(storage, size); });
    } catch (...) {
        releaseStorage(memory, size);
        throw;
    }
}

std::shared_ptr<MLMultiArray> MLMultiArray::make(void* dataPointer, std::vector<std::int64_t> shape,
                                                 MLMultiArrayDataType dataType,
                                                 std::vector<std::int64_t> strides,
                                                 Deallocator deallocator) {
    // The counter is only decremented while it reads positive, so an idle counter stays at 0 and
    // ordinary creations pay just one atomic load.
    if (pendingCreationFailures().load() > 0 && pendingCreationFailures().fetch_sub(1) > 0)
        throw Error("Multi-array creation failed (scripted)");
    if (dataPointer == nullptr) throw Error("Multi-array data pointer is null");
    if (strides.size() != shape.size())
        throw Error("Multi-array strides must have one entry per dimension");
    std::int64_t count = 1;
    // The sum over dimensions of (shape - 1) x stride, computed with overflow checks. A
    // zero-length dimension adds nothing.
    std::int64_t lastElement = 0;  // storage position of the last element
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] < 0) throw Error("Multi-array shape has a negative dimension");
        if (strides[i] <= 0) throw Error("Multi-array strides must be positive");
        count = checkedProduct(count, shape[i]);
        if (count < 0) throw Error("Multi-array is too large");
        if (shape[i] > 0) {
            std::int64_t reach = checkedProduct(shape[i] - 1, strides[i]);
            if (reach < 0 || __builtin_add_overflow(lastElement, reach, &lastElement))
                throw Error("Multi-array is too large");
        }
    }
    std::shared_ptr<MLMultiArray> array(new MLMultiArray);
    array->shape_ = std::move(shape);
    array->strides_ = std::move(strides);
    array->dataType_ = dataType;
    array->count_ = count;
    // With shape {2, 3} and strides {4, 1}, the last element sits at 1*4 + 2*1 = 6, giving 7
    // float32 elements, or 28 bytes, rather than count x 4.
    array->storageBytes_ = count == 0 ? 0 : std::size_t(lastElement + 1) * elementSize(dataType);
    array->data_ = dataPointer;
    array->deallocator_ = std::move(deallocator);
    return array;
}

// A null deallocator, which the pointer-taking make() accepts, leaves the memory untouched.
MLMultiArray::~MLMultiArray() {
    if (deallocator_) deallocator_(data_);
}

// The range check runs first, so an array with a zero dimension (count 0) throws before any modulo
// by that zero.
std::int64_t MLMultiArray::offset(std::int64_t index) const {
    if (index < 0 || index >= count_) throw std::out_of_range("Multi-array index out of range");
    std::int64_t position = 0;
    // Peels digits off the row-major index from the last dimension inward. Index 3 in shape {2, 3}
    // with strides {4, 1} gives 3 % 3 = 0, then 1 % 2 = 1 times stride 4, so the result is 4.
    for (std::size_t i = shape_.size(); i-- > 0;) {
        position += (index % shape_[i]) * strides_[i];
        index /= shape_[i];
    }
    return position;
}

double MLMultiArray::value(std::int64_t index) const {
    std::int64_t at = offset(index);
    switch (dataType_) {
        case MLMultiArrayDataType::float16:
            return halfToFloat(static_cast<const std::uint16_t*>(data_)[at]);
        case MLMultiArrayDataType::float32:
            return static_cast<const float*>(data_)[at];
        case MLMultiArrayDataType::float64:
            return static_cast<const double*>(data_)[at];
        case MLMultiArrayDataType::int32:
            return static_cast<const std::int32_t*>(data_)[at];
    }
    return 0;
}

void MLMultiArray::setValue(std::int64_t index, double value) {
    std::int64_t at = offset(index);
    switch (dataType_) {
        case MLMultiArrayDataType::float16:
            static_cast<std::uint16_t*>(data_)[at] = floatToHalf(float(value));
            break;
        case MLMultiArrayDataType::float32:
            static_cast<float*>(data_)[at] = float(value);
            break;
        case MLMultiArrayDataType::float64:
            static_cast<double*>(data_)[at] = value;
            break;
        case MLMultiArrayDataType::int32: {
            std::int32_t stored = 0;
            // NaN has no integer value, so it is stored as 0. Other values are truncated toward
            // zero and saturated, so 1e12 stores 2147483647 and -2.9 stores -2.
            if (!std::isnan(value)) {
                double clamped =
                    std::clamp(std::trunc(value), double(std::numeric_limits<std::int32_t>::min()),
                               double(std::numeric_limits<std::int32_t>::max()));
                stored = std::int32_t(clamped);
            }
            static_cast<std::int32_t*>(data_)[at] = stored;
            break;
        }
    }
}

float halfToFloat(std::uint16_t half) {
    std::uint32_t sign = std::uint32_t(half & 0x8000) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1f;
    std::uint32_t mantissa = half & 0x3ff;
    // The IEEE half layout is 1 sign bit, 5 exponent bits and 10 mantissa bits. With a zero
    // exponent the value is mantissa x 2^-24, with no implicit leading bit.
    if (exponent == 0) {  // zero or subnormal
        float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    // An all-ones exponent maps to the float's all-ones exponent, keeping the mantissa for NaNs.
    // Otherwise the bias of 15 is replaced by 127 (+112). For example, half exponent 14 becomes
    // 126, which is 2^-1.
    std::uint32_t bits = exponent == 31 ? sign | 0x7f800000u | (mantissa << 13)
                                        : sign | ((exponent + 112) << 23) | (mantissa << 13);
    return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000);
    // NaN keeps its sign and becomes a quiet half NaN.
    if (std::isnan(value)) return sign | 0x7e00;
    float magnitude = std::fabs(value);
    // 65504 is the largest finite half. 65520 is the midpoint to the next power of two, and from
    // there round-to-nearest overflows.
    if (magnitude >= 65520.0f) return sign | 0x7c00;  // rounds to infinity
    // Below 2^-14 the half is subnormal, counting units of 2^-24. For 1e-7: 1e-7 x 2^24 ≈ 1.68
    // rounds to 2, which reads back as 1.19e-7.
    if (magnitude < std::ldexp(1.0f, -14)) {          // subnormal half
        return sign | std::uint16_t(std::nearbyint(magnitude * std::ldexp(1.0f, 24)));
    }
    int exponent;
    // frexp returns a fraction in [0.5, 1). Its exponent is one more than the IEEE exponent of the
    // same value, hence the -1 below.
    float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
    // 11 significant bits, rounded to nearest even.
    std::uint32_t significand = std::uint32_t(std::nearbyint(std::ldexp(fraction, 11)));
    // Rounding up to 2048 carries into the next power of two, so the significand restarts at 1024
    // one exponent higher.
    if (significand == 2048) {
        significand = 1024;
        ++exponent;
    }
    // For 1/3 this gives -1 - 1 + 15 = 13. The mask then drops the implicit bit, and the result
    // reads back as 1365/4096 = 0.333251953125.
    std::uint32_t biased = std::uint32_t(exponent - 1 + 15);
    return sign | std::uint16_t((biased << 10) | (significand & 0x3ff));
}

namespace control {
// Each following call to the pointer-taking make(), which the dense make() also goes through,
// consumes one failure and throws Error until the counter runs out.
void failNextArrayCreations(int count) {
    pendingCreationFailures() = count;
}
}  // namespace control

}  // namespace coreml
