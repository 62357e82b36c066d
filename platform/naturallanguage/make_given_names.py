#!/usr/bin/python3
"""Writes given_names.cpp: the given names the name rules look for.

The list joins the names kept here by hand (HAND_KEPT: common English, Brazilian and
Portuguese given names, as the list began) with the given-name lists of the Faker library as
Debian 12 packages it (python3-fake-factory 0.9.3, Expat licence):
  - en_US: the top 200 names of each decade from the 1960s to the 1990s of the US Social
    Security Administration's baby-name data (a US government work, public domain);
  - en_GB: the UK Office for National Statistics' baby-name tables;
  - pt_BR and pt_PT: common Brazilian and Portuguese given names.
A name taken from Faker is left out when it is also an ordinary word: when its lower-case form
is in the word lists of the language it comes from (wamerican and wbritish for English,
wbrazilian and wportuguese for Portuguese, all Debian packages) or in the English ones, since a
capitalised common word ("Grace", "Amber", "Rosa") is no evidence of a name. Names are kept in Unicode NFC.

Run it again only to change the list:
  needs: python3-fake-factory wamerican wbritish wbrazilian wportuguese
"""
import os
import unicodedata

import faker.providers.person.en_GB as en_gb
import faker.providers.person.en_US as en_us
import faker.providers.person.pt_BR as pt_br
import faker.providers.person.pt_PT as pt_pt

HERE = os.path.dirname(os.path.abspath(__file__))
DICT = "/usr/share/dict"

HAND_KEPT = """
Aaron Abigail Abraham Adam Adrian Alan Albert Alexander Alexandra Alice
Alison Amanda Amelia Amy Andrew Angela Anna Anne Anthony Arthur
Ashley Barbara Benjamin Betty Brandon Brenda Brian Caroline Catherine Charles
Charlotte Christian Christina Christopher Claire Cynthia Daniel David Deborah Dennis
Diana Donald Dorothy Douglas Edward Eleanor Elizabeth Emily Emma Eric
Ethan Evelyn George Gregory Hannah Harold Harry Heather Helen Henry
Isaac Isabella Jacob James Janet Jason Jeffrey Jennifer Jeremy Jessica
John Jonathan Joseph Joshua Joyce Julia Julie Justin Karen Katherine
Kathleen Kenneth Kevin Kimberly Laura Lauren Linda Lisa Louise Margaret
Maria Marie Martha Mary Matthew Megan Melissa Michael Michelle Nancy
Nathan Nicholas Nicole Oliver Olivia Pamela Patricia Patrick Paul Peter
Rachel Rebecca Richard Robert Ronald Ryan Samantha Samuel Sandra Sarah
Scott Sharon Sophia Stephanie Stephen Steven Susan Thomas Timothy Victoria
Walter William Zachary Adriana Afonso Ana Helena Alessandra Alexandre Aline
André Antônia Antônio Antónia António Beatriz Bernardo Bruna Bruno Caio
Camila Carla Carlos Carolina Catarina Cecília Cláudia Cristiano Davi Diogo
Duarte Débora Eduarda Eduardo Fabiana Felipe Fernanda Fernando Filipe Francisca
Francisco Fábio Gabriel Gabriela Giovanna Gonçalo Guilherme Gustavo Heitor Heloísa
Henrique Inês Isabel Isabela Joana Joaquim Jorge José João Juliana
Júlia Júlio Larissa Leandro Leonardo Leonor Letícia Lourenço Lucas Luciana
Luiz Luiza Luís Luísa Lívia Manuel Manoel Manuela Marcelo Marcos
Mariana Martim Mateus Matheus Matilde Miguel Murilo Mário Márcia Nuno
Otávio Patrícia Paulo Pedro Rafael Rafaela Raimundo Raquel Renata Renato
Ricardo Rodrigo Rogério Rui Sebastião Severino Simão Sofia Sérgio Tatiana
Teresa Thiago Tiago Tomás Valentina Vanessa Vinícius Vítor Vitor
""".split()


# Names from Faker that more often name a place, a month or a brand than a person.
NOT_NAMES = {
    "Austin", "Brooklyn", "Chelsea", "Dakota", "Dallas", "Denver", "Florence", "Georgia",
    "Houston", "India", "Israel", "Jackson", "Jordan", "Kenya", "Lincoln", "Madison", "Orlando",
    "Paris", "Phoenix", "Regina", "Santiago", "Savannah", "Sydney", "Virginia", "Washington",
    "April", "August", "Jan", "June", "May", "Mercedes",
}


def faker_names(module):
    names = set()
    for attribute in ("first_names", "first_names_male", "first_names_female"):
        names |= set(getattr(module.Provider, attribute, ()))
    return names


def lower_case_words(*files):
    words = set()
    for name in files:
        with open(os.path.join(DICT, name), encoding="utf-8") as f:
            words |= {line.strip() for line in f if line.strip().islower()}
    return words


def nfc(name):
    return unicodedata.normalize("NFC", name)


english_words = lower_case_words("american-english", "british-english")
portuguese_words = lower_case_words("brazilian", "portuguese")
names = {nfc(n) for n in HAND_KEPT}
for module, words in ((en_us, english_words), (en_gb, english_words),
                      (pt_br, portuguese_words), (pt_pt, portuguese_words)):
    for name in faker_names(module):
        name = nfc(name)
        # A single capitalised word of letters, not also an ordinary word.
        if not name.isalpha() or not name[0].isupper() or not name[1:].islower():
            continue
        if name.lower() in words or name.lower() in english_words or name in NOT_NAMES:
            continue
        names.add(name)

with open(os.path.join(HERE, "given_names.cpp"), "w", encoding="utf-8") as out:
    out.write("""\
// The given names the name rules look for. Written by make_given_names.py, which says where
// they come from: names kept here by hand and the given-name lists that the Faker library
// ships in Debian 12 (US Social Security Administration top names of the 1960s to 1990s, UK
// Office for National Statistics tables, common Brazilian and Portuguese names; Expat licence),
// less those that are also ordinary English or Portuguese words. Each entry is in Unicode
// normalisation form C. Do not edit by hand: change the script and run it again.

#include <string_view>

#include "platform/naturallanguage/given_names.h"

namespace naturallanguage {

// One name a line, in code-point order.
// clang-format off
const std::u16string_view kGivenNames[] = {
""")
    for name in sorted(names):
        out.write('    u"%s",\n' % name)
    out.write("""\
};
// clang-format on

const std::size_t kGivenNameCount = sizeof(kGivenNames) / sizeof(kGivenNames[0]);

}  // namespace naturallanguage
""")
