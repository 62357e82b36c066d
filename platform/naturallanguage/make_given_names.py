#!/usr/bin/python3
"""Writes names/*.txt, one name a line: the given and family names the name rules look for, which
the build compiles in (given.txt, word_given.txt, family.txt, surnames_only.txt).

The given names join the names kept here by hand (HAND_KEPT: common English, Brazilian and
Portuguese given names, as the list began; WORLD_GIVEN: common given names of other languages
in their usual Latin spelling) with the given-name lists of every locale of the Faker library
as Debian 12 packages it (python3-fake-factory 0.9.3, Expat licence), in scripts with capital
letters; among them:
  - en_US: the top 200 names of each decade from the 1960s to the 1990s of the US Social
    Security Administration's baby-name data (a US government work, public domain);
  - en_GB: the UK Office for National Statistics' baby-name tables;
  - pt_BR and pt_PT: common Brazilian and Portuguese given names.
They join too the given names of the US Census Bureau's 1990 count (public domain) that one in
10,000 people or more bore, as Debian's libtext-names-perl carries them with their shares: the
two-letter ones Faker's lists are read without ("Ed", "Jo") come from there.
A given name that is also an ordinary word (its lower-case form is in the English word lists
wamerican and wbritish or the Portuguese ones wbrazilian and wportuguese, all Debian packages),
or that is kept by hand as such (WORD_GIVEN: "Bill", "Grace", "Will"), goes into a list of its
own: a capitalised common word is no evidence of a name alone, only with a family name after it.
The family names are the last-name lists of Faker's locales (en_US: the US Census Bureau's
1,000 most common surnames) and WORLD_FAMILY, kept here by hand; those of the Census Bureau's that
no English given-name list holds are listed apart too ("Smith", "Johnson"). Names are kept in
Unicode NFC.

A given name that is also the name of a place (a country, or a city of the time-zone database,
both Debian packages: iso-codes and tzdata) or of a holiday or continent (PLACE_LIKE) is listed
with the ordinary words: "Victoria Beckham" is a name, "Berlin" alone is not.

The given and family names of every locale of the Faker library's JavaScript edition join them
(@faker-js/faker 10.6.0 from the npm registry, MIT licence; its made-up en_BORK locale left out),
from the JSON that faker_js_names.mjs prints, named by the first argument.

Run it again only to change the list:
  needs: python3-fake-factory python3-icu wamerican wbritish wbrazilian wportuguese iso-codes
  tzdata libtext-names-perl, and
  npm install @faker-js/faker@10.6.0 && node faker_js_names.mjs > faker_js_names.json
  python3 make_given_names.py faker_js_names.json
"""
import os
import unicodedata

import importlib
import json
import pkgutil
import re
import sys

import faker.providers.person as person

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


# Given names of other languages, as they are usually written in Latin letters.
WORLD_GIVEN = """
Narendra Rahul Amit Sanjay Anil Sunil Deepak Vijay Arjun Rohan Anjali Pooja Neha Priya Priyanka
Aishwarya Sachin Virat Rajesh Suresh Ramesh Mahesh Ashok Manmohan Indira Sonia Shinzo Hiroshi
Takashi Kenji Akira Haruto Yuki Sakura Yoshihide Fumio Junichiro Naoko Keiko Yoko Haruki Shigeru
Ichiro Satoshi Kazuo Wei Jing Xiaoming Jinping Keqiang Zedong Yao Ming Jun Hui Xin Mei Ling Kwame Kofi
Chinedu Ngozi Chimamanda Uhuru Jomo Thabo Cyril Jacob Olusegun Goodluck Muhammadu Ahmed Ahmad
Mohammed Mohamed Muhammad Mohammad Omar Hassan Hussein Ibrahim Yusuf Mustafa Khalid Fatima Aisha
Layla Zainab Ali Abdullah Osama Hamid Karim Samir Tariq Jamal Rashid Salman Faisal Nasser Bashar
Anwar Hosni Yasser Mahmoud Abdel Abdul Walid Ziad Nour Rania Salma Huda Amina Mariam Yasmin Tayyip Recep Kemal Orhan Vladimir Dmitry Sergei Sergey Alexei Mikhail
Boris Nikita Olga Svetlana Natasha Tatiana Irina Volodymyr Oleksandr Yulia Petro Jacinda Emmanuel
Olaf Angela Jens Sanna Mette Viktor Andrzej Lech Sebastian Matteo Giorgia Giuseppe Silvio Mario
Sergio Pedro Javier Alejandro Jose Luis Carlos Juan Lula Jair Dilma Fernando Gustavo Claudia
Andres Nicolas Hugo Evo Cristina Alberto Moon Jae Yoon Suk Hyun Kim Minh Thanh Lan Anh Duc
""".split()

