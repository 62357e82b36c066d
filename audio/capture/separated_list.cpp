/*
 * Appends as it goes: record() puts the record separator before every record but the first, and
 * separate() puts the field separator before each field but a record's first. For example,
 * record().field("a").flag(true).record().field(7) gives a, U+001F, 1, U+001E, 7.
 */
#include "audio/capture/separated_list.h"

#include <charconv>

namespace tessel::capture {

SeparatedList& SeparatedList::record() {
    if (anyRecord_) text_ += '\x1E';
    anyRecord_ = true;
    recordEmpty_ = true;
    return *this;
}

void SeparatedList::separate() {
    if (!recordEmpty_) text_ += '\x1F';
    recordEmpty_ = false;
}

SeparatedList& SeparatedList::field(std::string_view text) {
    separate();
    text_ += text;
    return *this;
}

SeparatedList& SeparatedList::field(std::int64_t number) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return field(std::string_view(digits, std::size_t(end - digits)));
}

SeparatedList& SeparatedList::flag(bool value) {
    return field(value ? "1" : "0");
}

}  // namespace tessel::capture
