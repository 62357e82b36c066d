/*
 * Appearance names, their matching, and a per-thread current drawing appearance set for the length
 * of a block. currentDrawingAppearance reads the innermost block's value, else asks the shared
 * application on the main thread, else returns aqua.
 */
#include "platform/appkit/appearance.h"

#include <algorithm>
#include <optional>

#include "platform/appkit/application.h"
#include "platform/foundation/dispatch_queue.h"

namespace appkit {
namespace {
thread_local std::optional<NSAppearance> currentAppearance;

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

bool NSAppearance::isDark() const {
    return name_ == NSAppearanceNameDarkAqua ||
           name_ == NSAppearanceNameAccessibilityHighContrastDarkAqua;
}

std::string NSAppearance::bestMatchFromAppearancesWithNames(
    const std::vector<std::string>& names) const {
    // For example, the high-contrast dark appearance matched against {Aqua, DarkAqua} is not
    // listed itself, so its family DarkAqua is returned.
    if (listed(names, name_)) return name_;
    const std::string family = isDark() ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua;
    if (listed(names, family)) return family;
    return "";
}

void NSAppearance::performAsCurrentDrawingAppearance(const std::function<void()>& block) const {
    std::optional<NSAppearance> previous = currentAppearance;
    currentAppearance = *this;
    // The destructor restores the saved value even when the block throws, so nested calls unwind
    // in order.
    struct Restore {
        std::optional<NSAppearance>& slot;
        std::optional<NSAppearance> previous;
        ~Restore() { slot = std::move(previous); }
    } restore{currentAppearance, std::move(previous)};
    block();
}

NSAppearance NSAppearance::currentDrawingAppearance() {
    if (currentAppearance) return *currentAppearance;
    if (foundation::DispatchQueue::main().isCurrent()) {
        if (NSApplication* application = NSApplication::shared()) {
            return application->effectiveAppearance();
        }
    }
    return NSAppearance();
}

}  // namespace appkit
