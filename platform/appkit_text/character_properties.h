#pragma once
// Character properties of a Word 97-2004 document and the property modifiers (sprms) that set
// them: only what the attributed runs carry.

#include <cstdint>
#include <optional>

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
    bool vanished = false;            // the format's hidden attribute
    bool operator==(const CharacterProperties&) const = default;

    // The attributes a run drawn with these properties carries.
    TextAttributes attributes() const;
};

// Applies the character sprms of a property-modifier list to `properties`; `style` is what the
// toggling sprms' "as the style" and "opposite of the style" operands refer to. Reading stops at
// the first sprm that does not fit; other sprms are skipped.
void applySprms(ByteView grpprl, const CharacterProperties& style, CharacterProperties& properties);

}  // namespace appkit
