/*
 * Keeps the process-wide last-error text behind a mutex and turns a caught exception into the text
 * stored there. For the engine's model and recognition errors and for SpeechFailure it uses their
 * own description. When that description is empty, or the exception is of another kind, it falls
 * back to a text naming the exception's kind.
 */
#include "audio/speech/errors.h"

#include "audio/canorus/asr_error.h"
#include "audio/canorus/asr_models.h"
#include "audio/jni/string_out.h"
#include "base/mutex.h"

namespace tessel::speech {

namespace {

struct LastError {
    Mutex mutex_;
    std::string text GUARDED_BY(mutex_);
};

LastError& lastError() {
    // The object is allocated once and never freed, so it stays usable even while static objects
    // are being destroyed.
    static auto* error = new LastError;
    return *error;
}

// The error's kind and values, for errors whose description says nothing.
std::string plainDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const SpeechFailure& failure) {
        return "SpeechFailure(message: \"" + failure.message + "\")";
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

std::string describe(std::exception_ptr error) {
    std::string description;
    try {
        std::rethrow_exception(error);
    } catch (const canorus::AsrModelsError& models) {
        description = models.description();
    } catch (const canorus::ASRError& asr) {
        description = asr.description();
    } catch (const SpeechFailure& failure) {
        description = failure.message;
    } catch (...) {
    }
    // An empty description falls back: a SpeechFailure with an empty message becomes
    // SpeechFailure(message: "") and an unknown exception becomes "unknown error".
    return description.empty() ? plainDescription(error) : description;
}

void setLastError(std::string text) {
    LastError& error = lastError();
    MutexLock lock(error.mutex_);
    // Because of the swap, the previous text ends up in the parameter and is freed after the lock
    // is released.
    error.text.swap(text);
}

std::int32_t nbSpeechError(char* buffer, std::int32_t capacity) {
    LastError& error = lastError();
    std::string copy;
    {
        MutexLock lock(error.mutex_);
        // The text is copied under the lock and written out after it, so the guard is held only
        // for the copy.
        copy = error.text;
    }
    return jni::write(copy, buffer, capacity);
}

}  // namespace tessel::speech
