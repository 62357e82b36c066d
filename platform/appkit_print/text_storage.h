#pragma once
// AppKit's text storage (attributed text) as the print path needs it: UTF-8 text with runs of
// font traits, and its reading from HTML.
//
// The HTML reader is libxml2's HTML parser with the network off and no external entity or DTD
// loaded, so reading touches nothing but the input. It keeps paragraphs, line breaks, headings,
// bold, italic, list items, preformatted text and table rows (a line each, a tab between
// cells); every other element reads as its text, and scripts, styles and the head read as
// nothing.
//
// Thread safety: values only; the reader may run on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appkit {

// Font traits of a run of text.
struct NSTextRun {
    std::size_t start = 0, end = 0;  // byte range in the text
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    double scale = 1.0;  // font size relative to the body text's (headings are larger)
};

// The only reading option the system passes: the character encoding, an NSStringEncoding.
inline constexpr char NSCharacterEncodingDocumentOption[] = "CharacterEncoding";
inline constexpr unsigned long NSUTF8StringEncoding = 4;

// Input larger than this is refused before parsing: printed documents are a few hundred
// kilobytes, and the reader's tree costs several times the input.
inline constexpr std::size_t kMaxHTMLBytes = 16 * 1024 * 1024;
// Elements nested deeper than this are refused: libxml2 stops nesting at 256 on its own and
// would silently flatten the rest, so the reader refuses well before that.
inline constexpr int kMaxHTMLNesting = 200;

class NSTextStorage {
public:
    // The text of the HTML data read with the encoding (only NSUTF8StringEncoding is read), or
    // none when the reader rejects it: data larger than kMaxHTMLBytes, data from which no
    // document can be built (nothing but white space or nothing at all), elements nested
    // deeper than kMaxHTMLNesting, or an element with more than foundation's
    // kMaxMarkupAttributes attributes (markup_attribute_bound.h).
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
