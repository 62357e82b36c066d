/*
 * Checks colour packing, the order of the snapshot's colours, bounded copying, flags, how observed
 * system events move the version, that a repeated start adds no observers, and the bounded
 * preferred-language copy. Each LookTest begins from a reset simulated platform with a light
 * appearance and full keyboard access off. It creates the application, starts the user interface
 * and waits until no request waits for the application. Each test then changes the simulated
 * platform and calls settle, so the main queue runs the snapshot the change causes before anything
 * is read.
 */
#include "audio/desktop/ui/look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "audio/desktop/ui/preferred_language.h"
#include "audio/desktop/ui/testing/ui_world.h"
#include "audio/desktop/ui/ui_observer.h"
#include "platform/appkit/control.h"
#include "platform/appkit/workspace.h"
#include "platform/foundation/bundle_control.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/notification_center.h"

namespace tessel::ui {
namespace {

using appkit::control::ColorValue;
using Components = appkit::NSColorComponents;

// An sRGB colour value for setSystemColor, opaque unless an alpha is given.
ColorValue srgb(double r, double g, double b, double a = 1) {
    return {ColorValue::Space::sRGB, {r, g, b, a}};
}

// Posts from the main thread and returns only once the post has run there.
void postOnMain(foundation::NotificationCenter& center, const char* name) {
    foundation::DispatchQueue::main().sync([&] { center.post({name, nullptr}); });
}

class LookTest : public ::testing::Test {
protected:
    // reset clears the previous test's simulated state, so every test starts from the same
    // appearance and options. awaitReady then waits until the start's first snapshot has been
    // taken.
    void SetUp() override {
        appkit::control::reset();
        appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameAqua);
        appkit::control::setFullKeyboardAccess(false);
        appkit::control::createApplication();
        nbUiStart();
        testing::awaitReady();
    }
    void TearDown() override { appkit::control::reset(); }

    // Posts a system-colour change and waits for the snapshot it causes.
    static void colorsChanged() {
        postOnMain(foundation::NotificationCenter::defaultCenter(),
                   appkit::NSSystemColorsDidChangeNotification);
        testing::settle();
    }
    // All 24 slots are pre-filled with 0x5a5a5a5a so an unwritten slot can be told from a written
    // one. The count returned is 24 whatever the capacity.
    static std::vector<std::int32_t> colors(std::int32_t capacity) {
        std::vector<std::int32_t> out(24, 0x5a5a5a5a);
        EXPECT_EQ(nbUiColors(out.data(), capacity), kSnapshotColorCount);
        return out;
    }
};

// Worked rows: 0.5 × 255 = 127.5 rounds to 0x80, and 0.5 and 1.5 round to 1 and 2. 0.49 rounds
// down to 0. 1.5 and 2 clamp to 255 and -0.2 clamps to 0. NaN blue becomes 0 and infinite alpha
// becomes 255, which gives 0xFF00FF00.
TEST(PackColorTest, ComponentsRoundHalvesAwayFromZeroAndClamp) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<Components> color;
        std::uint32_t packed;
    } cases[] = {
        {Components{1, 0, 0, 1}, 0xFFFF0000u},  // -65536
        {Components{0, 0, 0, 0}, 0x00000000u},
        {Components{0.5, 0.5 / 255, 1.5 / 255, 1}, 0xFF800102u},  // 127.5, 0.5, 1.5 round up
        {Components{0.49 / 255, 0, 0, 1}, 0xFF000000u},
        {Components{1.5, 1.5, 1.5, 1}, 0xFFFFFFFFu},  // extended-range white stays white
        {Components{-0.2, 2, nan, inf}, 0xFF00FF00u},
        {std::nullopt, 0u},  // no sRGB form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::uint32_t(packColor(c.color)), c.packed) << std::hex << c.packed;
    }
    EXPECT_EQ(packColor(Components{1, 0, 0, 1}), -65536);
}

