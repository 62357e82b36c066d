/*
 * A mutex-guarded queue and a condition variable back the stream, and the emitter holds one stream
 * per session. ensureSession opens it with 0.0, report appends clamped fractions, and
 * finishSession or failSession ends it. A reader blocked in next wakes on each write or on the
 * end. Values already queued are still handed out after the end, and only then does next return
 * none or rethrow the error.
 */
#include "audio/canorus/progress_emitter.h"

#include <algorithm>
#include <cmath>

namespace tessel::canorus {

std::optional<double> ProgressStream::next() {
    MutexLock lock(mutex_);
    while (values_.empty() && !finished_) changed_.wait(mutex_);
    if (!values_.empty()) {
        double value = values_.front();
        values_.pop_front();
        return value;
    }
    if (error_) std::rethrow_exception(error_);
    return std::nullopt;
}

std::deque<double> ProgressStream::pending() const {
    MutexLock lock(mutex_);
    return values_;
}

void ProgressStream::yield(double fraction) {
    MutexLock lock(mutex_);
    // Writes after finish are dropped, so no fraction can ever follow the end.
    if (finished_) return;
    values_.push_back(fraction);
    changed_.signalAll();
}

void ProgressStream::finish(std::exception_ptr error) {
    MutexLock lock(mutex_);
    if (finished_) return;
    finished_ = true;
    error_ = std::move(error);
    changed_.signalAll();
}

std::shared_ptr<ProgressStream> ProgressEmitter::ensureSession() {
    MutexLock lock(mutex_);
    if (streamStorage_) return streamStorage_;
    auto stream = std::make_shared<ProgressStream>();
    streamStorage_ = continuation_ = stream;
    isActive_ = true;
    stream->yield(0.0);
    return stream;
}

void ProgressEmitter::report(double progress) {
    MutexLock lock(mutex_);
    if (!isActive_ || !continuation_) return;
    // NaN fails every comparison, so clamp would pass it through; it becomes 0.0 instead. E.g. 1.7
    // is written as 1.0 and -0.2 as 0.0.
    continuation_->yield(std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0));
}

void ProgressEmitter::finishSession() {
    MutexLock lock(mutex_);
    if (!isActive_) return;
    if (continuation_) {
        continuation_->yield(1.0);
        continuation_->finish(nullptr);
    }
    continuation_.reset();
    streamStorage_.reset();
    isActive_ = false;
}

void ProgressEmitter::failSession(std::exception_ptr error) {
    MutexLock lock(mutex_);
    if (continuation_) continuation_->finish(std::move(error));
    continuation_.reset();
    streamStorage_.reset();
    isActive_ = false;
}

bool ProgressEmitter::isActive() const {
    MutexLock lock(mutex_);
    return isActive_;
}

}  // namespace tessel::canorus
