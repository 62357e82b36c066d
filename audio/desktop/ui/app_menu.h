#pragma once
// The application menu: the JVM's Window and Help menus become the application's, the
// application menu's items are translated, and one extra item, the updates item, sits right
// below About; its clicks are counted for the JVM to poll. Every change is made by a menu pass
// on the main thread; the requests only store what they ask for and schedule a pass.
//
// A pass is idempotent: it changes a title, a binding or a position only when it differs, it
// translates each item from the title it had before our first change (so pairs that match each
// other's results, A→B with B→A, cannot flip a title back and forth), and it leaves the extra
// items out of translation. The notifications its own changes cause therefore schedule at most
// one further pass, which changes nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/desktop/ui/ui_state.h"
#include "platform/appkit/application.h"

namespace tessel::ui {

// The updates item's user-interface identifier.
inline constexpr char kUpdatesItemId[] = "com.quorvane.tessel.updates";
// The extra items, in the order they follow the About item.
inline const std::vector<std::string> kExtraItemIds = {kUpdatesItemId};

// The title pairs of a translation list: lines split at LF (empty ones dropped), each split at
// its first TAB after leading TABs into `from` and the rest (further TABs and a final CR
// included) as `to`; a line without both pieces is ignored.
std::vector<TitlePair> parseMenuPairs(std::string_view pairs);

// Replaces the translations and the Window and Help menus' titles, then schedules a pass.
void nbUiAppMenu(std::string_view pairs, std::string_view windowTitle, std::string_view helpTitle);
// Sets an extra item's title (the empty text removes the item), then schedules a pass.
void setExtra(const std::string& identifier, std::string_view title);
void nbUiAppUpdates(std::string_view title);
// Clicks on the updates item so far.
std::int32_t nbUiUpdatesRequests();

// Queues one menu pass on the main queue unless one is queued and has not started.
void scheduleMenus();
// The menu pass (main thread only).
void applyMenus(appkit::NSApplication& application);
// Passes started so far (main thread only), for tests that count passes.
std::uint64_t menuPassCount();

}  // namespace tessel::ui
