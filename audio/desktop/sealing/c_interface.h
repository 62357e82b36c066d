#pragma once
// The C interface of sealing with biometry (see sealing.h for the behaviour). Every function may
// be called from any thread; none throws. nb_touch_open blocks while its prompt is up.

#include <stdint.h>

#include "base/export.h"

NB_EXPORT int32_t nb_touch_available(void);
NB_EXPORT int32_t nb_touch_create(const char* tag);
NB_EXPORT int32_t nb_touch_seal(const char* tag, const uint8_t* plain, int32_t length,
                                uint8_t* buffer, int32_t capacity, int32_t* out_length);
NB_EXPORT int32_t nb_touch_open(const char* tag, const char* reason, const uint8_t* sealed,
                                int32_t length, uint8_t* buffer, int32_t capacity,
                                int32_t* out_length);
NB_EXPORT int32_t nb_touch_delete(const char* tag);
