#!/usr/bin/env bash
# Compares two builds of Korvanote in one interleaved run: the cipher's and
# the window's benchmarks, then korvanote-cli on 64 MiB of French text and of
# random bytes (on all processors and bound to one, beside base64 -w0). Each
# round runs every benchmark of one build, then the same of the other, the
# two taking turns at going first, so a busy machine disturbs both alike; the table gives the best round and
# the median, and the new build's best over the old one's.
#
#   bench/compare-builds.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]
#   bench/compare-builds.sh /tmp/old/build/dev build/dev 5
#
# Both builds must hold bin/cipher_bench, bin/window_bench and
# bin/korvanote-cli (cmake --build DIR --target cipher_bench window_bench
# korvanote-cli).
set -u
if [ $# -lt 2 ]; then
    sed -n '2,15p' "$0" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((64 * 1024 * 1024))
cd "$work"
printf 'une clé de test\n' >key
head -c "$size" /dev/urandom >random.bin
# The same French text as bench/cli/compare.sh.
eval "$(sed -n '/^python3 - "\$size" >text.txt/,/^PY$/p' "$here/cli/compare.sh")"
"$old/bin/korvanote-cli" encrypt --key-file key text.txt text.kn
"$old/bin/korvanote-cli" encrypt --binary --key-file key random.bin random.kn
exec python3 - "$old" "$new" "$rounds" <<'PY'
import json, os, resource, statistics, subprocess, sys, time

old, new, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
builds = {"old": old, "new": new}
# Google Benchmark rows: (program, filter). The window's on the offscreen
# platform.
gbench = [("cipher_bench", r"^(Encrypt|Decrypt)/[a-z0-9.]+/1048576/"),
          ("window_bench", r"^(Encrypt|Decrypt)/(line|prose)/MB/1/|^Paste/prose/MB/1/")]
tool = {
    "text encrypt": "{b}/bin/korvanote-cli encrypt --key-file key text.txt",
    "text decrypt": "{b}/bin/korvanote-cli decrypt --key-file key text.kn",
    "binary encrypt": "{b}/bin/korvanote-cli encrypt --binary --key-file key random.bin",
    "binary decrypt": "{b}/bin/korvanote-cli decrypt --binary --key-file key random.kn",
    "text encrypt, pipe": "cat text.txt | {b}/bin/korvanote-cli encrypt --key-file key",
    "text decrypt, pipe": "cat text.kn | {b}/bin/korvanote-cli decrypt --key-file key",
}
one_core = ["text encrypt", "text decrypt", "binary encrypt"]
results = {}  # (row, build) -> [ms]

def note(row, build, ms):
    results.setdefault((row, build), []).append(ms)

env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
with open(os.devnull, "wb") as null:
    for r in range(rounds):
        # Turn about, so that neither build always runs first.
        for name, b in (list(builds.items())[::-1] if r % 2 else builds.items()):
            for program, pattern in gbench:
                out = subprocess.run([f"{b}/bin/{program}", f"--benchmark_filter={pattern}",
                                      "--benchmark_min_time=0.3", "--benchmark_format=json"],
                                     capture_output=True, text=True, env=env).stdout
                for row in json.loads(out)["benchmarks"]:
                    note(f"{program} {row['name']}", name, row["real_time"] *
                         {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[row["time_unit"]])
            for label, command in tool.items():
                for bound in ([False, True] if label in one_core else [False]):
                    c = command.format(b=b)
                    if bound:
                        c = "taskset -c 1 " + c
                    start = time.perf_counter()
                    subprocess.run(c, shell=True, stdout=null, stderr=null)
                    note(f"korvanote-cli {label}{', one core' if bound else ''}", name,
                         (time.perf_counter() - start) * 1000)
        for bound in (False, True):
            c = ("taskset -c 1 " if bound else "") + "base64 -w0 text.txt"
            start = time.perf_counter()
            subprocess.run(c, shell=True, stdout=null, stderr=null)
            note(f"base64 -w0 text.txt{', one core' if bound else ''}", "old", (time.perf_counter() - start) * 1000)

print(f"{'old best':>10} {'median':>9} {'new best':>10} {'median':>9} {'new/old':>8}  ms, {rounds} rounds")
rows = []
for (row, build) in results:
    if row not in rows:
        rows.append(row)
for row in rows:
    o = results.get((row, "old"), [])
    n = results.get((row, "new"), [])
    cells = [f"{min(v):10.3f} {statistics.median(v):9.3f}" if v else f"{'':>10} {'':>9}" for v in (o, n)]
    ratio = f"{min(o) / min(n):8.2f}x" if o and n else f"{'':>9}"
    print(f"{cells[0]} {cells[1]} {ratio}  {row}")
base = {b: min(results[(f"base64 -w0 text.txt{b}", "old")]) for b in ("", ", one core")}
print("\nbase64 -w0's best time over korvanote-cli's (more is faster; the text is the same):")
for row in rows:
    if row.startswith("korvanote-cli text encrypt") and "pipe" not in row or row.startswith("korvanote-cli text decrypt") and "pipe" not in row:
        b = ", one core" if row.endswith("one core") else ""
        print(f"  {row}: old {base[b] / min(results[(row, 'old')]):.2f}x, new {base[b] / min(results[(row, 'new')]):.2f}x")
PY
