#pragma once
// Test control of the Core ML stand-in. Deliverables never include this header.
//
// Every function is thread-safe.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/coreml/architecture.h"
#include "platform/coreml/model.h"

namespace coreml::control {

// Makes manifests of kind `kind` load through `factory` (replacing an earlier registration of
// that name; built-in kinds cannot be replaced). A scripted kind sees the manifest and weights
// the loader read, so it is loaded through the real loader with its real errors.
void registerKind(const std::string& kind, ArchitectureFactory factory);
void unregisterKind(const std::string& kind);

// One successful or failed load, in the order the loads started: the last 256 of them.
struct Load {
    std::filesystem::path url;
    MLModelConfiguration configuration;
    bool succeeded = false;
};
std::vector<Load> loads();
void clearLoads();

// The number of loaded models not yet released.
std::size_t liveModels();

// The next `count` multi-array creations (over caller memory or not) fail with an Error.
void failNextArrayCreations(int count);

}  // namespace coreml::control
