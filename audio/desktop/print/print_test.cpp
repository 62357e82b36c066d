/*
 * Exercises the PDF export, the print panel and the byte-to-text conversion through their C entry
 * points, and checks results from outside the code under test. PdfExportTest gives each test a
 * fresh temporary folder and calls nb_print_pdf through pdf(). It reads the result back with the
 * pdfinfo and pdftotext tools, run through the shell by run(), and parses their output with field,
 * linesOf, wordsOf and regexes over bounding boxes given in points. PrintPanelTest drives the
 * appkit test control: it creates the application, calls nb_print_show, lets the main queue
 * settle, then inspects the recorded panels and activations. Both fixtures reset shared state in
 * SetUp or TearDown, because the main queue, paper size and panel records outlive each test.
 */
#include "audio/desktop/print/print.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio/desktop/print/c_interface.h"
#include "audio/desktop/print/print_operation.h"
#include "audio/desktop/ui/testing/ui_world.h"
#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/window.h"
#include "platform/appkit_print/control.h"
#include "platform/foundation/dispatch_queue.h"

namespace tessel::print {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The standard output of a shell command.
std::string run(const std::string& command) {
    std::string out;
    // popen runs the command through the shell; only standard output is piped, so a command
    // wanting its errors must redirect them itself. A failed popen yields an empty string.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

std::string readFile(const fs::path& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened inserts nothing, so
    // the result is then the empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The value of a pdfinfo field ("Title", "Pages" ...), without the padding before it.
std::string field(const std::string& report, const std::string& name) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 is a starts-with test, so only a line beginning with the name and
        // a colon matches, and the first such line wins.
        if (line.rfind(name + ":", 0) != 0) continue;
        // Skips the spaces pdfinfo pads after the colon, e.g. "Pages:           1" gives "1"; a
        // line of only spaces after the colon gives "".
        const std::size_t value = line.find_first_not_of(' ', name.size() + 1);
        return value == std::string::npos ? "" : line.substr(value);
    }
    // An absent field is "", which is why callers that convert it to a number prepend "0" first.
    return "";
}

const std::uint8_t* bytes(const std::string& text) {
    // A view of the string's own bytes, valid only while the string lives unchanged. Sizes travel
    // separately in pdf(), so embedded NULs reach the callee.
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// n emoji joined by zero-width joiners: one grapheme cluster, which no line break may split.
std::string zwjSequence(int n) {
    // With n of 1 or less the result is this single emoji and no joiner.
    std::string out = "\xF0\x9F\x91\xA8";  // U+1F468
    // Each further emoji is preceded by a joiner: n of 3 gives three emoji and two joiners, still
    // one cluster.
    for (int i = 1; i < n; ++i) out += "\xE2\x80\x8D\xF0\x9F\x91\xA8";
    return out;
}

// A count of 0 or less gives the empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A document nested past the reader's bound.
std::string deeplyNested() {
    std::string html;
    // The 1000 opening tags are never closed, so the text sits at the deepest level.
    for (int i = 0; i < 1000; ++i) html += "<div>";
    return html + "deep";
}

int32_t pdf(const std::string& html, const std::string& title, const std::string& path) {
    // Sizes are narrowed to int32_t for the C interface. The tests treat a return of 1 as a
    // written file and 0 as a refused export.
    return nb_print_pdf(bytes(html), int32_t(html.size()), bytes(title), int32_t(title.size()),
                        bytes(path), int32_t(path.size()));
}

class PdfExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer (writable
        // through data()) becomes the created folder's name.
        std::string pattern = (fs::temp_directory_path() / "print_test_XXXXXX").string();
        // A failed ASSERT in SetUp ends the test before its body runs, leaving folder_ empty.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // Undoes any paper size a test set, so later tests lay out on the default paper their
        // coordinates assume.
        appkit::print_control::resetPrintInfo();
        // Some tests leave the folder without write permission; remove_all could not delete its
        // entries until the owner's rights are restored.
        fs::permissions(folder_, fs::perms::owner_all);
        fs::remove_all(folder_);
    }
    // The names in the folder: a failed export must leave no temporary file behind.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        // The iterator is not recursive and skips . and .., so a subfolder shows as one name and
        // its contents do not.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    static std::string info(const fs::path& file) {
        // The path is single-quoted for the shell, and 2>&1 folds the tool's errors into the
        // report so failure messages show them.
        return run(std::string(TESSEL_PDFINFO) + " '" + file.string() + "' 2>&1");
    }
    static std::string text(const fs::path& file, const std::string& options = "") {
        // The trailing "-" sends pdftotext's text to standard output; options select readings such
        // as -layout, -raw, -bbox or -bbox-layout.
        return run(std::string(TESSEL_PDFTOTEXT) + " " + options + " '" + file.string() +
                   "' - 2>&1");
    }
    // Created fresh in SetUp and removed with everything in it in TearDown.
    fs::path folder_;
};

TEST_F(PdfExportTest, WritesThePaperTitleAndText) {
    // paper is in points; size is the prefix pdfinfo's "Page size" line must start with for that
    // paper.
    struct Case {
        appkit::NSSize paper;
        const char* size;
    } cases[] = {{{612, 792}, "612 x 792 pts"}, {{595, 842}, "595 x 842 pts"}};
    const std::string html =
        "<h1>Caf\xC3\xA9 cr\xC3\xA8me</h1><p>Na\xC3\xAFve <b>bold</b> <i>italic</i> "
        "\xF0\x9F\x98\x80 smile</p><ul><li>first</li></ul><pre>code  block</pre>";
    const std::string title = "R\xC3\xA9sum\xC3\xA9 \xE2\x80\x93 2026";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        appkit::print_control::setPaperSize(c.paper);
        const fs::path file = folder_ / "out.pdf";
        // ASSERT rather than EXPECT: every later check reads the file.
        ASSERT_EQ(pdf(html, title, file.string()), 1);
        const std::string report = info(file);
        // Position 0 from rfind means the report's value begins with the expected size; pdfinfo
        // may add more after it.
        EXPECT_EQ(field(report, "Page size").rfind(c.size, 0), 0u) << report;
        EXPECT_EQ(field(report, "Title"), title);
        // The short document must fit on a single page.
        EXPECT_EQ(field(report, "Pages"), "1");
        const std::string words = text(file);
        for (const char* expected : {"Caf\xC3\xA9 cr\xC3\xA8me", "Na\xC3\xAFve bold italic",
                                     "\xF0\x9F\x98\x80", "\xE2\x80\xA2 first", "code block"}) {
            EXPECT_NE(words.find(expected), std::string::npos) << expected << " in " << words;
        }
        // Only the output remains, so the export's temporary file was renamed into place or
        // removed.
        EXPECT_EQ(entries(), std::set<std::string>{"out.pdf"});
        // Readable as any file the process creates, not private as its temporary file was.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // The expected mode is 0666 with the process's mask cleared, e.g. a mask of 022 gives
        // 0644.
        EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~mask));
    }
}

