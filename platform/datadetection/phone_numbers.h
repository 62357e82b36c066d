#pragma once
// Phone numbers in a UTF-16 text, found by libphonenumber's matcher.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/range.h"

namespace datadetection {

// The ranges, in UTF-16 code units and text order, of the valid phone numbers in text. Numbers
// written without an international prefix are read as numbers of `region` (a two-letter code);
// numbers with one are found whatever the region. An unpaired surrogate reads as U+FFFD and a
// NUL as a space, one code unit for one, so every range indexes the text as given.
std::vector<foundation::NSRange> findPhoneNumbers(std::u16string_view text,
                                                  const std::string& region);

}  // namespace datadetection
