/*
 * Checks the dump's line format, the cutting of values by grapheme clusters, the walk's shared
 * budget and depth limit, the polling handshake and the order of announcement targets. The
 * AxLineTest cases call axLine directly on fresh elements. Each fixture test starts from a reset
 * application with its windows closed and builds its windows synchronously on the main queue. It
 * then reads dumps through dumpOf, which requests a dump and waits for readiness. dumpOf then
 * reads the result in two calls: first the length, then the text into a buffer one byte larger.
 */
#include "audio/desktop/ui/ax_dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/desktop/ui/testing/ui_world.h"
#include "base/mutex.h"
#include "platform/appkit/control.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::ui {
namespace {

using appkit::NSAccessibilityElement;
using appkit::NSObject;
using Children = std::vector<std::shared_ptr<NSObject>>;

std::shared_ptr<NSAccessibilityElement> element(std::optional<std::string> role) {
    return NSAccessibilityElement::create(std::move(role));
}

template <typename Fn>
void onMain(Fn&& fn) {
    // sync blocks until fn has run on the main queue, so windows are complete before a dump is
    // requested.
    foundation::DispatchQueue::main().sync(std::forward<Fn>(fn));
}

// The dump's text once its pass has run.
std::optional<std::string> dumpOf(const std::string& title) {
    nbUiAxDump(title);
    testing::awaitReady();
    // A null buffer with capacity 0 has nothing written and only gets the length, or -1 when no
    // dump is stored.
    const std::int32_t length = nbUiAxResult(nullptr, 0);
    if (length < 0) return std::nullopt;
    // One extra byte holds the NUL, and resize then drops it; for "AXWindow title=Empty" the
    // length is 20 and the buffer 21.
    std::string text(std::size_t(length) + 1, '\0');
    nbUiAxResult(text.data(), length + 1);
    text.resize(std::size_t(length));
    return text;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each LF ends a line, and whatever follows the last LF, even nothing, becomes the final line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

TEST(AxLineTest, FieldsAreWrittenWhenTheyApply) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(NSAccessibilityElement&)> setUp;
        std::optional<std::string> role;
        int depth;
        std::string line;
    } cases[] = {
        {"selected button",
         [](auto& e) {
             // Depth 2 gives two leading spaces, and selected comes after the texts.
             e.setAccessibilityLabel("Save");
             e.setAccessibilitySelected(true);
         },
         "AXButton", 2, "  AXButton label=Save selected"},
        {"no role", [](auto&) {}, std::nullopt, 0, "?"},
        {"empty texts left out",
         [](auto& e) {
             // An empty label, title and string value are each left out, leaving only the indented
             // role.
             e.setAccessibilityLabel("");
             e.setAccessibilityTitle("");
             e.setAccessibilityValue(std::string());
         },
         "AXGroup", 1, " AXGroup"},
        {"title and string value",
         [](auto& e) {
             e.setAccessibilityTitle("Name");
             e.setAccessibilityValue(std::string("Ana"));
         },
         "AXTextField", 0, "AXTextField title=Name value=Ana"},
        {"attributed value",
         [](auto& e) { e.setAccessibilityValue(appkit::NSAttributedString{"bold"}); }, "AXTextArea",
         0, "AXTextArea value=bold"},
        {"integer value", [](auto& e) { e.setAccessibilityValue(appkit::NSNumber::integer(-42)); },
         "AXSlider", 0, "AXSlider value=-42"},
        {"real value", [](auto& e) { e.setAccessibilityValue(appkit::NSNumber::real(0.5)); },
         "AXSlider", 0, "AXSlider value=0.5"},
        {"boolean value", [](auto& e) { e.setAccessibilityValue(appkit::NSNumber::boolean(true)); },
         "AXCheckBox", 0, "AXCheckBox value=1"},
        {"object value", [](auto& e) { e.setAccessibilityValue(element("AXImage")); }, "AXCell", 0,
         "AXCell"},
        {"line breaks",
         [](auto& e) {
             // Only LF is replaced, so the trailing LF becomes a trailing space that stays in the
             // line.
             e.setAccessibilityLabel("a\nb");
             e.setAccessibilityValue(std::string("one\ntwo\n"));
         },
         "AXStaticText", 0, "AXStaticText label=a b value=one two "},
        {"unknown role frame",
         [](auto& e) {
             // Coordinates are cut toward zero: 10.7 gives 10, -3.2 gives -3 and 30.9 gives 30.
             e.setAccessibilityFrame({10.7, -3.2, 30.9, 40});
         },
         "AXUnknown", 0, "AXUnknown frame=10,-3,30x40"},
        {"frame of another role",
         [](auto& e) {
             e.setAccessibilityFrame({10.7, -3.2, 30.9, 40});
         },
         "AXButton", 0, "AXButton"},
        {"frame that is not finite or too large",
         [](auto& e) {
             // NaN and -inf write 0, while 1e30 and -1e30 lie beyond 2^63 and saturate to the
             // 64-bit maximum and minimum.
             e.setAccessibilityFrame({nan, -inf, 1e30, -1e30});
         },
         "AXUnknown", 0, "AXUnknown frame=0,0,9223372036854775807x-9223372036854775808"},
    };
    for (const Case& c : cases) {
        auto e = element(c.role);
        c.setUp(*e);
        EXPECT_EQ(axLine(*e, c.depth), c.line) << c.what;
    }
}

