#!/usr/bin/env python3
"""korvanote-cli's bash completion, run by bash on a table of command lines.

    check_completion.py COMPLETION_SCRIPT KORVANOTE_CLI

Each case gives the words typed so far (the last one being completed) and
what the completion must offer. The options offered are also checked against
korvanote-cli --help, so that neither forgets one the other knows.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# name, words typed (the last one is completed), offered (None: files in the
# folder that start with the last word).
CASES = [
    ("a command first", ["korvanote-cli", ""], ["--help", "--version", "-V", "-h", "decrypt", "encrypt"]),
    ("a command from its start", ["korvanote-cli", "de"], ["decrypt"]),
    ("options after a command", ["korvanote-cli", "encrypt", "--"],
     ["--", "--binary", "--force", "--key-file", "--output"]),
    ("short and long options", ["korvanote-cli", "encrypt", "-"],
     ["--", "--binary", "--force", "--key-file", "--output", "-b", "-k", "-o"]),
    ("one option from its start", ["korvanote-cli", "decrypt", "--k"], ["--key-file"]),
    ("a key file", ["korvanote-cli", "encrypt", "--key-file", "cl"], None),
    ("a key file after -k", ["korvanote-cli", "encrypt", "-k", "cl"], None),
    ("a key file after -bk", ["korvanote-cli", "encrypt", "-bk", "cl"], None),
    ("an output file after -o", ["korvanote-cli", "decrypt", "-o", "l"], None),
    ("an output file after --output", ["korvanote-cli", "decrypt", "--output", "l"], None),
    ("a file named like a command after -k", ["korvanote-cli", "-k", "encrypt", "d"], ["decrypt"]),
    ("an input file", ["korvanote-cli", "encrypt", "--binary", "le"], None),
    ("an output file", ["korvanote-cli", "decrypt", "lettre.kn", "l"], None),
    ("a name with a space", ["korvanote-cli", "encrypt", "mon"], None),
    ("files only after --", ["korvanote-cli", "encrypt", "--", "-"], None),
    ("nothing after --help", ["korvanote-cli", "--help", ""], []),
    ("nothing after -V", ["korvanote-cli", "-V", ""], []),
]
FILES = ["lettre.txt", "lettre.kn", "clé", "mon texte.txt", "-tiret"]


def complete(script, words, folder):
    # COMP_WORDS as bash fills it; the reply one entry a line.
    program = (
        'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));'
        ' COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _korvanote_cli;'
        ' printf "%s\\n" "${COMPREPLY[@]}"')
    result = subprocess.run(["bash", "-c", program, "bash", script] + words, cwd=folder,
                            capture_output=True, text=True)
    if result.returncode != 0 or result.stderr.strip():
        raise RuntimeError(result.stderr)
    return sorted(line for line in result.stdout.split("\n") if line)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    if not shutil.which("bash"):
        print("skipped: no bash")
        return SKIP
    script, cli = os.path.abspath(argv[1]), argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for name in FILES:
            open(os.path.join(folder, name), "w").close()
        for name, words, want in CASES:
            if want is None:
                want = sorted(f for f in FILES if f.startswith(words[-1]))
            got = complete(script, words, folder)
            if got != sorted(want):
                failures.append("%s: %s offers %s, want %s" % (name, words, got, sorted(want)))

    # Every option --help names is offered, and no other: long ones, and
    # short ones (a dash and one letter).
    option = r"(?<![\w-])(--[a-z][a-z-]*|-[a-zA-Z](?![\w-]))"
    help_text = subprocess.run([cli, "--help"], capture_output=True, text=True).stdout
    documented = set(re.findall(option, help_text))
    # The completion's words, without its comments and the tests of bash.
    source = "\n".join(line.split("#")[0] for line in open(script).read().split("\n"))
    offered = set(re.findall(r"compgen -W \"([^\"]*)\"", source))
    offered = set(re.findall(option, " ".join(offered)))
    if documented != offered:
        failures.append("--help names %s, the completion offers %s" % (sorted(documented), sorted(offered)))

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
