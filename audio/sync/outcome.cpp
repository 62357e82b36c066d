/*
 * Maps platform errors to sync outcomes. The Error overloads switch on the CloudKit code, and the
 * exception_ptr overloads rethrow the stored exception through withError to reach them. offline is
 * narrower than the network outcome: a busy zone counts as network but not as offline.
 */
#include "audio/sync/outcome.h"

namespace tessel::sync {
namespace {

// Calls f with the thrown platform error, or answers otherwise when something else was thrown.
template <typename F, typename T>
T withError(const std::exception_ptr& error, F f, T otherwise) {
    // A null exception_ptr cannot be rethrown, so it answers the fallback at once.
    if (!error) return otherwise;
    try {
        // Rethrowing is how the stored exception's type is recovered; only a cloudkit::Error
        // reaches f.
        std::rethrow_exception(error);
    } catch (const cloudkit::Error& e) {
        return f(e);
    } catch (...) {
        return otherwise;
    }
}

}  // namespace

Outcome outcome(const cloudkit::Error& error) {
    // An error of another domain is failed even when its code equals a CloudKit network code.
    if (!error.isCloudKitError()) return Outcome::failed;
    switch (error.code()) {
        case cloudkit::CKErrorNetworkUnavailable:
        case cloudkit::CKErrorNetworkFailure:
        case cloudkit::CKErrorServiceUnavailable:
        case cloudkit::CKErrorRequestRateLimited:
        case cloudkit::CKErrorZoneBusy:
            return Outcome::network;
        case cloudkit::CKErrorNotAuthenticated:
        case cloudkit::CKErrorAccountTemporarilyUnavailable:
            return Outcome::account;
        case cloudkit::CKErrorQuotaExceeded:
            return Outcome::quota;
        // Every unlisted code, unknown ones included, falls to failed.
        default:
            return Outcome::failed;
    }
}

Outcome outcome(const std::exception_ptr& error) {
    return withError(
        error, [](const cloudkit::Error& e) { return outcome(e); }, Outcome::failed);
}

bool offline(const cloudkit::Error& error) {
    if (!error.isCloudKitError()) return false;
    switch (error.code()) {
        case cloudkit::CKErrorNetworkUnavailable:
        case cloudkit::CKErrorNetworkFailure:
        case cloudkit::CKErrorServiceUnavailable:
        case cloudkit::CKErrorRequestRateLimited:
            return true;
        default:
            return false;
    }
}

bool offline(const std::exception_ptr& error) {
    return withError(
        error, [](const cloudkit::Error& e) { return offline(e); }, false);
}

}  // namespace tessel::sync