TEST(AxLineTest, ValuesKeepTheirFirst80UserPerceivedCharactersWhole) {
    // Four kinds of character: a combining sequence, an emoji with a skin tone, a flag and a
    // plain letter; each is one user-perceived character of several code points.
    const std::string kinds[] = {"e\u0301", "\U0001F44D\U0001F3FD", "\U0001F1E7\U0001F1F7", "a"};
    // The value has 100 characters cycling through the four kinds, and first80 holds the first 80
    // of them, 20 of each kind.
    std::string value, first80;
    for (int i = 0; i < 100; ++i) {
        value += kinds[i % 4];
        if (i < 80) first80 += kinds[i % 4];
    }
    auto e = element("AXStaticText");
    e->setAccessibilityValue(value);
    EXPECT_EQ(axLine(*e, 0), "AXStaticText value=" + first80);

    // With exactly 80 characters the boundary after the 80th is the end of the text, so the whole
    // text comes back.
    std::string exactly80 = first80;
    e->setAccessibilityValue(exactly80);
    EXPECT_EQ(axLine(*e, 0), "AXStaticText value=" + exactly80);

    // Line feeds become spaces before the count: a CR LF is one character, a CR and a space are
    // two, so a CR LF at the cut keeps only its CR.
    const std::string a79(79, 'a');
    // With 79 letters, "\r\n" becomes "\r " and the CR is the 80th character; a lone LF becomes
    // the 80th character as a space; 78 letters followed by CR LF make exactly 80 characters, so
    // nothing is cut.
    const struct {
        std::string value;
        std::string written;
    } breaks[] = {
        {a79 + "\r\nmore", a79 + "\r"},
        {a79 + "\nmore", a79 + " "},
        {std::string(78, 'a') + "\r\n", std::string(78, 'a') + "\r "},
    };
    for (const auto& b : breaks) {
        e->setAccessibilityValue(b.value);
        EXPECT_EQ(axLine(*e, 0), "AXStaticText value=" + b.written);
    }
}

class AxDumpTest : public ::testing::Test {
protected:
    // Each test gets a fresh application, and any windows it already has are closed so that title
    // lookups find only this test's windows.
    void SetUp() override {
        appkit::control::reset();
        appkit::control::createApplication();
        appkit::control::onMain([](appkit::NSApplication& application) {
            const auto windows = application.windows();
            for (const auto& window : windows) window->close();
        });
    }
    void TearDown() override { appkit::control::reset(); }

    static std::shared_ptr<appkit::NSWindow> window(const std::string& title,
                                                    std::optional<Children> children) {
        std::shared_ptr<appkit::NSWindow> made;
        onMain([&] {
            made = appkit::NSWindow::create(title);
            // nullopt leaves the window with no children list at all, so only its own line is
            // dumped.
            made->setAccessibilityChildren(std::move(children));
        });
        return made;
    }
};

