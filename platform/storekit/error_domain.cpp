/*
 * Exports the StoreKit error domain with C linkage and default visibility, so it can be looked up
 * by name.
 */
#include "platform/storekit/error_domain.h"

extern "C" __attribute__((visibility("default"))) const char SKErrorDomain[] = "SKErrorDomain";
