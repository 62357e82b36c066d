#pragma once
// The loudness levels (RMS of samples in [-1, 1]) by which the engine tells speech from quiet.
// Each is used by more than one rule, so it is defined here once.

namespace tessel::canorus {

// About -50 dBFS: quiet speech. A 20 ms block this loud after a window start asks for the
// warm-up prefix, and a window this loud is worth decoding again when it decoded to nothing.
inline constexpr float audibleSpeechRms = 0.003f;

// About -66 dBFS: the recording's noise floor. A frame below it holds no speech (the end of
// speech), and the seam repair's speech threshold never drops below it.
inline constexpr float speechFloorRms = 0.0005f;

}  // namespace tessel::canorus
