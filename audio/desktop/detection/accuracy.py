#!/usr/bin/python3
"""How much of the personal data in real sentences and in sentences made by the Faker library
detection finds.

On real text (the folder of real sentences given by --real, ../shared/detect by default, when it
is there; its README says how they are scored), by set and genre:
  - persons' names of two or more words found whole (one NAME range ending where the name ends
    and starting where it starts, or where it starts but for a title);
  - false names: NAME ranges that overlap no person (and no span marked unsure), per 20
    sentences;
  - addresses found whole (one ADDRESS range exactly the address), US and Brazilian.

Three measures on Faker's sentences, which no test here holds (fixed seeds, so a run repeats):
  - addresses: US civil addresses of Faker's en_US provider in five kinds of sentence, found
    whole (the ADDRESS range is the address exactly);
  - names: a given and a family name from each of 15 locales in five kinds of sentence, found
    whole; not independent of the name lists, which come from the same package;
  - wrong names: sentences naming firms, cities, streets, countries, products and holidays
    that hold a NAME.

The Faker measures need python3-fake-factory (Debian 12); both need the default build. Run from
the repository:
    /usr/bin/python3 audio/desktop/detection/accuracy.py [--real FOLDER] [build/default]
"""
import argparse
import collections
import json
import os
import random
import re
import subprocess

ARGS = argparse.ArgumentParser(description=__doc__.splitlines()[0])
ARGS.add_argument("--real", default="../shared/detect", help="the folder of real sentences")
ARGS.add_argument("--misses", type=int, default=0, help="print this many misses of each kind")
ARGS.add_argument("--genre", default="", help="print only the misses of sets whose name starts so")
ARGS.add_argument("build", nargs="?", default="build/default")
OPTIONS = ARGS.parse_args()
LINES = os.path.join(OPTIONS.build, "audio/desktop/detection/audio_detection_lines")


def escaped(text):
    """A text on one line, as the line tool reads it."""
    return (text.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
            .replace("\t", "\\t"))


def scan(texts):
    out = subprocess.run([LINES], input="\n".join(map(escaped, texts)).encode() + b"\n",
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


def utf16_slice(text, start, end):
    return text.encode("utf-16-le")[2 * start:2 * end].decode("utf-16-le", "replace")


# Titles that may stand between a found name's start and the person's (either may hold it: GUM's
# persons leave it out, HAREM's take it in): the name rules' own list and a few more.
TITLES = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                      "../../../platform/naturallanguage/names/titles.txt")
TITLE_WORDS = {line.strip() for line in open(TITLES, encoding="utf-8") if line.strip()} | {
    "Mrs", "Ms", "Miss", "Sir", "Dame", "Lord", "Lady", "Rev", "St", "Maj", "Saint", "Doctor",
    "Sister", "Brother", "Uncle", "Aunt", "D", "Mestre", "Diretor", "Chanceler", "Srs",
    "Tenente-Coronel", "Bispo", "Shah", "Madame", "Mme"}
TITLE = re.compile(r"^(?:(?:%s)\s*\.?\s+)+$" % "|".join(
    re.escape(t) for t in sorted(TITLE_WORDS, key=len, reverse=True)), re.IGNORECASE)


def whole(text, person, names):
    """Whether a NAME range is the person's name: the same end, and the same start or starts apart
    by a title only."""
    start, end = person
    for s, e in names:
        if e != end:
            continue
        if s == start or TITLE.match(utf16_slice(text, min(s, start), max(s, start))):
            return True
    return False


