#!/usr/bin/python3
"""Writes a word list that the build embeds, one entry a line, in Unicode NFC, sorted by their
UTF-8 bytes and each entry once, so that it can be searched as it is:

  make_word_data.py common OUT FILE...
      the ordinary words of the dictionaries given (Debian's wamerican, wbritish, wbrazilian and
      wportuguese: /usr/share/dict/*), in lower case: the words written without a capital
      (proper nouns, abbreviations, hyphenated and elided forms left out; the word breaker parts
      those at the hyphen and the apostrophe).
  make_word_data.py proper OUT FILE...
      the proper nouns of the dictionaries given, as they are written there: the entries of one
      capital and then lower-case letters ("French", "Pyrenees", "Memphis").
  make_word_data.py places OUT FILE...
      the names of places, as GeoNames writes them in English and Portuguese: the gettext
      catalogues of Debian's libgeonames-common (/usr/share/locale/{en,pt}/LC_MESSAGES/
      geonames.mo: the cities of over 15,000 people, the first-level regions and the countries;
      GeoNames' data, CC BY 4.0, www.geonames.org).
"""
import gettext
import os
import sys
import unicodedata


def dictionary(paths, keep):
    """The words of the word lists at paths, in NFC, that keep accepts."""
    words = set()
    for path in paths:
        with open(path, encoding="utf-8") as lines:
            for line in lines:
                word = unicodedata.normalize("NFC", line.strip())
                if word.isalpha() and keep(word):
                    words.add(word)
    return words


def common(paths):
    return dictionary(paths, lambda word: word == word.lower())


def proper(paths):
    return dictionary(paths, lambda word: len(word) > 1 and word[0].isupper() and word[1:].islower())


def places(paths):
    names = set()
    for path in paths:
        with open(path, "rb") as catalogue:
            for key, name in gettext.GNUTranslations(catalogue)._catalog.items():
                name = unicodedata.normalize("NFC", name.strip())
                if key and name and "\n" not in name:
                    names.add(name)
    return names


def main():
    kind, out, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
    entries = {"common": common, "proper": proper, "places": places}[kind](paths)
    with open(out + ".new", "wb") as file:
        for entry in sorted(e.encode("utf-8") for e in entries):
            file.write(entry + b"\n")
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
