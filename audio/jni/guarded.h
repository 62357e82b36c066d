#pragma once
// The one try block of the C interface: no C++ exception may cross an extern "C" or JNI
// boundary, so every nb_ function forwards to its module function through guarded().

#include <utility>

namespace tessel::jni {

// fn's value, or the fallback when fn throws anything. For a void fn the fallback is omitted.
template <typename Result, typename Fn>
Result guarded(Result fallback, Fn&& fn) noexcept {
    try {
        return std::forward<Fn>(fn)();
    } catch (...) {
        return fallback;
    }
}

template <typename Fn>
void guarded(Fn&& fn) noexcept {
    try {
        std::forward<Fn>(fn)();
    } catch (...) {
    }
}

}  // namespace tessel::jni
