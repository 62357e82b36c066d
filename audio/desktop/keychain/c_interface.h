#pragma once
// The C interface of the keychain items (see keychain.h for the behaviour). Every function may
// be called from any thread; none throws. Statuses: 0 success, 1 the get buffer is too small
// (the needed size is in *length), otherwise the Security framework's status.

#include <stdint.h>

#include "base/export.h"

NB_EXPORT int32_t nb_keychain_set(const char* service, const char* account, const uint8_t* data,
                                  int32_t length);
NB_EXPORT int32_t nb_keychain_get(const char* service, const char* account, uint8_t* buffer,
                                  int32_t capacity, int32_t* length);
NB_EXPORT int32_t nb_keychain_delete(const char* service, const char* account);
NB_EXPORT int32_t nb_keychain_device_set(const char* service, const char* account,
                                         const uint8_t* data, int32_t length, int32_t* where);
NB_EXPORT int32_t nb_keychain_device_get(const char* service, const char* account, uint8_t* buffer,
                                         int32_t capacity, int32_t* length);
NB_EXPORT int32_t nb_keychain_device_delete(const char* service, const char* account);
