#pragma once
// Test control of the user's preferred languages and of the main bundle. Deliverables never include
// this header. Thread-safe.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace foundation::control {

// The user's preferred languages from now on, in place of the process's locale.
void setPreferredLanguages(std::vector<std::string> languages);
// Back to reading the process's locale.
void clearPreferredLanguages();

// The main bundle from now on (none: the process runs outside a bundle), in place of the one
// around the process's executable.
void setMainBundlePath(std::optional<std::filesystem::path> bundle);
// Back to the bundle around the process's executable.
void clearMainBundlePath();

}  // namespace foundation::control
