#include "platform/appkit_print/html_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/appkit_print/text_storage.h"

namespace appkit {
namespace {

constexpr HtmlBounds kBounds{512, 256, 64 * 1024 * 1024};

std::unique_ptr<HtmlDocument> parse(const std::string& html, std::size_t bound = 1 << 30) {
    return HtmlDocument::parse(html, scanHtml(html, kBounds), bound);
}

// The library the parser lives in, as the loader reports it, or a named other one.
struct Library {
    std::string name;
    dl_phdr_info info{};
    bool found = false;
};

Library findLibrary(const char* name) {
    Library library{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* wanted = static_cast<Library*>(data);
            if (info->dlpi_name == nullptr ||
                std::strstr(info->dlpi_name, wanted->name.c_str()) == nullptr) {
                return 0;
            }
            wanted->info = *info;
            wanted->found = true;
            return 1;
        },
        &library);
    return library;
}

// The redirect of the parser's assertions is what keeps a malformed page from ending the
// process: it must be in place, and it must say so where it cannot be.
TEST(HtmlParserTest, AssertionsAreRedirectedOrNothingIsParsed) {
    ASSERT_NE(parse("<p>x</p>"), nullptr);
    const Library gumbo = findLibrary("libgumbo.so");
    ASSERT_TRUE(gumbo.found);
    // Installing again finds the slots (already pointing at our handler) and writes them again,
    // opening the read-only pages as the first time did; a failure would crash or answer 0.
    EXPECT_GT(redirectAssertionHandler(gumbo.info), 0);
    // A library that never calls the assertion handler has nothing to redirect: 0, not success.
    const Library unicode = findLibrary("libicudata.so");
    ASSERT_TRUE(unicode.found);
    EXPECT_EQ(redirectAssertionHandler(unicode.info), 0);
    // A page that fails one of the parser's assertions is refused; the process goes on.
    EXPECT_EQ(parse("<table><math><td><mi><template></template></table>"), nullptr);
    EXPECT_NE(parse("<p>fine</p>"), nullptr);
}

// Names as the page wrote them, for elements the parser knows, does not know and those whose
// tags were mended.
TEST(HtmlParserTest, NamesElementsAsThePageWroteThem) {
    const std::string page =
        "<P>a</P><x-Card>b</x-Card><dialog open>c</DIALOG><search>d</search><isindex>e</isindex>"
        // A select and a button in it, read by other names, and elements after end tags put
        // in before an option and an input.
        "<Select><BUTTON>f</button><option>g<option>h<input><x-y>i</x-y>";
    const auto document = parse(page);
    ASSERT_NE(document, nullptr);
    std::vector<std::string> names;
    std::vector<const GumboNode*> pending{document->root()};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                        : node->v.element.children;
        if (node->type == GUMBO_NODE_ELEMENT) names.push_back(document->elementName(node));
        for (unsigned i = children.length; i-- > 0;) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT) pending.push_back(child);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"html", "head", "body", "p", "x-card", "dialog",
                                               "search", "isindex", "select", "button", "option",
                                               "option", "input", "x-y"}));
}

// The parser's memory bound is set above what the densest markup costs it, so a page within
// the size bound is never parsed for seconds only to be refused at the bound.
TEST(HtmlParserTest, TheDensestMarkupCostsLessThanTheBoundAllows) {
    constexpr std::size_t kPage = 1 << 20;
    for (const char* piece : {"<p>x", "<br>x", "<a>x", "<li>x", "<dd>x", "x<?>", "<?>",
                              "<p a b c d e f>", "<tr><td>a<td>b", "<td>a", "<option>x", "x",
                              // End tags put in for each piece.
                              "<select><p><option>x", "<p><select><li>"}) {
        SCOPED_TRACE(piece);
        // Table parts in a table, where the parser builds them.
        std::string html = std::string_view(piece).substr(0, 2) == "<t" ? "<table>" : "";
        while (html.size() < kPage) html += piece;
        const auto document = parse(html);
        ASSERT_NE(document, nullptr);
        EXPECT_LT(document->memoryUsed(), kMaxParserBytesPerByte * html.size());
    }
    // At the bound, the parse is given up and its memory freed.
    EXPECT_EQ(parse(std::string(1000, 'x') + "<p>x", 4096), nullptr);
}

}  // namespace
}  // namespace appkit
