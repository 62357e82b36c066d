/*
 * Keeps the application menu in line with requests made on other threads. Requests store titles in
 * the shared UiState under uiLock and call scheduleMenus, which queues at most one not-yet-started
 * pass on the main queue. applyMenus then copies that state and edits the menus: it binds the
 * Window and Help menus by top-level titles, learns the app name from the About item, places the
 * extra items after About, and retitles the other items by the first matching pair. The titles a
 * pass sets are remembered per item, so later passes translate from the item's earlier title.
 */
#include "audio/desktop/ui/app_menu.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui {
namespace {

using appkit::NSApplication;
using appkit::NSMenu;
using appkit::NSMenuItem;

// The About item's title prefixes, tried in this order; the rest of its title is the app name.
constexpr std::string_view kAboutPrefixes[] = {"About ", "Sobre o "};
// Stands for the app name on either side of a pair; a `from` that holds it only matches exactly,
// never by prefix.
constexpr std::string_view kAppPlaceholder = "{app}";
// A `from` ending in this ellipsis character, and free of the placeholder, also matches any title
// that starts with the text before the ellipsis.
constexpr std::string_view kEllipsis = "\u2026";
// The action every extra item sends to its target.
constexpr char kOpenAction[] = "open:";

// The target of every extra item: counts its clicks by the item's identifier.
class ExtraTarget : public appkit::NSActionTarget {
public:
    // Any other action is ignored, so only items created with kOpenAction are counted.
    void performAction(std::string_view action, NSMenuItem& sender) override {
        if (action == kOpenAction) open(sender);
    }

    // An item without an identifier is not counted, since the counts are keyed by identifier; each
    // count stops at the int32 maximum instead of overflowing.
    void open(NSMenuItem& sender) {
        if (sender.identifier().empty()) return;
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        std::int32_t& count = state.extraRequests[sender.identifier()];
        if (count < std::numeric_limits<std::int32_t>::max()) ++count;
    }
};

std::shared_ptr<ExtraTarget> extraTarget() {
    // The holder is heap-allocated and never deleted, so the target outlives static destruction;
    // every call returns a shared_ptr to the same object.
    static auto* target = new std::shared_ptr<ExtraTarget>(std::make_shared<ExtraTarget>());
    return *target;
}

// What the passes remember of the items they retitled (main thread only): the title an item
// had before our first change, and the title we gave it. An item whose title is no longer ours
// was retitled by its owner, whose title then counts as the original.
struct Retitled {
    // Guards the address key: a new item at a freed item's address fails the lock() comparison in
    // translate, so it never inherits the old entry.
    std::weak_ptr<NSMenuItem> item;
    std::string original;
    std::string ours;
};
// Keyed by item address and, like the target, never deleted; entries of destroyed items are pruned
// at the start of each translate.
std::map<const NSMenuItem*, Retitled>& retitledItems() {
    static auto* items = new std::map<const NSMenuItem*, Retitled>;
    return *items;
}

// Read and incremented without a lock, so only the main queue may touch it.
std::uint64_t passCount = 0;  // main thread only

// Example: replaceAll("Quit {app}", "{app}", "Demo") gives "Quit Demo"; searching resumes after
// each match, so text inserted from `with` is never searched again.
std::string replaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(what, start)) != std::string_view::npos;) {
        out.append(text.substr(start, at - start)).append(with);
        start = at + what.size();
    }
    out.append(text.substr(start));
    return out;
}

// An exact match after substituting the app name comes first. Example of the prefix rule: from
// "Settings…" has the stem "Settings", so "Settings (Beta)…" matches while "Preferences…" does
// not.
bool matches(const TitlePair& pair, const std::string& title, const std::string& appName) {
    if (title == replaceAll(pair.from, kAppPlaceholder, appName)) return true;
    const std::string_view from = pair.from;
    if (from.size() < kEllipsis.size() || !from.ends_with(kEllipsis)) return false;
    if (from.find(kAppPlaceholder) != std::string_view::npos) return false;
    return std::string_view(title).starts_with(from.substr(0, from.size() - kEllipsis.size()));
}

