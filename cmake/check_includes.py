#!/usr/bin/env python3
"""Holds every quoted #include of the tree to the table of which room may include which.

A room is a folder of sources. The stand-ins' control headers are for tests and the test kit
only. Product code may include its own room and the rooms its row
names; a room's tests, benchmarks, fuzz targets and testing/ folder may also include tools/ and
any room's testing/ folder. Generated JNI headers (no folder) are always allowed. Prints each
offending file and line and exits 1; exits 0 when every include is allowed.

Usage: check_includes.py SOURCE_ROOT
"""
import os
import re
import sys

# Which rooms a room's product code may include, besides its own. Rows are matched by the
# longest prefix; a value ending in "/" allows every room below it.
RULES = {
    "base/": [],
    "platform/": ["base/", "platform/"],
    "audio/jni/": ["base/"],
    "audio/capture/": ["base/", "audio/jni/", "platform/"],
    "audio/os_services/": ["base/", "audio/jni/", "platform/"],
    "audio/aec/": ["base/", "audio/jni/", "platform/"],
    "audio/sync/": ["base/", "audio/jni/", "platform/"],
    "audio/desktop/": ["base/", "audio/jni/", "platform/"],
    "audio/canorus/": ["base/", "platform/"],
    "audio/speech/": ["base/", "audio/jni/", "audio/canorus/", "platform/"],
    "launcher/": ["base/", "platform/"],
    "update/": ["base/", "platform/"],
    "tools/": ["base/", "platform/"],
    "jvm/testkit/": None,  # drives the stand-ins for the Java tests: anything
}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SKIP = {"build", ".git"}


def room_of(path):
    """The room folder of a source path: its folder, without a testing/ or e2e/ tail."""
    folder = os.path.dirname(path)
    parts = folder.split("/")
    while parts and parts[-1] in ("testing", "e2e", "fuzz"):
        parts.pop()
    return "/".join(parts) + "/"


def is_test_side(path):
    name = os.path.basename(path)
    folders = os.path.dirname(path).split("/")
    return (re.search(r"_(test|bench|fuzz)\.(cpp|cc)$", name) is not None
            or name.endswith("bench.cpp")
            or any(f in ("testing", "e2e", "fuzz") for f in folders))


def rule_for(room):
    best = None
    for prefix in RULES:
        if room.startswith(prefix) and (best is None or len(prefix) > len(best)):
            best = prefix
    return best


def is_control(target):
    return target.startswith("platform/") and re.search(r"(^|_|/)control\.h$", target) is not None


def allowed(path, target):
    if "/" not in target:
        return True  # a generated JNI header
    if is_control(target) and not is_test_side(path) and not path.startswith(("platform/", "jvm/testkit/")):
        return False  # the deliverables never script the stand-ins
    room = room_of(path)
    prefix = rule_for(room)
    if prefix is None:
        return False
    allowed_rooms = RULES[prefix]
    if allowed_rooms is None:
        return True
    target_room = room_of(target)
    if target_room == room or target.startswith(room):
        # Own room; its testing/ folder is for the test side only.
        return is_test_side(path) or "/testing/" not in target
    if prefix.startswith("platform/") and target_room.startswith("platform/"):
        return "/testing/" not in target or is_test_side(path)
    if any(target.startswith(r) for r in allowed_rooms) and "/testing/" not in target:
        return True
    if is_test_side(path):
        return target.startswith("tools/") or "/testing/" in target
    return False


def main(root):
    offences = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("build"))
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            if path.startswith("jvm/") and not path.startswith("jvm/testkit/"):
                continue
            with open(full, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if match and not allowed(path, match.group(1)):
                        offences.append(f"{path}:{number}: includes \"{match.group(1)}\", "
                                        f"which {room_of(path)} may not include")
    for offence in offences:
        print(offence)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
