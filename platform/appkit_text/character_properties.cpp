/*
 * Decodes Word binary property-modifier lists (grpprls), each a run of little-endian 16-bit sprm
 * codes followed by operands whose length operandSize derives from the code. CharacterSprms reads
 * a list once into optional fields, then applyTo writes them onto CharacterProperties, and then()
 * merges two lists with composed() so toggles chain. attributes() turns the resulting properties
 * into a font size and drawing colours. readParagraphSprms walks a paragraph's list the same way
 * for table flags and shading. Palette indices, SHD80 and SHD shadings are each reduced to one
 * colour by shadingColor.
 */
#include "platform/appkit_text/character_properties.h"

#include <array>

namespace appkit {
namespace {

// Character sprms, as the Word 97-2004 binary format numbers them.
constexpr std::uint16_t kSprmCFVanish = 0x083C;
constexpr std::uint16_t kSprmCFRMarkDel = 0x0800;
constexpr std::uint16_t kSprmCSymbol = 0x6A09;
constexpr std::uint16_t kSprmCIstd = 0x4A30;
constexpr std::uint16_t kSprmCIco = 0x2A42;
constexpr std::uint16_t kSprmCHighlight = 0x2A0C;
constexpr std::uint16_t kSprmCHps = 0x4A43;
constexpr std::uint16_t kSprmCShd80 = 0x4866;
constexpr std::uint16_t kSprmCCv = 0x6870;
constexpr std::uint16_t kSprmCShd = 0xCA71;
// Paragraph and table sprms (kept in a paragraph's properties).
constexpr std::uint16_t kSprmPFInTable = 0x2416;
constexpr std::uint16_t kSprmPFTtp = 0x2417;
constexpr std::uint16_t kSprmPShd80 = 0x442D;
constexpr std::uint16_t kSprmPShd = 0xC64D;
constexpr std::uint16_t kSprmTDefTableShd80 = 0xD609;
// Cells 1-22, 23-44 and 45-63 of a row, each by a list of SHDs.
constexpr std::uint16_t kSprmTDefTableShd = 0xD612;
constexpr std::uint16_t kSprmTDefTableShd2nd = 0xD616;
constexpr std::uint16_t kSprmTDefTableShd3rd = 0xD60C;
constexpr std::size_t kShdSize = 10;  // foreground, background (COLORREF each), pattern
constexpr std::size_t kCellsPerShdList = 22;
// Two sprms whose variable operand is not sized by its first byte.
constexpr std::uint16_t kSprmTDefTable = 0xD608;
constexpr std::uint16_t kSprmPChgTabs = 0xC615;

// The format's 16-colour palette (Ico), index 1 to 16; 0 is automatic.
constexpr std::array<ColorRef, 17> kPalette = {{
    {0, 0, 0, true},
    {0, 0, 0, false},
    {0, 0, 255, false},
    {0, 255, 255, false},
    {0, 255, 0, false},
    {255, 0, 255, false},
    {255, 0, 0, false},
    {255, 255, 0, false},
    {255, 255, 255, false},
    {0, 0, 128, false},
    {0, 128, 128, false},
    {0, 128, 0, false},
    {128, 0, 128, false},
    {128, 0, 0, false},
    {128, 128, 0, false},
    {128, 128, 128, false},
    {192, 192, 192, false},
}};

// Shading patterns 2 to 13 lay this percentage of the foreground over the background.
constexpr std::array<int, 12> kPatternPercent = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
constexpr std::uint16_t kPatternSolid = 1;
constexpr std::uint16_t kShadingNil = 0xFFFF;

// Maps a toggle sprm's operand byte to a Toggle; any byte other than 0, 1 and 0x81 keeps the
// style's value.
Toggle toggleOf(std::uint8_t operand) {
    switch (operand) {
        case 0:
            return Toggle::off;
        case 1:
            return Toggle::on;
        case 0x81:
            return Toggle::opposite;
        default:  // 0x80, and values the format does not define
            return Toggle::same;
    }
}

// Toggle::none and Toggle::same both leave `style` unchanged.
bool toggled(Toggle toggle, bool style) {
    switch (toggle) {
        case Toggle::off:
            return false;
        case Toggle::on:
            return true;
        case Toggle::opposite:
            return !style;
        default:
            return style;
    }
}

// `later` applied to the value `earlier` leaves.
Toggle composed(Toggle earlier, Toggle later) {
    // Without `later` the earlier toggle stands. A later off or on overrides anything, and a later
    // same keeps the earlier toggle unless there was none. A later opposite flips the earlier
    // result: off becomes on, opposite twice becomes same, and opposite over same or none stays
    // opposite.
    if (later == Toggle::none) return earlier;
    if (later != Toggle::opposite)
        return later == Toggle::same && earlier != Toggle::none ? earlier : later;
    switch (earlier) {
        case Toggle::off:
            return Toggle::on;
        case Toggle::on:
            return Toggle::off;
        case Toggle::opposite:
            return Toggle::same;
        default:
            return Toggle::opposite;
    }
}

// Red is the low byte, then green, then blue: 0x00030201 gives red 1, green 2, blue 3, and 0xFF in
// the top byte marks the colour automatic.
ColorRef colorRef(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
            (value >> 24) == 0xFF};
}

// Indices past 16 fall back to entry 0, the automatic colour.
ColorRef paletteColor(unsigned ico) {
    return ico < kPalette.size() ? kPalette[ico] : kPalette[0];
}

// The colour a shading shows; none when it shows the page.
std::optional<ColorRef> shadingColor(ColorRef fore, ColorRef back, std::uint16_t pattern) {
    if (pattern == kShadingNil) return std::nullopt;
    // Automatic means black for the pattern's ink and the page for the background.
    if (fore.automatic) fore = {0, 0, 0, false};
    if (pattern == kPatternSolid) return fore;
    // Pattern 8 is kPatternPercent[6] = 50, so black over white gives (0*50 + 255*50 + 50) / 100 =
    // 128 per channel; the +50 rounds to nearest.
    if (pattern >= 2 && pattern < 2 + kPatternPercent.size()) {
        // An automatic background is taken as white for the mix.
        ColorRef under = back.automatic ? ColorRef{255, 255, 255, false} : back;
        int percent = kPatternPercent[pattern - 2];
        auto mix = [percent](int f, int b) {
            return std::uint8_t((f * percent + b * (100 - percent) + 50) / 100);
        };
        return ColorRef{mix(fore.red, under.red), mix(fore.green, under.green),
                        mix(fore.blue, under.blue), false};
    }
    // Clear (0) and the hatched patterns show the background.
    if (back.automatic) return std::nullopt;
    return back;
}

// The operand size of the sprm at `at`, or none when it cannot be known.
std::optional<std::uint64_t> operandSize(ByteView grpprl, std::uint64_t at, std::uint16_t sprm) {
    // The top three bits of the code (spra) fix the operand size: 0x4A43 >> 13 is 2, so two bytes.
    // Spra 6 is variable and falls through to the reads below.
    switch (sprm >> 13) {  // spra
        case 0:
        case 1:
            return 1;
        case 2:
        case 4:
        case 5:
            return 2;
        case 3:
            return 4;
        case 7:
            return 3;
        default:
            break;
    }
    // This sprm's size is read as 16 bits; zero is treated as unknowable, which ends the list.
    if (sprm == kSprmTDefTable) {
        auto size = grpprl.u16(at);
        if (!size || *size == 0) return std::nullopt;
        return std::uint64_t(*size) + 1;
    }
    auto size = grpprl.u8(at);
    if (!size) return std::nullopt;
    // A size byte of 255 means the length is in the operand: a count of deleted tabs with four
    // bytes each, then a count of added tabs with three bytes each. With 1 deleted and 2 added,
    // addAt is at + 6, so the size is 6 + 1 + 6 = 13.
    if (sprm == kSprmPChgTabs && *size == 255) {
        auto deleted = grpprl.u8(at + 1);
        if (!deleted) return std::nullopt;
        std::uint64_t addAt = at + 2 + 4 * std::uint64_t(*deleted);
        auto added = grpprl.u8(addAt);
        if (!added) return std::nullopt;
        return addAt + 1 + 3 * std::uint64_t(*added) - at;
    }
    // The first byte counts the bytes after it, so a size byte of 10 gives an 11-byte operand
    // including itself.
    return std::uint64_t(*size) + 1;
}

// An SHD80's colour: foreground index, background index << 5, pattern << 10.
std::optional<ColorRef> shd80Color(std::uint16_t value) {
    // 0x2101 gives foreground 1 (black), background (0x2101 >> 5) & 0x1F = 8 (white) and pattern
    // 0x2101 >> 10 = 8, the 50 percent mix.
    if (value == kShadingNil) return std::nullopt;
    return shadingColor(paletteColor(value & 0x1F), paletteColor((value >> 5) & 0x1F), value >> 10);
}

// An SHD's colour, at `at` of the operand.
std::optional<std::optional<ColorRef>> shdColor(ByteView operand, std::uint64_t at) {
    // The outer optional is empty when the ten SHD bytes are not all in the operand; the inner one
    // is empty when the shading shows the page.
    auto fore = operand.u32(at), back = operand.u32(at + 4);
    auto pattern = operand.u16(at + 8);
    if (!fore || !back || !pattern) return std::nullopt;
    return shadingColor(colorRef(*fore), colorRef(*back), *pattern);
}

}  // namespace

