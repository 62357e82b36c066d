#pragma once
// Test control of text recognition. Deliverables never include this header.
// Every function is thread-safe.

#include <string>
#include <vector>

namespace vision::control {

// One scripted observation: its candidates, best first (none: an observation without any).
using ScriptedObservation = std::vector<std::string>;

// The next perform call succeeds with these observations instead of recognising the image.
void scriptNextResults(std::vector<ScriptedObservation> observations);

// The next perform call fails.
void failNextPerform();

void reset();

}  // namespace vision::control
