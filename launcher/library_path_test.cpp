/*
 * Checks nb_library_path against one bundle folder for unset, empty and set values of the current
 * path; a null result means the variable is left unchanged.
 */
#include "launcher/library_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "launcher/c_interface.h"

namespace tessel::launcher {
namespace {

constexpr const char* kApp = "/X.app/Contents/app";

struct Case {
    const char* current;   // null: the variable is not set
    const char* expected;  // null: leave the variable unchanged
};

class LibraryPath : public testing::TestWithParam<Case> {};

TEST_P(LibraryPath, PutsAppdirInFrontUnlessAnElementIsAppdirAlready) {
    char* value = nb_library_path(kApp, GetParam().current);
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(value, nullptr) << value;
    } else {
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, GetParam().expected);
    }
    std::free(value);
}

// Only an exact element counts as listing appdir. Empty elements from ::, or from a leading or
// trailing colon, are stepped over. A trailing slash or a shorter prefix does not match, so appdir
// is put in front and the current text, trailing colon included, is kept as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryPath,
    testing::Values(Case{nullptr, "/X.app/Contents/app"}, Case{"", "/X.app/Contents/app"},
                    Case{"/usr/lib", "/X.app/Contents/app:/usr/lib"},
                    Case{"/X.app/Contents/app", nullptr},
                    Case{"/usr/lib:/X.app/Contents/app", nullptr},
                    Case{"/X.app/Contents/app:/usr/lib", nullptr},
                    Case{"/usr/lib::/X.app/Contents/app:", nullptr},
                    Case{":/X.app/Contents/app", nullptr},
                    Case{"/X.app/Contents/app/", "/X.app/Contents/app:/X.app/Contents/app/"},
                    Case{"/X.app/Contents/ap", "/X.app/Contents/app:/X.app/Contents/ap"},
                    Case{"/usr/lib:", "/X.app/Contents/app:/usr/lib:"}));

}  // namespace
}  // namespace tessel::launcher
