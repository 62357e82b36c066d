#pragma once
// LocalAuthentication as the system uses it: the biometry context (can biometry be evaluated
// here, the reason a prompt shows) and the system's biometric prompt, which the Security
// stand-in presents before a private-key operation whose access control asks for biometry.
//
// This machine has no biometry: canEvaluatePolicy answers false with biometryNotAvailable, and
// no prompt is ever shown, unless a test enrols biometry through control.h. A prompt then
// blocks its caller until the test answers it, as a user would.
//
// Thread safety: every function may be called from any thread; a context is used by one
// thread at a time.

#include <cstdint>
#include <optional>
#include <string>

namespace localauthentication {

enum class LAPolicy : std::int64_t {
    deviceOwnerAuthenticationWithBiometrics = 1,
};

// LAError codes, as the platform numbers them.
enum class LAErrorCode : std::int64_t {
    authenticationFailed = -1,
    userCancel = -2,
    biometryNotAvailable = -6,
    biometryNotEnrolled = -7,
};

struct LAError {
    LAErrorCode code;
};

// One authentication context. Not copyable.
class LAContext {
public:
    LAContext() = default;
    LAContext(const LAContext&) = delete;
    LAContext& operator=(const LAContext&) = delete;

    // Whether the policy can be evaluated now; on false, *error (when not null) says why.
    bool canEvaluatePolicy(LAPolicy policy, LAError* error) const;

    // The text a prompt made for this context shows.
    void setLocalizedReason(std::string reason) { localizedReason_ = std::move(reason); }
    const std::string& localizedReason() const { return localizedReason_; }

private:
    std::string localizedReason_;
};

// What the user did with a biometric prompt.
enum class PromptAnswer { approved, cancelled, noMatch };

// Shows the biometric prompt with the reason and waits, without a time-out, until the user has
// answered it.
PromptAnswer presentBiometricPrompt(const std::string& reason);

// Names the set of enrolled fingerprints: it changes whenever one is enrolled or removed.
// None when no biometry is enrolled.
std::optional<std::uint64_t> enrolledBiometrySet();

}  // namespace localauthentication
