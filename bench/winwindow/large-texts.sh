#!/usr/bin/env bash
# Korvanote.exe under Wine and Xvfb with texts of 100 K, 1 M and 5 M
# characters: paste, encrypt, a keystroke in the ciphertext, decrypt, a
# keystroke in the plaintext (bench/winwindow/large_texts.py says how each
# is timed). Builds the Windows preset's program first.
#
#   bench/winwindow/large-texts.sh [BUILD_DIR] [SIZE...]   (default build/windows)
#   RUNS=1 LIMIT=60 bench/winwindow/large-texts.sh         (fewer runs, a shorter wait)
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build/windows}
[ $# -ge 1 ] && shift
[ -f "$build/CMakeCache.txt" ] || cmake --preset windows >/dev/null
cmake --build "$build" --target korvanote -j"$(nproc)" >/dev/null
# The salts' bytes, from the build's settings, as the tests take them.
salts=$(python3 -c '
import re, sys
cache = dict(re.findall(r"^KORVANOTE_SALT_([A-D]):\w+=(.*)$", open(sys.argv[1], encoding="latin-1").read(), re.M))
print("/".join(",".join("0x%02X" % b for b in cache[p].encode("latin-1")) for p in "ABCD"))' "$build/CMakeCache.txt")
export WINEPREFIX=${WINEPREFIX:-$(realpath "$build")/wine-prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -d "$WINEPREFIX/drive_c" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
exec python3 bench/winwindow/large_texts.py "$build/bin/Korvanote.exe" "$salts" "$@"
