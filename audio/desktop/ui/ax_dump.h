#pragma once
// The accessibility dump of one window, as indented text lines the JVM polls for, and
// announcements spoken by assistive technology.
//
// A line is the element's depth in spaces, then, joined by single spaces: its role (or "?"),
// "label=" and its label, "title=" and its title, "value=" and the first 80 user-perceived
// characters of its value (each when not empty, LF written as a space), "selected" when
// selected, and for the role "AXUnknown" "frame=x,y,wxh", each number cut toward zero (a NaN
// or infinite one written as 0, one beyond the 64-bit range as the nearest 64-bit value).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/accessibility.h"
#include "platform/appkit/application.h"

namespace tessel::ui {

// Elements written below the window per dump: with the window's own line, 5000 lines at most.
inline constexpr int kAxBudget = 4999;
// Elements this deep (the window is depth 0) or deeper are not written.
inline constexpr int kAxDepthLimit = 61;
// User-perceived characters of a value that are written.
inline constexpr int kAxValueCharacters = 80;
// The platform's high announcement priority.
inline constexpr long kAnnouncementPriority = appkit::NSAccessibilityPriorityHigh;

// A value as text: a string itself, an attributed string's characters, a number's decimal
// text; anything else, or none, the empty text.
std::string axString(const appkit::NSAccessibilityValue& value);
// The element's line at the depth.
std::string axLine(const appkit::NSAccessibilityElement& element, int depth);
// Appends the lines of the element and its subtree in pre-order while the shared budget lasts
// and the depth is below the limit.
void axWalk(const appkit::NSAccessibilityElement& element, int depth,
            std::vector<std::string>& lines, int& budget);

// Forgets the last dump and dumps the window with the title on the main thread ("window not
// found" when none has it). Returns at once.
void nbUiAxDump(const std::string& title);
// -1 while no dump is finished (nothing written); else the dump by the bounded text copy.
std::int32_t nbUiAxResult(char* out, std::int32_t capacity);
// Asks assistive technology to speak the text, posted on the key window, else the main
// window, else the application.
void nbUiAnnounce(const std::string& text);

}  // namespace tessel::ui
