#pragma once
// ICU's word-break tokens of a text, shared by the name rules and the tagger.

#include <cstdint>
#include <string_view>
#include <vector>

namespace naturallanguage {

struct WordToken {
    enum class Kind { word, whitespace, punctuation, other };
    std::int64_t start;
    std::int64_t end;
    Kind kind;
};

// Every token of the text in order, covering it without gaps (none when ICU has no word rules).
std::vector<WordToken> wordTokens(std::u16string_view text);

}  // namespace naturallanguage