TEST_F(PdfExportTest, LongDocumentsBreakPagesOnlyBetweenLines) {
    std::string html;
    // Enough lines that the document must span several pages.
    constexpr int kLines = 150;
    for (int i = 1; i <= kLines; ++i) {
        html += "<p>Line " + std::to_string(i) + " of the long document</p>";
        // Taller lines now and then, so page ends do not fall on a regular grid.
        if (i % 17 == 0) html += "<h1>Heading " + std::to_string(i) + "</h1>";
    }
    const fs::path file = folder_ / "long.pdf";
    ASSERT_EQ(pdf(html, "Long", file.string()), 1);
    const std::string report = info(file);
    // The "0" prefix turns a missing field into 0, a failure, instead of an exception from stoi.
    EXPECT_GE(std::stoi("0" + field(report, "Pages")), 3);

    // Every word lies inside the page's margins (a line cut by a page end would reach beyond
    // the bottom margin on one page and above the top margin on the next), and every line is
    // there once, in order.
    const std::string boxes = text(file, "-bbox");
    // Captures xMin, yMin, xMax, yMax and the word's text from pdftotext's -bbox output, with y
    // growing down the page.
    const std::regex word(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>");
    // Applied on every side so rounding of glyph boxes does not fail a word that lies on the
    // margin.
    constexpr double kTolerance = 1.0;  // glyph boxes may round past the line's own box
    std::vector<int> seen;
    std::string previous;
    int words = 0;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
         it != std::sregex_iterator(); ++it) {
        ++words;
        const double top = std::stod((*it)[2]), bottom = std::stod((*it)[4]);
        const double left = std::stod((*it)[1]), right = std::stod((*it)[3]);
        // The page height 792 and width 612 below assume the default paper that TearDown's reset
        // restores.
        EXPECT_GE(top, kPageMargin - kTolerance) << (*it)[5];
        EXPECT_LE(bottom, 792 - kPageMargin + kTolerance) << (*it)[5];
        EXPECT_GE(left, kPageMargin - kTolerance);
        EXPECT_LE(right, 612 - kPageMargin + kTolerance);
        // The word after "Line" is that line's number; heading words never follow "Line", so only
        // numbered lines are recorded.
        if (previous == "Line") seen.push_back(std::stoi((*it)[5]));
        previous = (*it)[5];
    }
    // Each line has six words (Line, its number, of, the, long, document), so more than 750 words
    // shows no line was dropped as a whole.
    EXPECT_GT(words, kLines * 5);
    std::vector<int> expected;
    for (int i = 1; i <= kLines; ++i) expected.push_back(i);
    // One number per line, ascending from 1 to 150: none lost, doubled or reordered across page
    // ends.
    EXPECT_EQ(seen, expected);
}

TEST_F(PdfExportTest, RunsInlineOnTheMainThreadAndElseWaitsForIt) {
    const fs::path inlineFile = folder_ / "inline.pdf";
    int32_t result = -1;
    // Called from within the main queue, the export must run inline; waiting for the main thread
    // there would wait on itself.
    foundation::DispatchQueue::main().sync(
        [&] { result = pdf("<p>on main</p>", "t", inlineFile.string()); });
    // The inline call has returned its result by the time sync returns.
    EXPECT_EQ(result, 1);
    EXPECT_NE(text(inlineFile).find("on main"), std::string::npos);

    // While the main thread is busy the export waits; it finishes once the main thread is free.
    std::promise<void> release;
    // A shared_future can be copied into the queued block, which outlives nothing it captures by
    // reference but busy.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> busy;
    // The block holds the main thread until release is set.
    foundation::DispatchQueue::main().async([&busy, released] {
        busy.set_value();
        released.wait();
    });
    // Waits until the block is running, so the export below starts while the main thread is
    // certainly busy.
    busy.get_future().wait();
    const fs::path waitingFile = folder_ / "waiting.pdf";
    // A separate thread makes the call, because this thread must go on to free the main thread.
    auto exported = std::async(std::launch::async,
                               [&] { return pdf("<p>off main</p>", "t", waitingFile.string()); });
    // Still pending after 200 ms, and no file yet, shows the export waits for the main thread
    // rather than working without it.
    EXPECT_EQ(exported.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(waitingFile));
    // Freeing the main thread lets the export finish; get() blocks until it returns.
    release.set_value();
    EXPECT_EQ(exported.get(), 1);
    EXPECT_NE(text(waitingFile).find("off main"), std::string::npos);
}

