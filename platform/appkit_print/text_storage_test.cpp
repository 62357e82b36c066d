/*
 * Checks NSTextStorage::initWithHTML through its outputs alone: each test reads a string of HTML
 * as UTF-8 and compares the text, the runs found at chosen byte offsets, or whether a storage came
 * back at all. Tables of cases cover block structure, parsing as the HTML Standard does, the font
 * traits of runs, rejection at the bounds on size, nesting and attributes, and that reading
 * touches no file the markup names. A failing case reports its HTML or name through SCOPED_TRACE.
 */
#include "platform/appkit_print/text_storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/foundation/markup_attribute_bound.h"

namespace appkit {
namespace {

// Every test reads through this helper, so UTF-8 is the encoding exercised everywhere except the
// one direct call that checks another encoding is refused.
std::optional<NSTextStorage> read(const std::string& html) {
    return NSTextStorage::initWithHTML(html, NSUTF8StringEncoding);
}

// The run that covers the byte offset.
NSTextRun runAt(const NSTextStorage& text, std::size_t offset) {
    for (const NSTextRun& run : text.runs()) {
        // Ranges are half-open: a run with start 4 and end 9 covers offsets 4 to 8.
        if (run.start <= offset && offset < run.end) return run;
    }
    // Records the failure without stopping the test and returns a default run (plain, scale 1.0),
    // so the caller's own checks still run.
    ADD_FAILURE() << "no run covers offset " << offset;
    return {};
}

TEST(HtmlReaderTest, KeepsTheStructureAndReadsOtherElementsAsText) {
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>One</p><p>Two</p>", "One\nTwo"},
        {"<p>line<br>break</p>", "line\nbreak"},
        {"<p>  many \n\t spaces  </p>", "many spaces"},
        {"<ul><li>a</li><li>b</li></ul>", "\u2022 a\n\u2022 b"},
        {"<ol><li>a</li><li>b</li></ol>", "1. a\n2. b"},
        {"<pre>x  y\n  z</pre>", "x  y\n  z"},
        {"<p>caf&eacute; &amp; <span>tea</span> <custom>cup</custom></p>", "caf\u00e9 & tea cup"},
        {"<head><title>T</title><style>p{}</style></head><p>body</p><script>x()</script>", "body"},
        {"plain text, no tags", "plain text, no tags"},
        {"<p>emoji \xF0\x9F\x98\x80</p>", "emoji \xF0\x9F\x98\x80"},
        // Table rows are lines, their cells kept apart by tabs, empty cells too.
        {"<table><tr><th>Name</th><th>Value</th></tr>\n<tr><td>a b</td> <td> c </td></tr></table>",
         "Name\tValue\na b\tc"},
        {"<table><tbody><tr><td></td><td>x</td><td></td></tr><tr><td>y</td></tr></tbody></table>",
         "\tx\t\ny"},
        {"<table><tr><td>outer<table><tr><td>1</td><td>2</td></tr></table></td><td>next</td></tr>"
         "</table>",
         "outer\n1\t2\n\tnext"},
    };
    // The expected strings show the rules: white space collapses to one space and is trimmed at
    // block edges, blocks are separated by one line feed with none at the end, and list items gain
    // a bullet or a number with a period.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        auto text = read(c.html);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->string(), c.text);
    }
}

