/*
 * Drives fetchWholeText with a scripted result that can change between calls, checking both the
 * text returned and how many fetches it took.
 */
#include "audio/desktop/ui/whole_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/desktop/ui/bounded_copy.h"

namespace tessel::ui {
namespace {

// Answers each call from the next text of the script (none: no text), as nb_ui_ax_result does.
struct ScriptedResult {
    std::vector<std::optional<std::string>> texts;
    std::size_t calls = 0;

    std::int32_t operator()(char* buffer, std::int32_t capacity) {
        // Past the end of the script the last text repeats; every script holds at least one entry,
        // so size() - 1 never wraps.
        const auto& text = texts[std::min(calls++, texts.size() - 1)];
        return text ? boundedCopy(*text, buffer, capacity) : -1;
    }
};

TEST(WholeTextTest, TheFetchsOwnAnswerDecides) {
    const std::string longer = "AXWindow title=\u00c9t\u00e9 \U0001F600";
    struct Case {
        const char* what;
        std::vector<std::optional<std::string>> texts;
        std::optional<std::string> result;
        std::size_t calls;
    } cases[] = {
        {"plain", {"AXWindow"}, "AXWindow", 2},
        {"empty", {""}, "", 2},
        {"none yet", {std::nullopt}, std::nullopt, 1},
        {"cleared between the calls", {"AXWindow", std::nullopt}, std::nullopt, 2},
        {"replaced by a shorter one", {"AXWindow title=A", "?"}, "?", 2},
        // A cut would end inside the emoji: fetched again whole.
        {"replaced by a longer one", {"AXWindow", longer}, longer, 3},
        {"growing on every call", {"a", "ab", "abc", "abcd", "abcde"}, std::nullopt, 4},
    };
    // For the growing case: the probe answers 1, then buffers of 2, 3 and 4 bytes each find a text
    // one longer, so the loop gives up after four calls.
    for (const Case& c : cases) {
        ScriptedResult script{c.texts};
        EXPECT_EQ(fetchWholeText(script), c.result) << c.what;
        EXPECT_EQ(script.calls, c.calls) << c.what;
    }
}

}  // namespace
}  // namespace tessel::ui
