#pragma once
// The speech front's string-out function: the audio area's `write`, whose contract it shares.

#include "audio/capture/string_out.h"

namespace tessel::speech {

using capture::write;

}  // namespace tessel::speech
