#include "platform/foundation/url.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

struct Case {
    const char* text;
    const char* expected;  // null: no URL
};

TEST(NSURL, EncodesWhatAUrlMayNotHoldAndRefusesWhatIsNoUrl) {
    const Case cases[] = {
        {"", nullptr},
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"https://example.com/path?q=a b&r=\"x\"#frag ment",
         "https://example.com/path?q=a%20b&r=%22x%22#frag%20ment"},
        {"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9"},
        {"https://example.com/100%25 and 5% off", "https://example.com/100%25%20and%205%25%20off"},
        {"https://example.com/{a}|<b>^`\\", "https://example.com/%7Ba%7D%7C%3Cb%3E%5E%60%5C"},
        {"https://example.com/a#b#c", "https://example.com/a#b%23c"},
        {"https://user:p w@example.com:8443/x", "https://user:p%20w@example.com:8443/x"},
        {"https://example.com:/x", "https://example.com:/x"},
        {"https://example.com:80a/x", nullptr},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://[::1/", nullptr},
        {"http://[zz]/", nullptr},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"file:///tmp/my file.txt", "file:///tmp/my%20file.txt"},
        {"relative/path with space", "relative/path%20with%20space"},
        {" ", "%20"},
        {"1http://x", "1http://x"},  // no scheme: a relative path holding a colon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = NSURL::URLWithString(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(url.has_value());
        } else {
            ASSERT_TRUE(url.has_value());
            EXPECT_EQ(url->absoluteString(), c.expected);
        }
    }
    EXPECT_EQ(NSURL::URLWithString("HTTPS://x")->scheme(), "HTTPS");
    EXPECT_EQ(NSURL::URLWithString("//host/x")->scheme(), "");
}

}  // namespace
}  // namespace foundation
