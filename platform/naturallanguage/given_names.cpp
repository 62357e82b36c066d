#include "platform/naturallanguage/given_names.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/naturallanguage/embedded_word_data.h"

namespace naturallanguage {
namespace {

// A sorted list of UTF-8 lines, searched where it lies: only the lines' offsets are held (4 bytes
// an entry; the ordinary words are half a million). A line ends one byte before the next one
// starts, so a look-up reads no byte it does not compare.
class SortedLines {
public:
    explicit SortedLines(std::string_view lines) : lines_(lines) {
        std::size_t at = 0;
        while (at < lines.size()) {
            starts_.push_back(std::uint32_t(at));
            const std::size_t end = lines.find('\n', at);
            at = end == std::string_view::npos ? lines.size() + 1 : end + 1;
        }
        starts_.push_back(std::uint32_t(at));  // one past the last line's end
    }

    bool contains(std::string_view entry) const {
        std::size_t low = 0, high = starts_.size() - 1;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (line(middle) < entry)
                low = middle + 1;
            else
                high = middle;
        }
        return low < starts_.size() - 1 && line(low) == entry;
    }

private:
    std::string_view line(std::size_t index) const {
        return lines_.substr(starts_[index], starts_[index + 1] - 1 - starts_[index]);
    }

    std::string_view lines_;
    std::vector<std::uint32_t> starts_;
};

// The text in NFC, as UTF-8, lower-cased when asked.
std::string key(std::u16string_view text, bool lower) {
    // Most words are ASCII, already in NFC: no need for ICU.
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        std::string out(text.size(), ' ');
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = char(text[i]);
            out[i] = lower && c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        return out;
    }
    icu::UnicodeString string(text.data(), std::int32_t(text.size()));
    if (lower) string.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(string, status);
        if (U_SUCCESS(status)) string = composed;
    }
    std::string out;
    string.toUTF8String(out);
    return out;
}

}  // namespace

std::vector<std::u16string_view> namesIn(std::u16string_view list) {
    std::vector<std::u16string_view> names;
    while (!list.empty()) {
        const std::size_t end = list.find(u'\n');
        if (end != 0) names.push_back(list.substr(0, end));
        if (end == std::u16string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return names;
}

bool isCommonWord(std::u16string_view word, Language language) {
    static const auto* const english = new SortedLines(embeddedEnglishWords());
    static const auto* const portuguese = new SortedLines(embeddedPortugueseWords());
    const std::string lower = key(word, true);
    return (language != Language::portuguese && english->contains(lower)) ||
           (language != Language::english && portuguese->contains(lower));
}

bool isProperWord(std::u16string_view word, Language language) {
    static const auto* const english = new SortedLines(embeddedProperWords());
    static const auto* const portuguese = new SortedLines(embeddedPortugueseProperWords());
    const std::string name = key(word, false);
    return english->contains(name) || (language != Language::english && portuguese->contains(name));
}

bool isPlaceName(std::u16string_view name) {
    static const auto* const places = new SortedLines(embeddedPlaceNames());
    return places->contains(key(name, false));
}

}  // namespace naturallanguage
