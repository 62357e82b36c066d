#include "platform/foundation/markup_attribute_bound.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace foundation {
namespace {

// Where a reading stands inside a start tag.
enum State : int {
    kElementName,    // the element's name
    kBetween,        // before an attribute, or the tag's end
    kAttributeName,  // an attribute's name
    kAfterName,      // white space after a name: an "=" or the next attribute follows
    kAfterEquals,    // white space after "=": the value follows
    kDoubleQuoted,   // inside a value in double quotes
    kSingleQuoted,   // inside a value in single quotes
    kUnquoted,       // inside a value without quotes (the HTML reader's)
    kBogus,          // a stretch the HTML reader skips up to white space or the tag's end
    kStates,
};

// The attributes counted so far by the readings in a state, and how many name characters the
// name being read holds; none while no reading is in that state.
struct Reading {
    long count = -1;
    int run = 0;
    bool alive() const { return count >= 0; }
};
// The two readers differ in one thing that matters here: bytes from 0x80 on are name characters
// to the XML reader and not to the HTML reader. Each has its own readings.
enum Reader : int { kHtml, kXml, kReaders };
using Readings = std::array<std::array<Reading, kStates>, kReaders>;

// The HTML reader ends a name after this many characters; the rest starts another attribute.
constexpr int kHtmlNameLength = 100;

bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isForeign(unsigned char c) {
    return c >= 0x80;
}
bool isNameStart(Reader reader, unsigned char c) {
    return isLetter(c) || c == '_' || c == ':' || c == '.' || (reader == kXml && isForeign(c));
}
bool isNameChar(Reader reader, unsigned char c) {
    return isNameStart(reader, c) || (c >= '0' && c <= '9') || c == '-';
}
// A "<" followed by this may open a start tag in one of the readers.
bool opensTag(unsigned char c) {
    return isNameStart(kXml, c);
}

void enter(std::array<Reading, kStates>& next, State state, long count, int run) {
    Reading& reading = next[state];
    reading.count = std::max(reading.count, count);
    reading.run = std::max(reading.run, run);
}

// Moves one reading of the reader over the byte c into next.
void step(Reader reader, std::array<Reading, kStates>& next, State state, const Reading& reading,
          unsigned char c) {
    const long count = reading.count;
    switch (state) {
        case kElementName:
        case kAttributeName:
            if (isNameChar(reader, c)) {
                if (reading.run >= kHtmlNameLength) {
                    return enter(next, kAttributeName, count + 1, 1);
                }
                return enter(next, state, count, reading.run + 1);
            }
            return step(reader, next, state == kElementName ? kBetween : kAfterName, {count, 0}, c);
        case kAfterName:
            if (isBlank(c)) return enter(next, kAfterName, count, 0);
            if (c == '=') return enter(next, kAfterEquals, count, 0);
            return step(reader, next, kBetween, {count, 0}, c);
        case kBetween:
            if (isBlank(c)) return enter(next, kBetween, count, 0);
            if (c == '>') return;  // the tag ends
            if (isNameStart(reader, c)) return enter(next, kAttributeName, count + 1, 1);
            return enter(next, kBogus, count, 0);
        case kAfterEquals:
            if (isBlank(c)) return enter(next, kAfterEquals, count, 0);
            if (c == '"') return enter(next, kDoubleQuoted, count, 0);
            if (c == '\'') return enter(next, kSingleQuoted, count, 0);
            if (c == '>') return;
            return enter(next, kUnquoted, count, 0);
        case kDoubleQuoted:
            return enter(next, c == '"' ? kBetween : kDoubleQuoted, count, 0);
        case kSingleQuoted:
            return enter(next, c == '\'' ? kBetween : kSingleQuoted, count, 0);
        case kUnquoted:
        case kBogus:
            if (isBlank(c)) return enter(next, kBetween, count, 0);
            if (c == '>') return;
            return enter(next, state, count, 0);
        case kStates:
            return;
    }
}

}  // namespace

bool withinAttributeBound(std::string_view markup) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(markup.data());
    const std::size_t size = markup.size();
    Readings readings;
    bool any = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (!any) {
            // Outside every tag: on to the next "<".
            const void* open = std::memchr(bytes + i, '<', size - i);
            if (open == nullptr) return true;
            i = static_cast<std::size_t>(static_cast<const unsigned char*>(open) - bytes);
        }
        const unsigned char c = bytes[i];
        const bool opens = c == '<' && i + 1 < size && opensTag(bytes[i + 1]);
        Readings next;
        any = false;
        for (int reader = 0; reader < kReaders; ++reader) {
            for (int state = 0; state < kStates; ++state) {
                const Reading& reading = readings[reader][state];
                if (reading.alive()) step(Reader(reader), next[reader], State(state), reading, c);
            }
            // Any "<" before a name may open a tag, whatever the readings above make of it: a
            // reader may see text, a comment or a script where they see a value.
            if (opens) enter(next[reader], kElementName, 0, 0);
            for (const Reading& reading : next[reader]) {
                if (reading.count > long(kMaxMarkupAttributes)) return false;
                any = any || reading.alive();
            }
        }
        readings = next;
    }
    return true;
}

bool declaresAttributeDefaults(std::string_view xml) {
    if (xml.find("<!ATTLIST") != std::string_view::npos) return true;
    constexpr std::string_view kEntity = "<!ENTITY";
    for (std::size_t at = xml.find(kEntity); at != std::string_view::npos;
         at = xml.find(kEntity, at + 1)) {
        std::size_t next = at + kEntity.size();
        while (next < xml.size() && isBlank(static_cast<unsigned char>(xml[next]))) ++next;
        if (next < xml.size() && xml[next] == '%') return true;
    }
    return false;
}

}  // namespace foundation
