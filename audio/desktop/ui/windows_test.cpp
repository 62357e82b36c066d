/*
 * Exercises the window requests against a test AppKit world. Each test builds titled windows on
 * the main queue, issues requests from the test thread and calls awaitReady before reading states
 * again. It then checks both the polled states and the windows' properties on the main thread.
 * Every window starts with Managed | FullScreenPrimary, and the expected collection behaviours are
 * worked out from that.
 */
#include "audio/desktop/ui/windows.h"

#include <gtest/gtest.h>

#include "audio/desktop/ui/testing/ui_world.h"
#include "platform/appkit/control.h"
#include "platform/appkit/running_application.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui {
namespace {

using appkit::NSApplication;
using appkit::NSPanel;
using appkit::NSWindow;

// sync blocks the test thread until fn has run on the main queue, so whatever fn sets is visible
// afterwards.
template <typename Fn>
void onMain(Fn&& fn) {
    foundation::DispatchQueue::main().sync(std::forward<Fn>(fn));
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closes whatever windows the fresh application has, so only the test's own windows carry
        // titles.
        appkit::control::reset();
        appkit::control::createApplication();
        appkit::control::onMain([](NSApplication& application) {
            const auto windows = application.windows();
            for (const auto& window : windows) window->close();
        });
    }
    void TearDown() override { appkit::control::reset(); }

    static std::shared_ptr<NSWindow> makeWindow(const std::string& title, bool panel = false) {
        std::shared_ptr<NSWindow> window;
        onMain([&] {
            window =
                panel ? std::shared_ptr<NSWindow>(NSPanel::create(title)) : NSWindow::create(title);
            // The starting behaviour 0x84, from which the zoom lock and floating panel
            // expectations are derived.
            window->setCollectionBehavior(appkit::NSWindowCollectionBehaviorManaged |
                                          appkit::NSWindowCollectionBehaviorFullScreenPrimary);
        });
        return window;
    }
};

TEST_F(WindowsTest, AMissingWindowReadsZeroThenFailsOnceThePassHasRun) {
    const struct {
        const char* feature;
        void (*request)(const std::string&);
        std::int32_t (*state)(const std::string&);
    } features[] = {
        {"sidebar", nbUiSidebarMaterial, nbUiSidebarMaterialState},
        {"zoom", nbUiLockZoom, nbUiLockZoomState},
        {"float", nbUiFloatPanel, nbUiFloatPanelState},
    };
    for (const auto& f : features) {
        const std::string title = std::string("missing ") + f.feature;
        // No entry yet reads 0; after the pass finds no window with the title, the state is -1.
        EXPECT_EQ(f.state(title), 0) << f.feature;
        f.request(title);
        testing::awaitReady();
        EXPECT_EQ(f.state(title), -1) << f.feature;
    }
    // The float request for this title ran, but with no window the flag read still answers -1.
    EXPECT_EQ(nbUiFloatPanelFlags("missing float"), -1);
}

