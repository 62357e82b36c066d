#pragma once
// Personal names in a UTF-16 text, found by rule.
//
// No trained name tagger is packaged for Debian 12. These rules look for given names from a
// list kept in this folder (given_names.cpp) and take the capitalised words around them:
//
// 1. Words are ICU's word-break tokens. A name word is capitalised: an upper-case letter, then
//    lower-case letters (an apostrophe may be followed by a capital: "O'Neil", "D'Ávila"). A
//    possessive "'s" ends the word and the name.
// 2. A run is a sequence of name words each separated by one space (or no-break space) or a
//    hyphen, or by one of the particles da, das, de, do, dos, van, von, der, del, di, du between
//    two name words ("Maria da Silva", "Jean-Luc"). Words that name a kind of place, building
//    or organisation ("Street", "Station", "River", "Line", "Bank" ...) and calendar words
//    ("Monday", "May") are not name words and end a run.
// 3. A name starts at the first word of the run that is a given name and ends with the run;
//    words before it (titles, places, a sentence's opening word) are left out, except that a
//    given name after São, Santa, Santo, San, Saint, Sainte, North, South, East, West, New,
//    Lake, Mount, Port, Fort or Cape names a place ("São Paulo", "North Carolina").
// 4. A name of two or more words is always a name. A name of one word is a name unless it is
//    its sentence's first word, where capitals say nothing.
// 5. Places are not names: a one-word name directly before or after a word of a kind of place
//    ("Victoria Station", "Charles River", "Rua Garrett"; a full name there is kept: "Abraham
//    Lincoln Avenue" holds "Abraham Lincoln"), and a run followed by a comma and a state or country
//    ("Charlotte, North Carolina"). A name has at most five words, particles aside; a longer run is
//    a title.
//
// Not found: names without a listed given name ("Mr. Smith"), names in capitals ("JOHN SMITH"),
// given names that are also common words ("Will", "Mark", "Rosa": left out of the list), and
// names in other scripts.

#include <string_view>
#include <vector>

#include "platform/foundation/range.h"

namespace naturallanguage {

// One name: the ranges of its words, in UTF-16 code units, in text order.
using PersonalName = std::vector<foundation::NSRange>;

// The names of the text, in text order.
std::vector<PersonalName> findPersonalNames(std::u16string_view text);

// Whether the word (in any Unicode normalisation form) is on the given-name list.
bool isGivenName(std::u16string_view word);

}  // namespace naturallanguage
