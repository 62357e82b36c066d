#pragma once
// The appearance snapshot the JVM polls: the 24 system colours packed as ARGB, the dark-mode
// and accessibility flags, and a version that moves with every snapshot.

#include <cstdint>
#include <optional>

#include "platform/appkit/color.h"

namespace tessel::ui {

// The snapshot's colours, in this order.
inline constexpr int kSnapshotColorCount = 24;

// The flags' bits.
inline constexpr std::int32_t kFlagDark = 1;
inline constexpr std::int32_t kFlagReduceTransparency = 2;
inline constexpr std::int32_t kFlagReduceMotion = 4;
inline constexpr std::int32_t kFlagIncreaseContrast = 8;
inline constexpr std::int32_t kFlagDifferentiateWithoutColor = 16;
inline constexpr std::int32_t kFlagVoiceOver = 32;
inline constexpr std::int32_t kFlagFullKeyboardAccess = 64;

// A colour's sRGB components packed as ARGB (alpha in the top byte), each c × 255 taken to the
// nearest integer with halves away from zero and clamped to 0..255 (NaN as 0), so that an
// extended-range component reads as full or none instead of wrapping. A colour with no sRGB
// form packs as 0.
std::int32_t packColor(const std::optional<appkit::NSColorComponents>& srgb);

// Takes a new snapshot from the application's appearance (main thread only; nothing when there
// is no application object).
void refreshLook();

// The version: the number of snapshots taken, 0 before the first.
std::int32_t nbUiVersion();
std::int32_t nbUiFlags();
// Copies the first min(count, capacity) colours (none for capacity 0 or less) and returns the
// count: 24, or 0 before the first snapshot.
std::int32_t nbUiColors(std::int32_t* out, std::int32_t capacity);

}  // namespace tessel::ui
