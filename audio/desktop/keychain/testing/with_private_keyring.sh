#!/usr/bin/env bash
# Runs tests against a private Secret Service: a D-Bus session of its own with a fresh
# gnome-keyring unlocked by a throwaway password, in a temporary home and runtime folder. Nothing
# of the user's own session is reached.
#
# Usage: with_private_keyring.sh PROGRAM
#            a GoogleTest program: its "NoSecretService" tests on the bare bus, then every other
#            test once the keyring owns its name
#        with_private_keyring.sh --run COMMAND [ARGUMENT...]
#            any command, once the keyring owns its name
#        with_private_keyring.sh --bare COMMAND [ARGUMENT...]
#            any command on the private bus, with no keyring (a test brings its own service)
set -euo pipefail

# Bounds: the whole run, and the wait for the keyring to own its bus name.
readonly RUN_LIMIT_SECONDS=120
readonly OWNER_WAIT_TENTHS=100

if [ "${1:-}" != --inside ]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/run"
    chmod 700 "$scratch/run"
    # A clean environment, but for the sanitizers' settings of the test run.
    sanitizers=()
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS; do
        [ -n "${!name:-}" ] && sanitizers+=("$name=${!name}")
    done
    env -i PATH=/usr/bin:/bin HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
        "${sanitizers[@]}" timeout "$RUN_LIMIT_SECONDS" dbus-run-session -- "$0" --inside "$@"
    exit $?
fi
shift

if [ "$1" = --bare ]; then
    shift
    exec "$@"
fi

if [ "$1" != --run ]; then
    "$1" --gtest_filter='NoSecretService*'
fi

printf 'throwaway' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
owned=false
for _ in $(seq "$OWNER_WAIT_TENTHS"); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets |
        grep -q 'boolean true'; then
        owned=true
        break
    fi
    sleep 0.1
done
if [ "$owned" != true ]; then
    echo "the keyring never owned org.freedesktop.secrets" >&2
    exit 1
fi

if [ "$1" = --run ]; then
    shift
    "$@"
else
    "$1" --gtest_filter='-NoSecretService*'
fi
