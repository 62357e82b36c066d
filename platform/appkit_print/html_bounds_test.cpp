#include "platform/appkit_print/html_bounds.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace appkit {
namespace {

constexpr HtmlBounds kBounds{512, 256, 64 * 1024 * 1024};

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string numbered(const std::string& before, const std::string& after, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += before + std::to_string(i) + after;
    return out;
}

// The depth of the tree the HTML Standard's parser builds (the document is 0).
std::size_t parsedDepth(const std::string& html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::size_t deepest = 0;
    std::vector<std::pair<const GumboNode*, std::size_t>> pending{{output->document, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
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
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return deepest;
}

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
        {"divs in a select, which the parser ignores", "<select>" + repeat("<div>", 2000), true},
        {"misnested bold and italic", repeat("<b>1<i>2</b>3</i>", 3000), true},
        {"stray cells outside a table", repeat("<td><tr>", 3000), true},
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
        if (std::string_view(c.name).find("attribute") != std::string_view::npos) continue;
        // What the scan says agrees with the tree the parser builds.
        EXPECT_EQ(parsedDepth(c.html) <= kBounds.nesting + 2, c.within)
            << "parsed depth " << parsedDepth(c.html);
    }
}

TEST(HtmlBoundsTest, ReopenedFormattingElementsAreBoundedByWhatTheyCost) {
    // 100 distinct bold elements left open, then many paragraphs that reopen them all.
    const std::string open = numbered("<p><b id=", ">", 100);
    const std::string paragraphs = repeat("<p>x", 1000);
    EXPECT_TRUE(withinHtmlBounds(open + paragraphs, kBounds));
    EXPECT_FALSE(withinHtmlBounds(open + paragraphs, {512, 256, 100 * 999 * 256}));
    // Long attributes cost their length at every reopening.
    const std::string wide = "<p><b title='" + std::string(100000, 'x') + "'>" + paragraphs;
    EXPECT_FALSE(withinHtmlBounds(wide, {512, 256, 1000 * 100000}));
}

// Random tag soup: the scan never refuses a page the parser nests within half the bound, and
// never passes one it nests beyond twice the bound. (Templates and SVG or MathML go in separate
// soups: together they can stop this parser, which the scan refuses on its own account.)
TEST(HtmlBoundsTest, AgreesWithTheParserOnRandomTagSoup) {
    const std::vector<std::string> common = {
        "<div>",    "</div>",    "<p>",      "</p>",          "<b>",           "</b>",
        "<i>",      "</i>",      "<a>",      "</a>",          "<li>",          "</li>",
        "<ul>",     "</ul>",     "<table>",  "<tr>",          "<td>",          "</td>",
        "</table>", "<span>",    "</span>",  "<font size=1>", "<font size=2>", "</font>",
        "<nobr>",   "<form>",    "</form>",  "<select>",      "<option>",      "</select>",
        "<h1>",     "</h2>",     "<button>", "<dd>",          "<dt>",          "x",
        " ",        "<br>",      "<hr>",     "<em>",          "</em>",         "<center>",
        "<object>", "</object>", "<caption>"};
    const std::vector<std::string> extras[] = {
        {"<template>", "</template>"}, {"<svg>", "<g>", "</svg>", "<math>", "<mi>", "</math>"}};
    std::mt19937 random(7);
    for (const std::vector<std::string>& extra : extras) {
        std::vector<std::string> pieces = common;
        pieces.insert(pieces.end(), extra.begin(), extra.end());
        for (int page = 0; page < 200; ++page) {
            std::string html;
            const std::size_t length = 200 + random() % 3000;
            for (std::size_t i = 0; i < length; ++i) html += pieces[random() % pieces.size()];
            const std::size_t depth = parsedDepth(html);
            const bool within = withinHtmlBounds(html, kBounds);
            SCOPED_TRACE(html);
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
    EXPECT_FALSE(withinHtmlBounds("<table><math><td><mi><template></template></table>", kBounds));
    EXPECT_FALSE(withinHtmlBounds("<svg><foreignObject><template>x</template>", kBounds));
    EXPECT_TRUE(withinHtmlBounds("<svg></svg><template>x</template><math></math>", kBounds));
}

}  // namespace
}  // namespace appkit
