#pragma once
// Foundation's URL parser, as far as the system uses it: a text read as a URL reference (an
// absolute URL or a relative one) after the generic URL syntax, with the characters that a URL
// may not hold percent-encoded. Thread-safe: values only.

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class NSURL {
public:
    // The URL of the text, or none when the text is no URL: the empty text, an authority whose
    // port is not a decimal number, or a bracketed host that is no IP literal. Characters not
    // allowed where they stand (spaces, quotes, brackets outside a host, controls, bytes beyond
    // ASCII, a '%' that starts no escape) are percent-encoded byte by byte, in upper-case hex;
    // escapes already present are kept.
    static std::optional<NSURL> URLWithString(std::string_view text);

    // The URL as text, encoded.
    const std::string& absoluteString() const { return text_; }
    // The scheme, empty for a relative reference.
    const std::string& scheme() const { return scheme_; }

private:
    NSURL() = default;
    std::string text_;
    std::string scheme_;
};

}  // namespace foundation
