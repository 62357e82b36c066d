// A StoreKit that loaded without its texts, for the launcher's framework guard.
#include "platform/storekit/error_domain.h"

extern "C" __attribute__((visibility("default"))) const char SKErrorDomain[] = "";
