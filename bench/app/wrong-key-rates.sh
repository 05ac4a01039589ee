#!/usr/bin/env bash
# The wrong-key warning's rates over a corpus of real French texts: Debian's
# French manual pages (manpages-fr), rendered as plain text; then over texts
# written for a terminal: some of those pages as man prints them (bold and
# underline by overstriking backspaces), this repository's coloured log, and
# a typescript of coloured commands.
#
#   bench/app/wrong-key-rates.sh [BUILD_DIR]    (default build/dev)
set -u
cd "$(dirname "$0")/../.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" manpages-fr man-db bsdextrautils git
build=${1:-build/dev}
cmake --build "$build" -j"$(nproc)" --target wrong_key_rates >/dev/null || exit 1

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for page in /usr/share/man/fr/man[158]/*.gz; do
    MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | col -b >"$corpus/$(basename "$page" .gz).txt"
done
echo "$(ls "$corpus" | wc -l) French texts, $(cat "$corpus"/* | wc -c) bytes"
"$build/bin/wrong_key_rates" "$corpus"/*.txt

terminal=$(mktemp -d)
trap 'rm -rf "$corpus" "$terminal"' EXIT
for page in $(ls /usr/share/man/fr/man1/*.gz | head -n 60); do
    MAN_KEEP_FORMATTING=1 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null >"$terminal/$(basename "$page" .gz).txt"
done
git log --color=always --stat -n 300 >"$terminal/git-log.txt"
git log --color=always -p -n 40 >"$terminal/git-log-patches.txt"
script -q -c "ls -l --color=always /usr/share/doc | head -n 300; git --no-pager log --color=always --oneline --graph -n 200; \
    grep --color=always -n 'clé' README.md" "$terminal/typescript.txt" >/dev/null </dev/null
echo "$(ls "$terminal" | wc -l) texts for a terminal, $(cat "$terminal"/* | wc -c) bytes"
"$build/bin/wrong_key_rates" "$terminal"/*.txt