TEST_F(LookTest, ColoursCopyAsFarAsTheCapacityGoes) {
    // Index 14 is the system red, 0 the accent colour, 20 the system blue.
    appkit::control::setSystemColor("systemRedColor", srgb(1, 0, 0), srgb(0, 1, 0));
    appkit::control::setSystemColor("controlAccentColor", {ColorValue::Space::pattern, {}},
                                    srgb(0, 0, 1));
    appkit::control::setSystemColor(
        "systemBlueColor", {ColorValue::Space::extendedSRGB, {1.2, 1.2, 1.2, 1}}, srgb(0, 0, 1));
    colorsChanged();

    std::vector<std::int32_t> all = colors(24);
    EXPECT_EQ(all[14], -65536);
    EXPECT_EQ(all[0], 0);
    EXPECT_EQ(std::uint32_t(all[20]), 0xFFFFFFFFu);
    for (int i : {1, 5, 23}) EXPECT_NE(all[std::size_t(i)], 0) << i;  // the palette, opaque or not

    // Capacity 10 copies the first ten slots. Capacity 0 and -1 copy nothing and leave every slot
    // at the fill value, yet every call still returns 24.
    const struct {
        std::int32_t capacity;
        std::size_t copied;
    } capacities[] = {{10, 10}, {0, 0}, {-1, 0}};
    for (const auto& c : capacities) {
        std::vector<std::int32_t> out = colors(c.capacity);
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], i < c.copied ? all[i] : 0x5a5a5a5a) << c.capacity << " " << i;
        }
    }

    // Dynamic colours resolve for the dark appearance too.
    appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameDarkAqua);
    // An appearance change alone produces a new snapshot, so no colours notification is needed.
    // The dark values turn red to green and the accent to solid blue.
    testing::settle();
    all = colors(24);
    EXPECT_EQ(std::uint32_t(all[14]), 0xFF00FF00u);
    EXPECT_EQ(std::uint32_t(all[0]), 0xFF0000FFu);
}

// Every colour in its place: each of the 24 gets a value of its own, for each appearance.
TEST_F(LookTest, EachColourHasItsOwnPlace) {
    // Same order as kSnapshotColors in look.cpp. Swapping two entries there moves a value into
    // another slot and fails here.
    const char* const names[kSnapshotColorCount] = {
        "controlAccentColor",
        "windowBackgroundColor",
        "controlBackgroundColor",
        "textBackgroundColor",
        "underPageBackgroundColor",
        "labelColor",
        "secondaryLabelColor",
        "tertiaryLabelColor",
        "quaternaryLabelColor",
        "separatorColor",
        "selectedContentBackgroundColor",
        "unemphasizedSelectedContentBackgroundColor",
        "controlColor",
        "keyboardFocusIndicatorColor",
        "systemRedColor",
        "systemGreenColor",
        "systemOrangeColor",
        "systemPurpleColor",
        "systemTealColor",
        "systemPinkColor",
        "systemBlueColor",
        "systemYellowColor",
        "placeholderTextColor",
        "controlTextColor",
    };
    // Red numbers the place; green tells the appearance.
    const auto value = [](int place, int green) {
        // Slot i gets red i+1 so no slot reads as zero. For example, slot 14 in light packs as
        // 0xFF0F1020.
        return srgb((place + 1) / 255.0, green / 255.0, 0x20 / 255.0);
    };
    const auto packed = [](int place, int green) {
        return std::int32_t(0xFF000020u | std::uint32_t(place + 1) << 16 |
                            std::uint32_t(green) << 8);
    };
    // Light uses green 0x10 and dark uses 0x30, so a mixed-up appearance shows in the green byte.
    for (int i = 0; i < kSnapshotColorCount; ++i) {
        appkit::control::setSystemColor(names[i], value(i, 0x10), value(i, 0x30));
    }
    colorsChanged();
    std::vector<std::int32_t> light = colors(24);
    appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameDarkAqua);
    testing::settle();
    std::vector<std::int32_t> dark = colors(24);
    for (int i = 0; i < kSnapshotColorCount; ++i) {
        EXPECT_EQ(light[std::size_t(i)], packed(i, 0x10)) << names[i];
        EXPECT_EQ(dark[std::size_t(i)], packed(i, 0x30)) << names[i];
    }
}

TEST_F(LookTest, FlagsFollowTheAppearanceAndTheAccessibilityOptions) {
    appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameDarkAqua);
    appkit::control::setAccessibilityOptions({.reduceMotion = true, .voiceOver = true});
    testing::settle();
    // 37 is dark (1) + reduce motion (4) + VoiceOver (32).
    EXPECT_EQ(nbUiFlags(), 37);

    // The high-contrast light appearance best matches Aqua, so the dark bit is off. The options
    // give 2 + 8 + 16 and keyboard access gives 64. Reduce motion and VoiceOver drop out because
    // the new option set replaces the old one.
    appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameAccessibilityHighContrastAqua);
    appkit::control::setFullKeyboardAccess(true);
    appkit::control::setAccessibilityOptions(
        {.reduceTransparency = true, .increaseContrast = true, .differentiateWithoutColor = true});
    testing::settle();
    EXPECT_EQ(nbUiFlags(), 2 + 8 + 16 + 64);

    // Only the appearance changes, so the other bits stay and the dark bit is added.
    appkit::control::setEffectiveAppearance(
        appkit::NSAppearanceNameAccessibilityHighContrastDarkAqua);
    testing::settle();
    EXPECT_EQ(nbUiFlags(), 1 + 2 + 8 + 16 + 64);
}

