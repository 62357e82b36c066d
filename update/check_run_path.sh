#!/usr/bin/env bash
# Fails unless the library's run path starts with the bundle's Frameworks folder, two folders
# above the library's own.
set -u
runpath=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
case "$runpath" in
    '$ORIGIN/../../Frameworks' | '$ORIGIN/../../Frameworks:'*) echo "$1: run path $runpath" ;;
    *) echo "$1: run path '$runpath' does not start with \$ORIGIN/../../Frameworks"; exit 1 ;;
esac
