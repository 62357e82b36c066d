#include "platform/naturallanguage/tagger.h"

#include <algorithm>

#include "platform/naturallanguage/personal_names.h"
#include "platform/naturallanguage/word_tokens.h"

namespace naturallanguage {
namespace {

inline constexpr NLTag NLTagOther = "Other";

struct Token {
    NSRange range;
    std::optional<NLTag> tag;
};

// The tokens of the text with their name-type tags. A name's words become one token with
// joinNames; otherwise each word of a name (and a particle inside it) is tagged on its own.
std::vector<Token> tagged(std::u16string_view text, bool joinNames) {
    const std::vector<PersonalName> names = findPersonalNames(text);
    std::vector<Token> out;
    auto name = names.begin();
    for (const WordToken& token : wordTokens(text)) {
        while (name != names.end() && name->back().end() <= token.start) ++name;
        const bool inName = name != names.end() && token.kind == WordToken::Kind::word &&
                            token.start >= name->front().location &&
                            token.start < name->back().end();
        if (inName) {
            const NSRange span{name->front().location, name->back().end() - name->front().location};
            if (joinNames) {
                if (token.start == span.location) out.push_back({span, NLTagPersonalName});
            } else {
                const std::int64_t end = std::min(token.end, span.end());
                out.push_back({{token.start, end - token.start}, NLTagPersonalName});
            }
            // A possessive ending after the name's last word is a word of its own.
            if (token.end > span.end()) {
                out.push_back({{span.end(), token.end - span.end()}, NLTagOtherWord});
            }
            continue;
        }
        if (joinNames && name != names.end() && token.start > name->front().location &&
            token.start < name->back().end()) {
            continue;  // inside a joined name
        }
        const NSRange range{token.start, token.end - token.start};
        switch (token.kind) {
            case WordToken::Kind::word:
                out.push_back({range, NLTagOtherWord});
                break;
            case WordToken::Kind::whitespace:
                out.push_back({range, NLTagWhitespace});
                break;
            case WordToken::Kind::punctuation:
                out.push_back({range, NLTagPunctuation});
                break;
            case WordToken::Kind::other:
                out.push_back({range, NLTagOther});
                break;
        }
    }
    return out;
}

bool omitted(const std::optional<NLTag>& tag, NLTaggerOptions options) {
    if (tag == NLTagWhitespace) return (options & NLTaggerOmitWhitespace) != 0;
    if (tag == NLTagPunctuation) return (options & NLTaggerOmitPunctuation) != 0;
    if (tag == NLTagOther) return (options & NLTaggerOmitOther) != 0;
    return (options & NLTaggerOmitWords) != 0;
}

}  // namespace

void NLTagger::enumerateTagsInRange(
    NSRange range, NLTokenUnit unit, NLTagScheme scheme, NLTaggerOptions options,
    const std::function<void(std::optional<NLTag> tag, NSRange tokenRange, bool* stop)>& block)
    const {
    const std::int64_t size = std::int64_t(text_.size());
    if (unit != NLTokenUnit::word || range.location == foundation::NSNotFound ||
        range.location < 0 || range.length <= 0 || range.location >= size) {
        return;
    }
    const std::int64_t end = range.location + std::min(range.length, size - range.location);
    const bool known = std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
    bool stop = false;
    for (const Token& token : tagged(text_, (options & NLTaggerJoinNames) != 0)) {
        if (token.range.location < range.location || token.range.location >= end) continue;
        if (omitted(token.tag, options)) continue;
        block(known ? token.tag : std::nullopt, token.range, &stop);
        if (stop) break;
    }
}

}  // namespace naturallanguage