ParagraphProperties readParagraphSprms(ByteView grpprl) {
    ParagraphProperties properties;
    // The cells' shading: the newer lists replace the older one where a document has both.
    std::vector<std::optional<ColorRef>> old, newer;
    // Each step reads a two-byte code at `at` and sizes its operand after the code. The whole list
    // stops at the first code or operand that does not fit, so later sprms are lost but earlier
    // values stand.
    std::uint64_t at = 0;
    while (auto sprm = grpprl.u16(at)) {
        auto size = operandSize(grpprl, at + 2, *sprm);
        if (!size) break;
        auto operand = grpprl.slice(at + 2, *size);
        if (!operand) break;
        switch (*sprm) {
            case kSprmPFInTable:
                properties.inTable = *operand->u8(0) != 0;
                break;
            case kSprmPFTtp:
                properties.rowEnd = *operand->u8(0) != 0;
                break;
            case kSprmPShd80:
                properties.shading = shd80Color(*operand->u16(0));
                break;
            case kSprmPShd:
                // Offset 1 skips the SHD's size byte; an SHD too short to read leaves the earlier
                // value.
                if (auto colour = shdColor(*operand, 1)) properties.shading = *colour;
                break;
            case kSprmTDefTableShd80:
                // One size byte, then an SHD80 per cell.
                old.clear();
                // c starts after the size byte and takes two bytes per cell. A 5-byte operand
                // gives cells at 1 and 3; a trailing odd byte is ignored.
                for (std::uint64_t c = 1; c + 2 <= *size; c += 2)
                    old.push_back(shd80Color(*operand->u16(c)));
                break;
            case kSprmTDefTableShd:
            case kSprmTDefTableShd2nd:
            case kSprmTDefTableShd3rd: {
                // The three sprms start at cells 0, 22 and 44, so the second list's first SHD
                // lands on cell 22, the 23rd.
                const std::size_t first = *sprm == kSprmTDefTableShd      ? 0
                                          : *sprm == kSprmTDefTableShd2nd ? kCellsPerShdList
                                                                          : 2 * kCellsPerShdList;
                std::size_t cell = first;
                for (std::uint64_t c = 1; c + kShdSize <= *size; c += kShdSize, ++cell) {
                    // Growing the vector leaves skipped cells as none, so a second list alone
                    // yields 22 empty cells before its own.
                    if (newer.size() <= cell) newer.resize(cell + 1);
                    newer[cell] = *shdColor(*operand, c);
                }
                break;
            }
            default:
                break;
        }
        at += 2 + *size;
    }
    // Once any newer list is read, the whole older list is dropped, even for cells the newer lists
    // do not cover.
    properties.cellShading = newer.empty() ? std::move(old) : std::move(newer);
    return properties;
}