TEST_F(AxDumpTest, TheWalkSharesOneBudgetAndStopsAtTheDepthLimit) {
    // Two groups of 3000: the budget runs out inside the second group.
    Children groups;
    for (int g = 0; g < 2; ++g) {
        Children leaves;
        for (int i = 0; i < 3000; ++i) leaves.push_back(element("AXStaticText"));
        auto group = element("AXGroup");
        group->setAccessibilityChildren(leaves);
        groups.push_back(group);
    }
    window("Wide", groups);

    // A chain 70 deep, with things that are not elements beside it.
    auto top = element("AXGroup");
    // link is the deepest group so far, and each step gives it a view and the next group, so the
    // groups reach depth 70 under the window.
    auto link = top;
    for (int depth = 2; depth <= 70; ++depth) {
        auto next = element("AXGroup");
        link->setAccessibilityChildren(Children{appkit::NSView::create(), next});
        link = next;
    }
    window("Deep", Children{top});

    window("Empty", std::nullopt);

    const auto wide = split(*dumpOf("Wide"));
    EXPECT_EQ(wide.size(), 5000u);
    EXPECT_EQ(wide[0], "AXWindow title=Wide");
    EXPECT_EQ(wide[3002], " AXGroup");
    EXPECT_EQ(wide.back(), "  AXStaticText");

    const auto deep = split(*dumpOf("Deep"));
    // The window plus depths 1 to 60: depth 61 and below are cut off, and the views are skipped as
    // non-elements.
    ASSERT_EQ(deep.size(), 61u);
    EXPECT_EQ(deep.back(), std::string(60, ' ') + "AXGroup");

    EXPECT_EQ(dumpOf("Empty"), "AXWindow title=Empty");
    // An unknown title gives a finished dump whose only line is the message, not -1.
    EXPECT_EQ(dumpOf("Nowhere"), "window not found");
}

TEST_F(AxDumpTest, TheResultIsAbsentUntilThePassHasRun) {
    window("Main", Children{element("AXButton")});
    // This first dump leaves a stored result, so the -1 below can only come from nbUiAxDump
    // clearing it.
    EXPECT_TRUE(dumpOf("Main").has_value());

    // Hold the main queue so the request's pass cannot run yet.
    tessel::Mutex mutex;
    tessel::CondVar released;
    bool open = false;
    foundation::DispatchQueue::main().async([&] {
        // The task waits in a loop, so a spurious wake-up does not free the queue early.
        tessel::MutexLock lock(mutex);
        while (!open) released.wait(mutex);
    });
    nbUiAxDump("Main");
    char untouched[4] = {'x', 'x', 'x', 'x'};
    // The -1 answer writes nothing, so the buffer keeps its x characters.
    EXPECT_EQ(nbUiAxResult(untouched, 4), -1);
    EXPECT_EQ(untouched[0], 'x');
    {
        tessel::MutexLock lock(mutex);
        // open is set under the mutex before the signal, so the waiting task cannot miss it.
        open = true;
    }
    released.signalAll();
    testing::awaitReady();

    const std::string expected = "AXWindow title=Main\n AXButton";
    // Capacity 1 receives only the NUL yet still returns the full length, 29 bytes for the two
    // lines joined by LF.
    char one[1] = {'x'};
    EXPECT_EQ(nbUiAxResult(one, 1), std::int32_t(expected.size()));
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(dumpOf("Main"), expected);
}

TEST_F(AxDumpTest, AnnouncementsGoToTheKeyWindowElseTheMainWindowElseTheApplication) {
    auto key = window("Key", std::nullopt);
    onMain([&] { key->makeKeyAndOrderFront(); });
    nbUiAnnounce("Saved \u2714");
    testing::awaitReady();
    onMain([&] { key->resignKeyWindow(); });  // still the main window
    nbUiAnnounce("Main, not key");
    testing::awaitReady();
    // Closing the only window leaves no key or main window, so the application becomes the target.
    onMain([&] { key->close(); });
    nbUiAnnounce("Nothing is key");
    testing::awaitReady();

    const appkit::NSObject* application = nullptr;
    // The application's address is read on the main thread to compare with the third post's
    // target.
    appkit::control::onMain([&](appkit::NSApplication& app) { application = &app; });
    const auto posts = appkit::control::accessibilityPosts();
    // There is one post per announcement, in call order.
    ASSERT_EQ(posts.size(), 3u);
    const struct {
        const appkit::NSObject* target;
        std::string text;
    } expected[] = {
        {key.get(), "Saved \u2714"}, {key.get(), "Main, not key"}, {application, "Nothing is key"}};
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].element, expected[i].target) << i;
        EXPECT_EQ(posts[i].notification, appkit::NSAccessibilityAnnouncementRequestedNotification);
        EXPECT_EQ(
            std::get<std::string>(posts[i].userInfo.at(appkit::NSAccessibilityAnnouncementKey)),
            expected[i].text);
        EXPECT_EQ(std::get<long>(posts[i].userInfo.at(appkit::NSAccessibilityPriorityKey)), 90);
    }
}

}  // namespace
}  // namespace tessel::ui
