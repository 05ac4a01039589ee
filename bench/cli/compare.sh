#!/usr/bin/env bash
# korvanote-cli against base64 -w0 on the same 64 MiB inputs, in one
# hyperfine run, text mode also under each set of loops forced in turn
# (KORVANOTE_FORCE_IMPLEMENTATION) and with both commands bound to one
# processor (taskset), then its peak memory on inputs of 64 MiB and 1 GiB
# through a pipe. Prints the ratios (base64's time divided by
# korvanote-cli's; more is faster) next to the targets: at least 2 in binary
# mode, 1.5 in text mode with the widest loops, on all processors as on one,
# 1.0 with AVX2 forced.
# The verdict takes the best of the runs, the least disturbed by whatever
# else the machine does; the medians are shown beside them.
#
#   bench/cli/compare.sh [BUILD_DIR]    (default build/dev, built if needed)
#   RUNS=10 bench/cli/compare.sh        (fewer runs of each command; 30 by default)
set -u
cd "$(dirname "$0")/../.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" hyperfine time python3 util-linux
if [ $# -ge 1 ]; then
    build=$1
    cmake --build "$build" -j"$(nproc)" --target korvanote-cli >/dev/null || exit 1
else
    build=build/dev
    build_preset dev --target korvanote-cli >/dev/null
fi
tool=$(realpath "$build/bin/korvanote-cli")

# The inputs are written afresh each time. A file that has stayed long in
# the page cache may read much slower than one just written (up to twice as
# slow for 64 MiB on the machine these targets were set on), for base64 as
# for the tool: compare only runs on inputs of the same age.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
size=$((64 * 1024 * 1024))

printf 'une clé de test\n' >key
head -c "$size" /dev/urandom >random.bin
# French text: about one word in eight accented, some with the euro sign,
# typographic quotes and apostrophes; lines of 50 to 90 bytes.
python3 - "$size" >text.txt <<'PY'
import random, sys
size = int(sys.argv[1])
rng = random.Random(2025)
plain = ("de la le et les des en un une du que qui dans pour pas sur au par est il elle "
         "nous vous ce se plus avec son sa ses mais comme on tout faire fait bien aussi "
         "texte chiffrer fichier ligne clé Korvanote temps jour main chose homme vie "
         "monde grand petit autre deux trois dire voir savoir pouvoir vouloir").split()
accented = ("été à où déjà ça élève fenêtre château forêt Noël cœur très après être même "
            "l’été « guillemets » — 12,50 € garçon première deuxième").split()
lines, length = [], 0
while length < 1 << 20:
    words = [rng.choice(accented) if rng.random() < 0.12 else rng.choice(plain)
             for _ in range(rng.randint(8, 14))]
    line = " ".join(words)
    if rng.random() < 0.5:
        line = line[0].upper() + line[1:] + "."
    lines.append(line)
    length += len(line.encode()) + 1
block = ("\n".join(lines) + "\n").encode()
out = sys.stdout.buffer
written = 0
while written < size:
    piece = block[: size - written]
    out.write(piece)
    written += len(piece)
PY
"$tool" encrypt --binary --key-file key random.bin random.kn
"$tool" encrypt --key-file key text.txt text.kn

# Text mode under each set of loops this processor runs, forced the way a
# person would (an unavailable one is refused with status 2), beside the
# widest, which is what runs unforced.
forced=()
for which in portable sse4.1 avx2 avx512; do
    if KORVANOTE_FORCE_IMPLEMENTATION=$which "$tool" --version >/dev/null 2>&1; then
        forced+=("$which")
    fi
done
commands=()
for which in "${forced[@]}"; do
    commands+=(-n "encrypt text $which" "env KORVANOTE_FORCE_IMPLEMENTATION=$which $tool encrypt --key-file key text.txt"
               -n "decrypt text $which" "env KORVANOTE_FORCE_IMPLEMENTATION=$which $tool decrypt --key-file key text.kn")
done

# One processor, the last: text mode must not need a free second one.
one="taskset -c $(($(nproc) - 1))"
commands+=(-n "base64 text, one processor" "$one base64 -w0 text.txt"
           -n "encrypt text, one processor" "$one $tool encrypt --key-file key text.txt"
           -n "decrypt text, one processor" "$one $tool decrypt --key-file key text.kn"
           -n "base64 binary, one processor" "$one base64 -w0 random.bin"
           -n "encrypt --binary, one processor" "$one $tool encrypt --binary --key-file key random.bin")

echo "korvanote-cli: $tool"
echo "Loops forced in turn: ${forced[*]}"
echo "Inputs: 64 MiB of random bytes, 64 MiB of UTF-8 French text; output to /dev/null."
hyperfine -N --warmup 3 --runs "${RUNS:-30}" --style basic --export-json times.json \
    -n "base64 binary" "base64 -w0 random.bin" \
    -n "encrypt --binary" "$tool encrypt --binary --key-file key random.bin" \
    -n "decrypt --binary" "$tool decrypt --binary --key-file key random.kn" \
    -n "base64 text" "base64 -w0 text.txt" \
    -n "encrypt text" "$tool encrypt --key-file key text.txt" \
    -n "decrypt text" "$tool decrypt --key-file key text.kn" \
    "${commands[@]}" || exit 1

python3 - times.json "${forced[@]}" <<'PY'
import json, statistics, sys
results = {r["command"]: r["times"] for r in json.load(open(sys.argv[1]))["results"]}
forced = sys.argv[2:]
mb = 64 * 1024 * 1024 / 1e6
rows = [("encrypt --binary", "base64 binary", 2.0), ("decrypt --binary", "base64 binary", 2.0),
        ("encrypt text", "base64 text", 1.5), ("decrypt text", "base64 text", 1.5),
        ("encrypt text, one processor", "base64 text, one processor", 1.5),
        ("decrypt text, one processor", "base64 text, one processor", 1.5),
        ("encrypt --binary, one processor", "base64 binary, one processor", None)]
for which in forced:
    # AVX2 is what most processors have: it must keep up with base64.
    target = 1.0 if which == "avx2" else None
    rows += [(f"encrypt text {which}", "base64 text", target),
             (f"decrypt text {which}", "base64 text", target)]
print()
print(f"{'':32} {'best':>9} {'median':>9} {'MB/s':>7}   ratio to base64 (best, median)  target")
for name, base, target in rows:
    t, b = results[name], results[base]
    best = min(b) / min(t)
    median = statistics.median(b) / statistics.median(t)
    verdict = "" if target is None else f">= {target} " + ("met" if best >= target else "NOT met")
    print(f"{name:32} {min(t)*1000:7.1f}ms {statistics.median(t)*1000:7.1f}ms {mb/min(t):7.0f}"
          f"   {best:5.2f}  {median:5.2f}                 {verdict}")
for base in ("base64 binary", "base64 text", "base64 binary, one processor", "base64 text, one processor"):
    print(f"{base:32} {min(results[base])*1000:7.1f}ms {statistics.median(results[base])*1000:7.1f}ms"
          f" {mb/min(results[base]):7.0f}")
PY

echo
echo "Peak memory (maximum resident set size), input through a pipe:"
peak() { # LABEL COUNT FILE ARGUMENTS...: FILE repeated COUNT times into the tool
    local label=$1 count=$2 file=$3
    shift 3
    local kb
    kb=$(for ((i = 0; i < count; i++)); do cat "$file"; done |
         /usr/bin/time -f '%M' "$tool" "$@" 2>&1 >/dev/null | tail -n 1)
    printf '  %-28s %6s KiB\n' "$label" "$kb"
}
for count in 1 16; do
    mib=$((count * 64))
    peak "encrypt --binary, $mib MiB" $count random.bin encrypt --binary --key-file key
    peak "decrypt --binary, $mib MiB" $count random.kn decrypt --binary --key-file key
    peak "encrypt text, $mib MiB" $count text.txt encrypt --key-file key
    peak "decrypt text, $mib MiB" $count text.kn decrypt --key-file key
done