// Each event leaves the state unchanged, yet the version must move by exactly one. So a snapshot
// is taken on every observed event without comparing values, and no event is observed twice.
TEST_F(LookTest, EveryObservedEventMovesTheVersionOnce) {
    auto& defaultCenter = foundation::NotificationCenter::defaultCenter();
    auto& distributed = foundation::NotificationCenter::distributedCenter();
    const std::function<void()> events[] = {
        [&] { postOnMain(defaultCenter, appkit::NSSystemColorsDidChangeNotification); },
        [&] { postOnMain(distributed, "AppleColorPreferencesChangedNotification"); },
        [&] { postOnMain(distributed, "AppleInterfaceThemeChangedNotification"); },
        [] { appkit::control::setAccessibilityOptions({}); },
        [] { appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameAqua); },
    };
    for (std::size_t i = 0; i < std::size(events); ++i) {
        const std::int32_t before = nbUiVersion();
        events[i]();  // nothing visible changes
        testing::settle();
        EXPECT_EQ(nbUiVersion(), before + 1) << i;
    }
}

// The observer counts taken after SetUp's start are the baseline. Two more starts must leave all
// three centres at those counts.
TEST_F(LookTest, StartingAgainInstallsNothingMore) {
    auto& defaultCenter = foundation::NotificationCenter::defaultCenter();
    auto& workspace = appkit::NSWorkspace::sharedWorkspace().notificationCenter();
    auto& distributed = foundation::NotificationCenter::distributedCenter();
    const std::size_t counts[] = {defaultCenter.observerCount(), workspace.observerCount(),
                                  distributed.observerCount()};
    EXPECT_GE(counts[0], 4u);
    EXPECT_GE(counts[1], 1u);
    EXPECT_GE(counts[2], 2u);
    nbUiStart();
    nbUiStart();
    testing::awaitReady();
    EXPECT_EQ(defaultCenter.observerCount(), counts[0]);
    EXPECT_EQ(workspace.observerCount(), counts[1]);
    EXPECT_EQ(distributed.observerCount(), counts[2]);
    // One appearance observation: a change makes one snapshot, not two.
    const std::int32_t before = nbUiVersion();
    appkit::control::setEffectiveAppearance(appkit::NSAppearanceNameDarkAqua);
    testing::settle();
    EXPECT_EQ(nbUiVersion(), before + 1);
}

// The result is the full length even when the copy is cut. Capacity 3 holds "pt" plus the NUL, and
// capacity 1 holds only the NUL. "en-US" matches the offered "en" and returns 2. "de" matches
// nothing, so the text is empty and the result is 0.
TEST(PreferredLanguageTest, WritesTheChosenLanguageBoundedByTheCapacity) {
    struct Case {
        std::vector<std::string> languages;
        std::int32_t capacity;
        std::int32_t result;
        std::string written;  // what the buffer holds up to its NUL
    } cases[] = {
        {{"pt-BR"}, 64, 5, "pt-BR"}, {{"en-US"}, 64, 2, "en"}, {{"de"}, 64, 0, ""},
        {{"pt-BR"}, 3, 5, "pt"},  // cut: the result is not less than the capacity
        {{"pt-BR"}, 1, 5, ""},    // only the NUL
    };
    for (const Case& c : cases) {
        foundation::control::setPreferredLanguages(c.languages);
        char buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        EXPECT_EQ(nbUiPreferredLanguage(buffer, c.capacity), c.result) << c.languages[0];
        EXPECT_EQ(std::string(buffer), c.written) << c.languages[0];
        // The byte after the NUL must still be 'x', so the copy writes nothing beyond the text and
        // its NUL.
        EXPECT_EQ(buffer[c.written.size() + 1], 'x') << "wrote past the NUL";
    }
    // With capacity 0 or a negative capacity nothing is written but the length is still returned.
    // The last languages set, "pt-BR", are still in force here, which is why the result is 5.
    char untouched = 'x';
    EXPECT_EQ(nbUiPreferredLanguage(&untouched, 0), 5);
    EXPECT_EQ(nbUiPreferredLanguage(&untouched, -4), 5);
    EXPECT_EQ(untouched, 'x');
    foundation::control::clearPreferredLanguages();
}

}  // namespace
}  // namespace tessel::ui
