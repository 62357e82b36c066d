#pragma once
// The registry of open captures (system taps and microphones).

#include "audio/jni/handle_table.h"

namespace tessel::capture {

// Created on first use and never destroyed: a JVM thread may still call in while the process
// exits.
jni::Registry& captures();

}  // namespace tessel::capture