TEST_F(PdfExportTest, AFailedExportLeavesNothingAndReplacesNothing) {
    const fs::path existing = folder_ / "existing.pdf";
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the cases run.
    std::ofstream(existing) << "old content";
    const fs::path directory = folder_ / "a folder";
    fs::create_directory(directory);
    // name labels the trace; html and path are the export's input; every case must fail.
    struct Case {
        const char* name;
        std::string html, path;
    } cases[] = {
        {"missing folder", "<p>x</p>", (folder_ / "missing" / "out.pdf").string()},
        {"path is a folder", "<p>x</p>", directory.string()},
        {"path through a file", "<p>x</p>", (existing / "out.pdf").string()},
        {"rejected html over an existing file", "", existing.string()},
        {"html nested beyond the bound", deeplyNested(), existing.string()},
        {"empty path", "<p>x</p>", ""},
        // The bytes of the path up to a NUL name the existing file; the path is refused whole.
        {"path with a NUL", "<p>x</p>", existing.string() + "\0.pdf"s},
        {"path with a NUL to a new name", "<p>x</p>", (folder_ / "victim").string() + "\0.pdf"s},
        // One grapheme cluster wider than the page cannot be broken: no PDF rather than a
        // cut one.
        {"a cluster wider than the page", "<p>" + zwjSequence(80) + "</p>", existing.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must return 0.
        EXPECT_EQ(pdf(c.html, "t", c.path), 0);
        // The folder holds just what it held before: no temporary file and no new output.
        EXPECT_EQ(entries(), (std::set<std::string>{"existing.pdf", "a folder"}));
        // A failure must never truncate or replace the file at the target path.
        EXPECT_EQ(readFile(existing), "old content");
        EXPECT_TRUE(fs::is_directory(directory));
        // Exporting to a folder's path must neither remove the folder nor create anything inside
        // it.
        EXPECT_TRUE(fs::is_empty(directory));
    }
    // A folder that cannot be written to (unless the tests run with the power to write anyway).
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    // access checks the real user's rights; a process that may still write, as root may, skips the
    // check.
    if (::access(folder_.c_str(), W_OK) != 0) {
        EXPECT_EQ(pdf("<p>x</p>", "t", (folder_ / "new.pdf").string()), 0);
        EXPECT_FALSE(fs::exists(folder_ / "new.pdf"));
    }
    // Restored so the replacement export and TearDown can write and delete here.
    fs::permissions(folder_, fs::perms::owner_all);

    // Success replaces the existing file whole.
    EXPECT_EQ(pdf("<p>replacement</p>", "t", existing.string()), 1);
    // The old text is gone; the file starts with the PDF header.
    EXPECT_EQ(readFile(existing).rfind("%PDF-", 0), 0u);
    EXPECT_NE(text(existing).find("replacement"), std::string::npos);
    // The rename left no temporary file behind.
    EXPECT_EQ(entries(), (std::set<std::string>{"existing.pdf", "a folder"}));
}

// The lines of pdftotext's reading of a file laid out as on the page: white space inside a line
// made one space, empty lines left out.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string joined;
        // Extraction splits on any white space and joins with one space, e.g. "  a   b " becomes
        // "a b".
        for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
        // Lines of only white space are dropped, so blank lines between paragraphs do not count.
        if (!joined.empty()) lines.push_back(joined);
    }
    return lines;
}

