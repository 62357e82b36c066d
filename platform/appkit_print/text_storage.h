#pragma once
// AppKit's text storage (attributed text) as the print path needs it: UTF-8 text with runs of
// font traits, and its reading from HTML.
//
// The HTML is read as browsers read it, by the HTML Standard's tokeniser and tree construction
// (libgumbo), which loads nothing: reading touches nothing but the input. The reader keeps
// paragraphs and the other blocks, line breaks, headings, bold, italic, list items (numbered as
// the list's start, reversed and type and the items' values say), preformatted text, table
// rows (a line each, a tab between cells) and the direction the dir attributes give each block
// (a block without one takes its parent's); a drop-down select reads as the option it shows, a
// list box as its options a line each, form controls as the text they paint, a closed details as
// its summary, and what the HTML Standard's rendering rules hide (scripts, styles, templates,
// the head, hidden elements, closed dialogs ...) or what stands for a resource never loaded
// (iframes, media, canvas, an object's fallback) reads as nothing; every other element reads as
// its text. Characters that cannot be drawn (noncharacters) read as U+FFFD.
//
// Thread safety: values only; the reader may run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appkit {

// The direction of a paragraph's text: natural takes it from the paragraph's first strong letter.
enum class NSWritingDirection : std::int8_t { natural = -1, leftToRight = 0, rightToLeft = 1 };

// Font traits of a run of text, and the writing direction of the paragraph it is in.
struct NSTextRun {
    std::size_t start = 0, end = 0;  // byte range in the text
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    double scale = 1.0;  // font size relative to the body text's (headings are larger)
    NSWritingDirection direction = NSWritingDirection::natural;
};

// The only reading option the system passes: the character encoding, an NSStringEncoding.
inline constexpr char NSCharacterEncodingDocumentOption[] = "CharacterEncoding";
inline constexpr unsigned long NSUTF8StringEncoding = 4;

// Input larger than this is refused before parsing: printed documents are a few hundred
// kilobytes, and the reader's tree costs several times the input.
inline constexpr std::size_t kMaxHTMLBytes = 16 * 1024 * 1024;
// Elements nested deeper than this are refused. Browsers' parsers stop nesting at this depth
// (WebKit's and Blink's limit) and flatten the rest; tree construction costs time in proportion
// to the depth for most tags, so a deeper page is refused before it is parsed (html_bounds.h).
inline constexpr int kMaxHTMLNesting = 512;
// What the formatting elements that tree construction reopens at each paragraph may cost the
// parser in all (html_bounds.h): far beyond what real pages reopen (a few per paragraph), far
// below what a page that leaves hundreds of them open for thousands of paragraphs would.
inline constexpr std::size_t kMaxReopenedBytes = 64 * 1024 * 1024;
// The memory the parser may take (all it allocates, what it frees during the parse included),
// a fixed part and a part per byte of input: a safety net beside the checks of html_bounds.h,
// above what the densest markup costs, so that no page within the size bound reaches it after
// seconds of parsing. Measured: a paragraph of one letter after another ("<p>x") costs the
// parser 88 bytes a byte, the densest found; a table whose cells leave out their end tags 65 to
// 71, prose a few.
inline constexpr std::size_t kMaxParserBytesBase = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxParserBytesPerByte = 104;

class NSTextStorage {
public:
    // The text of the HTML data read with the encoding (only NSUTF8StringEncoding is read), or
    // none when the reader rejects it: data larger than kMaxHTMLBytes, data with nothing but
    // white space or nothing at all, elements nested deeper than kMaxHTMLNesting, a tag with
    // more than foundation's kMaxMarkupAttributes attributes, or reopened formatting elements
    // or a tree beyond the memory bounds above.
    static std::optional<NSTextStorage> initWithHTML(std::string_view data, unsigned long encoding);

    const std::string& string() const { return text_; }
    // Runs in text order, covering the text without gaps.
    const std::vector<NSTextRun>& runs() const { return runs_; }

private:
    friend class HtmlReader;
    std::string text_;
    std::vector<NSTextRun> runs_;
};

}  // namespace appkit
