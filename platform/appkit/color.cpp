/*
 * Resolves system colours from a process-wide palette keyed by name, with a light and a dark
 * ColorValue for each entry; tests replace entries or restore the defaults through the control
 * functions. colorUsingSRGBColorSpace returns a fixed colour's components as set. For a system
 * colour, it chooses the light or dark value by the calling thread's current drawing appearance
 * and looks it up under the palette's lock. Pattern values and unknown names give no sRGB form,
 * while extended-sRGB components pass through unchanged.
 */
#include "platform/appkit/color.h"

#include <map>

#include "base/mutex.h"
#include "platform/appkit/appearance.h"
#include "platform/appkit/control.h"

namespace appkit {
namespace {

using control::ColorValue;

// Alpha defaults to opaque, and every default entry is in the plain sRGB space.
ColorValue srgb(double red, double green, double blue, double alpha = 1) {
    return {ColorValue::Space::sRGB, {red, green, blue, alpha}};
}

// The system palette of a plain installation, light then dark, close to AppKit's defaults.
std::map<std::string, std::pair<ColorValue, ColorValue>> defaultPalette() {
    return {
        {"controlAccentColor", {srgb(0, 0.478, 1), srgb(0.039, 0.518, 1)}},
        {"windowBackgroundColor", {srgb(0.925, 0.925, 0.925), srgb(0.196, 0.196, 0.196)}},
        {"controlBackgroundColor", {srgb(1, 1, 1), srgb(0.118, 0.118, 0.118)}},
        {"textBackgroundColor", {srgb(1, 1, 1), srgb(0.118, 0.118, 0.118)}},
        {"underPageBackgroundColor", {srgb(0.588, 0.588, 0.588), srgb(0.157, 0.157, 0.157)}},
        {"labelColor", {srgb(0, 0, 0, 0.847), srgb(1, 1, 1, 0.847)}},
        {"secondaryLabelColor", {srgb(0, 0, 0, 0.498), srgb(1, 1, 1, 0.549)}},
        {"tertiaryLabelColor", {srgb(0, 0, 0, 0.259), srgb(1, 1, 1, 0.247)}},
        {"quaternaryLabelColor", {srgb(0, 0, 0, 0.098), srgb(1, 1, 1, 0.098)}},
        {"separatorColor", {srgb(0, 0, 0, 0.098), srgb(1, 1, 1, 0.098)}},
        {"selectedContentBackgroundColor", {srgb(0, 0.388, 0.882), srgb(0, 0.349, 0.82)}},
        {"unemphasizedSelectedContentBackgroundColor",
         {srgb(0.863, 0.863, 0.863), srgb(0.275, 0.275, 0.275)}},
        {"controlColor", {srgb(1, 1, 1), srgb(1, 1, 1, 0.247)}},
        {"keyboardFocusIndicatorColor", {srgb(0, 0.404, 0.957, 0.5), srgb(0.102, 0.663, 1, 0.5)}},
        {"systemRedColor", {srgb(1, 0.231, 0.188), srgb(1, 0.271, 0.227)}},
        {"systemGreenColor", {srgb(0.157, 0.804, 0.255), srgb(0.196, 0.843, 0.294)}},
        {"systemOrangeColor", {srgb(1, 0.584, 0), srgb(1, 0.624, 0.039)}},
        {"systemPurpleColor", {srgb(0.686, 0.322, 0.871), srgb(0.749, 0.353, 0.949)}},
        {"systemTealColor", {srgb(0.349, 0.678, 0.769), srgb(0.416, 0.769, 0.863)}},
        {"systemPinkColor", {srgb(1, 0.176, 0.333), srgb(1, 0.216, 0.373)}},
        {"systemBlueColor", {srgb(0, 0.478, 1), srgb(0.039, 0.518, 1)}},
        {"systemYellowColor", {srgb(1, 0.8, 0), srgb(1, 0.839, 0.039)}},
        {"placeholderTextColor", {srgb(0, 0, 0, 0.247), srgb(1, 1, 1, 0.247)}},
        {"controlTextColor", {srgb(0, 0, 0, 0.847), srgb(1, 1, 1, 0.847)}},
    };
}

struct Palette {
    tessel::Mutex mutex_;
    // The palette starts as the defaults; resetSystemColors replaces the whole map, which also
    // drops names a test added.
    std::map<std::string, std::pair<ColorValue, ColorValue>> colors GUARDED_BY(mutex_) =
        defaultPalette();

    static Palette& get() {
        // The palette is allocated once and never freed, so calls made while static objects are
        // being destroyed still find it.
        static Palette* palette = new Palette;
        return *palette;
    }
};

// Both sRGB and extendedSRGB return their components as stored, so an extended red of 1.2 stays
// 1.2.
std::optional<NSColorComponents> inSRGB(const ColorValue& value) {
    if (value.space == ColorValue::Space::pattern) return std::nullopt;
    return value.components;
}

}  // namespace

NSColor NSColor::colorWithSRGBRed(double red, double green, double blue, double alpha) {
    NSColor color;
    color.fixed_ = {red, green, blue, alpha};
    return color;
}

std::optional<NSColorComponents> NSColor::colorUsingSRGBColorSpace() const {
    // An empty name marks a fixed colour, such as one from colorWithSRGBRed or clearColor; its
    // components return without the lock or any appearance lookup.
    if (systemName_.empty()) return fixed_;
    // A dark appearance selects the pair's second value; labelColor, for example, gives white at
    // alpha 0.847 instead of black at 0.847.
    const bool dark = NSAppearance::currentDrawingAppearance().isDark();
    Palette& palette = Palette::get();
    tessel::MutexLock lock(palette.mutex_);
    auto found = palette.colors.find(systemName_);
    // A name missing from the map gives no sRGB form, just as a pattern does.
    if (found == palette.colors.end()) return std::nullopt;
    return inSRGB(dark ? found->second.second : found->second.first);
}

namespace control {

void setSystemColor(const std::string& name, ColorValue light, ColorValue dark) {
    Palette& palette = Palette::get();
    tessel::MutexLock lock(palette.mutex_);
    // This adds the name or replaces both of its values. It posts nothing, so views learn of the
    // change only when a test posts the notification.
    palette.colors[name] = {light, dark};
}

void resetSystemColors() {
    Palette& palette = Palette::get();
    tessel::MutexLock lock(palette.mutex_);
    palette.colors = defaultPalette();
}

}  // namespace control
}  // namespace appkit
