/*
 * Checks parseMenuPairs directly, and checks menu passes against an application created through
 * appkit::control, with menu bars installed by the ui testing helpers. Each fixture test starts
 * with the updates item cleared and an empty menu request. It then makes requests and reads
 * titles, identifiers, bindings or the pass count once testing::awaitReady or testing::settle
 * returns. Click counts are not cleared between tests, so tests compare them against a count read
 * first.
 */
#include "audio/desktop/ui/app_menu.h"

#include <gtest/gtest.h>

#include "audio/desktop/ui/testing/ui_world.h"
#include "audio/desktop/ui/ui_observer.h"
#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/notification_center.h"

namespace tessel::ui {
namespace {

using appkit::NSApplication;
using appkit::NSMenu;
using testing::MenuBar;
using Titles = std::vector<std::string>;

// An About item that yields the app name "Demo", an ellipsis item for prefix matching, and a Quit
// item that contains the app name.
const Titles kDemoItems = {"About Demo", "Settings\u2026", "Quit Demo"};

class AppMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        appkit::control::createApplication();
        nbUiStart();
        // Clearing both requests leaves each test without an updates item and with an empty Window
        // title, which ends any pass early.
        nbUiAppUpdates("");
        nbUiAppMenu("", "", "");
        testing::awaitReady();
    }

    // Passes run by the main queue so far.
    static std::uint64_t passes() {
        std::uint64_t count = 0;
        // menuPassCount is main-thread only, so it is read inside a synchronous main-queue call.
        foundation::DispatchQueue::main().sync([&] { count = menuPassCount(); });
        return count;
    }

    // The default Window and Help titles are not empty, so passes made by these requests run in
    // full.
    static void request(std::string_view pairs, std::string_view window = "Window",
                        std::string_view help = "Help") {
        nbUiAppMenu(pairs, window, help);
        testing::awaitReady();
    }
};