TextAttributes CharacterProperties::attributes() const {
    auto toColor = [](ColorRef c) {
        return Color::sRGB(c.red / 255.0, c.green / 255.0, c.blue / 255.0);
    };
    TextAttributes attributes;
    // Half-points to points: the default 20 gives 10 pt.
    attributes.font = Font{halfPoints / 2.0};
    // A non-automatic 24-bit colour wins over the palette index, whichever came first in the list.
    // Otherwise a palette index from 1 to 16 applies, and with neither the foreground stays unset.
    if (color && !color->automatic)
        attributes.foregroundColor = toColor(*color);
    else if (ico != 0 && ico < kPalette.size())
        attributes.foregroundColor = toColor(kPalette[ico]);
    // Background precedence is a palette highlight, then the run's own shading, then what lies
    // behind it; with none of these the background stays unset.
    if (highlight != 0 && highlight < kPalette.size())
        attributes.backgroundColor = toColor(kPalette[highlight]);
    else if (shading)
        attributes.backgroundColor = toColor(*shading);
    else if (behind)
        attributes.backgroundColor = toColor(*behind);
    return attributes;
}

// Records only the last value of each property it knows, steps over other sprms by their size, and
// returns at the first sprm that does not fit.
CharacterSprms::CharacterSprms(ByteView grpprl) {
    std::uint64_t at = 0;
    while (auto sprm = grpprl.u16(at)) {
        auto size = operandSize(grpprl, at + 2, *sprm);
        if (!size) return;
        auto operand = grpprl.slice(at + 2, *size);
        if (!operand) return;
        switch (*sprm) {
            case kSprmCIstd:
                istd_ = *operand->u16(0);
                break;
            case kSprmCFVanish:
                vanish_ = toggleOf(*operand->u8(0));
                break;
            case kSprmCFRMarkDel:
                delete_ = toggleOf(*operand->u8(0));
                break;
            case kSprmCSymbol:
                // The font's index in the font table, then the character.
                symbol_ = CharacterProperties::Symbol{*operand->u16(0), *operand->u16(2)};
                break;
            case kSprmCHps:
                halfPoints_ = *operand->u16(0);
                break;
            case kSprmCIco:
                ico_ = *operand->u8(0);
                break;
            case kSprmCCv:
                color_ = colorRef(*operand->u32(0));
                break;
            case kSprmCHighlight:
                highlight_ = *operand->u8(0);
                break;
            case kSprmCShd80: {
                // The flag records that shading was set even when the result is none, so applyTo
                // can clear a shading the properties already carry.
                setsShading_ = true;
                shading_ = shd80Color(*operand->u16(0));
                break;
            }
            case kSprmCShd: {
                // One size byte, then the foreground, the background and the pattern.
                if (auto colour = shdColor(*operand, 1)) {
                    // An SHD cut short sets nothing, leaving any earlier shading in place.
                    setsShading_ = true;
                    shading_ = *colour;
                }
                break;
            }
            default:
                break;
        }
        at += 2 + *size;
    }
}