TEST_F(WindowsTest, TheSidebarBackdropIsAddedOnceBelowTheContent) {
    auto window = makeWindow("Notes \u00e9");
    nbUiSidebarMaterial("Notes \u00e9");
    testing::awaitReady();
    EXPECT_EQ(nbUiSidebarMaterialState("Notes \u00e9"), 1);
    // The second request sees the backdrop already in place, so the frame view keeps two subviews
    // and the shadow has one invalidation.
    nbUiSidebarMaterial("Notes \u00e9");
    EXPECT_EQ(nbUiSidebarMaterialState("Notes \u00e9"), 1) << "an applied title stays 1";
    testing::awaitReady();
    EXPECT_EQ(nbUiSidebarMaterialState("Notes \u00e9"), 1);

    onMain([&] {
        const auto& views = window->frameView()->subviews();
        ASSERT_EQ(views.size(), 2u);
        // Subviews run back to front, so index 0 is the backdrop below the content view at index
        // 1.
        auto* backdrop = dynamic_cast<appkit::NSVisualEffectView*>(views[0].get());
        ASSERT_NE(backdrop, nullptr);
        EXPECT_EQ(views[1], window->contentView());
        EXPECT_EQ(backdrop->identifier(), kSidebarMaterialId);
        EXPECT_EQ(backdrop->material(), 7);
        EXPECT_EQ(backdrop->blendingMode(), 0);
        EXPECT_EQ(backdrop->state(), 0);
        // 18 is width-sizable (2) plus height-sizable (16).
        EXPECT_EQ(backdrop->autoresizingMask(), 18u);
        EXPECT_EQ(backdrop->frame().width, window->frameView()->bounds().width);
        EXPECT_EQ(backdrop->frame().height, window->frameView()->bounds().height);
        EXPECT_FALSE(window->isOpaque());
        EXPECT_EQ(window->backgroundColor().colorUsingSRGBColorSpace()->alpha, 0);
        EXPECT_EQ(window->shadowInvalidations(), 1);
    });

    // A window without a content view cannot take the backdrop.
    auto bare = makeWindow("Bare");
    // With no content view applySidebar fails, giving -1.
    onMain([&] { bare->setContentView(nullptr); });
    nbUiSidebarMaterial("Bare");
    testing::awaitReady();
    EXPECT_EQ(nbUiSidebarMaterialState("Bare"), -1);
}

TEST_F(WindowsTest, TheZoomLockDisablesTheButtonAndRefusesFullScreen) {
    auto window = makeWindow("Editor");
    nbUiLockZoom("Editor");
    testing::awaitReady();
    EXPECT_EQ(nbUiLockZoomState("Editor"), 1);
    onMain([&] {
        EXPECT_FALSE(window->standardWindowButton(appkit::NSWindowButton::zoom)->isEnabled());
        // 0x84 loses FullScreenPrimary (0x80) and gains FullScreenNone (0x200), keeping Managed
        // (0x4).
        EXPECT_EQ(window->collectionBehavior(), 0x4u | 0x200u);
        window->toggleFullScreen();
        EXPECT_FALSE(window->isFullScreen());
    });

    auto buttonless = makeWindow("No zoom");
    // Without a zoom button applyZoomLock fails.
    onMain([&] { buttonless->removeStandardWindowButton(appkit::NSWindowButton::zoom); });
    nbUiLockZoom("No zoom");
    testing::awaitReady();
    EXPECT_EQ(nbUiLockZoomState("No zoom"), -1);
}

TEST_F(WindowsTest, TheFloatingPanelFlags) {
    const struct {
        bool panel;
        bool key;
        std::int32_t flags;
    } cases[] = {{true, false, 191}, {true, true, 255}, {false, false, 31}, {false, true, 95}};
    for (const auto& c : cases) {
        const std::string title = std::string(c.panel ? "panel" : "window") + (c.key ? " key" : "");
        auto window = makeWindow(title, c.panel);
        nbUiFloatPanel(title);
        testing::awaitReady();
        // Made key after the request, so the 64 bit comes from the window's state at the time of
        // the read.
        if (c.key) onMain([&] { window->makeKeyAndOrderFront(); });
        EXPECT_EQ(nbUiFloatPanelState(title), 1) << title;
        EXPECT_EQ(nbUiFloatPanelFlags(title), c.flags) << title;
        onMain([&] {
            // 0x84 loses Managed and FullScreenPrimary and gains 0x1, 0x40 and 0x100, giving
            // 0x141.
            EXPECT_EQ(window->collectionBehavior(), 0x141u) << title;
            // Floating level 3 is above kHighestNormalLevel 2, which sets flag 16.
            EXPECT_EQ(window->level(), 3) << title;
            if (auto* panel = dynamic_cast<NSPanel*>(window.get())) {
                EXPECT_TRUE(panel->becomesKeyOnlyIfNeeded());
                EXPECT_TRUE(panel->isFloatingPanel());
            }
            // Read from the main thread itself: inline, no deadlock.
            EXPECT_EQ(nbUiFloatPanelFlags(title), c.flags) << title;
        });
    }
    // A plain panel before any request.
    makeWindow("fresh panel", true);
    // Before any request a panel has only the panel bit: its starting behaviour has neither 1 nor
    // 2, it hides on deactivation and it sits at a normal level.
    EXPECT_EQ(nbUiFloatPanelFlags("fresh panel"), 32);
}

