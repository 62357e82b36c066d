#pragma once
// Owned texts and the growable list of them.

#include "launcher/c_interface.h"

namespace tessel::launcher {

// Appends a fresh copy of `text`. The first growth makes room for 16 entries, each later one
// doubles the room. Returns 1, or 0 when memory ran out (the texts stay as they were).
int nbListAdd(StringList* list, const char* text);
// Frees every text and the array, and zeroes the list.
void nbListFree(StringList* list);

// A fresh copy of `text`, or null when memory ran out.
char* duplicate(const char* text);
// `head` followed by `tail` as a fresh text, or null when memory ran out.
char* concatenated(const char* head, const char* tail);

}  // namespace tessel::launcher
