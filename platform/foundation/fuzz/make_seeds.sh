#!/usr/bin/env bash
# Makes the seeds of the Info.plist fuzz target: property lists written by Python's plistlib,
# one as a bundle's Info.plist and one of every kind of value. The made files are committed;
# run this again only to change them.
#   needs: python3
set -euo pipefail
cd "$(dirname "$0")"
python3 - <<'PY'
import datetime, plistlib
bundle = {
    "CFBundleIdentifier": "com.quorvane.tessel",
    "CFBundleName": "Tessel",
    "CFBundleShortVersionString": "1.0",
    "SUFeedURL": "https://updates.example.org/appcast.xml",
    "SUPublicEDKey": "dGVzc2VsIHB1YmxpYyBrZXk=",
}
with open("info.plist", "wb") as f:
    plistlib.dump(bundle, f, fmt=plistlib.FMT_XML)
kinds = {
    "text": "café & <tag>", "number": 42, "real": 1.5, "yes": True, "no": False,
    "date": datetime.datetime(2026, 1, 1), "data": b"\x00\x01binary",
    "list": ["a", 1, {"nested": "dict"}], "dict": {"inner": "value"},
}
with open("kinds.plist", "wb") as f:
    plistlib.dump(kinds, f, fmt=plistlib.FMT_XML)
PY
