/*
 * Checks a URL and rebuilds it, percent-encoding each component with the character set that
 * component allows. URLWithString takes off the scheme, then the fragment, then the query, and
 * then an authority when "//" follows. The authority is split into userinfo, host and port and is
 * rejected when it is malformed. Existing %XX escapes are kept, while a '%' that starts no escape
 * becomes "%25".
 */
#include "platform/foundation/url.h"

namespace foundation {
namespace {

// Tests ASCII only: bytes of 0x80 and above fail every test here, so UTF-8 text is always
// percent-encoded.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

enum class Part { userinfo, host, path, query, fragment };

// A host allows neither ':' nor '@' nor '/', so a colon left in a host after the port split is
// encoded: "a:b:80" becomes "a%3Ab:80".
bool allowed(char c, Part part) {
    if (isUnreserved(c) || isSubDelim(c)) return true;
    switch (part) {
        case Part::userinfo:
            return c == ':';
        case Part::host:
            return false;
        case Part::path:
            return c == ':' || c == '@' || c == '/';
        case Part::query:
        case Part::fragment:
            return c == ':' || c == '@' || c == '/' || c == '?';
    }
    // Reached only for a value outside the enumeration.
    return false;
}

// Appends the component, percent-encoding what may not stand in it.
void appendEncoded(std::string& out, std::string_view text, Part part) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // `i + 2 < size` needs both hex digits to be present: "100%" gives "100%25", and "%zz"
        // gives "%25zz".
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out.append(text.substr(i, 3));
            i += 2;
        } else if (c != '%' && allowed(c, part)) {
            out.push_back(c);
        } else {
            // The unsigned cast keeps `byte >> 4` within 0..15 for high bytes: "é" in UTF-8
            // becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
}

// The length of a scheme followed by ':' at the start of the text, or 0.
std::size_t schemeLength(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i;
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

bool isIpLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    for (char c : inside) {
        if (!isHex(c) && c != ':' && c != '.') return false;
    }
    return true;
}

// Appends the authority; false when it cannot be one.
bool appendAuthority(std::string& out, std::string_view authority) {
    // The last '@' ends the userinfo. Earlier '@' signs are encoded there, so "a@b@h" becomes
    // "a%40b@h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        appendEncoded(out, authority.substr(0, at), Part::userinfo);
        out.push_back('@');
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        // The bracketed host is copied as it stands, because its characters were just checked.
        // Anything after ']' must be ':' followed by a port: "[::1]:8080" passes, "[::1]x" fails.
        if (close == std::string_view::npos || !isIpLiteral(authority.substr(1, close - 1))) {
            return false;
        }
        host = authority.substr(0, close + 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            hasPort = true;
            port = rest.substr(1);
        }
        out.append(host);
    } else {
        // The last colon starts the port, and "host:" keeps an empty port, giving "host:".
        if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            hasPort = true;
        }
        appendEncoded(out, host, Part::host);
    }
    if (hasPort) {
        // Only digits are checked, with no range: "99999" is accepted.
        for (char c : port) {
            if (!isDigit(c)) return false;
        }
        out.push_back(':');
        out.append(port);
    }
    return true;
}

}  // namespace

std::optional<NSURL> NSURL::URLWithString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    NSURL url;
    std::string& out = url.text_;
    if (const std::size_t length = schemeLength(text); length > 0) {
        url.scheme_ = std::string(text.substr(0, length));
        out.append(text.substr(0, length + 1));
        text.remove_prefix(length + 1);
    }
    std::string_view fragment;
    bool hasFragment = false;
    // The fragment is cut off before the query, so in "a#b?c" the '?' belongs to the fragment.
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        fragment = text.substr(hash + 1);
        hasFragment = true;
        text = text.substr(0, hash);
    }
    std::string_view query;
    bool hasQuery = false;
    if (auto question = text.find('?'); question != std::string_view::npos) {
        query = text.substr(question + 1);
        hasQuery = true;
        text = text.substr(0, question);
    }
    // An authority is read only after "//", so "mailto:a@b" has path "a@b". The authority runs to
    // the first '/' or to the end.
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        out.append("//");
        // A bad authority rejects the whole URL, not just that part.
        if (!appendAuthority(out, text.substr(0, slash))) return std::nullopt;
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    appendEncoded(out, text, Part::path);
    if (hasQuery) {
        out.push_back('?');
        appendEncoded(out, query, Part::query);
    }
    if (hasFragment) {
        out.push_back('#');
        appendEncoded(out, fragment, Part::fragment);
    }
    return url;
}

}  // namespace foundation