def real_names(folder):
    """Per set: persons' names of two or more words found whole, and false names per 20
    sentences (NAME ranges that overlap no person and no unsure span)."""
    rows = [json.loads(line) for line in open(os.path.join(folder, "names_dev.jsonl"))]
    second = os.path.join(folder, "names_dev2.jsonl")
    if os.path.exists(second):
        rows += [json.loads(line) for line in open(second)]
    found = collections.Counter()
    total = collections.Counter()
    single_found = collections.Counter()
    single_total = collections.Counter()
    false = collections.Counter()
    sentences = collections.Counter()
    misses, wrongs = [], []
    for row, result in zip(rows, scan([r["text"] for r in rows])):
        genre = row["genre"].replace("GUM_", "")
        sentences[genre] += 1
        names = [(x["start"], x["end"]) for x in result if x["kind"] == "NAME"]
        for start, end in row["persons"]:
            if " " not in utf16_slice(row["text"], start, end).strip():
                single_total[genre] += 1
                single_found[genre] += whole(row["text"], (start, end), names)
                continue
            total[genre] += 1
            if whole(row["text"], (start, end), names):
                found[genre] += 1
            else:
                misses.append((genre, utf16_slice(row["text"], start, end),
                               [utf16_slice(row["text"], s, e) for s, e in names]))
        spans = row["persons"] + row.get("unsure", [])
        for s, e in names:
            if not any(s < pe and ps < e for ps, pe in spans):
                false[genre] += 1
                wrongs.append((genre, utf16_slice(row["text"], s, e), row["text"]))
    print("real names of two or more words found whole, false names per 20 sentences, and "
          "names of one word found:")
    gum = [g for g in sentences if not g.startswith(("wikigold", "btc", "harem", "lener"))]
    for genre in sorted(sentences):
        print(f"  {genre:12} {found[genre]:4} of {total[genre]:4} "
              f"({100 * found[genre] / max(1, total[genre]):5.1f} %)   false "
              f"{20 * false[genre] / sentences[genre]:.2f}   one word "
              f"{single_found[genre]:4} of {single_total[genre]:4}")
    gum_found, gum_total = sum(found[g] for g in gum), sum(total[g] for g in gum)
    gum_false, gum_sentences = sum(false[g] for g in gum), sum(sentences[g] for g in gum)
    gum_single = sum(single_found[g] for g in gum), sum(single_total[g] for g in gum)
    print(f"  {'GUM, all':12} {gum_found:4} of {gum_total:4} "
          f"({100 * gum_found / max(1, gum_total):5.1f} %)   false "
          f"{20 * gum_false / max(1, gum_sentences):.2f}   one word "
          f"{gum_single[0]:4} of {gum_single[1]:4}")
    misses = [m for m in misses if m[0].startswith(OPTIONS.genre)]
    wrongs = [w for w in wrongs if w[0].startswith(OPTIONS.genre)]
    for genre, name, names in misses[:OPTIONS.misses]:
        print("    missed:", genre, name, "found:", names)
    for genre, name, text in wrongs[:OPTIONS.misses]:
        print("    false:", genre, name, "in:", text)


def real_addresses(folder):
    rows = [json.loads(line) for line in open(os.path.join(folder, "addresses_dev.jsonl"))]
    whole = collections.Counter()
    total = collections.Counter()
    misses = []
    for row, result in zip(rows, scan([r["text"] for r in rows])):
        found = {(x["start"], x["end"]) for x in result if x["kind"] == "ADDRESS"}
        for start, end in row["addresses"]:
            total[row["set"]] += 1
            if (start, end) in found:
                whole[row["set"]] += 1
            else:
                misses.append((row["set"], utf16_slice(row["text"], start, end),
                               [utf16_slice(row["text"], s, e) for s, e in found]))
    for kind in sorted(total):
        print(f"real {kind} addresses found whole: {whole[kind]} of {total[kind]} "
              f"({100 * whole[kind] / total[kind]:.1f} %)")
    for kind, address, found in misses[:OPTIONS.misses]:
        print("    missed:", kind, address, "found:", found)


def addresses():
    from faker import Faker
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
        from faker import Faker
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
    from faker import Faker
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
    if os.path.isdir(OPTIONS.real):
        real_names(OPTIONS.real)
        real_addresses(OPTIONS.real)
    try:
        import faker  # noqa: F401
    except ImportError:
        print("(python3-fake-factory is not installed: no Faker measures)")
        return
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