// Traces: A TAB TAB B splits at the first TAB, so the second TAB begins `to`; two TABs alone are
// only leading TABs and give nothing; the last case drops both the empty line and the line without
// a TAB.
TEST(MenuPairsTest, LinesSplitAtTheFirstTabAfterLeadingTabs) {
    struct Case {
        std::string_view text;
        std::vector<TitlePair> pairs;
    } cases[] = {
        {"Quit\tSair", {{"Quit", "Sair"}}},
        {"\tA\tB", {{"A", "B"}}},
        {"A\t\tB", {{"A", "\tB"}}},
        {"A\tB\tC", {{"A", "B\tC"}}},
        {"A\tB\r", {{"A", "B\r"}}},
        {"A\t", {}},
        {"A", {}},
        {"\t\t", {}},
        {"", {}},
        {"A\tB\n\nno tab\nC\tD\n", {{"A", "B"}, {"C", "D"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseMenuPairs(c.text), c.pairs) << c.text;
}

TEST_F(AppMenuTest, TranslatesTheApplicationMenu) {
    // In "About before Sobre o", prefixes are tried in order across all items, so the app name is
    // Tessel even though "Sobre o Demo" stands first. In "{app} never matches by prefix", the
    // placeholder turns off stem matching. In "empty Window title", the pass ends before
    // translating.
    struct Case {
        const char* what;
        Titles items;
        std::string_view pairs;
        std::string_view window;
        Titles expected;
    } cases[] = {
        {"app name from About",
         kDemoItems,
         "Quit {app}\tSair do {app}",
         "Window",
         {"About Demo", "Settings\u2026", "Sair do Demo"}},
        {"Portuguese About",
         {"Sobre o Demo", "Quit Demo"},
         "Quit {app}\tSair do {app}",
         "Window",
         {"Sobre o Demo", "Sair do Demo"}},
        {"ellipsis prefix",
         {"About Demo", "Settings\u2026", "Settings (Beta)\u2026", "Preferences\u2026"},
         "Settings\u2026\tAjustes\u2026",
         "Window",
         {"About Demo", "Ajustes\u2026", "Ajustes\u2026", "Preferences\u2026"}},
        {"{app} never matches by prefix",
         {"About Demo", "Demo Settings (Beta)\u2026"},
         "{app} Settings\u2026\tX",
         "Window",
         {"About Demo", "Demo Settings (Beta)\u2026"}},
        {"first pair wins",
         kDemoItems,
         "Quit Demo\tFirst\nQuit {app}\tSecond",
         "Window",
         {"About Demo", "Settings\u2026", "First"}},
        {"CR kept",
         kDemoItems,
         "Quit {app}\tSair\r",
         "Window",
         {"About Demo", "Settings\u2026", "Sair\r"}},
        {"About before Sobre o, wherever they stand",
         {"Sobre o Demo", "About Tessel", "Quit Tessel"},
         "Quit {app}\tSair do {app}",
         "Window",
         {"Sobre o Demo", "About Tessel", "Sair do Tessel"}},
        {"no About item",
         {"Info", "Quit Demo"},
         "Quit {app}\tSair",
         "Window",
         {"Info", "Quit Demo"}},
        {"empty Window title", kDemoItems, "Quit {app}\tSair do {app}", "", kDemoItems},
    };
    // Each case installs a new menu bar, so titles remembered for one case's items do not carry
    // over to the next case.
    for (const Case& c : cases) {
        MenuBar bar = testing::installMenuBar(c.items);
        request(c.pairs, c.window);
        EXPECT_EQ(testing::titles(bar.app), c.expected) << c.what;
    }
}

// The updates title is stored, but the empty Window title ends the pass before extra items are
// placed.
TEST_F(AppMenuTest, AnEmptyWindowTitleAddsNoUpdatesItem) {
    MenuBar bar = testing::installMenuBar(kDemoItems);
    nbUiAppUpdates("Check for Updates\u2026");
    request("", "");
    EXPECT_EQ(testing::titles(bar.app), kDemoItems);
}

TEST_F(AppMenuTest, BindsTheWindowAndHelpMenusByTitle) {
    std::shared_ptr<NSMenu> windows, help, untitled;
    auto bound = [&] {
        appkit::control::onMain([&](NSApplication& application) {
            windows = application.windowsMenu();
            help = application.helpMenu();
            // Top-level item 2 is the one installed with an empty title.
            untitled = application.mainMenu()->itemArray()[2]->submenu();
        });
    };

    MenuBar bar = testing::installMenuBar(kDemoItems, {"Demo", "File", "", "Window", "Help"});
    request("", "Window", "Help");
    bound();
    EXPECT_EQ(windows, bar.window);
    EXPECT_EQ(help, bar.help);

    // An empty Help title is a title like any other: the first untitled top-level item's menu.
    request("", "Window", "");
    bound();
    EXPECT_EQ(help, untitled);

    // A title no item has leaves the binding alone.
    request("", "Fenster", "Hilfe");
    bound();
    EXPECT_EQ(windows, bar.window);
    EXPECT_EQ(help, untitled);
}

TEST_F(AppMenuTest, TheUpdatesItemFollowsAboutAndCountsClicks) {
    MenuBar bar = testing::installMenuBar(kDemoItems);
    request("");
    nbUiAppUpdates("Check for Updates\u2026");
    testing::awaitReady();
    EXPECT_EQ(testing::titles(bar.app),
              (Titles{"About Demo", "Check for Updates\u2026", "Settings\u2026", "Quit Demo"}));
    EXPECT_EQ(testing::identifiers(bar.app)[1], kUpdatesItemId);

    // Counts persist across tests, so only the increase is checked.
    const std::int32_t before = nbUiUpdatesRequests();
    testing::choose(bar.app, kUpdatesItemId);
    testing::choose(bar.app, kUpdatesItemId);
    EXPECT_EQ(nbUiUpdatesRequests(), before + 2);

    // Renamed in place.
    nbUiAppUpdates("Procurar atualiza\u00e7\u00f5es\u2026");
    testing::awaitReady();
    EXPECT_EQ(testing::titles(bar.app),
              (Titles{"About Demo", "Procurar atualiza\u00e7\u00f5es\u2026", "Settings\u2026",
                      "Quit Demo"}));

    // An item the toolkit puts between About and ours: the next pass moves ours back up.
    appkit::control::onMain(
        [&](NSApplication&) { bar.app->insertItem(appkit::NSMenuItem::create("Services"), 1); });
    // Inserting Services at index 1 changes the application menu. The pass that follows moves the
    // updates item back to right below About, which leaves Services under it.
    testing::settle();
    EXPECT_EQ(testing::titles(bar.app),
              (Titles{"About Demo", "Procurar atualiza\u00e7\u00f5es\u2026", "Services",
                      "Settings\u2026", "Quit Demo"}));

    // The empty title removes the item, but its click count remains.
    nbUiAppUpdates("");
    testing::awaitReady();
    EXPECT_EQ(testing::titles(bar.app),
              (Titles{"About Demo", "Services", "Settings\u2026", "Quit Demo"}));
    EXPECT_EQ(nbUiUpdatesRequests(), before + 2);  // counts are never reset
}

TEST_F(AppMenuTest, OnlyChangesOfOurMenusOrAKeyWindowScheduleAPass) {
    MenuBar bar = testing::installMenuBar(kDemoItems);
    // The pairs match nothing, so passes change no titles and only the changes below lead to
    // passes.
    request("Nothing\tMatches");

    // A burst of changes to the application menu is served by one pass.
    std::uint64_t before = passes();
    // These change every app-menu title and add a top-level item in one main-queue turn; the test
    // expects one pass, since menuPending lets only one pass wait in the queue.
    appkit::control::onMain([&](NSApplication&) {
        for (const auto& item : bar.app->itemArray()) item->setTitle(item->title() + " ");
        bar.main->addItem(appkit::NSMenuItem::create("View"));
    });
    testing::settle();
    EXPECT_EQ(passes(), before + 1);

    // A change to any other menu schedules nothing.
    before = passes();
    // Only the Window menu changes here, so the pass count is expected to stay the same.
    appkit::control::onMain([&](NSApplication&) {
        bar.window->addItem(appkit::NSMenuItem::create("Minimize"));
        bar.window->itemArray().front()->setTitle("Minimise");
    });
    testing::settle();
    EXPECT_EQ(passes(), before);

    before = passes();
    // A key-window notification posted on the main queue is expected to lead to exactly one pass.
    foundation::DispatchQueue::main().sync([] {
        foundation::NotificationCenter::defaultCenter().post(
            {appkit::NSWindowDidBecomeKeyNotification, nullptr});
    });
    testing::settle();
    EXPECT_EQ(passes(), before + 1);
}

TEST_F(AppMenuTest, PassesEndAfterOneFurtherPass) {
    struct Case {
        const char* what;
        Titles items;
        std::string_view updates;
        std::string_view pairs;
        Titles expected;
    } cases[] = {
        {"pairs that form a cycle", {"About Demo", "A"}, "", "A\tB\nB\tA", {"About Demo", "B"}},
        {"a pair that matches the updates item",
         {"About Demo", "Quit Demo"},
         "Check for Updates\u2026",
         "Check for Updates\u2026\tProcurar atualiza\u00e7\u00f5es\u2026",
         {"About Demo", "Check for Updates\u2026", "Quit Demo"}},
    };
    // For the cycle, the first pass turns "A" into "B" and keeps A as the source, so the second
    // pass maps A to B again and changes nothing. In the second case the pair matches the updates
    // item, which translate skips.
    for (const Case& c : cases) {
        MenuBar bar = testing::installMenuBar(c.items);
        nbUiAppUpdates("");
        request("");
        const std::uint64_t before = passes();
        // Both requests from one turn of the main queue, so that one pass serves them.
        foundation::DispatchQueue::main().sync([&] {
            // While this block runs, the main queue cannot start the queued pass, so the second
            // request finds menuPending set and returns.
            nbUiAppUpdates(c.updates);
            nbUiAppMenu(c.pairs, "Window", "Help");
        });
        testing::awaitReady();
        // The pass that changes the menu, and the one its own changes schedule.
        EXPECT_EQ(passes(), before + 2) << c.what;
        EXPECT_EQ(testing::titles(bar.app), c.expected) << c.what;
    }
}

TEST_F(AppMenuTest, ANewListTranslatesFromTheTitlesBeforeOurChanges) {
    MenuBar bar = testing::installMenuBar(kDemoItems);
    // The first list turns "Quit Demo" into "Sair do Demo". The second list matches only
    // "Settings…", so Quit keeps its translation.
    request("Quit {app}\tSair do {app}");
    request("Settings\u2026\tAjustes\u2026");
    // Titles changed by the earlier list are not restored.
    EXPECT_EQ(testing::titles(bar.app), (Titles{"About Demo", "Ajustes\u2026", "Sair do Demo"}));
    // Quit's source is still its original "Quit Demo", so "Quit {app}" matches even though the
    // item shows "Sair do Demo".
    request("Quit {app}\tBeenden");
    EXPECT_EQ(testing::titles(bar.app), (Titles{"About Demo", "Ajustes\u2026", "Beenden"}));
    // A title the toolkit sets itself is the item's new original.
    appkit::control::onMain(
        [&](NSApplication&) { bar.app->itemArray()[2]->setTitle("Quit Demo"); });
    // "Quit Demo" no longer equals the remembered title "Beenden", so it becomes the item's
    // original, and the pass translates it to "Beenden" again.
    testing::settle();
    EXPECT_EQ(testing::titles(bar.app), (Titles{"About Demo", "Ajustes\u2026", "Beenden"}));
}

}  // namespace
}  // namespace tessel::ui
