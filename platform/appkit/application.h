#pragma once
// AppKit's application object, as far as the system uses it: whether it exists yet.
//
// Thread safety: exists() and whenApplicationReady() may be called from any thread. Everything
// else, as in AppKit, belongs to the main thread (foundation::DispatchQueue::main()).
//
// On this machine nothing starts an application: the object exists only once a test creates it
// through control.h, so work that waits for it waits, as it would before the app has started.

#include <chrono>
#include <functional>

namespace appkit {

class NSApplication {
public:
    NSApplication(const NSApplication&) = delete;
    NSApplication& operator=(const NSApplication&) = delete;
    ~NSApplication();

    // The shared application object, or null while none exists (main thread only).
    static NSApplication* shared();
    // Whether the shared application object exists now (any thread).
    static bool exists();

private:
    friend struct ApplicationWorld;
    NSApplication();
};

// How often work that waits for the application object looks for it again: the platform's
// launch completes within a few frames, and a tenth of a second keeps the idle poll cheap.
inline constexpr std::chrono::milliseconds kApplicationPollInterval{100};

// Runs the block on the main queue, with the application object, once that object exists.
// Every waiting block shares one pending list and one poll: the main queue checks for the
// object at once and then every kApplicationPollInterval, and runs the waiting blocks in the
// order they were given. A block given once the object exists runs on the next turn of the
// main queue. Never blocks its caller.
void whenApplicationReady(std::function<void(NSApplication&)> block);

}  // namespace appkit
