#pragma once
// The error domain of StoreKit's errors; the launcher checks that the framework loaded by it.
extern "C" const char SKErrorDomain[];
