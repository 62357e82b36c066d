#pragma once
// Phone numbers in a UTF-16 text, found by libphonenumber's matcher.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/range.h"

namespace datadetection {

// The ranges, in UTF-16 code units and text order, of the valid phone numbers in text. Numbers
// written without an international prefix are read as numbers of `region` (a two-letter code);
// numbers with one are found whatever the region. An unpaired surrogate, a control character
// other than tab, line feed, form feed and carriage return (NUL included) and a noncharacter
// read as U+FFFD, one code unit for one, so that a number beside one is found as it is alone
// and every range indexes the text as given.
std::vector<foundation::NSRange> findPhoneNumbers(std::u16string_view text,
                                                  const std::string& region);

}  // namespace datadetection
