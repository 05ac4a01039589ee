#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format (.clang-format at
# the root) would write it; prints the first differences and fails if not.
# With --fix, rewrites them instead.
set -eu
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    exec clang-format -i "${files[@]}"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format --dry-run --Werror "${files[@]}" 2>"$log"; then
    head -n 40 "$log" >&2
    echo "Some files are not formatted: tools/check-format.sh --fix rewrites them." >&2
    exit 1
fi