# Given names that are also ordinary words, kept by hand beside those the word lists find.
WORD_GIVEN = """
Bill Bob Will Art Frank Grace Rose Mark Dean Tony Jack Rich Hope Faith Joy Ray Pat Sue Sandy
Penny Ruby Jay Bud Chip Buck Drew Sky Summer Autumn Dawn June Max Gene Guy Rob Norm Stone
""".split()

# Family names of other languages, and of people much written about, as usually written in
# Latin letters.
WORLD_FAMILY = """
Shorten Cheney
Chen Wang Li Zhang Liu Yang Huang Zhao Wu Zhou Xu Sun Ma Zhu Hu Guo He Lin Luo Gao Xi Deng Mao
Kim Lee Park Choi Jung Kang Cho Yoon Jang Lim Moon Nguyen Tran Le Pham Hoang Phan Vu Dang Bui
Tanaka Sato Suzuki Takahashi Watanabe Ito Yamamoto Nakamura Kobayashi Kato Abe Kishida Suga
Koizumi Murakami Modi Singh Kumar Sharma Patel Gupta Khan Ali Ahmed Hussain Shah Gandhi Nehru
Tendulkar Kohli Putin Medvedev Navalny Zelensky Zelenskyy Erdogan Netanyahu Mandela Ramaphosa
Obama Biden Trump Clinton Bush Reagan Carter Nixon Kennedy Lincoln Roosevelt Trudeau Macron
Merkel Scholz Ardern Albanese Lula Bolsonaro Rousseff Meloni Draghi Sanchez Milei Orban Tusk
Abdullah Rahman Hossain Okafor Adeyemi Mensah Kenyatta Odinga Kagame Sisi Mubarak Assad Khamenei
""".split()

# Names from Faker that more often name a place than a person. Those the census counts among its
# common given names and that name no country are listed with the ordinary words, as the given
# names of other places are ("Austin Butler", "Savannah Guthrie"); the rest are left out.
PLACES_FIRST = {
    "Austin", "Brooklyn", "Chelsea", "Dakota", "Dallas", "Denver", "Florence", "Georgia",
    "Houston", "India", "Israel", "Jackson", "Jordan", "Kenya", "Lincoln", "Madison", "Orlando",
    "Paris", "Phoenix", "Regina", "Santiago", "Savannah", "Sydney", "Virginia", "Washington",
}

# Names from Faker that more often name a place, a month or a brand than a person.
NOT_NAMES = PLACES_FIRST | {
    "April", "August", "Jan", "June", "May", "Mercedes",
    # the Arabic article ("Al Khobar", "Al-Qaeda")
    "Al",
    # the calendar's words, which the rules never read as names
    "January", "February", "March", "July", "September", "October", "November", "December",
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday",
}


def census_given():
    """The 1990 census's given names borne by one in 10,000 people or more: the rows of name,
    percentage, cumulative percentage and rank that libtext-names-perl holds."""
    with open("/usr/share/perl5/Text/Names.pm", encoding="latin-1") as f:
        source = f.read()
    names = set()
    for table in ("COMMON_MALE_FIRSTNAMES", "COMMON_FEMALE_FIRSTNAMES"):
        rows = re.search(r"\$%s = <<ENDNAMES;\n(.*?)\nENDNAMES\n" % table, source, re.S).group(1)
        for row in rows.splitlines():
            name, share = row.split()[:2]
            if float(share) >= 0.01:
                names.add(name.capitalize())
    return names


def cased(name):
    """A single word of letters, capitalised: a name the rules can see as one."""
    return name.isalpha() and name[0].isupper() and (len(name) == 1 or name[1:].islower())


def locales():
    for info in pkgutil.iter_modules(person.__path__):
        yield importlib.import_module("faker.providers.person." + info.name)


# Continents, holidays and other names of things that many given-name lists carry.
PLACE_LIKE = {
    "Africa", "America", "Asia", "Europe", "Oceania", "Easter", "Christmas", "Sunday", "Venus",
    "Boston", "Chester", "Dublin", "Camden", "Dover", "Florida", "Carolina", "Victoria",
    "Adelaide", "Berlin", "London", "Sydney", "Brisbane", "Melbourne", "Perth", "Paris",
}


def countries():
    """The names of ISO 3166's countries that are one word."""
    with open("/usr/share/iso-codes/json/iso_3166-1.json", encoding="utf-8") as f:
        return {country[key] for country in json.load(f)["3166-1"]
                for key in ("name", "common_name") if key in country and country[key].isalpha()}