// Only the first top-level item with this title counts, even if it has no submenu. The setter runs
// only when that submenu exists and differs from the current binding, so a repeated pass changes
// nothing. An empty title is matched like any other.
void bindMenu(const std::vector<std::shared_ptr<NSMenuItem>>& topItems, const std::string& title,
              const std::shared_ptr<NSMenu>& bound,
              void (NSApplication::*set)(std::shared_ptr<NSMenu>), NSApplication& application) {
    for (const auto& item : topItems) {
        if (item->title() != title) continue;
        std::shared_ptr<NSMenu> submenu = item->submenu();
        if (submenu && submenu != bound) (application.*set)(std::move(submenu));
        return;
    }
}

void placeExtraItems(NSMenu& appMenu, std::shared_ptr<NSMenuItem> anchor) {
    // Copied under the lock so that the menus are edited without holding uiLock.
    std::map<std::string, std::string> titles;
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        titles = state.extraTitles;
    }
    for (const std::string& identifier : kExtraItemIds) {
        const auto stored = titles.find(identifier);
        // An identifier that was never set counts as the empty title, which means no item.
        const std::string title = stored != titles.end() ? stored->second : "";
        std::shared_ptr<NSMenuItem> existing;
        for (const auto& item : appMenu.itemArray()) {
            if (item->identifier() == identifier) {
                existing = item;
                break;
            }
        }
        if (title.empty()) {
            if (existing) appMenu.removeItem(*existing);
            continue;
        }
        std::shared_ptr<NSMenuItem> item =
            existing ? existing : NSMenuItem::create(title, kOpenAction, "");
        // Comparing first keeps an unchanged item from being retitled.
        if (item->title() != title) item->setTitle(title);
        item->setIdentifier(identifier);
        item->setTarget(extraTarget());
        // The item moves only when it is not already right after the anchor. The index is computed
        // again after removeItem, because removing an item that stood above the anchor shifts the
        // anchor up by one.
        if (appMenu.indexOfItem(*item) != appMenu.indexOfItem(*anchor) + 1) {
            if (item->menu() == &appMenu) appMenu.removeItem(*item);
            appMenu.insertItem(item, std::size_t(appMenu.indexOfItem(*anchor) + 1));
        }
        // Each later extra item goes below the previous one, which keeps the kExtraItemIds order
        // under About.
        anchor = item;
    }
}

void translate(const std::vector<std::shared_ptr<NSMenuItem>>& items,
               const std::vector<TitlePair>& pairs, const std::string& appName) {
    auto& retitled = retitledItems();
    // Pruning first means no stale entry is left to match an item at a reused address.
    std::erase_if(retitled, [](const auto& entry) { return entry.second.item.expired(); });
    for (const auto& item : items) {
        // Extra items are never translated, so a pair that matches the updates item's title leaves
        // that item as it was set.
        if (std::find(kExtraItemIds.begin(), kExtraItemIds.end(), item->identifier()) !=
            kExtraItemIds.end()) {
            continue;
        }
        auto known = retitled.find(item.get());
        // The title counts as ours only if this same item still shows the title we gave it;
        // otherwise its current title becomes the source. Example with A→B and B→A: an item "A"
        // becomes "B" and is stored as {A, B}. On the next pass its source is still "A", so it
        // stays "B".
        const bool ours = known != retitled.end() && known->second.item.lock() == item &&
                          known->second.ours == item->title();
        const std::string source = ours ? known->second.original : item->title();
        // The first matching pair wins even when it leaves the title unchanged. An item that no
        // pair matches keeps its current title, including a translation made by an earlier list.
        for (const TitlePair& pair : pairs) {
            if (!matches(pair, source, appName)) continue;
            const std::string title = replaceAll(pair.to, kAppPlaceholder, appName);
            if (title != item->title()) {
                item->setTitle(title);
                retitled[item.get()] = {item, source, title};
            }
            break;
        }
    }
}

}  // namespace

// The remaining text is cut before the line is examined, so every skipped line still advances the
// loop. Example: TAB A TAB B loses its leading TAB and splits into A and B; A TAB is dropped
// because nothing follows the TAB.
std::vector<TitlePair> parseMenuPairs(std::string_view pairs) {
    std::vector<TitlePair> parsed;
    while (!pairs.empty()) {
        const std::size_t end = pairs.find('\n');
        std::string_view line = pairs.substr(0, end);
        pairs = end == std::string_view::npos ? std::string_view() : pairs.substr(end + 1);
        const std::size_t start = line.find_first_not_of('\t');
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab + 1 == line.size()) continue;
        parsed.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return parsed;
}

