#!/usr/bin/env bash
# The wrong-key warning's rates over a corpus of real French texts: Debian's
# French manual pages (manpages-fr), rendered as plain text.
#
#   bench/app/wrong-key-rates.sh [BUILD_DIR]    (default build/dev)
set -u
cd "$(dirname "$0")/../.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" manpages-fr man-db bsdextrautils
build=${1:-build/dev}
cmake --build "$build" -j"$(nproc)" --target wrong_key_rates >/dev/null || exit 1

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for page in /usr/share/man/fr/man[158]/*.gz; do
    MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$corpus/$(basename "$page" .gz).txt"
done
echo "$(ls "$corpus" | wc -l) French texts, $(cat "$corpus"/* | wc -c) bytes"
"$build/bin/wrong_key_rates" "$corpus"/*.txt
