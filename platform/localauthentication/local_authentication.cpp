/*
 * Keeps process-wide biometric state behind one mutex: the enrolled set's name, a queue of
 * answers, recent prompt reasons, a count of waiting prompts, and a generation that each reset
 * advances. LAContext and the free functions read this state, and the control functions change it.
 * A prompt records its reason, counts itself as waiting, and sleeps on one condition variable
 * until an answer is queued or the generation moves. Every change that can end a wait signals all
 * waiters.
 */
#include "platform/localauthentication/local_authentication.h"

#include <deque>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/recent_records.h"
#include "platform/localauthentication/control.h"

namespace localauthentication {
namespace {

// The simulated biometric sensor and the prompts waiting on the user.
class Biometry {
public:
    std::optional<std::uint64_t> enrolledSet() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return enrolledSet_;
    }

    PromptAnswer prompt(const std::string& reason) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        reasons_.add(reason);
        ++waiting_;
        // Wakes waitForWaiting, which sleeps on the same condition variable.
        changed_.signalAll();
        // Captured so that a reset during the wait is seen even if answers are queued again
        // afterwards.
        const std::uint64_t generation = generation_;
        while (answers_.empty() && generation == generation_) changed_.wait(mutex_);
        --waiting_;
        // The answer queue was cleared by the reset, so this prompt returns cancelled without
        // touching it.
        if (generation != generation_) return PromptAnswer::cancelled;  // reset while waiting
        const PromptAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    void setEnrolled(bool enrolled) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // Each enrolment takes a fresh name from lastSet_. For example: enrol gives 1, change
        // gives 2, remove gives none, and enrol again gives 3.
        enrolledSet_ = enrolled ? std::optional(++lastSet_) : std::nullopt;
    }
    void changeSet() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // Also enrols when nothing was enrolled.
        enrolledSet_ = ++lastSet_;
    }
    void answer(PromptAnswer answer) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        answers_.push_back(answer);
        changed_.signalAll();
    }
    bool waitForWaiting(std::chrono::milliseconds timeout) EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Loops because answers also signal this variable. The deadline is fixed once, so repeated
        // wake-ups do not extend the wait.
        while (waiting_ == 0) {
            // On time-out, reports whatever the count is at that moment.
            if (!changed_.waitUntil(mutex_, deadline)) return waiting_ > 0;
        }
        return true;
    }
    std::vector<std::string> takeReasons() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        return reasons_.take();
    }
    void reset() EXCLUDES(mutex_) {
        tessel::MutexLock lock(mutex_);
        // lastSet_ is kept, so names stay unique across resets. waiting_ is kept too, because each
        // waiting prompt decrements it itself as it leaves.
        enrolledSet_.reset();
        answers_.clear();
        reasons_.clear();
        ++generation_;
        changed_.signalAll();
    }

private:
    tessel::Mutex mutex_;
    tessel::CondVar changed_;  // a prompt began waiting, an answer came, or a reset
    std::optional<std::uint64_t> enrolledSet_ GUARDED_BY(mutex_);
    // Enrolled sets are never named twice.
    std::uint64_t lastSet_ GUARDED_BY(mutex_) = 0;
    std::deque<PromptAnswer> answers_ GUARDED_BY(mutex_);
    tessel::RecentRecords<std::string> reasons_ GUARDED_BY(mutex_);
    // Prompts currently inside prompt(), whether blocked or just woken.
    int waiting_ GUARDED_BY(mutex_) = 0;
    std::uint64_t generation_ GUARDED_BY(mutex_) = 0;
};

Biometry& biometry() {
    static auto* instance = new Biometry;  // lives until the process ends
    return *instance;
}

}  // namespace

// Any policy other than biometrics, and biometrics with nothing enrolled, both report
// biometryNotAvailable. On success *error is left untouched.
bool LAContext::canEvaluatePolicy(LAPolicy policy, LAError* error) const {
    if (policy != LAPolicy::deviceOwnerAuthenticationWithBiometrics) {
        if (error != nullptr) *error = {LAErrorCode::biometryNotAvailable};
        return false;
    }
    if (!biometry().enrolledSet()) {
        if (error != nullptr) *error = {LAErrorCode::biometryNotAvailable};
        return false;
    }
    return true;
}

PromptAnswer presentBiometricPrompt(const std::string& reason) {
    return biometry().prompt(reason);
}

std::optional<std::uint64_t> enrolledBiometrySet() {
    return biometry().enrolledSet();
}

namespace control {

void reset() {
    biometry().reset();
}

void setBiometryEnrolled(bool enrolled) {
    biometry().setEnrolled(enrolled);
}

void changeEnrolledSet() {
    biometry().changeSet();
}

void answerPrompt(PromptAnswer answer) {
    biometry().answer(answer);
}

bool waitForWaitingPrompt(std::chrono::milliseconds timeout) {
    return biometry().waitForWaiting(timeout);
}

std::vector<std::string> takeReasons() {
    return biometry().takeReasons();
}

}  // namespace control
}  // namespace localauthentication
