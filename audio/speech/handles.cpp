#include "audio/speech/handles.h"

namespace tessel::speech {

// Never destroyed: a JVM thread may still call in while the process exits.
Handles<Recognizer>& recognizers() {
    static auto* registry = new Handles<Recognizer>;
    return *registry;
}

Handles<AppleRecognizer>& appleRecognizers() {
    static auto* registry = new Handles<AppleRecognizer>;
    return *registry;
}

Handles<InstallJob>& installs() {
    static auto* registry = new Handles<InstallJob>;
    return *registry;
}

}  // namespace tessel::speech
