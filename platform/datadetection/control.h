#pragma once
// Test control of the data detector. Deliverables never include this header.
// Every function is thread-safe.

#include <string>

namespace datadetection::control {

// Makes currentRegion() answer `region` (a two-letter code); the empty text returns to the
// process's locale.
void setRegion(const std::string& region);

// Makes the next NSDataDetector::dataDetectorWithTypes fail as the platform's does when it
// cannot make a detector.
void failNextCreation();

// Back to the process's locale and detectors that can be made.
void reset();

}  // namespace datadetection::control
