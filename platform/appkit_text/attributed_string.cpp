/*
 * Builds attributed strings from appended pieces of text: append splits each piece at line feeds
 * and either lengthens the last run or starts a new one, and intern maps each piece's attributes
 * to an index into sets_, the list of distinct sets, found through a hash multimap. Sets compare
 * by a twelve-word key of presence bits and each number's exact bits, so values equal as doubles
 * but different in bits, such as 0.0 and -0.0, stay separate sets. The colour constructors fill in
 * the components each space needs.
 */
#include "platform/appkit_text/attributed_string.h"

#include <array>
#include <bit>
#include <stdexcept>

namespace appkit {

Color Color::sRGB(double red, double green, double blue, double alpha) {
    Color color;
    color.space_ = Space::sRGB;
    color.red_ = red;
    color.green_ = green;
    color.blue_ = blue;
    color.alpha_ = alpha;
    return color;
}

Color Color::gray(double white, double alpha) {
    // The white level fills all three components, so usingSRGB keeps the numbers: gray(0.97, 0.5)
    // becomes sRGB(0.97, 0.97, 0.97, 0.5).
    Color color = sRGB(white, white, white, alpha);
    color.space_ = Space::gray;
    return color;
}

Color Color::pattern() {
    Color color;
    color.space_ = Space::pattern;
    return color;
}

std::optional<Color> Color::usingSRGB() const {
    if (space_ == Space::pattern) return std::nullopt;
    return sRGB(red_, green_, blue_, alpha_);
}

namespace {

// A set of attributes as plain words: which are present, then each one's values bit for bit.
// Equal keys are the same set.
using Key = std::array<std::uint64_t, 12>;

Key keyOf(const TextAttributes& attributes) {
    // Word 0 holds presence bits (font 1, foreground 2, background 4), word 1 the font size, words
    // 2 to 6 the foreground's space and four components, words 7 to 11 the background's; an absent
    // attribute leaves zeros, and the presence bits set it apart from a colour whose words are all
    // zero.
    Key key{};
    key[0] = std::uint64_t(attributes.font.has_value()) |
             std::uint64_t(attributes.foregroundColor.has_value()) << 1 |
             std::uint64_t(attributes.backgroundColor.has_value()) << 2;
    // bit_cast compares bits, not values: -0.0 and 0.0 give different words.
    if (attributes.font) key[1] = std::bit_cast<std::uint64_t>(attributes.font->pointSize);
    auto putColor = [&](const std::optional<Color>& color, std::size_t at) {
        if (!color) return;
        key[at] = std::uint64_t(color->space());
        key[at + 1] = std::bit_cast<std::uint64_t>(color->red());
        key[at + 2] = std::bit_cast<std::uint64_t>(color->green());
        key[at + 3] = std::bit_cast<std::uint64_t>(color->blue());
        key[at + 4] = std::bit_cast<std::uint64_t>(color->alpha());
    };
    putColor(attributes.foregroundColor, 2);
    putColor(attributes.backgroundColor, 7);
    return key;
}

std::uint64_t hashOf(const Key& key) {
    // Each word mixed in with the finalizer of splitmix64, so that near values spread.
    std::uint64_t hash = 0;
    for (std::uint64_t word : key) {
        std::uint64_t x = hash ^ word;
        x = (x ^ x >> 30) * 0xBF58476D1CE4E5B9u;
        x = (x ^ x >> 27) * 0x94D049BB133111EBu;
        hash = x ^ x >> 31;
    }
    return hash;
}

}  // namespace

std::uint32_t AttributedString::intern(const TextAttributes& attributes) {
    Key key = keyOf(attributes);
    // Text mostly goes on in the attributes of the run before.
    if (!runs_.empty() && keyOf(sets_[runs_.back().attributeSet]) == key)
        return runs_.back().attributeSet;
    std::uint64_t hash = hashOf(key);
    auto [first, end] = setsByHash_.equal_range(hash);
    // A matching hash proves nothing alone, so each candidate's key is compared in full.
    for (auto it = first; it != end; ++it)
        if (keyOf(sets_[it->second]) == key) return it->second;
    // There are never more sets than runs, nor more runs than bytes of text.
    auto index = std::uint32_t(sets_.size());
    sets_.push_back(attributes);
    setsByHash_.emplace(hash, index);
    return index;
}

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
    if (text.empty()) return;
    // Checked before interning or appending, so a throw leaves the text, runs and sets unchanged;
    // written as a subtraction so that the sum cannot overflow.
    if (text.size() > kMaxLength - string_.size())
        throw std::length_error("attributed string longer than its runs can address");
    std::uint32_t set = intern(attributes);
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view part = text.substr(0, end == text.npos ? text.size() : end + 1);
        text.remove_prefix(part.size());
        // A part joins the last run only with the same set and when the text does not yet end in a
        // line feed: appending "c\nd" after a run "ab" makes "abc\n", then "d" starts a run at 4
        // of length 1. string_.back() is reached only when runs exist, and a run exists only with
        // text.
        bool joins = !runs_.empty() && runs_.back().attributeSet == set && string_.back() != '\n';
        string_.append(part);
        if (joins)
            runs_.back().length += std::uint32_t(part.size());
        else
            runs_.push_back(
                {std::uint32_t(string_.size() - part.size()), std::uint32_t(part.size()), set});
    }
}

}  // namespace appkit
