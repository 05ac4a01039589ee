#!/usr/bin/env python3
"""Korvanote.exe under Wine with large texts: paste, encrypt, a keystroke in
the ciphertext, decrypt and a keystroke in the plaintext, timed as a person
at the keyboard would see them.

    large_texts.py PROGRAM SALTS [SIZE...]

PROGRAM is Korvanote.exe, SALTS the four salts' bytes as the tests take them
("0x6B,0x37,0x23/..."), SIZE a text size in characters (100K, 1M, 5M by
default; K and M are powers of ten). Each operation is timed until the
window has done it: the keys are followed by Ctrl+Home, Shift+Right and
Ctrl+C, and the clock stops when the clipboard holds the text's first
character, which the window copies only once it has worked through the keys
before. A keystroke is the time of twenty keys typed at once at the text's
start, less the time the sync alone takes (the best of each), divided by
twenty; they are one
step that Ctrl+Z takes back. Runs in $WINEPREFIX; prints one line per
operation, the best of $RUNS runs (3 by default), and the targets beside
them. An operation that
takes longer than $LIMIT seconds (300 by default) is shown as such and the
size's remaining operations are left out.
"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "winwindow"))
from e2e_large_texts import clipboard_text  # noqa: E402
from e2e_windows import KEY, enter_key, put_clipboard, start, text_area_point, wine  # noqa: E402
from reference_cipher import encrypt, parse_salts, windows_bytes  # noqa: E402
from x11desktop import Failure, run_case, wait_for  # noqa: E402

SCREEN = (1280, 1024)
MARK = "\u00a7"  # never the first character of a text or a ciphertext here
LIMIT = float(os.environ.get("LIMIT", "300"))
RUNS = int(os.environ.get("RUNS", "3"))
# Keys typed in a row, at the start of the text, to time one.
KEYS = 20
# Seconds, by operation and size in characters.
TARGETS = {"paste": {}, "encrypt": {10**6: 1.5, 5 * 10**6: 5.0}, "decrypt": {10**6: 1.5, 5 * 10**6: 5.0},
           "key in ciphertext": {0: 0.05}, "key in plaintext": {0: 0.05}}
WORDS = ("déjà", "vu", "cœur", "léger", "à", "5", "€", "près", "«", "cher", "»", "Œuvre", "finie", "la",
         "première", "ligne", "et", "l'été", "où", "naïf", "garçon", "Noël")


def text_of(size):
    """A French text of `size` characters, lines of 40 to 90 characters."""
    line, lines, length, i = [], [], 0, 0
    while length < size:
        word = WORDS[(i * 7 + i // 3) % len(WORDS)]
        i += 1
        line.append(word)
        if sum(len(w) + 1 for w in line) > 40 + (i * 13) % 50:
            lines.append(" ".join(line))
            length += len(lines[-1]) + 1
            line = []
    return ("\n".join(lines) + "\n")[:size]


def keys(desktop, *names):
    desktop.run(["xdotool", "key", "--clearmodifiers", "--delay", "0"] + list(names))


def timed(desktop, first, *names, mark=True):
    """Seconds from pressing `names` until the window copies `first`, the
    text's first character, after them. Without `mark`, the clipboard is
    left as it is (it holds what Ctrl+V pastes)."""
    if mark:
        put_clipboard(desktop, MARK)
        # xclip may take the clipboard a moment after it returns.
        wait_for("the mark in the clipboard", lambda: clipboard_text(desktop, timeout=2) == MARK)
    began = time.monotonic()
    keys(desktop, *names, "ctrl+Home", "shift+Right", "ctrl+c")
    wait_for("the window to finish " + " ".join(names), lambda: clipboard_text(desktop, timeout=2) == first,
             timeout=LIMIT)
    return time.monotonic() - began


def measure(desktop, program, salts, sizes):
    process, window = start(desktop, program)
    enter_key(desktop, window, KEY)
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.3)
    for size in sizes:
        text = text_of(size)
        cipher_first = encrypt(windows_bytes(KEY), windows_bytes(text[:3]), salts)[0]
        best = {}

        def keep(name, seconds):
            best[name] = min(best.get(name, seconds), seconds)

        try:
            for _ in range(RUNS):
                timed(desktop, "y", "ctrl+a", "Delete", "y")
                put_clipboard(desktop, text)
                # xclip takes the clipboard once it has read the text, and
                # Wine learns of it a moment later.
                wait_for("the text in the clipboard", lambda: clipboard_text(desktop) == text, timeout=60)
                time.sleep(1.0)
                keep("paste", timed(desktop, text[0], "ctrl+a", "ctrl+v", mark=False))
                keep("encrypt", timed(desktop, cipher_first, "alt+e"))
                keep("sync in ciphertext", timed(desktop, cipher_first, "ctrl+Home"))
                keep("keys in ciphertext", timed(desktop, "x", "ctrl+Home", *"x" * KEYS))
                timed(desktop, cipher_first, "ctrl+z")
                keep("decrypt", timed(desktop, text[0], "alt+d"))
                keep("sync in plaintext", timed(desktop, text[0], "ctrl+Home"))
                keep("keys in plaintext", timed(desktop, "x", "ctrl+Home", *"x" * KEYS))
                timed(desktop, text[0], "ctrl+z")
        except Failure as failure:
            print("stopped: %s" % failure, flush=True)
            best.setdefault("stopped", LIMIT)
        for where in ("ciphertext", "plaintext"):
            if "keys in " + where in best:
                best["key in " + where] = max(best["keys in " + where] - best["sync in " + where], 0) / KEYS
        for name in ("paste", "encrypt", "key in ciphertext", "decrypt", "key in plaintext"):
            target = TARGETS[name].get(size, TARGETS[name].get(0))
            shown = "%8.3f s" % best[name] if name in best else "  > %g s" % LIMIT if "stopped" in best else "       -"
            print("%9d chars  %-18s %s%s" % (size, name, shown, "   (target %g s)" % target if target else ""),
                  flush=True)
        if "stopped" in best:
            break
    process.kill()
    return 0


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    program, salts = argv[1], parse_salts(argv[2])
    scale = {"K": 10**3, "M": 10**6}
    sizes = [int(float(s[:-1]) * scale[s[-1]]) if s[-1] in scale else int(s) for s in argv[3:]] or \
        [10**5, 10**6, 5 * 10**6]

    def body(desktop, copy):
        wine("-k")
        try:
            return measure(desktop, copy, salts, sizes)
        finally:
            wine("-k")
    return run_case(program, os.path.basename(program), SCREEN, "korvanote-bench-", "korvanote-bench", body)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
