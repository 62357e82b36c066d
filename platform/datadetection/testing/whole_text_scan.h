#pragma once
// The phone numbers one libphonenumber matcher finds over a whole text: what the scan must
// find. Slow on long texts with many candidates, so kept for tests and fuzzing only.

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/range.h"

namespace datadetection::testing {

std::vector<foundation::NSRange> wholeTextScan(std::u16string_view units,
                                               const std::string& region);

}  // namespace datadetection::testing
