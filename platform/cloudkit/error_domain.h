#pragma once
// The error domain of CloudKit's errors; the launcher checks that the framework loaded by it.
extern "C" const char CKErrorDomain[];
