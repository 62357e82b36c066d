#pragma once
// The root of the AppKit objects that the system passes around without knowing their class:
// accessibility children, notification targets, values of any kind.

namespace appkit {

class NSObject {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;
};

// A rectangle in screen points: origin (minimum x and y) and size.
struct NSRect {
    double x = 0, y = 0, width = 0, height = 0;
};

}  // namespace appkit
