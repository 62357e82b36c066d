/*
 * Exports the domain text with C linkage under its plain, visible name.
 */
#include "platform/cloudkit/error_domain.h"

extern "C" __attribute__((visibility("default"))) const char CKErrorDomain[] = "CKErrorDomain";
