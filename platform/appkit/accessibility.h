#pragma once
// AppKit's accessibility, as far as the system uses it: elements with a role, label, title,
// value, selection, frame and children, and the announcements posted to assistive technology.
//
// Thread safety: as in AppKit, elements belong to the main thread. The announcement log of
// control.h may be read from any thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/object.h"

namespace appkit {

// Text with attributes; the system reads only its characters.
struct NSAttributedString {
    std::string string;
};

// A number as AppKit boxes it: an integer, a floating-point value or a boolean.
class NSNumber {
public:
    static NSNumber integer(long long value);
    static NSNumber real(double value);
    static NSNumber boolean(bool value);
    // The number's decimal text: "42", "-1", "0.5", "1" / "0" for booleans.
    std::string stringValue() const;

private:
    std::variant<long long, double, bool> value_ = 0LL;
};

// An accessibility value: none, a string, an attributed string, a number or another object.
using NSAccessibilityValue = std::variant<std::monostate, std::string, NSAttributedString, NSNumber,
                                          std::shared_ptr<NSObject>>;

class NSAccessibilityElement : public NSObject {
public:
    static std::shared_ptr<NSAccessibilityElement> create(std::optional<std::string> role);

    // The role ("AXButton", "AXUnknown", ...); none for an element that states none.
    virtual std::optional<std::string> accessibilityRole() const { return role_; }
    void setAccessibilityRole(std::optional<std::string> role) { role_ = std::move(role); }
    // Label and title; none when unset.
    std::optional<std::string> accessibilityLabel() const { return label_; }
    void setAccessibilityLabel(std::optional<std::string> label) { label_ = std::move(label); }
    virtual std::optional<std::string> accessibilityTitle() const { return title_; }
    void setAccessibilityTitle(std::optional<std::string> title) { title_ = std::move(title); }
    const NSAccessibilityValue& accessibilityValue() const { return value_; }
    void setAccessibilityValue(NSAccessibilityValue value) { value_ = std::move(value); }
    bool isAccessibilitySelected() const { return selected_; }
    void setAccessibilitySelected(bool selected) { selected_ = selected; }
    NSRect accessibilityFrame() const { return frame_; }
    void setAccessibilityFrame(NSRect frame) { frame_ = frame; }
    // The children in order; none when the element states none. Entries need not be elements.
    const std::optional<std::vector<std::shared_ptr<NSObject>>>& accessibilityChildren() const {
        return children_;
    }
    void setAccessibilityChildren(std::optional<std::vector<std::shared_ptr<NSObject>>> children) {
        children_ = std::move(children);
    }

protected:
    NSAccessibilityElement() = default;

private:
    std::optional<std::string> role_, label_, title_;
    NSAccessibilityValue value_;
    bool selected_ = false;
    NSRect frame_;
    std::optional<std::vector<std::shared_ptr<NSObject>>> children_;
};

// Asks assistive technology to speak a text.
inline constexpr char NSAccessibilityAnnouncementRequestedNotification[] =
    "AXAnnouncementRequested";
inline constexpr char NSAccessibilityAnnouncementKey[] = "AXAnnouncementKey";
inline constexpr char NSAccessibilityPriorityKey[] = "AXPriorityKey";
// The platform's announcement priorities.
inline constexpr long NSAccessibilityPriorityLow = 10;
inline constexpr long NSAccessibilityPriorityMedium = 50;
inline constexpr long NSAccessibilityPriorityHigh = 90;

using NSAccessibilityUserInfo = std::map<std::string, std::variant<std::string, long>>;

// Posts the accessibility notification on the element (a window, the application, ...). On
// this machine no assistive technology listens: the post is recorded (see control.h).
void NSAccessibilityPostNotificationWithUserInfo(const NSObject& element,
                                                 const std::string& notification,
                                                 const NSAccessibilityUserInfo& userInfo);

}  // namespace appkit
