#!/usr/bin/env python3
"""Windows' own private-profile functions, under Wine, as the oracle of ours.

    profile_oracle.py windows ORACLE_EXE PROFILES CORPUS [LINUX_ANSWERS]
    profile_oracle.py linux LINUX_ANSWERS PROFILES

PROFILES holds the table of tricky files, its queries.txt, and
windows-answers.txt, what Windows answers to them. "windows" runs
ORACLE_EXE (GetPrivateProfileStringW) under Wine in the prefix WINEPREFIX
names: its answers must be windows-answers.txt, and where LINUX_ANSWERS (our
layer, from the Linux build) exists, ours must equal Windows' on the table
and on every file of the INI fuzz corpus CORPUS. "linux" checks our layer's
answers to the table against windows-answers.txt. Values are compared as
they read back, never as bytes of the files.
"""

import os
import subprocess
import sys
import tempfile

# The fuzz target's names, as the window and its tests ask for them.
CORPUS_NAMES = [("Form1", "Gauche"), ("form1", "HAUT"), ("Form1", "TJD"), ("", "Gauche"),
                (" Autre ", "x"), ("a]b", "\u00c9tat")]


# Where our layer keeps its own answer, and why: (file, section, key).
KEPT = {
    # Wine folds only ASCII letters when it compares names; our layer folds
    # accented ones too, as Windows' locale-aware comparisons are expected
    # to (the window's own names are ASCII).
    ("case.ini", "éTÉ", "CLÉ"): "accented names in another case",
    ("utf16le.ini", "état", "CLÉ"): "accented names in another case",
    ("utf16be.ini", "état", "CLÉ"): "accented names in another case",
    ("utf8bom.ini", "état", "CLÉ"): "accented names in another case",
    # Two zero bytes lose every setting of the file for Windows, those
    # before the zeros too (it seems to guess UTF-16 without a byte-order
    # mark): a crash or a power loss leaves such files. Ours reads the lines
    # around them, each name and value ending at its zero as on Windows.
    ("nul.ini", "S", "a"): "a file with stray zero bytes",
    ("nul.ini", "S", "b"): "a file with stray zero bytes",
    ("nul.ini", "S", "d"): "a file with stray zero bytes",
    ("nul.ini", "T", "e"): "a file with stray zero bytes",
}


def queries_of(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def answers(command):
    result = subprocess.run(command, capture_output=True, timeout=300, env=dict(os.environ, LC_ALL="C.UTF-8"))
    if result.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (command[0], result.returncode, result.stderr.decode(errors="replace")))
    return result.stdout.decode("ascii").split("\n")[:-1]


def oracle(exe, queries_file, folder):
    return answers(["wine", exe, windows_path(queries_file), windows_path(folder)])


def ours(program, queries_file, folder):
    return answers([program, queries_file, folder])


def compare(title, queries, left, right, left_name, right_name):
    """Prints the table; returns the number of differences."""
    if len(left) != len(queries) or len(right) != len(queries):
        print("%s: %d queries, %d and %d answers" % (title, len(queries), len(left), len(right)))
        return max(len(queries), 1)
    differences = [(q, a, b) for q, a, b in zip(queries, left, right) if a != b]
    print("%s: %d of %d reads agree" % (title, len(queries) - len(differences), len(queries)))
    faults = 0
    for (name, section, key), a, b in differences:
        kept = KEPT.get((name, section, key)) if "ours" in (left_name, right_name) else None
        faults += kept is None
        print("  %s %s [%s] %s\n    %s: %s\n    %s: %s" % ("kept (%s):" % kept if kept else "DIFFERENT",
                                                          name, section, key, left_name, a[:120],
                                                          right_name, b[:120]))
    return faults


def corpus_queries(corpus, folder):
    path = os.path.join(folder, "corpus-queries.txt")
    names = sorted(os.listdir(corpus))
    queries = [[name, section, key] for name in names for section, key in CORPUS_NAMES]
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.writelines("\t".join(q) + "\n" for q in queries)
    return path, queries


def main(argv):
    if len(argv) >= 4 and argv[1] == "linux":
        program, profiles = argv[2], argv[3]
        table = os.path.join(profiles, "queries.txt")
        with open(os.path.join(profiles, "windows-answers.txt"), encoding="ascii") as f:
            windows = f.read().split("\n")[:-1]
        return 1 if compare("table", queries_of(table), windows, ours(program, table, profiles),
                            "Windows", "ours") else 0
    if len(argv) not in (5, 6) or argv[1] != "windows":
        print(__doc__)
        return 2
    exe, profiles, corpus = argv[2:5]
    # A Wine server that the previous test's programs left is let finish
    # first: a program that reaches it as it quits fails.
    subprocess.run(["wineserver", "-w"], check=False, timeout=60)
    linux = argv[5] if len(argv) == 6 and os.access(argv[5], os.X_OK) else None
    table = os.path.join(profiles, "queries.txt")
    windows = oracle(exe, table, profiles)
    with open(os.path.join(profiles, "windows-answers.txt"), encoding="ascii") as f:
        recorded = f.read().split("\n")[:-1]
    failures = compare("Wine against the recorded answers", queries_of(table), windows, recorded, "Wine", "recorded")
    if not linux:
        print("note: no Linux build of our layer (build/dev/tests/profile_answers): the table's recorded "
              "answers only; tools/test.sh builds it first")
        return 1 if failures else 0
    failures += compare("table", queries_of(table), windows, ours(linux, table, profiles), "Windows", "ours")
    with tempfile.TemporaryDirectory() as folder:
        queries_file, queries = corpus_queries(corpus, folder)
        failures += compare("fuzz corpus", queries, oracle(exe, queries_file, corpus),
                            ours(linux, queries_file, corpus), "Windows", "ours")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
