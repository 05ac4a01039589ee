#!/usr/bin/env python3
"""Korvanote.exe's text area under Wine with large texts, driven as a person
would: pasted, copied back, encrypted, decrypted and edited.

    e2e_large_texts.py PROGRAM SALTS CASE

CASE is one of:
  edges  texts of about 100 K characters whose line breaks, as the clipboard
         holds them (CR LF), straddle every 2048-character edge, or end just
         before or just after one: the text copied back, the ciphertext and
         the text decrypted are exactly the text pasted.
  large  a text of a megabyte with a long ciphertext: the same, a keystroke
         in the ciphertext and in the plaintext, and undo and redo of each
         command.
Runs like e2e_windows.py: in $WINEPREFIX, on an X server of its own.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_windows import (KEY, KEY_DELAY, enter_key, put_clipboard, run_wine_case, start,  # noqa: E402
                         text_area_point)
from reference_cipher import encrypt, windows_bytes  # noqa: E402
from x11desktop import Failure, check, wait_for  # noqa: E402

SCREEN = (1280, 1024)
EDGE = 2048
# Enough edges to pass 24 576, where a lost CR LF was first seen.
EDGES = 50
# Windows-1252 letters beyond ASCII, so that a character is never a byte.
FILLER = "Là où l'été finit, « œuvre » à 5 € près ; "


def lines_breaking_at(offsets):
    """A text whose line breaks, written CR LF, have their CR at each of
    `offsets` (increasing; each at least two after the last)."""
    lines, at, i = [], 0, 0
    for offset in offsets:
        length = offset - at
        lines.append((FILLER * (length // len(FILLER) + 1))[i % len(FILLER):][:length])
        at = offset + 2
        i += 7
    return "\n".join(lines) + "\n"


def first_difference(got, want):
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return "at %d of %d/%d: got %r, want %r" % (at, len(got), len(want), got[at - 20:at + 20],
                                                 want[at - 20:at + 20])


def clipboard_text(desktop, timeout=10):
    """The clipboard's text, or None. A request that reaches an owner as it
    lets the clipboard go is never answered: it is given up, and asked
    again."""
    try:
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=desktop.env,
                                capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    if result.returncode != 0:
        return None
    return result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def copy_all(desktop, window, timeout):
    """The text area's text, through Ctrl+A and Ctrl+C, once the window has
    worked through the keys pressed before."""
    put_clipboard(desktop, "\u00a7")
    # xclip may take the clipboard a moment after it returns.
    wait_for("the mark in the clipboard", lambda: clipboard_text(desktop) == "\u00a7")
    desktop.press(window, "ctrl+a", "ctrl+c", delay=KEY_DELAY)
    last = [None]

    def copied():
        last[0] = clipboard_text(desktop)
        return last[0] != "\u00a7" and last[0]
    try:
        return wait_for("the text area's copy", copied, timeout=timeout)
    except Failure as failure:
        # An empty text area copies nothing, and the mark stays.
        raise Failure("%s; the clipboard last held %s" % (failure, "nothing readable" if last[0] is None else
                      "the mark: nothing was copied" if last[0] == "\u00a7" else repr(last[0][:40])))


def expect_text(desktop, window, want, what, timeout=60):
    got = copy_all(desktop, window, timeout)
    check(got == want, "%s: %s" % (what, first_difference(got, want)))


def paste(desktop, window, text):
    put_clipboard(desktop, text)
    # xclip takes the clipboard once it has read the text, and Wine learns
    # of it a moment later.
    wait_for("the text in the clipboard", lambda: clipboard_text(desktop) == text, timeout=60)
    time.sleep(0.5)
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.2)
    desktop.press(window, "ctrl+a", "ctrl+v", delay=KEY_DELAY)


def round_trip(desktop, window, text, salts, what, timeout=60):
    """Pastes `text`, then checks the copy, the ciphertext and the text
    decrypted; returns the ciphertext."""
    paste(desktop, window, text)
    expect_text(desktop, window, text, what + ", pasted and copied back", timeout)
    desktop.press(window, "alt+e", delay=KEY_DELAY)
    cipher = encrypt(windows_bytes(KEY), windows_bytes(text), salts)
    expect_text(desktop, window, cipher, what + ", encrypted", timeout)
    desktop.press(window, "alt+d", delay=KEY_DELAY)
    expect_text(desktop, window, text, what + ", decrypted", timeout)
    return cipher


def edges(desktop, program, salts):
    process, window = start(desktop, program)
    enter_key(desktop, window, KEY)
    # The CR last before an edge (a CR LF across it), then last but one and
    # first after it.
    for shift, what in ((-1, "CR LF across each edge"), (-2, "CR LF just before each edge"),
                        (0, "CR LF just after each edge")):
        text = lines_breaking_at([EDGE * k + shift for k in range(1, EDGES + 1)])
        round_trip(desktop, window, text, salts, what)
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    process.wait(timeout=30)


def large(desktop, program, salts):
    process, window = start(desktop, program)
    enter_key(desktop, window, KEY)
    text = lines_breaking_at(list(range(60, 10**6, 73)))
    cipher = round_trip(desktop, window, text, salts, "a megabyte", timeout=120)
    # A keystroke at the start of the plaintext, taken back.
    desktop.press(window, "ctrl+Home", "x", delay=KEY_DELAY)
    expect_text(desktop, window, "x" + text, "a key typed in the plaintext")
    desktop.press(window, "ctrl+z", delay=KEY_DELAY)
    expect_text(desktop, window, text, "Ctrl+Z after a key typed")
    # Each command is one step to undo and redo, at any size.
    for keys, want, what in (("ctrl+z", cipher, "the ciphertext"), ("ctrl+y", text, "the plaintext"),
                             ("ctrl+z", cipher, "the ciphertext")):
        desktop.press(window, keys, delay=KEY_DELAY)
        expect_text(desktop, window, want, "%s should bring back %s" % (keys, what))
    # Typing at the end of the ciphertext's long line.
    desktop.press(window, "ctrl+End", "y", delay=KEY_DELAY)
    expect_text(desktop, window, cipher + "y", "a key typed at the ciphertext's end")
    # The copy above left the whole text selected, and Backspace would take
    # all of it: the caret goes back to the end first.
    desktop.press(window, "ctrl+End", "BackSpace", delay=KEY_DELAY)
    expect_text(desktop, window, cipher, "Backspace at the ciphertext's end")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    process.wait(timeout=30)


CASES = {"edges": edges, "large": large}


def main(argv):
    return run_wine_case(argv, CASES, __doc__)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
