/*
 * Checks the scan against hand-written pages and against the tree the parser builds from the same
 * page with the scan's mends applied. The table of cases covers pages browsers print, which must
 * pass, and deep, wide or costly ones, which must not; for most of them the parsed depth must
 * agree with the verdict. A separate test sets the reopening cost bound by hand, and random tag
 * soup checks the scan and the parser within a factor of two. The last test covers templates
 * inside SVG or MathML.
 */
#include "platform/appkit_print/html_bounds.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/appkit_print/html_parser.h"

namespace appkit {
namespace {

// Depth 512, 256 attributes per tag, 64 MiB of reopening cost. So 600 nested divs fail on depth,
// and a tag with 257 attributes fails while one with 256 passes.
constexpr HtmlBounds kBounds{512, 256, 64 * 1024 * 1024};

// Zero times gives an empty string; the reserve avoids regrowing the buffer on long repeats.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Puts the index between the two pieces, so numbered("<p><b id=", ">", 2) gives "<p><b id=0><p><b
// id=1>". Distinct ids keep the Standard's limit of three identical entries in the list of active
// formatting elements from dropping the repeats.
std::string numbered(const std::string& before, const std::string& after, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += before + std::to_string(i) + after;
    return out;
}

// The depth of the tree the HTML Standard's parser builds of the page with the scan's mends
// (the document is 0); none when the parser stops on one of its assertions.
std::optional<std::size_t> parsedDepth(const std::string& html) {
    // Passing the scan's result makes the parser read the page with the scan's mends and
    // insertions, so the tree measured is the one the scan counted.
    const auto document = HtmlDocument::parse(html, scanHtml(html, kBounds), 1ull << 34);
    if (!document) return std::nullopt;
    std::size_t deepest = 0;
    // Walks with an explicit stack rather than recursion, because the trees under test can be
    // thousands of levels deep. Each child is one level below its parent.
    std::vector<std::pair<const GumboNode*, std::size_t>> pending{{document->root(), 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        // Only the document, elements and templates hold children; text and comments are leaves
        // and end their branch.
        const GumboVector* children =
            node->type == GUMBO_NODE_DOCUMENT ? &node->v.document.children
            : node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE
                ? &node->v.element.children
                : nullptr;
        if (children == nullptr) continue;
        for (unsigned i = 0; i < children->length; ++i) {
            pending.push_back({static_cast<const GumboNode*>(children->data[i]), depth + 1});
        }
    }
    return deepest;
}

// Each case checks the scan's verdict, then for the cases about nesting also checks that the
// parsed tree agrees with it.
TEST(HtmlBoundsTest, PagesBrowsersPrintPassAndDeepOrCostlyOnesDoNot) {
    struct Case {
        const char* name;
        std::string html;
        bool within;
    } cases[] = {
        {"paragraphs that each leave a span open", repeat("<p>text <span>more", 2000), true},
        {"paragraphs that each leave a font open", repeat("<p><font color=red>text", 2000), true},
        {"300 lines that each open a font", repeat("<font size=2>line<br>", 300), true},
        {"unclosed paragraphs and list items",
         repeat("<p>a<ul><li>b<li>c</ul>", 3000) + repeat("<dl><dt>x<dd>y</dl>", 3000), true},
        {"tables with implied rows", repeat("<table><td>a<td>b</table>", 3000), true},
        {"a long script full of tags",
         "<script>" + repeat("document.write('<div>');", 5000) + "</script><p>x", true},
        {"a long comment full of tags", "<!--" + repeat("<div>", 5000) + "--><p>x", true},
        {"tags in a title and a textarea",
         "<title>" + repeat("<b>", 1000) + "</title><textarea>" + repeat("<div>", 1000) +
             "</textarea>",
         true},
        {"nested forms, which the parser ignores", repeat("<form>", 2000), true},
        {"divs in a select, kept as in any element", "<select>" + repeat("<div>", 600), false},
        {"misnested bold and italic", repeat("<b>1<i>2</b>3</i>", 3000), true},
        {"stray cells outside a table", repeat("<td><tr>", 3000), true},
        {"table parts in a select outside a table, which are ignored",
         "<select><tr>" + repeat("<div>", 600), false},
        {"selects, each closing the one before", repeat("<select><option>x", 2000), true},
        {"inputs closing selects", repeat("<div><select><b><input>", 200), true},
        {"dialogs and searches their end tags close",
         repeat("<dialog open><p>x</dialog><search><p>y</search>", 3000), true},
        {"dialogs the end tags of other blocks leave open",
         repeat("<dialog></hgroup></header></footer></center>", 600), false},
        {"searches inside dialogs, each closed by its own end tag",
         repeat("<dialog><search>x</search>", 300) + repeat("</dialog>", 300), true},
        {"isindex elements unknown end tags leave open", repeat("<isindex></x-y></unknown>", 600),
         false},
        {"paragraph end tags in MathML leave it", repeat("<math><mi></mi></p>", 600), true},
        {"templates of table parts", repeat("<template><tbody><tr><td>", 130), false},
        {"templates of cells", repeat("<template><td>", 300), false},
        {"templates of rows", repeat("<template><tr><td>", 200), false},
        {"table parts in a select in a table", "<table><tr><td><select><tr>" + repeat("<div>", 600),
         false},
        {"isindex, an ordinary element", repeat("<isindex>", 600), false},
        {"divs nested beyond the bound", repeat("<div>", 600), false},
        {"list items nested beyond it", repeat("<ul><li>", 300), false},
        {"list items the end tags cannot close", repeat("<li><ul></li>", 300), false},
        {"a form's end tag leaves what it holds open", repeat("<form><div></form>", 600), false},
        {"links around blocks", repeat("<a>x<div>y", 600), false},
        {"nobr around blocks", repeat("<nobr>x<div>y", 600), false},
        {"cells nested in cells", repeat("<table><tr><td>", 200), false},
        {"distinct bold elements reopened in each paragraph",
         numbered("<p><b id=", ">", 600) + "<p>x", false},
        {"svg elements nested beyond the bound", "<svg>" + repeat("<g>", 600), false},
        {"nesting hidden after a bogus comment", "<![CDATA[ x >" + repeat("<div>", 600), false},
        {"nesting after a comment that ends at once", "<!-->" + repeat("<div>", 600), false},
        {"a tag with the most attributes", "<p" + numbered(" a", "", 256) + ">", true},
        {"attributes beyond the bound", "<p" + numbered(" a", "", 257) + ">", false},
        {"attributes with names libxml2 would skip", "<p" + numbered(" !", "", 257) + ">", false},
        {"attributes repeating one name", "<p" + repeat(" a=1", 257) + ">", false},
        {"attributes on an end tag", "</p" + numbered(" a", "", 257) + ">", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withinHtmlBounds(c.html, kBounds), c.within);
        // Pages refused for their attributes are shallow, so their depth says nothing about the
        // verdict.
        if (std::string_view(c.name).find("attribute") != std::string_view::npos) continue;
        // What the scan says agrees with the tree the parser builds.
        const std::optional<std::size_t> depth = parsedDepth(c.html);
        ASSERT_TRUE(depth.has_value());
        // The margin of two lets the tree's depth run slightly past the count of open elements,
        // since it also counts nodes below the deepest one. With 600 divs the depth goes past 514
        // and the verdict is false; pages that pass stay at or under it.
        EXPECT_EQ(*depth <= kBounds.nesting + 2, c.within) << "parsed depth " << *depth;
    }
}

TEST(HtmlBoundsTest, ReopenedFormattingElementsAreBoundedByWhatTheyCost) {
    // 100 distinct bold elements left open, then many paragraphs that reopen them all.
    const std::string open = numbered("<p><b id=", ">", 100);
    // Each "<p>" reopens all 100 bold elements left open before it.
    const std::string paragraphs = repeat("<p>x", 1000);
    EXPECT_TRUE(withinHtmlBounds(open + paragraphs, kBounds));
    // This bound allows 256 bytes per element for 999 reopenings of all 100 and nothing for their
    // attributes' text, so the page's real cost exceeds it. Under the default 64 MiB the same page
    // passes.
    EXPECT_FALSE(withinHtmlBounds(open + paragraphs, {512, 256, 100 * 999 * 256}));
    // Long attributes cost their length at every reopening.
    const std::string wide = "<p><b title='" + std::string(100000, 'x') + "'>" + paragraphs;
    // One bold element whose title is 100000 bytes is reopened at each of 1000 paragraphs. Every
    // reopening costs more than 100000, so the total exceeds the 100,000,000 allowed.
    EXPECT_FALSE(withinHtmlBounds(wide, {512, 256, 1000 * 100000}));
}

// Random tag soup: the scan never refuses a page the parser nests within half the bound, and
// never passes one it nests beyond twice the bound. (Templates and SVG or MathML go in separate
// soups: together they can stop this parser, which the scan refuses on its own account.)
TEST(HtmlBoundsTest, AgreesWithTheParserOnRandomTagSoup) {
    // Pieces that exercise implied end tags, misnesting, tables, selects and the elements the scan
    // mends.
    const std::vector<std::string> common = {
        "<div>",     "</div>",    "<p>",        "</p>",          "<b>",           "</b>",
        "<i>",       "</i>",      "<a>",        "</a>",          "<li>",          "</li>",
        "<ul>",      "</ul>",     "<table>",    "<tr>",          "<td>",          "</td>",
        "</table>",  "<span>",    "</span>",    "<font size=1>", "<font size=2>", "</font>",
        "<nobr>",    "<form>",    "</form>",    "<select>",      "<option>",      "</select>",
        "<h1>",      "</h2>",     "<button>",   "<dd>",          "<dt>",          "x",
        " ",         "<br>",      "<hr>",       "<em>",          "</em>",         "<center>",
        "<object>",  "</object>", "<caption>",  "<tbody>",       "<thead>",       "</tr>",
        "<th>",      "<col>",     "<colgroup>", "</tbody>",      "<isindex>",     "<dialog>",
        "</dialog>", "<search>",  "</search>",  "<input>",       "<optgroup>",    "</button>"};
    // Each group of extras goes into its own soup with the common pieces, so templates never mix
    // with SVG or MathML.
    const std::vector<std::string> extras[] = {
        {"<template>", "</template>", "<template>"},
        {"<svg>", "<g>", "</svg>", "<math>", "<mi>", "</math>"}};
    // A fixed seed makes every run build the same pages, so a failure can be reproduced.
    std::mt19937 random(7);
    for (const std::vector<std::string>& extra : extras) {
        std::vector<std::string> pieces = common;
        pieces.insert(pieces.end(), extra.begin(), extra.end());
        for (int page = 0; page < 200; ++page) {
            std::string html;
            // Each page has 200 to 3199 pieces.
            const std::size_t length = 200 + random() % 3000;
            for (std::size_t i = 0; i < length; ++i) html += pieces[random() % pieces.size()];
            const std::optional<std::size_t> parsed = parsedDepth(html);
            if (!parsed) continue;  // the reader refuses such a page whatever the scan says
            const std::size_t depth = *parsed;
            const bool within = withinHtmlBounds(html, kBounds);
            SCOPED_TRACE(html);
            // Depths from 257 to 1024 are not checked either way; only the clear cases on each
            // side must agree.
            if (depth <= kBounds.nesting / 2) {
                EXPECT_TRUE(within) << "parsed depth " << depth;
            }
            if (depth > kBounds.nesting * 2) {
                EXPECT_FALSE(within) << "parsed depth " << depth;
            }
        }
    }
}

TEST(HtmlBoundsTest, RefusesATemplateInsideSvgOrMathMl) {
    // Both pages are shallow; they are refused only because a template sits inside MathML or SVG.
    EXPECT_FALSE(withinHtmlBounds("<table><math><td><mi><template></template></table>", kBounds));
    EXPECT_FALSE(withinHtmlBounds("<svg><foreignObject><template>x</template>", kBounds));
    // A template after the SVG and before the MathML is outside both, so this page passes.
    EXPECT_TRUE(withinHtmlBounds("<svg></svg><template>x</template><math></math>", kBounds));
}

}  // namespace
}  // namespace appkit
