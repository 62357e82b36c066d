#include "platform/appkit_text/attributed_string.h"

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

void AttributedString::append(std::string_view text, const TextAttributes& attributes) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view part = text.substr(0, end == text.npos ? text.size() : end + 1);
        text.remove_prefix(part.size());
        bool joins =
            !runs_.empty() && runs_.back().attributes == attributes && string_.back() != '\n';
        string_.append(part);
        if (joins)
            runs_.back().length += part.size();
        else
            runs_.push_back({string_.size() - part.size(), part.size(), attributes});
    }
}

}  // namespace appkit
