#include "platform/naturallanguage/given_names.h"

namespace naturallanguage {

std::vector<std::u16string_view> namesIn(std::u16string_view list) {
    std::vector<std::u16string_view> names;
    while (!list.empty()) {
        const std::size_t end = list.find(u'\n');
        if (end != 0) names.push_back(list.substr(0, end));
        if (end == std::u16string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return names;
}

}  // namespace naturallanguage
