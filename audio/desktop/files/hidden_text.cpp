/*
 * Decides whether a run's text attributes make it unreadable, and rebuilds a document's text from
 * its visible runs while counting the hidden stretches it drops. visibleText walks the runs in
 * order and asks two questions of each. isBlank decodes the run's UTF-8 with nextCodePoint and
 * tests every code point with isWhitespaceOrNewline. isHidden applies the size rule, then the
 * alpha rule, then the near-white rule. The flag inHidden carries state from run to run, so that
 * neighbouring hidden runs count as one segment.
 */
#include "audio/desktop/files/hidden_text.h"

namespace tessel::files {
namespace {

bool nearWhite(const appkit::Color& srgb) {
    // All three channels must reach kNearWhite, so a single low channel fails the test: 0.99,
    // 0.99, 0.9599 is not near white because of blue. Alpha plays no part here.
    return srgb.red() >= kNearWhite && srgb.green() >= kNearWhite && srgb.blue() >= kNearWhite;
}

// The next code point of UTF-8 text (U+FFFD for a malformed sequence), advancing `at`.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives 2,
    // 1110xxxx gives 3 and 11110xxx gives 4. A continuation byte or 0xF8 and above gives 0. For
    // example, 0xC2 >> 5 is 6, so 0xC2 starts a 2-byte sequence.
    std::size_t length = lead < 0x80         ? 1
                         : lead >> 5 == 0x6  ? 2
                         : lead >> 4 == 0xE  ? 3
                         : lead >> 3 == 0x1E ? 4
                                             : 0;
    // A bad lead byte or a sequence cut off by the end of the text consumes exactly one byte, so
    // every call advances `at` and the loop in isBlank always ends.
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The mask keeps only the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    // Tracing C2 85: c starts as 0x02, then 0x02 << 6 | 0x05 gives 0x85.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        // A byte that is not 10xxxxxx ends the sequence early. Only the lead byte is consumed, so
        // decoding resumes at the offending byte.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    at += length;
    return c;
}

// White space and line ends: the Unicode space separators, the line and paragraph separators,
// and the controls U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

bool isBlank(std::string_view utf8) {
    // Empty text is blank. A malformed byte decodes to U+FFFD, which is not white space, so "\xFF"
    // is not blank.
    for (std::size_t at = 0; at < utf8.size();)
        if (!isWhitespaceOrNewline(nextCodePoint(utf8, at))) return false;
    return true;
}

bool isHidden(const appkit::TextAttributes& attributes) {
    // Size is checked first, so a run of 1 pt or smaller is hidden whatever its colours. A run
    // without a font skips this rule.
    if (attributes.font && attributes.font->pointSize <= kHiddenMaxPointSize) return true;
    if (!attributes.foregroundColor) return false;
    auto foreground = attributes.foregroundColor->usingSRGB();
    // A foreground that cannot be converted to sRGB, such as a pattern colour, is judged visible.
    if (!foreground) return false;
    // Alpha comes before whiteness, so black text at alpha 0.04 is hidden even on a black
    // background. Alpha 0.05 itself is visible, because the test is a strict less-than.
    if (foreground->alpha() < kHiddenMinAlpha) return true;
    if (!nearWhite(*foreground)) return false;
    if (!attributes.backgroundColor) return true;
    auto background = attributes.backgroundColor->usingSRGB();
    // A background that cannot be converted to sRGB makes near-white text count as visible.
    if (!background) return false;
    return nearWhite(*background);
}

VisibleText visibleText(const appkit::AttributedString& document) {
    VisibleText result;
    // True while a counted hidden segment is still open. Further non-blank hidden runs then add
    // nothing to the count.
    bool inHidden = false;
    const std::string& plain = document.string();
    for (const auto& run : document.runs()) {
        // The run's location and length are used as byte offsets into the document's plain string.
        std::string_view piece = std::string_view(plain).substr(run.location, run.length);
        bool blank = isBlank(piece);
        if (isHidden(document.attributesOf(run))) {
            if (!blank) {
                // Only a non-blank hidden run opens a segment, and the count rises once, when the
                // segment opens.
                if (!inHidden) ++result.hiddenSegments;
                inHidden = true;
            }
        } else {
            // A blank visible run is kept in the text but leaves the segment open. So hidden
            // "alpha", visible " ", hidden "beta" counts 1 segment and keeps the visible space.
            if (!blank) inHidden = false;
            result.text.append(piece);
        }
        // Any line feed in the piece closes the segment after the run is handled, hidden runs
        // included. So hidden "alpha\n" followed by hidden "beta" counts 2.
        if (piece.find('\n') != piece.npos) inHidden = false;
    }
    return result;
}

}  // namespace tessel::files
