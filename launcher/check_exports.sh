#!/usr/bin/env bash
# Fails unless the launcher exports `main` (the runtime's launcher library enters it by name a
# second time) and otherwise only nb_* functions and the symbols every linked program carries.
set -u
launcher=$1
symbols=$(nm -D --defined-only "$launcher" | awk '{print $NF}') ||
    { echo "cannot read $launcher"; exit 1; }
printf '%s\n' "$symbols" | grep -qx main || { echo "$launcher does not export main"; exit 1; }
stray=$(printf '%s\n' "$symbols" |
    grep -v -E '^(main|nb_.*)$' |
    grep -v -E '^(_start|_init|_fini|_IO_stdin_used|_edata|_end)$' |
    grep -v -E '^(__bss_start|__data_start|data_start)$' |
    grep -v '^$')
if [ -n "$stray" ]; then
    echo "$launcher exports more than main and nb_*:"
    printf '  %s\n' $stray
    exit 1
fi
echo "$launcher exports main and $(printf '%s\n' "$symbols" | grep -c '^nb_') nb_ functions"
