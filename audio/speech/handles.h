#pragma once
// Registries of the speech front's open objects. The JVM holds positive 32-bit handles, the
// front the objects; handles count up from 1 and are never reused. The lock is held only for
// the add, look-up or removal itself: callers use an object through their own reference, so a
// close racing with a transcription never frees the recogniser under it.

#include "audio/jni/handle_table.h"

namespace tessel::speech {

// A registry of open objects of one kind.
template <typename T>
using Handles = jni::HandleTable<T>;

class Recognizer;       // the local recogniser (local_recognizer.h)
class AppleRecognizer;  // the system recogniser
class InstallJob;       // an installation of the system recogniser's assets

// The process-wide registries, created on first use and never destroyed; each numbers its own
// handles from 1.
Handles<Recognizer>& recognizers();
Handles<AppleRecognizer>& appleRecognizers();
Handles<InstallJob>& installs();

}  // namespace tessel::speech
