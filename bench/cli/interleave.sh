#!/usr/bin/env bash
# Runs several commands in turn, round after round, and prints for each its
# best and median wall time and CPU time (user + system, all threads), in
# milliseconds. On a busy machine, taking turns gives every command the
# same share of the disturbance, which runs of one command after another
# (hyperfine) do not: use it to compare two builds.
#
#   bench/cli/interleave.sh ROUNDS COMMAND...
#   bench/cli/interleave.sh 30 "old/korvanote-cli encrypt --key-file key text.txt" \
#                              "new/korvanote-cli encrypt --key-file key text.txt"
#
# Each command runs through sh -c with its output to /dev/null; "exec" before
# it saves the shell's own time.
set -u
if [ $# -lt 2 ]; then
    sed -n '2,13p' "$0" >&2
    exit 2
fi
exec python3 - "$@" <<'PY'
import os, resource, statistics, subprocess, sys, time

rounds = int(sys.argv[1])
commands = sys.argv[2:]
wall = {c: [] for c in commands}
cpu = {c: [] for c in commands}
with open(os.devnull, "wb") as null:
    for _ in range(rounds):
        for c in commands:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(c, shell=True, stdout=null, stderr=null)
            wall[c].append((time.perf_counter() - start) * 1000)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[c].append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
print(f"{'wall best':>10} {'median':>8} {'cpu best':>9} {'median':>8}  command")
for c in commands:
    print(f"{min(wall[c]):10.1f} {statistics.median(wall[c]):8.1f} {min(cpu[c]):9.1f} "
          f"{statistics.median(cpu[c]):8.1f}  {c}")
PY
