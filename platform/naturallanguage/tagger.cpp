#include "platform/naturallanguage/tagger.h"

#include <algorithm>

#include "platform/foundation/text_words.h"
#include "platform/naturallanguage/personal_names.h"

namespace naturallanguage {
namespace {

using foundation::WordToken;

inline constexpr NLTag NLTagOther = "Other";

// Hands each token of the text with its name-type tag to `out` (which answers whether to stop),
// from the one list of tokens the name rules read too. A name's words become one token with
// joinNames; otherwise each word of a name (and a particle inside it) is tagged on its own.
template <typename Out>
void tagged(std::u16string_view text, bool joinNames, Out&& out) {
    const foundation::WordTokens tokens = foundation::wordTokens(text);
    const std::vector<PersonalName> names = findPersonalNames(text, tokens);
    auto name = names.begin();
    for (const WordToken& token : tokens) {
        while (name != names.end() && name->back().end() <= token.start) ++name;
        const bool inName = name != names.end() && token.kind == WordToken::Kind::word &&
                            token.start >= name->front().location &&
                            token.start < name->back().end();
        if (inName) {
            const NSRange span{name->front().location, name->back().end() - name->front().location};
            if (joinNames) {
                if (token.start == span.location && out(span, NLTagPersonalName)) return;
            } else {
                const std::int64_t end = std::min<std::int64_t>(token.end, span.end());
                if (out(NSRange{token.start, end - token.start}, NLTagPersonalName)) return;
            }
            // A possessive ending after the name's last word is a word of its own.
            if (token.end > span.end() &&
                out(NSRange{span.end(), token.end - span.end()}, NLTagOtherWord))
                return;
            continue;
        }
        if (joinNames && name != names.end() && token.start > name->front().location &&
            token.start < name->back().end()) {
            continue;  // inside a joined name
        }
        const NSRange range{token.start, token.end - token.start};
        NLTag tag = NLTagOther;
        switch (token.kind) {
            case WordToken::Kind::word:
            case WordToken::Kind::number:
                tag = NLTagOtherWord;
                break;
            case WordToken::Kind::whitespace:
                tag = NLTagWhitespace;
                break;
            case WordToken::Kind::punctuation:
                tag = NLTagPunctuation;
                break;
            case WordToken::Kind::other:
                break;
        }
        if (out(range, tag)) return;
    }
}

bool omitted(NLTag tag, NLTaggerOptions options) {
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
    tagged(text_, (options & NLTaggerJoinNames) != 0, [&](NSRange token, const NLTag& tag) {
        if (token.location < range.location || token.location >= end) return false;
        if (omitted(tag, options)) return false;
        block(known ? std::optional<NLTag>(tag) : std::nullopt, token, &stop);
        return stop;
    });
}

}  // namespace naturallanguage