// Pages as browsers read them, malformed ones included: the text pdftotext finds, line by line.
TEST_F(PdfExportTest, PagesPrintAsBrowsersReadThem) {
    // Builds the HTML for times repetitions and appends each expected line, e.g. "<p>", "</p>" and
    // 2 give "<p>l0</p><p>l1</p>" and lines l0, l1.
    auto numberedLines = [](const std::string& before, const std::string& after, int times,
                            std::vector<std::string>* lines) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += before + "l" + std::to_string(i) + after;
            lines->push_back("l" + std::to_string(i));
        }
        return out;
    };
    std::vector<std::string> spans, fonts;
    // Each paragraph leaves a span open, 100 times over.
    const std::string openSpans = numberedLines("<p><span>", "", 100, &spans);
    // The font is never closed; each br still ends a line, 300 times.
    const std::string openFonts = numberedLines("<font size=2>", "<br>", 300, &fonts);
    // 300 paragraphs after a reference: a drawing stopped by it would lose them all.
    auto thenParagraphs = [&](const std::string& reference, const std::string& read) {
        // Expected lines: intro, the line holding the reference as it should read, then l0 to
        // l299.
        std::vector<std::string> lines{"intro", "one two x" + read + "y three"};
        const std::string html = "<p>intro</p><p>one two x" + reference + "y three</p>" +
                                 numberedLines("<p>", "</p>", 300, &lines);
        return std::pair{html, lines};
    };
    // The replacement character, which the expected text uses wherever a reference must not
    // produce its own code point.
    const std::string replacement = "\uFFFD";
    // Each pair is a numeric reference and the text it must produce between x and y.
    const std::pair<std::string, std::string> references[] = {
        // Noncharacters: the characters themselves, drawn as the replacement character.
        {"&#xFFFF;", replacement},
        {"&#xFFFE;", replacement},
        {"&#xFDD0;", replacement},
        {"&#xFDEF;", replacement},
        {"&#x1FFFE;", replacement},
        {"&#x10FFFF;", replacement},
        // Beyond 32 bits or beyond U+10FFFF: one replacement character, the text kept.
        {"&#11111111111;", replacement},
        {"&#2147483648;", replacement},
        {"&#x80000000;", replacement},
        {"&#4294967295;", replacement},
        {"&#18446744073709551615;", replacement},
        {"&#1114112;", replacement},
        {"&#x0000000000110000;", replacement},
        {"&#00000001114111", replacement},
        // Within the range, however many leading zeros: the character.
        {"&#x00000000000000041;", "A"},
        {"&#000000000000000065", "A"},
    };
    struct Case {
        std::string name;
        std::string html;
        std::vector<std::string> lines;
    };
    // Each case pairs malformed or unusual HTML with the lines pdftotext must find, in order.
    std::vector<Case> cases = {
        {"NUL in an attribute",
         "<p>first <a href='x\0y'>link</a> tail</p><p>third</p>"s,
         {"first link tail", "third"}},
        {"NUL in text and between tags",
         "<p>one\0two</p>\0<p\0>three</p><p>four</p>"s,
         {"onetwo", "three", "four"}},
        {"comments that end at once", "<p>a<!-->b</p><p>c<!--->d</p><p>e</p>", {"ab", "cd", "e"}},
        {"conditional comments", "<![if !IE]><p>shown</p><![endif]><p>next</p>", {"shown", "next"}},
        {"references browsers map from windows-1252",
         "<p>&#150; &#147;q&#148; &#153; &#128;</p>",
         {"\u2013 \u201cq\u201d \u2122 \u20ac"}},
        {"named references of the HTML Standard",
         "<p>&check; &hyphen; &half; &NotEqualTilde;</p>",
         {"\u2713 \u2010 \u00bd \u2242\u0338"}},
        {"legacy references without a semicolon",
         "<p>&copy 2020 &amp co x&ltb C&#; x</p>",
         {"\u00a9 2020 & co x<b C&#; x"}},
        {"blocks browsers show apart",
         "<center>a</center><center>b</center><details open><summary>s</summary>d</details>"
         "<fieldset><legend>l</legend>f</fieldset><hgroup><h2>h</h2><p>p</p></hgroup>"
         "<dialog open>g</dialog><search>q</search>",
         {"a", "b", "s", "d", "l", "f", "h", "p", "g", "q"}},
        {"table cells without rows", "<table><td>a<td>b<tr><td>c</table>", {"a b", "c"}},
        {"table head cells",
         "<table><thead><th>h1<th>h2</thead><td>1<td>2</table>",
         {"h1 h2", "1 2"}},
        {"ordered list from its start", "<ol start=5><li>a<li>b</ol>", {"5. a", "6. b"}},
        {"reversed list", "<ol reversed><li>a<li>b<li>c</ol>", {"3. a", "2. b", "1. c"}},
        {"letters and values",
         "<ol type=a start=26><li>x<li>y</ol><ol type=I><li>x<li value=9>y<li>z</ol>",
         {"z. x", "aa. y", "I. x", "IX. y", "X. z"}},
        {"paragraphs that leave a span open", openSpans, spans},
        {"lines that leave a font open", openFonts, fonts},
        // html5lib's malformed cases.
        {"bold across a paragraph", "<b>1<p>2</b>3</p>", {"1", "23"}},
        {"links around a paragraph", "<a><p>X<a>Y</a>Z</p></a>", {"XYZ"}},
        {"text in a table before its rows", "<table><tr><td>a</td></tr>b</table>", {"b", "a"}},
        {"a script and a style are never printed",
         "<p>a</p><script>document.write('x')</script><style>p{}</style><p>b</p>",
         {"a", "b"}},
        {"end tags that close nothing", repeat("</div></span></b>", 50) + "<p>z</p>", {"z"}},
        {"a reference too large in a text area",
         "<p>b<textarea>&#2147483648;c</textarea></p>",
         {"b\uFFFDc"}},
        {"a reference too large in raw text is text",
         "<xmp>&#11111111111;</xmp><p>z</p>",
         {"&#11111111111;", "z"}},
        {"empty list items have their own lines",
         "<ol><li></li><li>x</li></ol><ul><li> <li>yes</ul>",
         {"1.", "2. x", "\u2022", "\u2022 yes"}},
        {"what the rendering rules hide",
         "<p>a</p><p hidden>b</p><div hidden=until-found>b</div><dialog>c</dialog>"
         "<dialog open>d</dialog><datalist><option>e</datalist><p>f<span hidden>g</span></p>"
         "<noembed>h</noembed><ruby>i<rp>(</rp><rt>j</rt><rp>)</rp></ruby>",
         {"a", "d", "f", "ij"}},
        {"a drop-down shows its selected option",
         "<p>one <select><option>a<option selected>two<option>c</select> three</p>"
         "<p><select><option disabled>d<optgroup><option>e</optgroup></select></p>"
         "<p><select><option selected>f<option selected>g</select></p>"
         "<p><select multiple><option>h<option>i</select></p>",
         {"one two three", "e", "g", "h", "i"}},
        {"a list box gives each option a line, a group's label above its options",
         "<p>x <select multiple>not shown<option>Apple<option>Banana<option>Cherry</select> y</p>"
         "<select size=2><option label=L>not shown<optgroup label=G><option>D</optgroup>"
         "</select><p>z</p>",
         {"x", "Apple", "Banana", "Cherry", "y", "L", "G", "D", "z"}},
        {"form controls print what they paint",
         "<p>Name: <input value='Ada L'> <input type=email value=' a@b.c '> "
         "<input type=number value=12.5> <input type=number value=abc> "
         "<input type=checkbox value=no> <input type=hidden value=no> <input type=DATE "
         "value=2024-05-01></p><p><input type=submit> <input type=reset value=Clear> "
         "<input type=button value=Go> <button>Send <b>now</b></button></p>"
         "<p><input type=password value=abc></p><textarea>one\n  two</textarea>",
         {"Name: Ada L a@b.c 12.5 2024-05-01", "Submit Clear Go Send now", "\u2022\u2022\u2022",
          "one", "two"}},
        {"embedded content and its fallback",
         "<p>a<iframe><span class=\"x\">fallback</span></iframe>b</p>"
         "<div><svg><desc>d</desc><title>t</title><metadata>m</metadata><text>drawn</text>"
         "</svg></div><div><video>v<track></video><audio>w</audio><canvas>c</canvas></div>"
         "<div><object data=x.pdf>o</object></div><div><object>no data</object></div>",
         {"ab", "drawn", "no data"}},
        {"a closed details shows its first summary",
         "<details><summary>s1</summary>body<summary>s2</summary></details>"
         "<details open><summary>s3</summary>b3</details><details>no summary</details><p>z</p>",
         {"s1", "s3", "b3", "z"}},
        {"isindex is an ordinary element",
         "<p>a<isindex prompt=Find>b</isindex>c</p><p><isindex>d</p>",
         {"abc", "d"}},
        {"dialog and search end tags close a paragraph",
         "<dialog open><p>a</dialog>b<search><p>c</search>d",
         {"a", "b", "c", "d"}},
        // The names those elements are read by are closed by their own end tags alone.
        {"a closed dialog whose content holds other blocks' end tags",
         "<dialog><p>a</hgroup>b</center></header>c</dialog><p>d",
         {"d"}},
        {"a search the end tag of another block does not close",
         "<div><search>a</center>b</hgroup>c</search>d</div>",
         {"abc", "d"}},
        {"a hidden isindex that unknown end tags do not close",
         "<p><isindex hidden>a</unknown>b</x-y>c</isindex>d",
         {"d"}},
        {"a dialog's end tag closes the block open in it",
         "<dialog><hgroup>x</dialog>y<search><figure><p>a</search>b",
         {"y", "a", "b"}},
        {"end tags of renamed elements that close nothing",
         "a</dialog>b<hgroup>c</dialog>d</search></isindex>e</hgroup>f",
         {"ab", "cde", "f"}},
        // SVG and MathML are left on </p> and </br>, which are read as HTML then.
        {"a paragraph's end tag in MathML",
         "<math></p><xmp><style>x</style> y</xmp><p>x<math><mi>q</mi></p>z",
         {"<style>x</style> y", "xq", "z"}},
        {"a line break's end tag in SVG", "<p>a<svg>b</br>c</svg>d", {"ab", "cd"}},
        {"an SVG element named as an HTML block",
         "<svg><plaintext>a</plaintext>b</svg><p>c",
         {"ab", "c"}},
        // A select's content is read as any element's, but for what closes it.
        {"a paragraph or list in a select in a paragraph closes both",
         "<p>one <select><option>two<p>three</select>four"
         "<p>five <select><option>six<ul><li>seven</ul></select>eight",
         {"one two", "threefour", "five six", "\u2022 seven", "eight"}},
        {"a select's own button does not close it",
         "<p><select><button><selectedcontent></selectedcontent></button><option>no"
         "<option selected>one</select> two <button>three</button></p>",
         {"one two three"}},
        {"another select or an input closes a select",
         "<p><select><option>one<select><option>two</select>three <select><option>four"
         "<input value=five>six</p>",
         {"onetwothree fourfivesix"}},
    };
    // Every reference becomes a case of its own, named after the reference.
    for (const auto& [reference, read] : references) {
        auto [html, lines] = thenParagraphs(reference, read);
        // Cases are appended after the fixed list, so a trace shows which reference failed.
        cases.push_back({"the reference " + reference, html, lines});
    }
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "page.pdf";
        const int32_t written = pdf(c.html, "t", file.string());
        EXPECT_EQ(written, 1);
        // A failed export may leave the previous case's file in place, so comparing its text would
        // mislead.
        if (written != 1) continue;
        // -layout keeps each printed line on a line of its own, which linesOf then normalizes.
        EXPECT_EQ(linesOf(text(file, "-layout")), c.lines);
    }
    // Nothing reached standard error: no warning of pango's or cairo's about the text.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PdfExportTest, RightToLeftLinesEndAtTheRightMargin) {
    // Two right-to-left paragraphs of Arabic: the first wrapped at the width, the second short.
    // Each line ends at the right margin, as pango-view draws them, and the short one starts far
    // from the left.
    std::string words;
    // Forty copies of one Arabic word, each followed by a space, are enough to wrap the first
    // paragraph.
    for (int i = 0; i < 40; ++i) words += "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 ";
    const fs::path file = folder_ / "rtl.pdf";
    ASSERT_EQ(pdf("<div dir=rtl><p>" + words +
                      "</p><p>\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7</p></div>",
                  "t", file.string()),
              1);
    // -bbox-layout reports lines, not just words, with their horizontal extent.
    const std::string boxes = text(file, "-bbox-layout");
    // Captures each line's xMin and xMax.
    const std::regex line("<line xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"");
    std::vector<std::pair<double, double>> spans;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), line);
         it != std::sregex_iterator(); ++it) {
        spans.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    }
    // At least the wrapped paragraph's lines and the short line must appear.
    ASSERT_GE(spans.size(), 2u) << boxes;
    constexpr double kTolerance = 1.5;
    for (const auto& [left, right] : spans) {
        // Right-to-left lines end at the right margin of the 612-point page.
        EXPECT_NEAR(right, 612 - kPageMargin, kTolerance);
        EXPECT_GE(left, kPageMargin - kTolerance);
    }
    // The last line is the short paragraph; starting past 400 points shows it is right-aligned,
    // not left.
    EXPECT_GT(spans.back().first, 400) << "the short line starts at the left margin";
}