void CharacterSprms::applyTo(const CharacterProperties& style,
                             CharacterProperties& properties) const {
    // Only the fields the list set are written. The character style index is not applied here, and
    // toggles resolve against `style` rather than the current value in `properties`.
    if (halfPoints_) properties.halfPoints = *halfPoints_;
    if (ico_) properties.ico = *ico_;
    if (color_) properties.color = *color_;
    if (highlight_) properties.highlight = *highlight_;
    if (setsShading_) properties.shading = shading_;
    if (vanish_ != Toggle::none) properties.vanished = toggled(vanish_, style.vanished);
    if (delete_ != Toggle::none) properties.deleted = toggled(delete_, style.deleted);
    if (symbol_) properties.symbol = symbol_;
}

CharacterSprms CharacterSprms::then(const CharacterSprms& later) const {
    // Starts from this list and overwrites each field `later` set, in the same later-wins order as
    // applyTo. Applying the merge therefore equals applying both lists in turn.
    CharacterSprms both = *this;
    if (later.istd_) both.istd_ = later.istd_;
    if (later.halfPoints_) both.halfPoints_ = later.halfPoints_;
    if (later.ico_) both.ico_ = later.ico_;
    if (later.color_) both.color_ = later.color_;
    if (later.highlight_) both.highlight_ = later.highlight_;
    if (later.setsShading_) {
        both.setsShading_ = true;
        both.shading_ = later.shading_;
    }
    // Toggles cannot just be overwritten: on followed by opposite must become off, and composed
    // works that out.
    both.vanish_ = composed(vanish_, later.vanish_);
    both.delete_ = composed(delete_, later.delete_);
    if (later.symbol_) both.symbol_ = later.symbol_;
    return both;
}

}  // namespace appkit
