/*
 * Builds a text dump of one window's accessibility tree for a poller, and posts spoken
 * announcements. nbUiAxDump clears the stored dump under uiLock, then schedules dumpLines through
 * whenAppReady. dumpLines finds the window, writes its line at depth 0 and walks each element
 * child with axWalk, which writes one axLine per element in pre-order and shares one budget across
 * the whole walk. The lines are joined with LF and stored under the same lock, and nbUiAxResult
 * copies them out from there. nbUiAnnounce also defers to whenAppReady and chooses its target when
 * the pass runs.
 */
#include "audio/desktop/ui/ax_dump.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "audio/desktop/ui/bounded_copy.h"
#include "audio/desktop/ui/ui_state.h"
#include "audio/desktop/ui/windows.h"

namespace tessel::ui {
namespace {

using appkit::NSAccessibilityElement;

// Returned as the whole dump when no window has the title, so the poller still gets a finished
// result rather than -1.
constexpr char kWindowNotFound[] = "window not found";
// Compared with the optional role in axLine, where an absent role never equals it, so an element
// without a role gets no frame.
constexpr char kUnknownRole[] = "AXUnknown";

// The first `limit` grapheme clusters of the text (all of it when it has no more).
std::string firstCharacters(const std::string& utf8, int limit) {
    // ICU works in UTF-16, so the cut position found below is counted in UTF-16 units, and the
    // text is converted back to UTF-8 only when it is actually cut.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("no character break rules");
    characters->setText(text);
    std::int32_t end = characters->first();
    // Each next() moves one grapheme boundary; if the boundaries run out before limit, the text
    // has fewer than limit characters and comes back unchanged.
    for (int count = 0; count < limit; ++count) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE) return utf8;
        end = next;
    }
    // One more boundary shows whether anything follows the limit: with exactly 80 characters
    // next() gives DONE and the original bytes are returned, while with 81 the first 80 are cut
    // out.
    if (characters->next() == icu::BreakIterator::DONE) return utf8;
    std::string cut;
    text.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

// A frame number cut toward zero; NaN and infinities as 0, beyond the 64-bit range the
// nearest 64-bit value.
std::string frameNumber(double value) {
    long long whole = 0;
    if (std::isfinite(value)) {
        // 2^63 is exact in a double, so a cut of 2^63 or more saturates to the maximum, one below
        // -2^63 saturates to the minimum, and -2^63 itself converts exactly; 1e30 gives
        // 9223372036854775807 and -3.2 gives -3.
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        const double cut = std::trunc(value);
        whole = cut >= kLimit   ? std::numeric_limits<long long>::max()
                : cut < -kLimit ? std::numeric_limits<long long>::min()
                                : static_cast<long long>(cut);
    }
    // The longest result, -9223372036854775808, has 20 characters, so to_chars always fits and its
    // end pointer bounds the string.
    char text[24];
    return std::string(text, std::to_chars(text, text + sizeof text, whole).ptr);
}

// Empty texts are left out entirely, so a missing label and an empty label write the same line.
void field(std::string& line, std::string_view name, const std::string& text) {
    if (text.empty()) return;
    line.append(" ").append(name).append("=").append(oneLine(text));
}

// Null for children that are not accessibility elements; callers skip such a child together with
// everything under it.
const NSAccessibilityElement* asElement(const std::shared_ptr<appkit::NSObject>& object) {
    return dynamic_cast<const NSAccessibilityElement*>(object.get());
}

std::vector<std::string> dumpLines(appkit::NSApplication& application, const std::string& title) {
    auto window = uiWindow(application, title);
    if (!window) return {kWindowNotFound};
    // The window's line is written outside the budget, which is why the budget is one below the
    // 5000-line cap.
    std::vector<std::string> lines = {axLine(*window, 0)};
    int budget = kAxBudget;
    if (const auto& children = window->accessibilityChildren()) {
        for (const auto& child : *children) {
            if (const auto* element = asElement(child)) axWalk(*element, 1, lines, budget);
        }
    }
    return lines;
}

}  // namespace

std::string axString(const appkit::NSAccessibilityValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* attributed = std::get_if<appkit::NSAttributedString>(&value)) {
        return attributed->string;
    }
    if (const auto* number = std::get_if<appkit::NSNumber>(&value)) return number->stringValue();
    return "";
}

std::string axLine(const NSAccessibilityElement& element, int depth) {
    const std::optional<std::string> role = element.accessibilityRole();
    // The depth becomes that many leading spaces, one per level.
    std::string line(std::size_t(depth), ' ');
    line.append(role ? *role : "?");
    field(line, "label", element.accessibilityLabel().value_or(""));
    field(line, "title", element.accessibilityTitle().value_or(""));
    // Line feeds go first: a CR LF counts as one character, a CR and a space as two.
    field(line, "value",
          firstCharacters(oneLine(axString(element.accessibilityValue())), kAxValueCharacters));
    if (element.isAccessibilitySelected()) line.append(" selected");
    if (role == kUnknownRole) {
        const appkit::NSRect frame = element.accessibilityFrame();
        line.append(" frame=")
            .append(frameNumber(frame.x))
            .append(",")
            .append(frameNumber(frame.y))
            .append(",")
            .append(frameNumber(frame.width))
            .append("x")
            .append(frameNumber(frame.height));
    }
    return line;
}

void axWalk(const NSAccessibilityElement& element, int depth, std::vector<std::string>& lines,
            int& budget) {
    // Checked before writing, so a spent budget or depth 61 drops this element and its subtree;
    // the deepest line therefore has 60 spaces, and later siblings still loop but return at once.
    if (budget <= 0 || depth >= kAxDepthLimit) return;
    // The budget is shared by reference, so the earlier subtrees in walk order use it up and later
    // ones lose their lines.
    --budget;
    lines.push_back(axLine(element, depth));
    if (const auto& children = element.accessibilityChildren()) {
        for (const auto& child : *children) {
            if (const auto* next = asElement(child)) axWalk(*next, depth + 1, lines, budget);
        }
    }
}

void nbUiAxDump(const std::string& title) {
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        // Clearing before scheduling makes any poll after this call answer -1 until the new pass
        // stores its text, rather than return the previous dump.
        state.axDump.reset();
    }
    // The title is captured by copy because the pass may run after this function has returned.
    whenAppReady([title](appkit::NSApplication& application) {
        // The text is joined outside the lock, and the lock is held only to store it.
        std::string text;
        for (const std::string& line : dumpLines(application, title)) {
            if (!text.empty()) text.push_back('\n');
            text.append(line);
        }
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        state.axDump = std::move(text);
    });
}

std::int32_t nbUiAxResult(char* out, std::int32_t capacity) {
    std::string text;
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        // No dump is stored, so it returns before out is touched.
        if (!state.axDump) return -1;
        // The copy is taken under the lock, and out is written after the lock is released.
        text = *state.axDump;
    }
    return boundedCopy(text, out, capacity);
}

void nbUiAnnounce(const std::string& text) {
    whenAppReady([text](appkit::NSApplication& application) {
        std::shared_ptr<appkit::NSObject> window = application.keyWindow();
        // A window that is main but not key still gets the announcement; only when there is
        // neither does the application become the target.
        if (!window) window = application.mainWindow();
        const appkit::NSObject& target = window ? *window : application;
        appkit::NSAccessibilityPostNotificationWithUserInfo(
            target, appkit::NSAccessibilityAnnouncementRequestedNotification,
            {{appkit::NSAccessibilityAnnouncementKey, text},
             {appkit::NSAccessibilityPriorityKey, kAnnouncementPriority}});
    });
}

}  // namespace tessel::ui