// The dir attribute sets a block's direction: its alignment and the side of its list marker.
// Without one, a block takes its parent's, left to right at the root, as browsers do: only
// dir=auto looks at the letters.
TEST_F(PdfExportTest, TheDirAttributeSetsABlocksDirection) {
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    const std::string arabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";
    // The side of the page a line is aligned to.
    enum Side { left, right };
    struct Case {
        const char* name;
        std::string html;
        std::vector<Side> lines;
    } cases[] = {
        {"rtl", "<p dir=rtl>hello world</p>", {right}},
        {"inherited, in capitals", "<div dir=RTL><p>hello world</p></div>", {right}},
        {"the root's", "<html dir=rtl><body><p>hello world</p></body></html>", {right}},
        {"ltr inside rtl", "<div dir=rtl><p dir=ltr>hello world</p></div>", {left}},
        {"ltr over right-to-left letters", "<p dir=ltr>" + arabic + "</p>", {left}},
        {"auto, Hebrew first", "<p dir=auto>" + hebrew + " hello</p>", {right}},
        {"auto, Latin first", "<p dir=auto>hello " + hebrew + "</p>", {left}},
        {"auto from the element's whole text",
         "<div dir=auto><p>12345</p><p>" + hebrew + "</p></div>",
         {right, right}},
        {"auto without a strong letter", "<p dir=auto>12345</p>", {left}},
        {"an invalid value is no dir", "<p dir=up>" + arabic + "</p>", {left}},
        {"no dir: the root's left to right, whatever the letters",
         "<p>hello</p><p>" + arabic + "</p><p>" + hebrew + " hello</p>",
         {left, left, left}},
        {"no dir: the parent's",
         "<div dir=rtl><p>hello</p><p>" + hebrew + "</p></div>",
         {right, right}},
        {"no dir inside auto: the parent's as auto found it",
         "<div dir=auto>" + hebrew + "<p>hello</p></div>",
         {right, right}},
        {"an inline element's dir leaves the block alone",
         "<p>hello <span dir=rtl>world</span></p>",
         {left}},
    };
    // Captures each line's left and right edge.
    const std::regex line("<line xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"");
    constexpr double kTolerance = 1.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "dir.pdf";
        ASSERT_EQ(pdf(c.html, "t", file.string()), 1);
        const std::string boxes = text(file, "-bbox-layout");
        std::vector<Side> sides;
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), line);
             it != std::sregex_iterator(); ++it) {
            const double start = std::stod((*it)[1]), end = std::stod((*it)[2]);
            // Each case's text is short, so a line touches exactly one margin; a line touching
            // both or neither is flagged below.
            const bool atLeft = std::abs(start - kPageMargin) < kTolerance;
            const bool atRight = std::abs(end - (612 - kPageMargin)) < kTolerance;
            EXPECT_NE(atLeft, atRight) << start << " to " << end;
            // A line at the right is recorded as right, everything else as left.
            sides.push_back(atRight ? right : left);
        }
        // One side per line, in reading order.
        EXPECT_EQ(sides, c.lines) << boxes;
    }

    // A list's marker stands at the start of its items: the right in a right-to-left list.
    const fs::path file = folder_ / "list.pdf";
    ASSERT_EQ(pdf("<ol dir=rtl><li>hello world</ol>", "t", file.string()), 1);
    const std::string boxes = text(file, "-bbox");
    // Captures each word's left edge and its text.
    const std::regex word("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    std::map<std::string, double> starts;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
         it != std::sregex_iterator(); ++it) {
        // Keyed by the word's text, a later word with the same text overwrites an earlier one.
        starts[(*it)[2]] = std::stod((*it)[1]);
    }
    ASSERT_EQ(starts.count("1"), 1u) << boxes;
    ASSERT_EQ(starts.count("world"), 1u) << boxes;
    // The marker lies to the right of the item's last word, so it stands at the start of a
    // right-to-left line.
    EXPECT_GT(starts["1"], starts["world"]) << boxes;
}

