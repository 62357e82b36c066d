#pragma once
// AppKit's attributed strings as the system reads them from documents: text in runs, each with
// the font size and the colours it is drawn with, and the reader of Word 97-2004 documents
// (NSAttributedString with NSDocFormatTextDocumentType).
//
// Values are plain data: copy them freely; a const object may be read from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace appkit {

// A colour in its colour space (NSColor). Components are from 0 to 1.
class Color {
public:
    enum class Space { sRGB, gray, pattern };

    static Color sRGB(double red, double green, double blue, double alpha = 1.0);
    static Color gray(double white, double alpha = 1.0);
    // A colour drawn as a pattern image: it has no components in any colour space.
    static Color pattern();

    // The same colour in sRGB; none when it has no sRGB form (a pattern).
    std::optional<Color> usingSRGB() const;

    Space space() const { return space_; }
    // Components in this colour's space (gray: red = green = blue = the white level).
    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }

    bool operator==(const Color&) const = default;

private:
    Space space_ = Space::sRGB;
    double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 1;
};

struct Font {
    double pointSize = 12;
    bool operator==(const Font&) const = default;
};

// The attributes a run carries; an absent one is not set on the run.
struct TextAttributes {
    std::optional<Font> font;              // NSFontAttributeName
    std::optional<Color> foregroundColor;  // NSForegroundColorAttributeName
    std::optional<Color> backgroundColor;  // NSBackgroundColorAttributeName
    bool operator==(const TextAttributes&) const = default;
};

// Text with attribute runs. Runs cover the text without gaps, in order, and are as long as
// their attributes stay the same (value for value, bit for bit), except that a run never goes
// on past a line feed: each paragraph carries its own paragraph attributes.
//
// Each distinct set of attributes is kept once and runs name it, so a text of many short runs
// takes a few bytes per run. The text is at most `kMaxLength` bytes long.
class AttributedString {
public:
    static constexpr std::size_t kMaxLength = UINT32_MAX;

    struct Run {
        std::uint32_t location = 0;  // in bytes of the UTF-8 text
        std::uint32_t length = 0;
        std::uint32_t attributeSet = 0;  // which of the string's sets: see attributesOf
    };

    // Appends UTF-8 text drawn with `attributes`. Throws std::length_error, appending nothing,
    // when the text would grow past `kMaxLength`.
    void append(std::string_view text, const TextAttributes& attributes);

    const std::string& string() const { return string_; }
    const std::vector<Run>& runs() const { return runs_; }
    const TextAttributes& attributesOf(const Run& run) const { return sets_[run.attributeSet]; }

private:
    // The index of `attributes` among the sets, added when new.
    std::uint32_t intern(const TextAttributes& attributes);

    std::string string_;
    std::vector<Run> runs_;
    std::vector<TextAttributes> sets_;  // each distinct set once, in order of first use
    // Sets by their hash; a hash may name more than one set.
    std::unordered_multimap<std::uint64_t, std::uint32_t> setsByHash_;
};

// The text of a Word 97-2004 document's main body with its attribute runs; none when the bytes
// are not such a document or it cannot be read (encrypted, its structures do not hold together,
// or its text is longer than an attributed string holds). Any bytes may be passed: no input makes
// it crash, hang or use memory beyond a small multiple of its length, and it takes time linear in
// the length. Stream names are compared without regard to case.
//
// What the reader keeps of the document:
// - paragraph marks, line breaks, page and column breaks and table cell marks each become LF
//   (a table reads cell by cell, a row's end as an empty line); tabs stay tabs;
// - of a field, its shown result only (the field code and the field marks are dropped);
// - text with the format's own hidden attribute, directly or by a style, is dropped, as the
//   document does not show it;
// - other control characters (object anchors, note references, optional hyphens) are dropped,
//   and a non-breaking hyphen becomes U+2011;
// - run attributes are the format's defaults, then the paragraph's style, then the run's
//   character style (each with the styles it is based on), then the run's direct formatting and
//   its piece's property modifiers; toggled attributes turn against what the styles give;
// - the font size is the run's size in points; the colour is the 24-bit text colour, else the
//   16-colour palette's, and none when automatic; the background is the highlight, else the
//   shading's colour, and none when neither is set.
std::optional<AttributedString> readDocFormat(const std::uint8_t* bytes, std::size_t length);

}  // namespace appkit
