/*
 * Owned copies of C texts and a growable list of them; every block comes from allocate or
 * reallocate, so a failing allocator can hit each step.
 */
#include "launcher/string_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "launcher/memory.h"

namespace tessel::launcher {

namespace {
constexpr std::size_t kFirstCapacity = 16;
}

int nbListAdd(StringList* list, const char* text) {
    if (list->count == list->capacity) {
        const std::size_t grown = list->capacity == 0 ? kFirstCapacity : list->capacity * 2;
        // Guards against the doubling wrapping around and against the byte count overflowing
        // size_t.
        if (grown < list->capacity || grown > SIZE_MAX / sizeof(char*)) return 0;
        // On failure realloc leaves the old array in place, so the list is unchanged.
        auto* items = static_cast<char**>(reallocate(list->items, grown * sizeof(char*)));
        if (items == nullptr) return 0;
        list->items = items;
        list->capacity = grown;
    }
    // If this copy fails after the array grew, only the capacity has changed.
    char* copy = duplicate(text);
    if (copy == nullptr) return 0;
    list->items[list->count++] = copy;
    return 1;
}

void nbListFree(StringList* list) {
    for (std::size_t i = 0; i < list->count; ++i) std::free(list->items[i]);
    std::free(list->items);
    *list = StringList{};
}

char* duplicate(const char* text) {
    return concatenated(text, "");
}

char* concatenated(const char* head, const char* tail) {
    const std::size_t headLength = std::strlen(head);
    const std::size_t tailLength = std::strlen(tail);
    // Rejects lengths whose sum plus the terminator would overflow size_t.
    if (tailLength > SIZE_MAX - 1 - headLength) return nullptr;
    auto* text = static_cast<char*>(allocate(headLength + tailLength + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, head, headLength);
    std::memcpy(text + headLength, tail, tailLength + 1);
    return text;
}

}  // namespace tessel::launcher