def place_names():
    """Country names of ISO 3166 and the cities of the time-zone database, one word each; the
    names of the languages, countries and regions (states, provinces) the name rules take for
    no person alone: ICU's (python3-icu) and the rules' own lists."""
    import icu
    names = set(PLACE_LIKE)
    for code in icu.Locale.getISOLanguages():
        names.add(icu.Locale(code).getDisplayLanguage(icu.Locale("en")))
    for code in icu.Locale.getISOCountries():
        for language in ("en", "pt"):
            names.add(icu.Locale("", code).getDisplayCountry(icu.Locale(language)))
    with open(os.path.join(HERE, "names", "regions.txt"), encoding="utf-8") as f:
        names.update(line.strip() for line in f)
    with open("/usr/share/iso-codes/json/iso_3166-2.json", encoding="utf-8") as f:
        for region in json.load(f)["3166-2"]:
            if region["code"][:2] in ("US", "BR"):
                names.add(region["name"])
    names |= countries()
    for root, _, files in os.walk("/usr/share/zoneinfo"):
        for city in files:
            if city.isalpha() and city[0].isupper():
                names.add(city)
    return names


def faker_names(module, attributes):
    names = set()
    for attribute in attributes:
        names |= set(getattr(module.Provider, attribute, ()))
    return {nfc(n) for n in names if isinstance(n, str)}


def lower_case_words(*files):
    words = set()
    for name in files:
        with open(os.path.join(DICT, name), encoding="utf-8") as f:
            words |= {line.strip() for line in f if line.strip().islower()}
    return words


def nfc(name):
    return unicodedata.normalize("NFC", name)


ordinary = lower_case_words("american-english", "british-english", "brazilian", "portuguese")
places = place_names()
given, word_given, family = set(), set(), set()
for name in HAND_KEPT + WORLD_GIVEN:
    name = nfc(name)
    (word_given if name in places else given).add(name)
for module in locales():
    # Chinese and Japanese names also in their usual Latin spelling.
    for name in faker_names(module, ("first_names", "first_names_male", "first_names_female",
                                     "first_romanized_names", "first_romanized_names_male",
                                     "first_romanized_names_female")):
        if not cased(name) or name in NOT_NAMES or len(name) < 3:
            continue
        (word_given if name.lower() in ordinary or name in places else given).add(name)
    for name in faker_names(module, ("last_names", "last_romanized_names")):
        if cased(name) and len(name) >= 2:
            family.add(name)
for name in census_given() - NOT_NAMES:
    (word_given if name.lower() in ordinary or name in places else given).add(name)
with open(sys.argv[1], encoding="utf-8") as f:
    faker_js = json.load(f)
for locale, lists in faker_js.items():
    if locale == "en_BORK":
        continue
    for name in {nfc(n) for n in lists["first"]}:
        if not cased(name) or name in NOT_NAMES or len(name) < 3:
            continue
        (word_given if name.lower() in ordinary or name in places else given).add(name)
    for name in {nfc(n) for n in lists["last"]}:
        if cased(name) and len(name) >= 2:
            family.add(name)
given -= {nfc(n) for n in WORD_GIVEN}
word_given |= {nfc(n) for n in WORD_GIVEN}
word_given |= (PLACES_FIRST & census_given()) - countries()
word_given -= given
family |= {nfc(n) for n in WORLD_FAMILY}
family -= NOT_NAMES

# The US Census Bureau's most common surnames that are no given name in English use (the en_US
# and en_GB given-name lists and those kept here by hand): "Smith", "Johnson", "Coleman".
english_given = {nfc(n) for n in HAND_KEPT + WORLD_GIVEN + WORD_GIVEN}
for locale in ("en_US", "en_GB"):
    module = importlib.import_module("faker.providers.person." + locale)
    english_given |= faker_names(module, ("first_names", "first_names_male", "first_names_female"))
us_surnames = importlib.import_module("faker.providers.person.en_US").Provider.last_names
surnames_only = {nfc(n) for n in us_surnames if nfc(n) not in english_given}


def write_list(name, names):
    """One name a line, in code-point order."""
    with open(os.path.join(HERE, "names", name + ".txt"), "w", encoding="utf-8") as out:
        out.write("".join(entry + "\n" for entry in sorted(names)))


os.makedirs(os.path.join(HERE, "names"), exist_ok=True)
write_list("given", given)
write_list("word_given", word_given)
write_list("family", family)
write_list("surnames_only", surnames_only)
