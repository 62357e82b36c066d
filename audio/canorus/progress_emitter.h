#pragma once
// The progress of long transcriptions: an unbounded stream of fractions in [0, 1] that ends
// normally or with an error, written by a recogniser's ProgressEmitter. Nothing in the system
// reads it; tests do.

#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "base/mutex.h"

namespace tessel::canorus {

// The reading end. Thread-safe.
class ProgressStream {
public:
    // The next fraction, waiting for one; none once the stream ended normally; rethrows the
    // error it ended with.
    std::optional<double> next();
    // The fractions written and not yet read, without waiting.
    std::deque<double> pending() const;

private:
    friend class ProgressEmitter;
    void yield(double fraction);
    void finish(std::exception_ptr error);

    mutable Mutex mutex_;
    CondVar changed_;
    std::deque<double> values_ GUARDED_BY(mutex_);
    bool finished_ GUARDED_BY(mutex_) = false;
    std::exception_ptr error_ GUARDED_BY(mutex_);
};

// Serves one caller at a time.
class ProgressEmitter {
public:
    // The stored stream; or a new one, marked active, that starts with the fraction 0.0.
    std::shared_ptr<ProgressStream> ensureSession();
    // While active, writes the fraction clamped to [0, 1].
    void report(double progress);
    // While active: writes 1.0, ends the stream normally and forgets it.
    void finishSession();
    // Ends a stored stream with the error and forgets it, active or not.
    void failSession(std::exception_ptr error);
    bool isActive() const;

private:
    mutable Mutex mutex_;
    // The writing end.
    std::shared_ptr<ProgressStream> continuation_ GUARDED_BY(mutex_);
    // The reading end (the same stream here).
    std::shared_ptr<ProgressStream> streamStorage_ GUARDED_BY(mutex_);
    bool isActive_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessel::canorus
