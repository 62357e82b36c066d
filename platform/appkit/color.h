#pragma once
// AppKit's colours, as far as the system uses them: the dynamic system colours, which resolve
// for the current drawing appearance, and their conversion to the sRGB colour space.
//
// Thread safety: colours are values and may be used on any thread; a system colour resolves
// under the calling thread's current drawing appearance (NSAppearance).
//
// The system colours' values come from the simulated user settings, which tests change through
// control.h. A colour may be one that cannot be expressed in sRGB (a pattern), or one in the
// extended sRGB range, whose components may lie below 0 or above 1.

#include <optional>
#include <string>

namespace appkit {

struct NSColorComponents {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

class NSColor {
public:
    // A fixed colour in the sRGB colour space.
    static NSColor colorWithSRGBRed(double red, double green, double blue, double alpha);

    // The system colours.
    static NSColor controlAccentColor() { return NSColor("controlAccentColor"); }
    static NSColor windowBackgroundColor() { return NSColor("windowBackgroundColor"); }
    static NSColor controlBackgroundColor() { return NSColor("controlBackgroundColor"); }
    static NSColor textBackgroundColor() { return NSColor("textBackgroundColor"); }
    static NSColor underPageBackgroundColor() { return NSColor("underPageBackgroundColor"); }
    static NSColor labelColor() { return NSColor("labelColor"); }
    static NSColor secondaryLabelColor() { return NSColor("secondaryLabelColor"); }
    static NSColor tertiaryLabelColor() { return NSColor("tertiaryLabelColor"); }
    static NSColor quaternaryLabelColor() { return NSColor("quaternaryLabelColor"); }
    static NSColor separatorColor() { return NSColor("separatorColor"); }
    static NSColor selectedContentBackgroundColor() {
        return NSColor("selectedContentBackgroundColor");
    }
    static NSColor unemphasizedSelectedContentBackgroundColor() {
        return NSColor("unemphasizedSelectedContentBackgroundColor");
    }
    static NSColor controlColor() { return NSColor("controlColor"); }
    static NSColor keyboardFocusIndicatorColor() { return NSColor("keyboardFocusIndicatorColor"); }
    static NSColor systemRedColor() { return NSColor("systemRedColor"); }
    static NSColor systemGreenColor() { return NSColor("systemGreenColor"); }
    static NSColor systemOrangeColor() { return NSColor("systemOrangeColor"); }
    static NSColor systemPurpleColor() { return NSColor("systemPurpleColor"); }
    static NSColor systemTealColor() { return NSColor("systemTealColor"); }
    static NSColor systemPinkColor() { return NSColor("systemPinkColor"); }
    static NSColor systemBlueColor() { return NSColor("systemBlueColor"); }
    static NSColor systemYellowColor() { return NSColor("systemYellowColor"); }
    static NSColor placeholderTextColor() { return NSColor("placeholderTextColor"); }
    static NSColor controlTextColor() { return NSColor("controlTextColor"); }
    // The fill behind clear views.
    static NSColor clearColor() { return colorWithSRGBRed(0, 0, 0, 0); }

    // The colour's components in the sRGB colour space (a system colour resolved for the current
    // drawing appearance); none when it cannot be expressed there. Extended-range components
    // keep their values.
    std::optional<NSColorComponents> colorUsingSRGBColorSpace() const;

    // The system colour's name, or empty for a fixed colour.
    const std::string& systemName() const { return systemName_; }

private:
    explicit NSColor(std::string systemName) : systemName_(std::move(systemName)) {}
    NSColor() = default;

    std::string systemName_;
    NSColorComponents fixed_;
};

}  // namespace appkit
