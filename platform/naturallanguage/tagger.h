#pragma once
// The platform's natural-language tagger as the detection area uses it: the name-type scheme
// over word tokens, which marks the words of personal names.
//
// On this machine no trained tagger is packaged, so names are found by the rules of
// personal_names.h: precise rather than complete. Words that are not personal names are
// tagged NLTagOtherWord (place and organisation names are not told apart); whitespace and
// punctuation tokens are tagged NLTagWhitespace and NLTagPunctuation unless the options omit
// them. Only the word unit is supported; any other unit enumerates nothing.
//
// Thread safety: one tagger serves one thread at a time (setString changes it); separate
// taggers may be used on separate threads at the same time.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/range.h"

namespace naturallanguage {

using foundation::NSRange;

enum class NLTagScheme { nameType };

using NLTag = std::string_view;
inline constexpr NLTag NLTagPersonalName = "PersonalName";
inline constexpr NLTag NLTagOtherWord = "OtherWord";
inline constexpr NLTag NLTagWhitespace = "Whitespace";
inline constexpr NLTag NLTagPunctuation = "Punctuation";

enum class NLTokenUnit { word, sentence, paragraph, document };

using NLTaggerOptions = std::uint64_t;
inline constexpr NLTaggerOptions NLTaggerOmitWords = 1 << 0;
inline constexpr NLTaggerOptions NLTaggerOmitPunctuation = 1 << 1;
inline constexpr NLTaggerOptions NLTaggerOmitWhitespace = 1 << 2;
inline constexpr NLTaggerOptions NLTaggerOmitOther = 1 << 3;
// The words of one personal name form one token.
inline constexpr NLTaggerOptions NLTaggerJoinNames = 1 << 4;

class NLTagger {
public:
    explicit NLTagger(std::vector<NLTagScheme> tagSchemes) : schemes_(std::move(tagSchemes)) {}
    NLTagger(const NLTagger&) = delete;
    NLTagger& operator=(const NLTagger&) = delete;

    // The text to tag, as UTF-16 code units; replaces any earlier text.
    void setString(std::u16string text) { text_ = std::move(text); }
    const std::u16string& string() const { return text_; }

    // Calls block, in text order, with each token that starts within range and its tag (none
    // for a scheme this tagger was not made with), until block sets *stop. A range that
    // reaches outside the text is clipped to it.
    void enumerateTagsInRange(
        NSRange range, NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options,
        const std::function<void(std::optional<NLTag> tag, NSRange tokenRange, bool* stop)>& block)
        const;

private:
    std::vector<NLTagScheme> schemes_;
    std::u16string text_;
};

}  // namespace naturallanguage
