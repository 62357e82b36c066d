#pragma once
// The given-name list of the name rules (given_names.cpp says where it comes from).

#include <cstddef>
#include <string_view>

namespace naturallanguage {

extern const std::u16string_view kGivenNames[];
extern const std::size_t kGivenNameCount;

}  // namespace naturallanguage
