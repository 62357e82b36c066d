/*
 * Tests version comparison against versions set through the control header, on the one
 * process-wide world, resetting it at the end of each test.
 */
#include "platform/foundation/process_info.h"

#include <gtest/gtest.h>

#include "platform/foundation/process_info_control.h"

namespace foundation {
namespace {

TEST(ProcessInfo, VersionComparesPartByPartAndResetsToTheDefault) {
    NSProcessInfo& info = NSProcessInfo::processInfo();
    // This relies on the default 15.0.0, so each test must leave the world reset.
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({26, 0, 0}));

    control::setOperatingSystemVersion({26, 4, 1});
    struct Case {
        NSOperatingSystemVersion asked;
        bool atLeast;
    };
    // Around 26.4.1, an equal or lower version in any part gives true, while a higher major, minor
    // or patch gives false.
    const Case cases[] = {
        {{26, 4, 1}, true},  {{26, 4, 0}, true},  {{26, 0, 9}, true},  {{25, 9, 9}, true},
        {{26, 4, 2}, false}, {{26, 5, 0}, false}, {{27, 0, 0}, false}, {{15, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(info.isOperatingSystemAtLeastVersion(c.asked), c.atLeast)
            << c.asked.majorVersion << "." << c.asked.minorVersion << "." << c.asked.patchVersion;
    }
    EXPECT_EQ(info.operatingSystemVersion().minorVersion, 4);

    // The reset brings back the default, so 26.0.0 is again out of reach.
    control::resetProcessInfo();
    EXPECT_EQ(info.operatingSystemVersion().majorVersion,
              kDefaultOperatingSystemVersion.majorVersion);
    EXPECT_FALSE(info.isOperatingSystemAtLeastVersion({26, 0, 0}));
}

TEST(OperatingSystemVersion, ComparesMajorThenMinorThenPatch) {
    struct Case {
        NSOperatingSystemVersion running;
        NSOperatingSystemVersion wanted;
        bool atLeast;
    };
    // 26.3.9 against 26.4.0 is false: minor 3 < 4 decides before patch 9 is looked at.
    const Case cases[] = {
        {{26, 0, 0}, {26, 0, 0}, true},  {{26, 4, 0}, {26, 0, 0}, true},
        {{25, 9, 9}, {26, 0, 0}, false}, {{27, 0, 0}, {26, 4, 0}, true},
        {{26, 3, 9}, {26, 4, 0}, false}, {{26, 4, 1}, {26, 4, 2}, false},
        {{15, 6, 0}, {15, 0, 0}, true},
    };
    NSProcessInfo& info = NSProcessInfo::processInfo();
    for (const Case& c : cases) {
        // Each case sets the running version itself, so the cases do not depend on one another.
        control::setOperatingSystemVersion(c.running);
        EXPECT_EQ(info.isOperatingSystemAtLeastVersion(c.wanted), c.atLeast)
            << c.running.majorVersion << "." << c.running.minorVersion << "."
            << c.running.patchVersion << " vs " << c.wanted.majorVersion << "."
            << c.wanted.minorVersion << "." << c.wanted.patchVersion;
    }
    // Restores the default so later tests start from 15.0.0.
    control::resetProcessInfo();
}

}  // namespace
}  // namespace foundation