// What the HTML Standard's parsing gives where an older reader lost or doubled text.
TEST(HtmlReaderTest, ReadsAsTheHtmlStandardParses) {
    // 10,500,000 bytes is past the 10,000,000 of the case names yet under kMaxHTMLBytes (16 MiB),
    // so the reader must accept the text and keep it whole.
    const std::string longText(10'500'000, 'a');
    // Worked cases: a reversed list from 2 counts 2, 1, 0; lower roman from 3998 gives mmmcmxcviii
    // and mmmcmxcix, then 4000 is written in digits; U+FDD0 to U+FDEF, U+FFFE and U+1FFFF become
    // U+FFFD, while U+FDCF, U+FDF0 and U+10FFFD, just outside those ranges, stay as they are.
    struct Case {
        const char* name;
        std::string html, text;
    } cases[] = {
        {"CR LF in preformatted text is one line break", "<pre>a\r\nb\r\n\r\nc\rd</pre>",
         "a\nb\n\nc\nd"},
        {"a text node longer than 10,000,000 bytes", "<p>" + longText + "</p><p>tail</p>",
         longText + "\ntail"},
        {"a script longer than that", "<script>" + longText + "</script><p>after</p>", "after"},
        {"the line feed after <pre> is not text", "<pre>\nx\n</pre>", "x"},
        {"list item values count on", "<ol><li>a<li value=7>b<li>c</ol>", "1. a\n7. b\n8. c"},
        {"reversed from its start", "<ol reversed start=2><li>a<li>b<li>c</ol>",
         "2. a\n1. b\n0. c"},
        {"Roman numerals and letters", "<ol type=i start=3998><li>a<li>b<li>c</ol>",
         "mmmcmxcviii. a\nmmmcmxcix. b\n4000. c"},
        {"noncharacters read as U+FFFD, their neighbours as themselves",
         "<p>&#xFDCF;&#xFDD0;&#xFDEF;&#xFDF0;&#xFFFD;&#xFFFE;&#x1FFFF;&#x10FFFD;</p>",
         "\uFDCF\uFFFD\uFFFD\uFDF0\uFFFD\uFFFD\uFFFD\U0010FFFD"},
        {"a reversed list counts only its own items",
         "<ol reversed><li>a<ul><li>x<li>y</ul><li>b</ol>", "2. a\n\u2022 x\n\u2022 y\n1. b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = read(c.html);
        ASSERT_TRUE(text.has_value());
        // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure's message to the first 200 bytes
        // of the text instead of printing both multi-megabyte strings.
        EXPECT_TRUE(text->string() == c.text) << text->string().substr(0, 200);
    }
}

// The parser library checks itself with assertions, and some malformed pages fail one (a
// template closing inside MathML); such a page is rejected, and the process goes on reading
// others.
TEST(HtmlReaderTest, APageThatStopsTheParserIsRejected) {
    EXPECT_FALSE(read("<table><math><td><mi><template></template></table>").has_value());
    // A well-formed read right after the rejected one shows that the same process can still read
    // once a parse has been abandoned.
    auto text = read("<p>fine</p>");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string(), "fine");
}

TEST(HtmlReaderTest, MarksHeadingsBoldItalicAndPreformattedRuns) {
    // Each check below finds a word's byte offset in the text and asks for the run that covers it.
    auto text = read("<h1>Title</h1><p>plain <b>bold</b> <i>it</i></p><pre>code</pre>");
    ASSERT_TRUE(text.has_value());
    const std::string& s = text->string();
    ASSERT_EQ(s, "Title\nplain bold it\ncode");
    const NSTextRun heading = runAt(*text, s.find("Title"));
    EXPECT_TRUE(heading.bold);
    EXPECT_GT(heading.scale, 1.0);
    const NSTextRun plain = runAt(*text, s.find("plain"));
    EXPECT_FALSE(plain.bold || plain.italic || plain.monospace);
    EXPECT_EQ(plain.scale, 1.0);
    EXPECT_TRUE(runAt(*text, s.find("bold")).bold);
    // The search is for "it\n" because a search for "it" would first match inside "Title".
    EXPECT_TRUE(runAt(*text, s.find("it\n")).italic);
    EXPECT_TRUE(runAt(*text, s.find("code")).monospace);
    // The runs cover the text without gaps.
    std::size_t covered = 0;
    // Each run must start where the one before ended, the first at 0, and the last must end at the
    // text's size: no gaps, overlaps or disorder.
    for (const NSTextRun& run : text->runs()) {
        EXPECT_EQ(run.start, covered);
        covered = run.end;
    }
    EXPECT_EQ(covered, s.size());
}

