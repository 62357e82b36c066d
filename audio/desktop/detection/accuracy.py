#!/usr/bin/python3
"""How much of the personal data in sentences made by the Faker library detection finds.

Three measures, on sentences no test here holds (fixed seeds, so a run repeats):
  - addresses: US civil addresses of Faker's en_US provider in five kinds of sentence, found
    whole (the ADDRESS range is the address exactly);
  - names: a given and a family name from each of 15 locales in five kinds of sentence, found
    whole; not independent of the name lists, which come from the same package;
  - wrong names: sentences naming firms, cities, streets, countries, products and holidays
    that hold a NAME.

Needs python3-fake-factory (Debian 12) and the default build; run from the repository:
    /usr/bin/python3 audio/desktop/detection/accuracy.py [build/default]
"""
import json
import os
import random
import subprocess
import sys

from faker import Faker

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/default"
LINES = os.path.join(BUILD, "audio/desktop/detection/audio_detection_lines")


def scan(texts):
    out = subprocess.run([LINES], input="\n".join(texts).encode() + b"\n",
                         capture_output=True, check=True).stdout.decode().splitlines()
    return [json.loads(line) for line in out]


def units(text):
    """The length of text in UTF-16 code units, as the scan's offsets count."""
    return len(text.encode("utf-16-le")) // 2


def found_whole(rows, kind):
    """rows: (sentence, part); how many parts the scan finds exactly, and the misses."""
    misses = []
    for (text, part), result in zip(rows, scan([r[0] for r in rows])):
        start = units(text[:text.index(part)])
        ranges = [(x["start"], x["end"]) for x in result if x["kind"] == kind]
        if (start, start + units(part)) not in ranges:
            misses.append(text)
    return len(rows) - len(misses), misses


def addresses():
    fake = Faker("en_US")
    fake.seed(11)
    random.seed(11)
    templates = ["Send it to {} before Friday.", "Our office moved to {} last year.",
                 "She lives at {}, near the park.", "Deliveries go to {}.",
                 "{} is the address on file."]
    rows = []
    while len(rows) < 2000:
        address = fake.address()
        if address.startswith(("PSC", "USNS", "USS", "USCGC", "Unit")):
            continue  # military addresses, which detection does not read
        address = address.replace("\n", ", ")
        rows.append((random.choice(templates).format(address), address))
    return rows


def names():
    random.seed(3)
    templates = ["Yesterday {} said the plan works.", "The report was written by {} in March.",
                 "According to {}, prices will rise.", "We met {} at the station.",
                 "{} joined the company in 2019."]
    rows = []
    for locale in ["en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "it_IT", "pt_BR", "nl_NL",
                   "pl_PL", "hi_IN", "ja_JP", "zh_CN", "ru_RU", "tr_TR", "sv_SE"]:
        fake = Faker(locale)
        fake.seed(7)
        for _ in range(100):
            name = fake.first_name() + " " + fake.last_name()
            # Names in Latin letters, as English prose carries them.
            if all(c.isalpha() or c in " -'" for c in name) and (
                    name.isascii() or locale not in ("ja_JP", "zh_CN", "ru_RU")):
                rows.append((random.choice(templates).format(name), name))
    return rows


def not_names(seed, count):
    random.seed(seed)
    fake = Faker("en_US")
    fake.seed(seed)
    holidays = ["Labor Day", "Christmas Eve", "Memorial Day", "Thanksgiving", "New Year's Eve",
                "Presidents Day", "Columbus Day", "Veterans Day"]
    makers = [("Shares of {} rose on Monday.", fake.company), ("We flew to {} last spring.", fake.city),
              ("The office on {} closed early.", fake.street_name),
              ("They visited {} twice.", fake.country),
              ("The new {} sold out in a day.",
               lambda: fake.word().capitalize() + " " + random.choice(["Pro", "Max", "One", "Air"])),
              ("We rest on {}.", lambda: random.choice(holidays))]
    texts = []
    for _ in range(count):
        template, make = random.choice(makers)
        texts.append(template.format(make()))
    wrong = [t for t, r in zip(texts, scan(texts)) if any(x["kind"] == "NAME" for x in r)]
    return texts, wrong


def main():
    rows = addresses()
    found, misses = found_whole(rows, "ADDRESS")
    print(f"addresses found whole: {found} of {len(rows)} ({100 * found / len(rows):.1f} %)")
    rows = names()
    found, misses = found_whole(rows, "NAME")
    print(f"names found whole: {found} of {len(rows)} ({100 * found / len(rows):.1f} %)")
    for seed in (9, 21, 123):
        texts, wrong = not_names(seed, 600)
        print(f"sentences about firms, places, products and holidays with a NAME (seed {seed}): "
              f"{len(wrong)} of {len(texts)} (1 in {len(texts) / max(1, len(wrong)):.0f})")
        for text in wrong[:5]:
            print("   ", text)


if __name__ == "__main__":
    main()
