#pragma once
// The C interface of the language-model jobs. Every function may be called from any thread;
// none throws.

#include <stdint.h>

#include "base/export.h"

// 0 available; 1 device not eligible; 2 Apple Intelligence not enabled; 3 model not ready;
// 4 system older than macOS 26; 5 unavailable for another reason.
NB_EXPORT int32_t nb_ai_availability(void);
// The model's context size in tokens: 4096 before macOS 26.4, then the model's own, clamped to
// 32 bits.
NB_EXPORT int32_t nb_ai_context_size(void);
// Starts a job generating a reply to the prompt under the instructions (NUL-terminated UTF-8; a
// null pointer counts as the empty text), at most max_tokens long when it is 1 or more. Returns
// the job's handle (1 or more).
NB_EXPORT int64_t nb_ai_start(const char* instructions, const char* prompt, int32_t max_tokens);
// The job's record as NUL-terminated JSON text ("text", "done", "error", "message"), allocated by
// the library and released with nb_ai_free; for an unknown handle done, error 9 and "unknown
// request". NULL when the record cannot be made.
NB_EXPORT char* nb_ai_poll(int64_t handle);
// Forgets the job and stops its generation; an unknown handle does nothing.
NB_EXPORT void nb_ai_release(int64_t handle);
// Releases a result of nb_ai_poll; NULL does nothing.
NB_EXPORT void nb_ai_free(char* record);
