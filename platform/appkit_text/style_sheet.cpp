#include "platform/appkit_text/style_sheet.h"

#include <algorithm>

namespace appkit {
namespace {

constexpr std::uint16_t kStyleKindParagraph = 1;
constexpr std::uint16_t kStyleKindCharacter = 2;
constexpr std::uint16_t kNormalStyle = 0;
// Style references are 12 bits wide; 0x0FFF refers to no style.
constexpr std::uint16_t kMaxStyles = 0x0FFF;

// The character property list of a style entry (STD): after the fixed part (`baseSize` bytes)
// comes the name (its length, its UTF-16 units and a terminating unit), then the property lists,
// each on an even offset with its size first. A paragraph style has its paragraph properties
// first; a character style has only character properties.
std::optional<ByteView> characterList(ByteView entry, std::uint16_t baseSize, std::uint16_t kind,
                                      std::uint16_t lists) {
    int index = kind == kStyleKindParagraph ? 1 : 0;
    if (lists <= index) return std::nullopt;
    auto nameLength = entry.u16(baseSize);
    if (!nameLength) return std::nullopt;
    std::uint64_t at = std::uint64_t(baseSize) + 2 + 2 * (std::uint64_t(*nameLength) + 1);
    for (int i = 0;; ++i) {
        at += at % 2;
        auto size = entry.u16(at);
        if (!size) return std::nullopt;
        if (i == index) return entry.slice(at + 2, *size);
        at += 2 + std::uint64_t(*size);
    }
}

}  // namespace

StyleSheet::StyleSheet(std::optional<ByteView> stsh) {
    if (stsh) {
        // The header (Stshi), its size first: the count of entries and the size of each entry's
        // fixed part. Then the entries, each with its size first; an empty one is an unused slot.
        auto headerSize = stsh->u16(0), count = stsh->u16(2), baseSize = stsh->u16(4);
        if (headerSize && count && baseSize) {
            std::uint64_t at = 2 + std::uint64_t(*headerSize);
            for (std::uint16_t istd = 0; istd < std::min(*count, kMaxStyles); ++istd) {
                auto size = stsh->u16(at);
                if (!size) break;
                auto entry = stsh->slice(at + 2, *size);
                if (!entry) break;
                at += 2 + std::uint64_t(*size);
                Style style;
                auto kindAndBase = entry->u16(2), lists = entry->u16(4);
                if (*size != 0 && kindAndBase && lists) {
                    std::uint16_t kind = *kindAndBase & 0x000F;
                    auto chpx = characterList(*entry, *baseSize, kind, *lists & 0x000F);
                    if (chpx && (kind == kStyleKindParagraph || kind == kStyleKindCharacter)) {
                        style.kind = kind;
                        style.base = *kindAndBase >> 4;
                        style.sprms = CharacterSprms(*chpx);
                    }
                }
                styles_.push_back(style);
            }
        }
    }
    resolveParagraphStyles();
    resolveCharacterStyles();
}

// Each style once: walk up its chain to a resolved style, the root or a loop, then resolve the
// walked styles from the top down.
void StyleSheet::resolveParagraphStyles() {
    enum class State : std::uint8_t { open, walking, done };
    std::vector<State> state(styles_.size(), State::open);
    paragraph_.assign(styles_.size(), defaults_);
    auto isParagraph = [&](std::uint16_t istd) {
        return istd < styles_.size() && styles_[istd].kind == kStyleKindParagraph;
    };
    std::vector<std::uint16_t> walked;
    for (std::uint16_t first = 0; first < styles_.size(); ++first) {
        std::uint16_t istd = first;
        while (isParagraph(istd) && state[istd] == State::open) {
            state[istd] = State::walking;
            walked.push_back(istd);
            istd = styles_[istd].base;
        }
        CharacterProperties base =
            isParagraph(istd) && state[istd] == State::done ? paragraph_[istd] : defaults_;
        for (; !walked.empty(); walked.pop_back()) {
            std::uint16_t style = walked.back();
            CharacterProperties properties = base;
            styles_[style].sprms.applyTo(base, properties);
            paragraph_[style] = properties;
            state[style] = State::done;
            base = properties;
        }
    }
}

void StyleSheet::resolveCharacterStyles() {
    enum class State : std::uint8_t { open, walking, done };
    std::vector<State> state(styles_.size(), State::open);
    character_.assign(styles_.size(), CharacterSprms());
    auto isCharacter = [&](std::uint16_t istd) {
        return istd < styles_.size() && styles_[istd].kind == kStyleKindCharacter;
    };
    std::vector<std::uint16_t> walked;
    for (std::uint16_t first = 0; first < styles_.size(); ++first) {
        std::uint16_t istd = first;
        while (isCharacter(istd) && state[istd] == State::open) {
            state[istd] = State::walking;
            walked.push_back(istd);
            istd = styles_[istd].base;
        }
        CharacterSprms base =
            isCharacter(istd) && state[istd] == State::done ? character_[istd] : CharacterSprms();
        for (; !walked.empty(); walked.pop_back()) {
            std::uint16_t style = walked.back();
            character_[style] = base.then(styles_[style].sprms);
            state[style] = State::done;
            base = character_[style];
        }
    }
}

const CharacterProperties& StyleSheet::paragraph(std::uint16_t istd) const {
    if (istd < styles_.size() && styles_[istd].kind == kStyleKindParagraph) return paragraph_[istd];
    if (!styles_.empty() && styles_[kNormalStyle].kind == kStyleKindParagraph)
        return paragraph_[kNormalStyle];
    return defaults_;
}

CharacterProperties StyleSheet::withCharacterStyle(std::uint16_t istd,
                                                   CharacterProperties properties) const {
    if (istd < styles_.size() && styles_[istd].kind == kStyleKindCharacter) {
        const CharacterProperties style = properties;
        character_[istd].applyTo(style, properties);
    }
    return properties;
}

}  // namespace appkit
