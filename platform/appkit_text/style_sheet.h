#pragma once
// The style sheet of a Word 97-2004 document: the character properties its paragraph and
// character styles give, each over the style it is based on.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/appkit_text/byte_view.h"
#include "platform/appkit_text/character_properties.h"

namespace appkit {

class StyleSheet {
public:
    // Reads the style sheet (STSH); none, or one that cannot be read, gives a sheet without
    // styles. Styles whose entries cannot be read are left out; a based-on chain that comes back
    // to a style ends there. Takes time linear in the sheet's size.
    explicit StyleSheet(std::optional<ByteView> stsh);

    // The character properties of text in a paragraph of style `istd`: the format's defaults,
    // then each style of its based-on chain from the root down. An istd that names no paragraph
    // style is read as the Normal style (istd 0), as the format says.
    const CharacterProperties& paragraph(std::uint16_t istd) const;

    // `properties` (what the paragraph's style gives) with the character style `istd` and the
    // styles it is based on applied; unchanged when `istd` names no character style.
    CharacterProperties withCharacterStyle(std::uint16_t istd,
                                           CharacterProperties properties) const;

private:
    struct Style {
        std::uint16_t kind = 0;  // 0 when the slot holds no readable style
        std::uint16_t base = 0;
        CharacterSprms sprms;
    };
    void resolveParagraphStyles();
    void resolveCharacterStyles();

    std::vector<Style> styles_;
    CharacterProperties defaults_;
    std::vector<CharacterProperties> paragraph_;  // per istd: resolved paragraph style
    std::vector<CharacterSprms> character_;       // per istd: the character style's whole chain
};

}  // namespace appkit
