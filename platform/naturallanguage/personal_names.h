#pragma once
// Personal names in a UTF-16 text, found by weighing evidence.
//
// No trained name tagger is packaged for Debian 12. These rules weigh, for every span of a run of
// capitalised words, the evidence that it is a person's name against the evidence that it is
// not, and take the span with the most (given_names.h says what each list holds):
//
// 1. Words are the word tokens of text_words.h. A name word is capitalised, perhaps with a second
//    capital after an apostrophe or a prefix ("O'Neil", "McKenzie") or elided after "d'", or is
//    a listed name written with a second capital ("JoAnne", "OConnor"). A possessive "'s" ends
//    the word and the name.
// 2. A run is a sequence of name words one space or hyphen apart, or with particles (da, de,
//    van der, bin, abu ...; "e" between family names), initials or a nickname in quotes between
//    them. Words of a kind of place ("Street", "Station") and of the calendar end a run; a run
//    may hold several names, one after another ("James Franco And Seth Rogen").
// 3. For it: a listed given name (the most), a family name, a title before the span (English or
//    Portuguese, in any case), initials (not a compass letter after a house number: "412 N.
//    Clarke"), a second capital, a word no dictionary holds, a proper noun of the dictionary
//    (English, or Portuguese outside English) before a family name ("Barack Obama", "Mônica
//    Teixeira"), two romanised Japanese words, a Korean given name of two syllables, a nickname in
//    quotes inside it. Against it: an ordinary word of the sentence's language (English or
//    Portuguese, told by its small words), a word of a place or a nation no name list holds, a
//    city's, region's, country's or language's whole name, a country's or a region's name ending it
//    ("Summer Jamaica"), a maker's or a nation's word opening it ("Skoda", "French") or ending it
//    after a place's name ("Dallas American"), a place's people ("Indian"), a firm named for a
//    person or its legal form ("GmbH"), a place prefix before it ("São", "Lake") or, in Portuguese,
//    a kind of place ("Rua Lopes Mendes"), an ordinary word standing inside it.
//    Each word weighs as its neighbours let it: an ordinary word after a first given name or, in
//    Portuguese, before a family name, after two given names or as a proper noun of the dictionary
//    too after a name's word may be one ("Oliver Bramble", "Loureiro Maia", "Rui Manuel Perdigão",
//    "Ambrósio Pessoa"), though not before a particle and a family name that is a word too, unless
//    a given name comes first ("Quartel de Guerra"; "Maria de Fátima Loureiro da Costa"), nor
//    before a family name that is an English word ("Caju Power"); a word no list holds glued before
//    a given name that is also a word is not ("Famer Bill"), nor, outside Portuguese, an ordinary
//    word that is a given name too before a given and a family name ("Author Zadie Smith"). Two
//    words or more that are ordinary words of the sentence's other language, no given name among
//    them, are a foreign phrase ("a Happy Hour", "they loved Noite Feliz"). Outside English, "S."
//    alone before a word that is no family name is "São" ("S. Martinho").
// 4. One word is a name only after a title or initials, or when it is a given name that does not
//    open its sentence or stands before a monarch's numeral ("Henrique VIII"); beside a word of a
//    kind of place, after a preposition of place, or after a kind of place and "of", it is the
//    place's ("Victoria Station", "in Memphis", "University of Preston"). A span before a comma and
//    a region, or before "-based" or "-born", names a town; a run that is a place's or a firm's
//    whole name, a surname list or a double-barrelled surname alone holds none; a run of more than
//    six words outside title-case text (most words capitalised, links and tags not counted) is a
//    thing's name.
// 5. A monarch's numeral after a one-word or a titled name ("Louis XVI", "Pope John Paul II") with
//    the realm after it ("Pedro I de Portugal"), a suffix's stop ("Jr.") and an initial with its
//    stop where the text or its line ends ("Regards, Mark T.") belong to it.
// 6. A peer's title, "of" and a place are a person ("Duke of Wellington").
// 7. In capitals, where the case says nothing, a name opens with a listed given name of four
//    letters or more and goes on with listed names, particles or words of four letters or more that
//    no dictionary holds, none an ordinary word but a family name after a particle or a given name
//    ("MARIA MENDES DA ROCHA", "CARLOS LEAL"); a given name that is also a word, or a word of four
//    letters or more with a vowel that no list or dictionary holds, opens one only before a listed
//    family name that is no word ("JOHN MORRISON", "ZENILDO BARBOSA"). Such words go on given names
//    written as usual too, as parliaments write them ("Martin BRANDT", "Daniel LEROY-DUVAL").
//
// Not found: a given name that is also a word before an ordinary word ("Tom Cruise"), names in
// other scripts.

#include <string_view>
#include <vector>

#include "platform/foundation/range.h"
#include "platform/foundation/text_words.h"

namespace naturallanguage {

// One name: the ranges of its words, in UTF-16 code units, in text order.
using PersonalName = std::vector<foundation::NSRange>;

// The names of the text, in text order.
std::vector<PersonalName> findPersonalNames(std::u16string_view text);
// The same, from the text's word tokens (foundation::wordTokens), for a caller that reads them
// too.
std::vector<PersonalName> findPersonalNames(std::u16string_view text,
                                            const foundation::WordTokens& tokens);

// Whether the word (in any Unicode normalisation form) is on the given-name list.
bool isGivenName(std::u16string_view word);

}  // namespace naturallanguage
