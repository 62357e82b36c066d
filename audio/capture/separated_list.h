#pragma once
// The separated text list: records joined by U+001E, fields within a record by U+001F, no
// separator before the first record or after the last. Texts go in as they are (no escaping);
// booleans are "1" and "0", numbers decimal.

#include <cstdint>
#include <string>
#include <string_view>

namespace tessel::capture {

class SeparatedList {
public:
    // Starts a new record; the first field of a record follows with no field separator.
    SeparatedList& record();
    SeparatedList& field(std::string_view text);
    SeparatedList& field(std::int64_t number);
    SeparatedList& flag(bool value);

    const std::string& text() const { return text_; }

private:
    void separate();
    std::string text_;
    bool anyRecord_ = false;
    bool recordEmpty_ = true;
};

}  // namespace tessel::capture
