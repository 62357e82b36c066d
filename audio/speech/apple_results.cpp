/*
 * Builds one transcript by appending each result's characters in arrival order. Alongside it,
 * every timed run becomes a token cut from its own result's characters, and every run that carries
 * a confidence feeds one running sum and count. The join needs only the results vector and keeps
 * no state between calls.
 */
#include "audio/speech/apple_results.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tessel::speech {

namespace {

// Unicode white space, line breaks included (ICU's White_Space property).
bool startsWithWhiteSpace(const std::string& text) {
    // U8_NEXT decodes one code point from at most U8_MAX_LENGTH bytes, so it never reads past a
    // short string; an ill-formed sequence yields a negative code point, which counts as not white
    // space.
    std::int32_t offset = 0;
    UChar32 first = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset,
            std::int32_t(std::min<std::size_t>(text.size(), U8_MAX_LENGTH)), first);
    return first >= 0 && u_isUWhiteSpace(first);
}

}  // namespace

JoinedResults joinResults(const std::vector<::speech::SpeechTranscriber::Result>& results) {
    JoinedResults joined;
    double sum = 0;
    std::size_t count = 0;
    for (const ::speech::SpeechTranscriber::Result& result : results) {
        const std::string& characters = result.text.characters;
        bool pendingSpace = false;
        // An empty result adds neither text nor a space, so an empty result between two words
        // never doubles the spacing, and nothing is inserted before the first text.
        if (!joined.transcript.empty() && !characters.empty() &&
            !startsWithWhiteSpace(characters)) {
            joined.transcript += ' ';
            pendingSpace = true;
        }
        joined.transcript += characters;
        for (const ::speech::AttributedRun& run : result.text.runs) {
            if (run.confidence) {
                sum += *run.confidence;
                ++count;
            }
            if (!run.timeRange) continue;
            // The run's bounds are clamped to its result's characters: an end past the text is cut
            // to the text's length and a begin past the end yields an empty token, so substr never
            // goes out of range.
            const std::size_t end = std::min(run.end, characters.size());
            const std::size_t begin = std::min(run.begin, end);
            std::string text = characters.substr(begin, end - begin);
            if (pendingSpace) {
                text.insert(text.begin(), ' ');
                pendingSpace = false;
            }
            joined.tokens.push_back(
                {std::move(text), run.timeRange->start.seconds(), run.timeRange->end().seconds()});
        }
    }
    // Without any confidence the mean is 0 instead of 0/0; e.g. runs of 1.0, 0.5 and 0.0 give 1.5
    // / 3 = 0.5.
    joined.confidence = count == 0 ? 0.0 : sum / double(count);
    return joined;
}

}  // namespace tessel::speech
