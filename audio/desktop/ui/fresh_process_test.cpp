// Requests made before the user interface starts and before the application object exists:
// this binary holds one test, so it always runs in a process where neither has happened.
#include <gtest/gtest.h>

#include <thread>

#include "audio/desktop/ui/app_menu.h"
#include "audio/desktop/ui/ax_dump.h"
#include "audio/desktop/ui/look.h"
#include "audio/desktop/ui/testing/ui_world.h"
#include "audio/desktop/ui/ui_observer.h"
#include "audio/desktop/ui/windows.h"
#include "platform/appkit/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui {
namespace {

TEST(FreshProcessTest, RequestsWaitForTheApplicationAndThenTakeEffectInOrder) {
    ASSERT_FALSE(appkit::NSApplication::exists());
    std::int32_t colors[24] = {7};
    EXPECT_EQ(nbUiColors(colors, 24), 0);
    EXPECT_EQ(colors[0], 7);
    EXPECT_EQ(nbUiVersion(), 0);
    EXPECT_EQ(nbUiFlags(), 0);
    EXPECT_EQ(nbUiAxResult(nullptr, 0), -1);
    // The flags read answers at once without an application object.
    EXPECT_EQ(nbUiFloatPanelFlags("Dictation"), -1);

    nbUiStart();
    nbUiAppMenu("Quit {app}\tSair do {app}", "Window", "Help");
    nbUiAppUpdates("Check for Updates\u2026");
    nbUiAppUpdates("Procurar atualiza\u00e7\u00f5es\u2026");  // the later title wins
    // Several polls pass; the requests wait on one shared list.
    std::this_thread::sleep_for(3 * appkit::kApplicationPollInterval);
    testing::settle();
    EXPECT_EQ(appkit::control::applicationWaiters(), 4u);
    EXPECT_EQ(nbUiVersion(), 0);

    // The application appears with the toolkit's menu bar already in place.
    testing::MenuBar bar;
    foundation::DispatchQueue::main().sync([&] {
        appkit::control::createApplication();
        bar = testing::installMenuBar({"About Demo", "Quit Demo"});
    });
    testing::awaitReady();
    EXPECT_EQ(nbUiVersion(), 1);
    EXPECT_EQ(nbUiColors(colors, 24), 24);
    EXPECT_EQ(testing::titles(bar.app),
              (std::vector<std::string>{"About Demo", "Procurar atualiza\u00e7\u00f5es\u2026",
                                        "Sair do Demo"}));
}

}  // namespace
}  // namespace tessel::ui