// The words of pdftotext's reading of the file, in order.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST_F(PdfExportTest, EveryWordOfALongDocumentReachesThePdf) {
    // Numbered words, so a lost, doubled or reordered line shows.
    auto words = [](int from, int count) {
        std::string out;
        for (int i = from; i < from + count; ++i) out += "w" + std::to_string(i) + " ";
        return out;
    };
    struct Case {
        const char* name;
        std::string html;
        int words;
    } cases[] = {
        // Wider than pango can measure as one paragraph.
        {"one paragraph of 75,000 words", "<p>" + words(0, 75000) + "</p>", 75000},
        {"a long paragraph in bold between short ones",
         "<p>w0</p><p><b>" + words(1, 3000) + "</b></p><h2>w3001</h2>", 3002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "long.pdf";
        ASSERT_EQ(pdf(c.html, "Long", file.string()), 1);
        const std::vector<std::string> found = wordsOf(text(file));
        std::vector<std::string> expected;
        for (int i = 0; i < c.words; ++i) expected.push_back("w" + std::to_string(i));
        // Sizes are compared first so a mismatch prints two counts; the full compare uses
        // EXPECT_TRUE to avoid printing tens of thousands of words.
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_TRUE(found == expected) << "the words differ from the document's";
    }
}

// A run of letters without a break point is broken at the page's width: every line of it
// but its last fills the width and stays within the margins, and every letter is there once,
// in order.
TEST_F(PdfExportTest, ARunWithoutABreakPointIsBrokenAtThePageWidth) {
    struct Case {
        const char* name;
        std::string before, run, after;
        const char* dir;
    } cases[] = {
        // Longer than a window of the layout, with ordinary words on both sides.
        {"Latin letters", "start ", repeat("abcdefghijklmnopqrstuvwxyz", 2000), " end", "ltr"},
        {"narrow and wide letters", "", repeat("iiiiWWWW", 3000), "", "ltr"},
        {"joined Arabic letters, right to left", "\u0628\u062F\u0621 ",
         repeat("\u0645\u0631\u062D\u0628\u0627", 3000), "", "rtl"},
    };
    const std::regex line("<line xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"");
    constexpr double kTolerance = 1.5;
    // With margin m, every full line must be wider than 612 - 2m - 15 points.
    constexpr double kWidest = 15;  // a line of the run ends less than a letter short of the width
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "run.pdf";
        ASSERT_EQ(pdf("<p dir=" + std::string(c.dir) + ">" + c.before + c.run + c.after + "</p>",
                      "t", file.string()),
                  1);
        // The letters, without the direction marks pdftotext adds, the line ends and spaces.
        const std::regex apart("\xE2\x80[\xAA-\xAE]|\\s");
        // EXPECT_TRUE keeps the huge strings out of the failure message. -raw reads the text in
        // the order it was drawn.
        EXPECT_TRUE(std::regex_replace(text(file, "-raw"), apart, "") ==
                    std::regex_replace(c.before + c.run + c.after, apart, ""))
            << "the letters differ from the page's";
        const std::string boxes = text(file, "-bbox-layout");
        std::vector<std::pair<double, double>> spans;
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), line);
             it != std::sregex_iterator(); ++it) {
            spans.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
        }
        // More than 20 lines shows the run was wrapped many times.
        ASSERT_GT(spans.size(), 20u);
        // The first line holds the word before the run, the last the rest of the run.
        for (std::size_t i = 1; i + 1 < spans.size(); ++i) {
            const auto [left, right] = spans[i];
            EXPECT_GE(left, kPageMargin - kTolerance) << i;
            EXPECT_LE(right, 612 - kPageMargin + kTolerance) << i;
            // A line narrower than this means a break came earlier than the width required.
            EXPECT_GT(right - left, 612 - 2 * kPageMargin - kWidest) << i;
        }
    }
}

