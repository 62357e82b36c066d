#pragma once
// Test control of the user's preferred languages. Deliverables never include this header.
// Thread-safe.

#include <string>
#include <vector>

namespace foundation::control {

// The user's preferred languages from now on, in place of the process's locale.
void setPreferredLanguages(std::vector<std::string> languages);
// Back to reading the process's locale.
void clearPreferredLanguages();

}  // namespace foundation::control
