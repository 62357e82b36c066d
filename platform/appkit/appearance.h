#pragma once
// AppKit's appearances: the light and dark system looks, matching against a list of names, and
// the current drawing appearance under which dynamic colours resolve.
//
// Thread safety: appearances are values; the current drawing appearance is per thread.

#include <functional>
#include <string>
#include <vector>

namespace appkit {

inline constexpr char NSAppearanceNameAqua[] = "NSAppearanceNameAqua";
inline constexpr char NSAppearanceNameDarkAqua[] = "NSAppearanceNameDarkAqua";
// The high-contrast variants the user reaches through the accessibility settings.
inline constexpr char NSAppearanceNameAccessibilityHighContrastAqua[] =
    "NSAppearanceNameAccessibilityHighContrastAqua";
inline constexpr char NSAppearanceNameAccessibilityHighContrastDarkAqua[] =
    "NSAppearanceNameAccessibilityHighContrastDarkAqua";

class NSAppearance {
public:
    // The light aqua appearance.
    NSAppearance() : name_(NSAppearanceNameAqua) {}
    explicit NSAppearance(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    bool isDark() const;

    // The name among `names` that this appearance is closest to: its own name when listed, else
    // dark aqua for a dark appearance or aqua for a light one when listed, else the empty text.
    std::string bestMatchFromAppearancesWithNames(const std::vector<std::string>& names) const;

    // Runs the block with this appearance as the thread's current drawing appearance, restoring
    // the previous one afterwards (also when the block throws).
    void performAsCurrentDrawingAppearance(const std::function<void()>& block) const;
    // The thread's current drawing appearance: the innermost performAsCurrentDrawingAppearance,
    // else the application's appearance when there is one on the main thread, else aqua.
    static NSAppearance currentDrawingAppearance();

private:
    std::string name_;
};

}  // namespace appkit
