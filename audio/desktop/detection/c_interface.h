#pragma once
// The C interface of sensitive-text detection. Both functions may be called from any thread;
// neither throws.

#include <stdint.h>

#include "base/export.h"

// The phone numbers, postal addresses and (names not 0) personal names in the count UTF-16
// code units, as a compact JSON array of {"start", "end", "kind"} in UTF-16 offsets; "[]" for
// none. NULL for a negative count, a null text with a positive count, or a failure. The result
// is released with nb_detect_free.
NB_EXPORT char* nb_detect_scan(const uint16_t* utf16, int32_t count, int32_t names);
// Releases a result of nb_detect_scan; null does nothing.
NB_EXPORT void nb_detect_free(char* text);