// The rule for input the reader rejects: no document can be built from it, or it lies beyond
// the bounds on size, nesting and attributes.
TEST(HtmlReaderTest, RejectsInputWithNoDocumentOrBeyondItsBounds) {
    // Builds n distinct attributes, data-a0='v', data-a1='v' and so on, so that a tag's attribute
    // count can sit exactly at foundation::kMaxMarkupAttributes or one past it.
    auto attributes = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += " data-a" + std::to_string(i) + "='v'";
        return out;
    };
    // Opens depth spans and never closes them, so "deep" lies depth elements down:
    // nested(kMaxHTMLNesting - 10) gives 502 spans and nested(kMaxHTMLNesting + 50) gives 562.
    auto nested = [](int depth) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += "<span>";
        return html + "deep";
    };
    // Empty and white-space-only input are refused, yet one letter or an empty html element is
    // read; the size case is kMaxHTMLBytes letters plus seven bytes of tags, just over the bound;
    // the 80,000-attribute case puts a readable paragraph first, so one oversized tag refuses the
    // whole page.
    struct Case {
        std::string name, html;
        bool read;
    } cases[] = {
        {"empty", "", false},
        {"white space only", " \n\t ", false},
        {"one character", "x", true},
        {"empty document element", "<html></html>", true},
        {"nested within the bound", nested(kMaxHTMLNesting - 10), true},
        {"paragraphs that each leave a span open",
         [] {
             // A thousand paragraphs, each with an unclosed span and none closed, are expected to
             // read within the nesting and reopening bounds.
             std::string html;
             for (int i = 0; i < 1000; ++i) html += "<p><span>x";
             return html;
         }(),
         true},
        {"nested beyond the bound", nested(kMaxHTMLNesting + 50), false},
        {"nested far beyond the bound", nested(5000), false},
        {"over the size bound", "<p>" + std::string(kMaxHTMLBytes, 'a') + "</p>", false},
        {"attributes at the bound", "<p" + attributes(foundation::kMaxMarkupAttributes) + ">x</p>",
         true},
        {"attributes beyond the bound",
         "<p" + attributes(foundation::kMaxMarkupAttributes + 1) + ">x</p>", false},
        {"80,000 attributes on one element", "<p>a</p><p" + attributes(80000) + ">x</p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.html).has_value(), c.read);
    }
    // Any encoding other than NSUTF8StringEncoding (4) is refused: with 1, even well-formed HTML
    // gives none.
    EXPECT_FALSE(NSTextStorage::initWithHTML("<p>x</p>", 1).has_value()) << "only UTF-8 is read";
}

TEST(HtmlReaderTest, ReadsNothingBesideTheInput) {
    const std::string marker = "SECRET-MARKER-7f3a";
    // mkstemp replaces XXXXXX with a unique suffix and creates the file; its descriptor is closed
    // at once because the file is written through an ofstream.
    char path[] = "/tmp/print_reader_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The file holds an entity declaration and the marker, so loading it by the doctype's system
    // identifier, the external entity, the iframe or the image would each bring the marker into
    // the text.
    std::ofstream(path) << "<!ENTITY leak \"" << marker << "\">" << marker;
    const std::string file = std::string("file://") + path;
    auto text = read("<!DOCTYPE html SYSTEM \"" + file + "\" [<!ENTITY ext SYSTEM \"" + file +
                     "\">]><p>a &ext; &leak; <iframe src=\"" + file + "\"></iframe> <img src=\"" +
                     file + "\"> b</p>");
    // The file is removed before the assertions, so a failing ASSERT does not leave it in /tmp.
    std::remove(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string().find(marker), std::string::npos) << text->string();
    // The letter a must be there, so the marker's absence cannot come from an empty result.
    EXPECT_NE(text->string().find('a'), std::string::npos);
}

}  // namespace
}  // namespace appkit
