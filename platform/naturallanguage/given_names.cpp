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
// an entry; the ordinary words are half a million).
class SortedLines {
public:
    explicit SortedLines(std::string_view lines) : lines_(lines) {
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t end = lines.find('\n', at);
            starts_.push_back(std::uint32_t(at));
            at = end == std::string_view::npos ? lines.size() : end + 1;
        }
    }

    bool contains(std::string_view entry) const {
        const auto at = std::lower_bound(
            starts_.begin(), starts_.end(), entry,
            [&](std::uint32_t start, std::string_view key) { return line(start) < key; });
        return at != starts_.end() && line(*at) == entry;
    }

private:
    std::string_view line(std::uint32_t start) const {
        const std::size_t end = lines_.find('\n', start);
        return lines_.substr(start, (end == std::string_view::npos ? lines_.size() : end) - start);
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

bool isProperWord(std::u16string_view word) {
    static const auto* const words = new SortedLines(embeddedProperWords());
    return words->contains(key(word, false));
}

bool isPlaceName(std::u16string_view name) {
    static const auto* const places = new SortedLines(embeddedPlaceNames());
    return places->contains(key(name, false));
}

}  // namespace naturallanguage
