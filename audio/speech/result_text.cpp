/*
 * Builds the speech result text. encode writes the cleaned transcript, then for each token a
 * record separator, the token's cleaned text, and its start and end from formatSeconds, each after
 * a field separator. The ASRResult overload copies the engine's optional token timings into
 * TokenRecords and passes them to the text-and-tokens encode, so both paths share one format.
 */
#include "audio/speech/result_text.h"

#include <charconv>
#include <cmath>

namespace tessel::speech {

namespace {

constexpr char recordSeparator = '\x1E';
constexpr char fieldSeparator = '\x1F';

void appendCleaned(std::string& out, const std::string& text) {
    // Works byte by byte: a separator inside any text would split a record or field, so it becomes
    // a space, and every other byte is copied unchanged.
    for (char c : text) out += (c == recordSeparator || c == fieldSeparator) ? ' ' : c;
}

}  // namespace

std::string formatSeconds(double seconds) {
    char buffer[64];
    const double magnitude = std::fabs(seconds);
    // Zero stays fixed ("0.0"), 0.0001 stays fixed, and 0.00002 switches to scientific. NaN fails
    // every comparison and so takes the fixed path.
    const bool exponent = magnitude != 0 && (magnitude < 0.0001 || magnitude > 0x1p54);
    // Without a precision, to_chars writes the shortest text that reads back as the value.
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds,
                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Fixed output "12" becomes "12.0". Scientific text such as "2e-05" and non-finite values get
    // no suffix.
    if (!exponent && std::isfinite(seconds) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string encode(const std::string& text, const std::vector<TokenRecord>& tokens) {
    std::string out;
    appendCleaned(out, text);
    for (const TokenRecord& token : tokens) {
        // Each record begins with its separator, so no separator trails the text, and an empty
        // token list leaves the cleaned transcript alone.
        out += recordSeparator;
        appendCleaned(out, token.text);
        out += fieldSeparator;
        out += formatSeconds(token.start);
        out += fieldSeparator;
        out += formatSeconds(token.end);
    }
    return out;
}

std::string encode(const canorus::ASRResult& result) {
    std::vector<TokenRecord> tokens;
    if (result.tokenTimings) {
        tokens.reserve(result.tokenTimings->size());
        for (const canorus::TokenTiming& timing : *result.tokenTimings)
            tokens.push_back({timing.token, timing.startTime, timing.endTime});
    }
    return encode(result.text, tokens);
}

}  // namespace tessel::speech