void nbUiAppMenu(std::string_view pairs, std::string_view windowTitle, std::string_view helpTitle) {
    // The text is parsed before the lock is taken, so the lock only guards the stores.
    std::vector<TitlePair> parsed = parseMenuPairs(pairs);
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        state.menuTitles = std::move(parsed);
        state.menuWindowTitle = windowTitle;
        state.menuHelpTitle = helpTitle;
    }
    whenAppReady([](NSApplication&) { scheduleMenus(); });
}

void setExtra(const std::string& identifier, std::string_view title) {
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        state.extraTitles[identifier] = title;
    }
    whenAppReady([](NSApplication&) { scheduleMenus(); });
}

void nbUiAppUpdates(std::string_view title) {
    setExtra(kUpdatesItemId, title);
}

// Zero until the first click; nothing here resets a count.
std::int32_t nbUiUpdatesRequests() {
    UiState& state = uiState();
    MutexLock lock(state.uiLock);
    const auto found = state.extraRequests.find(kUpdatesItemId);
    return found != state.extraRequests.end() ? found->second : 0;
}

// menuPending merges requests: while a pass is queued but not started, further calls return at
// once. Because a starting pass clears the flag, a request made during a pass queues another one.
void scheduleMenus() {
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        if (state.menuPending) return;
        state.menuPending = true;
    }
    foundation::DispatchQueue::main().async([] {
        if (NSApplication* application = NSApplication::shared()) {
            applyMenus(*application);
        } else {
            // The application ended after the pass was queued; the next one waits for it.
            UiState& state = uiState();
            MutexLock lock(state.uiLock);
            state.menuPending = false;
        }
    });
}

std::uint64_t menuPassCount() {
    return passCount;
}

void applyMenus(NSApplication& application) {
    // The count is raised before any early return, so passes that change nothing are counted too.
    ++passCount;
    std::vector<TitlePair> pairs;
    std::string windowTitle, helpTitle;
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        // The flag is cleared before the state is read, so a request stored after this point
        // schedules a fresh pass instead of being missed.
        state.menuPending = false;
    }
    {
        UiState& state = uiState();
        MutexLock lock(state.uiLock);
        pairs = state.menuTitles;
        windowTitle = state.menuWindowTitle;
        helpTitle = state.menuHelpTitle;
    }
    // An empty Window title ends the whole pass, with no binding, no extra item and no
    // translation; an empty Help title does not.
    if (windowTitle.empty()) return;
    std::shared_ptr<NSMenu> mainMenu = application.mainMenu();
    if (!mainMenu) return;
    const std::vector<std::shared_ptr<NSMenuItem>> topItems = mainMenu->itemArray();
    bindMenu(topItems, windowTitle, application.windowsMenu(), &NSApplication::setWindowsMenu,
             application);
    bindMenu(topItems, helpTitle, application.helpMenu(), &NSApplication::setHelpMenu, application);

    // The application menu is the submenu of the first top-level item.
    std::shared_ptr<NSMenu> appMenu = topItems.empty() ? nullptr : topItems.front()->submenu();
    const std::vector<std::shared_ptr<NSMenuItem>> items =
        appMenu ? appMenu->itemArray() : std::vector<std::shared_ptr<NSMenuItem>>{};

    std::shared_ptr<NSMenuItem> about;
    std::string appName;
    // Prefixes form the outer loop, so an "About " item anywhere wins over an earlier "Sobre o "
    // item. The app name is the rest of the title, for example "Demo" from "About Demo".
    for (std::string_view prefix : kAboutPrefixes) {
        for (const auto& item : items) {
            if (!std::string_view(item->title()).starts_with(prefix)) continue;
            about = item;
            appName = item->title().substr(prefix.size());
            break;
        }
        if (about) break;
    }
    // Without About there is no anchor and no app name, so neither extra items nor translations
    // are applied.
    if (!about) return;

    placeExtraItems(*appMenu, about);
    // `items` was read before the extra items were placed, so a newly created extra item is not in
    // it; translate also skips extra items by identifier.
    translate(items, pairs, appName);
}

}  // namespace tessel::ui
