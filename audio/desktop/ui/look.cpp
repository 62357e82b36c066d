/*
 * Builds the appearance snapshot on the main thread and serves it to pollers on any thread.
 * refreshLook resolves each of the 24 system colours under the application's effective appearance
 * and packs each with packColor. It then gathers the dark-mode and accessibility bits and swaps
 * colours, flags and a bumped version into the shared UiState under uiLock. The three readers take
 * that same lock, so each read sees one field of one whole snapshot. A version read followed by a
 * colours read may still come from two snapshots.
 */
#include "audio/desktop/ui/look.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/desktop/ui/ui_state.h"
#include "platform/appkit/application.h"
#include "platform/appkit/workspace.h"

namespace tessel::ui {
namespace {

using appkit::NSColor;

// The snapshot's colours, in the order the JVM indexes them.
constexpr NSColor (*kSnapshotColors[kSnapshotColorCount])() = {
    &NSColor::controlAccentColor,
    &NSColor::windowBackgroundColor,
    &NSColor::controlBackgroundColor,
    &NSColor::textBackgroundColor,
    &NSColor::underPageBackgroundColor,
    &NSColor::labelColor,
    &NSColor::secondaryLabelColor,
    &NSColor::tertiaryLabelColor,
    &NSColor::quaternaryLabelColor,
    &NSColor::separatorColor,
    &NSColor::selectedContentBackgroundColor,
    &NSColor::unemphasizedSelectedContentBackgroundColor,
    &NSColor::controlColor,
    &NSColor::keyboardFocusIndicatorColor,
    &NSColor::systemRedColor,
    &NSColor::systemGreenColor,
    &NSColor::systemOrangeColor,
    &NSColor::systemPurpleColor,
    &NSColor::systemTealColor,
    &NSColor::systemPinkColor,
    &NSColor::systemBlueColor,
    &NSColor::systemYellowColor,
    &NSColor::placeholderTextColor,
    &NSColor::controlTextColor,
};

// Maps one component to 0..255. NaN is handled first because std::clamp passes NaN through and its
// cast to an integer is undefined. For example, 0.5 gives round(127.5) = 128, 1.5 gives 383 and
// clamps to 255, and -0.2 gives -51 and clamps to 0.
std::uint32_t component(double c) {
    if (std::isnan(c)) return 0;
    return std::uint32_t(std::clamp(std::round(c * 255.0), 0.0, 255.0));
}

}  // namespace

// A colour with no sRGB form packs as 0, the same as transparent black. Opaque red {1,0,0,1} packs
// as 0xFFFF0000, which reads -65536 as an int32 because alpha sets the top bit.
std::int32_t packColor(const std::optional<appkit::NSColorComponents>& srgb) {
    if (!srgb) return 0;
    const std::uint32_t argb = component(srgb->alpha) << 24 | component(srgb->red) << 16 |
                               component(srgb->green) << 8 | component(srgb->blue);
    return std::int32_t(argb);
}

void refreshLook() {
    appkit::NSApplication* application = appkit::NSApplication::shared();
    if (application == nullptr) return;
    const appkit::NSAppearance appearance = application->effectiveAppearance();
    std::vector<std::int32_t> colors;
    colors.reserve(kSnapshotColorCount);
    // The dynamic colours are read inside the appearance's drawing scope, so each value is the one
    // for the application's effective appearance.
    appearance.performAsCurrentDrawingAppearance([&] {
        for (auto color : kSnapshotColors)
            colors.push_back(packColor(color().colorUsingSRGBColorSpace()));
    });

    // Only plain and dark Aqua are offered, so a high-contrast appearance maps to one of the two.
    // The high-contrast dark appearance therefore sets kFlagDark too.
    std::int32_t flags = 0;
    if (appearance.bestMatchFromAppearancesWithNames(
            {appkit::NSAppearanceNameAqua, appkit::NSAppearanceNameDarkAqua}) ==
        appkit::NSAppearanceNameDarkAqua) {
        flags |= kFlagDark;
    }
    const appkit::NSWorkspace& workspace = appkit::NSWorkspace::sharedWorkspace();
    if (workspace.accessibilityDisplayShouldReduceTransparency()) flags |= kFlagReduceTransparency;
    if (workspace.accessibilityDisplayShouldReduceMotion()) flags |= kFlagReduceMotion;
    if (workspace.accessibilityDisplayShouldIncreaseContrast()) flags |= kFlagIncreaseContrast;
    if (workspace.accessibilityDisplayShouldDifferentiateWithoutColor()) {
        flags |= kFlagDifferentiateWithoutColor;
    }
    if (workspace.isVoiceOverEnabled()) flags |= kFlagVoiceOver;
    if (application->isFullKeyboardAccessEnabled()) flags |= kFlagFullKeyboardAccess;

    // The colours are built before the lock is taken and moved in, so the lock is held only for
    // the swap. The version moves under the same lock, so a reader never sees a new version paired
    // with old colours in one read.
    UiState& state = uiState();
    MutexLock lock(state.uiLock);
    state.snapshotColors = std::move(colors);
    state.snapshotFlags = flags;
    // The version only tells a poller that something new exists, so after 2^31 snapshots it
    // wraps around rather than stopping.
    state.snapshotVersion = std::int32_t(std::uint32_t(state.snapshotVersion) + 1u);
}

std::int32_t nbUiVersion() {
    UiState& state = uiState();
    MutexLock lock(state.uiLock);
    return state.snapshotVersion;
}

std::int32_t nbUiFlags() {
    UiState& state = uiState();
    MutexLock lock(state.uiLock);
    return state.snapshotFlags;
}

// The snapshot is copied under the lock and the caller's buffer is written after the lock is
// released. Before the first snapshot the count is 0 and nothing is written. With a null out or a
// capacity of 0 or less, only the count is returned.
std::int32_t nbUiColors(std::int32_t* out, std::int32_t capacity) {
    std::vector<std::int32_t> colors;
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        colors = state.snapshotColors;
    }
    const auto count = std::int32_t(colors.size());
    if (out != nullptr && capacity > 0) {
        std::copy_n(colors.begin(), std::min(count, capacity), out);
    }
    return count;
}

}  // namespace tessel::ui