TEST_F(PdfExportTest, TableCellsAndEveryScriptPrintAsText) {
    struct Case {
        const char* name;
        std::string html;
        std::vector<std::string> words;
    } cases[] = {
        {"table",
         "<table><tr><th>Name</th><th>Value</th></tr><tr><td>a</td><td>1</td></tr></table>",
         {"Name", "Value", "a", "1"}},
        {"Chinese",
         "<p>\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95</p>",
         {"\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"}},
        {"Japanese",
         "<p>\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA\xE3\x82\xAB\xE3\x82\xBF"
         "\xE3\x82\xAB\xE3\x83\x8A</p>",
         {"\xE3\x81\xB2\xE3\x82\x89\xE3\x81\x8C\xE3\x81\xAA\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB"
          "\xE3\x83\x8A"}},
        {"Korean",
         "<p>\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4</p>",
         {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"}},
        {"Devanagari",
         "<p>\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87</p>",
         {"\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"}},
        {"Thai",
         "<p>\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5</p>",
         {"\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"}},
        {"Arabic",
         "<p>\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7</p>",
         {"\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7"}},
        {"Bengali", "<p>\u09AC\u09BE\u0982\u09B2\u09BE</p>", {"\u09AC\u09BE\u0982\u09B2\u09BE"}},
        {"Tamil", "<p>\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD</p>", {"\u0BA4\u0BAE\u0BBF\u0BB4\u0BCD"}},
        {"Malayalam",
         "<p>\u0D2E\u0D32\u0D2F\u0D3E\u0D33\u0D02</p>",
         {"\u0D2E\u0D32\u0D2F\u0D3E\u0D33\u0D02"}},
        {"Sinhala", "<p>\u0DC3\u0DD2\u0D82\u0DC4\u0DBD</p>", {"\u0DC3\u0DD2\u0D82\u0DC4\u0DBD"}},
        {"Gujarati",
         "<p>\u0A97\u0AC1\u0A9C\u0AB0\u0ABE\u0AA4\u0AC0</p>",
         {"\u0A97\u0AC1\u0A9C\u0AB0\u0ABE\u0AA4\u0AC0"}},
        {"Ethiopic", "<p>\u12A2\u1275\u12EE\u1335\u12EB</p>", {"\u12A2\u1275\u12EE\u1335\u12EB"}},
        {"Khmer",
         "<p>\u1780\u1798\u17D2\u1796\u17BB\u1787\u17B6</p>",
         {"\u1780\u1798\u17D2\u1796\u17BB\u1787\u17B6"}},
        {"Myanmar", "<p>\u1017\u1019\u102C</p>", {"\u1017\u1019\u102C"}},
        {"Syriac",
         "<p>\u0723\u0718\u072A\u071D\u071D\u0710</p>",
         {"\u0723\u0718\u072A\u071D\u071D\u0710"}},
        {"Tibetan", "<p>\u0F56\u0F51\u0F42</p>", {"\u0F56\u0F51\u0F42"}},
        {"CJK Extension B", "<p>\U00020000\U00020001</p>", {"\U00020000\U00020001"}},
        {"emoji of Unicode 15", "<p>\U0001FAE8\U0001FABF</p>", {"\U0001FAE8\U0001FABF"}},
        // Characters no installed font draws: a private-use character of plane 16 and one not
        // yet assigned. They print as missing-glyph boxes, and the PDF's text holds them.
        {"characters without a glyph anywhere",
         "<p>x&#x10FFFD;y&#x31350;z</p>",
         {"x\U0010FFFDy\U00031350z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / "scripts.pdf";
        ASSERT_EQ(pdf(c.html, "t", file.string()), 1);
        // Read line by line (cells in their rows), without the direction marks pdftotext puts
        // around right-to-left text; a glyph drawn as a box of hexadecimal digits would read as
        // those digits.
        const std::string read =
            std::regex_replace(text(file, "-layout"), std::regex("\xE2\x80[\xAA-\xAE]"), "");
        // Every case's text must come back as the listed words, with nothing extra such as digits
        // from a box glyph.
        EXPECT_EQ(wordsOf(read), c.words);
    }
}

// The permissions a file has, as the low bits of its mode.
mode_t modeOf(const fs::path& file) {
    // Zeroed so a failed stat returns mode 0, after the EXPECT records the failure.
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, dropping the file type.
    return status.st_mode & 07777;
}

TEST_F(PdfExportTest, AReplacedFileKeepsItsPermissionsAndLongNamesWork) {
    // Every mode keeps the owner's write bit, so the same file can be rewritten on each pass.
    for (mode_t mode : {0600, 0640, 0604, 0664}) {
        SCOPED_TRACE(mode);
        const fs::path file = folder_ / "kept.pdf";
        // Opening the existing file truncates it and keeps its old mode, which chmod below then
        // replaces.
        std::ofstream(file) << "old";
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_EQ(pdf("<p>new</p>", "t", file.string()), 1);
        // The replaced file must carry the old file's mode, not a mode chosen for a newly made
        // file.
        EXPECT_EQ(modeOf(file), mode);
        EXPECT_EQ(wordsOf(text(file)), std::vector<std::string>{"new"});
    }
    // The longest name the file system takes (the temporary file's name must not grow from it).
    const std::string name = std::string(251, 'n') + ".pdf";
    // 251 letters plus ".pdf" makes 255 bytes.
    ASSERT_EQ(name.size(), 255u);
    ASSERT_EQ(pdf("<p>long name</p>", "t", (folder_ / name).string()), 1);
    EXPECT_EQ(wordsOf(text(folder_ / name)), (std::vector<std::string>{"long", "name"}));
    // The long name is written as given, and kept.pdf from the loop is still there.
    EXPECT_EQ(entries(), (std::set<std::string>{"kept.pdf", name}));
}

// A file the process may not write, in a folder it may: the rename into place would replace it.
// As root every file is writable, so there the export runs on the main thread with that
// thread's file-system user switched to an unprivileged one (on Linux the switch is the
// thread's own and drops root's file-access powers with it).
TEST_F(PdfExportTest, AFileTheProcessMayNotWriteIsLeftAlone) {
    const fs::path file = folder_ / "read-only.pdf";
    std::ofstream(file) << "old content";
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // Anyone may create files in the folder, so the rename into place is possible and only the
    // file's own mode forbids the export.
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    // The file-system user the export runs as when the tests run as root.
    constexpr uid_t kNobody = 65534;
    int32_t result = -1;
    bool switched = false;
    foundation::DispatchQueue::main().sync([&] {
        const bool root = ::geteuid() == 0;
        // Switching on the main thread affects only that thread's file access, and the export runs
        // inline there.
        if (root) ::setfsuid(kNobody);
        // setfsuid with an invalid id changes nothing and returns the current id, confirming the
        // switch took hold.
        switched = !root || int(::setfsuid(uid_t(-1))) == int(kNobody);
        // The export runs only under a user that cannot write the file.
        if (switched) result = pdf("<p>new</p>", "t", file.string());
        // Always given back: the main queue's thread serves every later test.
        if (root) ::setfsuid(0);
    });
    // Without the switch the test would prove nothing, so it stops here.
    ASSERT_TRUE(switched);
    // The export is refused and leaves the file's content, mode and folder as they were.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_EQ(modeOf(file), mode_t(0444));
    EXPECT_EQ(entries(), std::set<std::string>{"read-only.pdf"});
}

TEST(PrintTextTest, ByteRangesAreUtf8WithIllFormedBytesReplaced) {
    // bytes is the input, length how many of its bytes to read, text the expected UTF-8 result.
    struct Case {
        std::string bytes;
        int32_t length;
        std::string text;
    } cases[] = {
        {"plain", 5, "plain"},
        {"caf\xC3\xA9", 5, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         3,
         "a\xEF\xBF\xBD"
         "b"},
        {"cut \xC3", 5, "cut \xEF\xBF\xBD"},
        {"prefix only", 6, "prefix"},
        {"x", 0, ""},
        {"x", -3, ""},
    };
    for (const Case& c : cases) {
        // The trace shows the raw input bytes.
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(textFromBytes(bytes(c.bytes), c.length), c.text);
    }
    // A null pointer gives the empty string even with a positive length.
    EXPECT_EQ(textFromBytes(nullptr, 4), "");
}

// ---- The print panel ------------------------------------------------------------------------

class PrintPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts with a ready application, no windows, no recorded panels and no
        // recorded activations, so counts start at zero.
        appkit::control::createApplication();
        // Waits until the application is ready before windows are touched.
        ui::testing::awaitReady();
        closeAllWindows();
        appkit::print_control::clearPrintPanels();
        appkit::control::resetRunningApplications();
    }
    void TearDown() override {
        // Lets queued main-thread work finish before windows are closed and records cleared.
        ui::testing::settle();
        closeAllWindows();
        appkit::print_control::clearPrintPanels();
    }
    static void closeAllWindows() {
        // Runs on the main thread; auto makes a local copy of the window list, so closing windows
        // does not disturb the loop.
        appkit::control::onMain([](appkit::NSApplication& application) {
            auto windows = application.windows();
            for (auto& window : windows) window->close();
        });
    }
    static int32_t show(const std::string& html, const std::string& title) {
        // Returns at once; the panel appears only once the main queue has run.
        return nb_print_show(bytes(html), int32_t(html.size()), bytes(title),
                             int32_t(title.size()));
    }
};

TEST_F(PrintPanelTest, ChoosesTheSheetWindowOrTheApplicationModalPanel) {
    // The window setups: none, a key window, a key window showing a sheet, and a main window that
    // is not key.
    enum class Windows { none, key, keyWithSheet, mainNotKey };
    using Kind = appkit::print_control::PrintPanel::Kind;
    struct Case {
        const char* name;
        Windows windows;
        Kind kind;
        bool onWindow;
    } cases[] = {
        {"no window", Windows::none, Kind::applicationModal, false},
        {"key window", Windows::key, Kind::sheet, true},
        {"key window showing a sheet", Windows::keyWithSheet, Kind::applicationModal, false},
        {"main window, no key window", Windows::mainNotKey, Kind::sheet, true},
    };
    // Each case starts from no windows, panels or activations, so counts of exactly one apply to
    // it alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAllWindows();
        appkit::print_control::clearPrintPanels();
        appkit::control::resetRunningApplications();
        const appkit::NSWindow* document = nullptr;
        appkit::control::onMain([&](appkit::NSApplication&) {
            if (c.windows == Windows::none) return;
            // A second window that never becomes key or main, so choosing just any window would be
            // caught.
            auto other = appkit::NSWindow::create("Other");
            auto window = appkit::NSWindow::create("Document");
            window->makeKeyAndOrderFront();
            document = window.get();
            // A window already showing a sheet cannot take another, so the panel falls back to
            // application-modal.
            if (c.windows == Windows::keyWithSheet)
                window->beginSheet(appkit::NSPanel::create("Sheet"));
            // Resigning key leaves the document window main, which still takes the sheet.
            if (c.windows == Windows::mainNotKey) window->resignKeyWindow();
        });
        // The call succeeds before any panel exists; settle lets it appear.
        EXPECT_EQ(show("<p>printed</p>", "Job"), 1);
        ui::testing::settle();
        const auto panels = appkit::print_control::printPanels();
        // One call, one panel.
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(panels[0].kind, c.kind);
        EXPECT_EQ(panels[0].window, c.onWindow ? document : nullptr);
        // Every bit of kPrintPanelOptions must be set; other bits may also be.
        EXPECT_EQ(panels[0].options & kPrintPanelOptions, kPrintPanelOptions);
        EXPECT_EQ(panels[0].jobTitle, "Job");
        EXPECT_EQ(panels[0].viewWidth, 528);
        // The panel must be run on the main thread even though show was called from this one.
        EXPECT_TRUE(panels[0].onMainThread);
        const auto activations = appkit::control::activations();
        // One activation of this process, ignoring other applications, brings the panel forward.
        ASSERT_EQ(activations.size(), 1u);
        EXPECT_EQ(activations[0].pid, ::getpid());
        EXPECT_EQ(activations[0].options, kActivateIgnoringOtherApps);
    }
}

TEST_F(PrintPanelTest, EmptyTitlesAndRejectedHtml) {
    const std::string html = "<p>x</p>";
    // A title of length 0 is the empty title, not a failure.
    EXPECT_EQ(nb_print_show(bytes(html), int32_t(html.size()), bytes("unused"), 0), 1);
    // Rejected HTML: still 1, nothing shown.
    EXPECT_EQ(show("", "Rejected"), 1);
    EXPECT_EQ(show(" \n ", "Rejected"), 1);
    // Only the first call of the test produced a panel.
    EXPECT_EQ(show(deeplyNested(), "Rejected"), 1);
    ui::testing::settle();
    const auto panels = appkit::print_control::printPanels();
    ASSERT_EQ(panels.size(), 1u);
    // The zero-length title arrived as the empty string.
    EXPECT_EQ(panels[0].jobTitle, "");
}

TEST_F(PrintPanelTest, WaitsForTheApplicationObjectWithoutBlockingItsCaller) {
    // Without the application object, show must queue its work rather than block or fail.
    appkit::control::destroyApplication();
    // Read before the call, so only the waiter it adds is counted.
    const std::size_t waitersBefore = appkit::control::applicationWaiters();
    EXPECT_EQ(show("<p>early</p>", "Early"), 1);
    // Exactly one waiter was added by the call.
    EXPECT_EQ(appkit::control::applicationWaiters(), waitersBefore + 1);
    ui::testing::settle();
    // No panel yet, even after the main queue settles.
    EXPECT_TRUE(appkit::print_control::printPanels().empty());

    // Creating the application runs the queued waiter.
    appkit::control::createApplication();
    // Waits until the application is ready, by which time the queued panel has been recorded.
    ui::testing::awaitReady();
    const auto panels = appkit::print_control::printPanels();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].jobTitle, "Early");
    // No window exists, so the panel is application-modal.
    EXPECT_EQ(panels[0].kind, appkit::print_control::PrintPanel::Kind::applicationModal);
}

}  // namespace
}  // namespace tessel::print
