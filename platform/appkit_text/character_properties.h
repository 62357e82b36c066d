#pragma once
// Character properties of a Word 97-2004 document and the property modifiers (sprms) that set
// them: only what the attributed runs carry.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/appkit_text/attributed_string.h"
#include "platform/appkit_text/byte_view.h"

namespace appkit {

// A 24-bit colour as the format stores it (COLORREF); `automatic` when its fourth byte is 0xFF.
struct ColorRef {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool automatic = true;
    bool operator==(const ColorRef&) const = default;
};

struct CharacterProperties {
    // Half-points; 10 points is the format's default.
    std::uint16_t halfPoints = 20;
    // The 16-colour palette index (0 automatic) and the 24-bit colour that takes its place.
    std::uint8_t ico = 0;
    std::optional<ColorRef> color;
    std::uint8_t highlight = 0;       // palette index, 0 none
    std::optional<ColorRef> shading;  // the shading's resulting colour; none when clear
    // What shows behind the run where it has no highlight or shading of its own: its
    // paragraph's shading, else its table cell's; none when the page shows.
    std::optional<ColorRef> behind;
    bool vanished = false;  // the format's hidden attribute
    bool deleted = false;   // removed in a tracked revision: not the document's text
    // A character inserted as a symbol (sprmCSymbol): the font's index in the font table and
    // the character, which the text shows in place of its placeholder.
    struct Symbol {
        std::uint16_t font = 0;
        std::uint16_t character = 0;
        bool operator==(const Symbol&) const = default;
    };
    std::optional<Symbol> symbol;
    bool operator==(const CharacterProperties&) const = default;

    // The attributes a run drawn with these properties carries.
    TextAttributes attributes() const;
};

// What a toggling sprm makes of the style's value: 0 off, 1 on, 0x80 as the style, 0x81 the
// opposite of the style.
enum class Toggle : std::uint8_t { none, off, on, same, opposite };

// The character sprms of one property-modifier list, read once. Applying them takes the same
// time however long the list is, so a list that many runs share is read only once. Reading stops
// at the first sprm that does not fit; other sprms are skipped; of a property set twice, the later
// value counts.
class CharacterSprms {
public:
    CharacterSprms() = default;
    explicit CharacterSprms(ByteView grpprl);

    // The character style the list applies (sprmCIstd); none when it names none.
    std::optional<std::uint16_t> characterStyle() const { return istd_; }

    // Sets on `properties` what the list sets; `style` is what the toggles' "as the style" and
    // "opposite of the style" refer to.
    void applyTo(const CharacterProperties& style, CharacterProperties& properties) const;

    // The list `later` applied over this one, as one list: of a property both set, the later
    // value; a toggle of `later` refers to the value this one leaves. (A style over the style it
    // is based on.)
    CharacterSprms then(const CharacterSprms& later) const;

private:
    std::optional<std::uint16_t> istd_;
    std::optional<std::uint16_t> halfPoints_;
    std::optional<std::uint8_t> ico_;
    std::optional<ColorRef> color_;
    std::optional<std::uint8_t> highlight_;
    bool setsShading_ = false;
    std::optional<ColorRef> shading_;
    Toggle vanish_ = Toggle::none;
    Toggle delete_ = Toggle::none;
    std::optional<CharacterProperties::Symbol> symbol_;
};

// The paragraph properties the attributed runs depend on, from a paragraph's own sprms: whether
// it is in a table or ends a table row, its shading, and for a row's end the shading of each of
// the row's cells (the table properties are kept with the row's end mark).
struct ParagraphProperties {
    bool inTable = false;
    bool rowEnd = false;
    std::optional<ColorRef> shading;
    std::vector<std::optional<ColorRef>> cellShading;  // by cell, from the first
};

// Reads them from a paragraph's sprms, as CharacterSprms reads its own; later values count.
ParagraphProperties readParagraphSprms(ByteView grpprl);

}  // namespace appkit
