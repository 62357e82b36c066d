#!/usr/bin/env bash
# Fails on any C++ file of the tree that clang-format (with the root's .clang-format) would
# change, naming each file and line.
set -u
root=${1:?usage: check_format.sh SOURCE_ROOT}
cd "$root" || exit 1
format=$(command -v clang-format || command -v clang-format-14) || { echo "no clang-format"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.cc' '*.c')
else
    files=$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
[ -n "$files" ] || { echo "no C++ files found"; exit 1; }
# shellcheck disable=SC2086
printf '%s\n' $files | while read -r f; do [ -f "$f" ] && echo "$f"; done |
    xargs "$format" --dry-run --Werror 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: error' && exit 1
echo "$(printf '%s\n' $files | wc -l) C++ files formatted"