TEST_F(WindowsTest, WindowsAreFoundByTheirCurrentTitleAndClosedOnesExpire) {
    auto window = makeWindow("Draft");
    nbUiSidebarMaterial("Draft");  // caches the window under "Draft"
    testing::awaitReady();
    onMain([&] { window->setTitle("Report"); });
    // The cached window is now titled Report, so the Draft request finds no window and fails,
    // while Report is found by scanning.
    nbUiLockZoom("Draft");
    nbUiLockZoom("Report");
    testing::awaitReady();
    EXPECT_EQ(nbUiLockZoomState("Draft"), -1) << "the stale cache entry is ignored";
    EXPECT_EQ(nbUiLockZoomState("Report"), 1);

    std::weak_ptr<NSWindow> closed = window;
    onMain([&] { window->close(); });
    window.reset();
    // The cache held only a weak reference, so nothing keeps the closed window alive and the float
    // request for Report fails.
    EXPECT_TRUE(closed.expired()) << "closing releases the window";
    nbUiFloatPanel("Report");
    testing::awaitReady();
    EXPECT_EQ(nbUiFloatPanelState("Report"), -1);
}

TEST_F(WindowsTest, FocusIsHandedBackToTheApplicationThatWasInFront) {
    const pid_t self = appkit::NSRunningApplication::currentApplication()->processIdentifier();
    const pid_t mail = 4242, notes = 4343;
    appkit::control::launchApplication(mail, "com.example.mail");
    appkit::control::launchApplication(notes, "com.example.notes");
    auto panel = makeWindow("Dictation", true);

    // Another application in front: remembered; this one in front: the earlier one stays.
    appkit::control::setFrontmostApplication(mail);
    nbUiFocusPanel("Dictation");
    testing::awaitReady();
    onMain([&] { EXPECT_TRUE(panel->isKeyWindow()); });
    appkit::control::setFrontmostApplication(self);
    nbUiFocusPanel("Dictation");
    // Focusing while this process was in front left the earlier application remembered, so the one
    // restore activates it with options 0.
    nbUiRestoreFocus();
    testing::awaitReady();
    ASSERT_EQ(appkit::control::activations().size(), 1u);
    EXPECT_EQ(appkit::control::activations()[0].pid, mail);
    EXPECT_EQ(appkit::control::activations()[0].options, 0u);

    // Restored once: a second restore has nothing to hand back to.
    nbUiRestoreFocus();
    testing::awaitReady();
    EXPECT_EQ(appkit::control::activations().size(), 1u);

    // An application that has quit is not re-activated.
    appkit::control::setFrontmostApplication(notes);
    nbUiFocusPanel("Dictation");
    testing::awaitReady();
    // Quit after it was remembered, so the restore finds it gone or terminated and activates
    // nothing.
    appkit::control::quitApplication(notes);
    nbUiRestoreFocus();
    testing::awaitReady();
    EXPECT_EQ(appkit::control::activations().size(), 1u);

    // A focus request for a missing window remembers nothing.
    appkit::control::setFrontmostApplication(mail);
    // The window is missing, so nothing new is remembered and the restore still has only the quit
    // application.
    nbUiFocusPanel("Nowhere");
    nbUiRestoreFocus();
    testing::awaitReady();
    EXPECT_EQ(appkit::control::activations().size(), 1u);
}

}  // namespace
}  // namespace tessel::ui
