#!/usr/bin/env bash
# Fails unless every dynamic symbol a library defines is an nb_* or Java_* function, and no
# library carries a JNI load hook (the JVM binds each native by its exported name).
set -u
status=0
for lib in "$@"; do
    symbols=$(nm -D --defined-only "$lib" | awk '{print $NF}') || { echo "cannot read $lib"; exit 1; }
    stray=$(printf '%s\n' "$symbols" | grep -v -E '^(nb_|Java_)' | grep -v '^$')
    if [ -n "$stray" ]; then
        echo "$lib exports symbols other than nb_* and Java_*:"
        printf '  %s\n' $stray
        status=1
    fi
    if printf '%s\n' "$symbols" | grep -q -E '^JNI_On(Load|Unload)$'; then
        echo "$lib defines a JNI load hook"
        status=1
    fi
    echo "$lib: $(printf '%s\n' "$symbols" | grep -c -E '^(nb_|Java_)') exported functions"
done
exit $status
