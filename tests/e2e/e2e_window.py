#!/usr/bin/env python3
"""The real program under Xvfb with openbox, driven as a person would.

    e2e_window.py PROGRAM DECRYPT round-trip
    e2e_window.py PROGRAM DECRYPT quit
    e2e_window.py PROGRAM DECRYPT close-box
    e2e_window.py PROGRAM DECRYPT slips

PROGRAM is Korvanote, DECRYPT the e2e_decrypt tool. Each case runs a copy of
PROGRAM from a folder of its own (the settings file lands beside it), starts
its own X server and window manager, and ends everything it started. With
KORVANOTE_E2E_SCREENSHOT set to a file name, round-trip saves a picture of the
screen there once the text is typed.
"""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11desktop import (SKIP, Failure, check, check_keys_bring_back, missing_tools,  # noqa: E402
                        run_named_case, wait_for)

SCREEN = (1280, 1024)
MAIN_TITLE = "^Korvanote v250"
# Milliseconds between the keys of one press.
KEY_DELAY = 30

KEY = "clé €"
# Accents, the euro sign, a tab, an empty line and a trailing line break.
TEXT = "Première ligne : déjà vu.\nDeuxième\tà 5 € près, ça coûte « cher » !\n\nŒuvre finie.\n"


def start_program(desktop, program):
    desktop.map_characters(KEY + TEXT)
    process = desktop.start([program], cwd=desktop.folder)
    window = desktop.one_window(MAIN_TITLE)
    wait_for("the window's frame", lambda: desktop.frame_extents(window))
    # The window takes its outer size once its frame is known.
    wait_for("the window's outer size",
             lambda: desktop.geometry(window)[1][2:] == (493, 537), timeout=5)
    return process, window


def text_area_point(desktop, window):
    x, y, w, h = desktop.geometry(window)[1]
    return x + w // 2, y + h // 2


def read_text_area(desktop, window):
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.2)
    desktop.press(window, "ctrl+a", "ctrl+c", delay=KEY_DELAY)
    return wait_for("the clipboard", desktop.clipboard)


def ends_with_status_0(process, how):
    try:
        status = process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure(how + " did not end the program")
    check(status == 0, "%s: the program ended with status %d" % (how, status))


def settings_written(desktop, program, outer):
    path = os.path.splitext(program)[0] + ".ini"
    check(os.path.exists(path), "no settings file beside the program")
    with open(path, encoding="cp1252") as f:
        content = f.read()
    values = dict(re.findall(r"^(\w+)=(-?\d+)\s*$", content, re.M))
    want = {"Gauche": outer[0], "Haut": outer[1], "Largeur": outer[2], "Hauteur": outer[3], "TJD": 0}
    got = {k: int(values.get(k, "-99999")) for k in want}
    check(got == want, "settings file holds %s, the window was %s" % (got, want))


def round_trip(desktop, program, decrypt):
    process, window = start_program(desktop, program)
    # The key box has the focus at start.
    desktop.type(window, KEY)
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.3)
    desktop.type(window, TEXT)
    shot = os.environ.get("KORVANOTE_E2E_SCREENSHOT")
    if shot:
        desktop.save_screen(shot)

    desktop.press(window, "alt+e", delay=KEY_DELAY)
    cipher = wait_for("the ciphertext", lambda: (lambda t: t if t != TEXT else None)(
        read_text_area(desktop, window)))
    check(re.fullmatch(r"[;-z]+", cipher) is not None,
          "the text area holds no one-line ciphertext: %r" % cipher[:80])
    plain_bytes = len(TEXT.replace("\n", "\r\n").encode("cp1252"))
    check(len(cipher) == plain_bytes + (plain_bytes + 2) // 3,
          "ciphertext of %d characters for %d bytes" % (len(cipher), plain_bytes))
    result = subprocess.run([decrypt, KEY], input=cipher.encode(), capture_output=True,
                            timeout=30)
    check(result.returncode == 0, "e2e_decrypt failed: " + result.stderr.decode())
    check(result.stdout.decode() == TEXT,
          "decrypted %r, typed %r" % (result.stdout.decode(), TEXT))

    # And back in the window.
    desktop.press(window, "alt+d", delay=KEY_DELAY)
    back = wait_for("the plaintext", lambda: (lambda t: t if t != cipher else None)(
        read_text_area(desktop, window)))
    check(back == TEXT, "Alt+D gave %r, typed %r" % (back, TEXT))

    # Each command is one step to undo and redo, with the desktop's keys.
    check_keys_bring_back(desktop, window, read_text_area,
                          (("ctrl+z", cipher, "the ciphertext"), ("ctrl+y", TEXT, "the plaintext"),
                           ("ctrl+z", cipher, "the ciphertext"), ("ctrl+shift+z", TEXT, "the plaintext")),
                          KEY_DELAY)
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")


def click_button(desktop, window, left):
    """Clicks the panel's button whose left edge is `left` (200 Encrypter,
    291 Décrypter, 384 Quitter) with the mouse."""
    x, y, w, h = desktop.geometry(window)[1]
    frame_left, _, frame_top, _ = desktop.frame_extents(window)
    desktop.click(x + frame_left + left + 37, y + frame_top + 21)


def slips(desktop, program, decrypt):
    # The slips of the hand that used to lose the text.
    process, window = start_program(desktop, program)
    plain = "Un texte a garder.\n"
    desktop.type(window, "cle")
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.3)
    desktop.type(window, plain)

    # Encrypter with the mouse leaves the focus on the button; Ctrl+Z there
    # takes the command back all the same.
    click_button(desktop, window, 200)
    time.sleep(0.5)
    check(process.poll() is None, "the program ended")
    desktop.press(window, "ctrl+z", delay=KEY_DELAY)
    got = read_text_area(desktop, window)
    check(got == plain, "Ctrl+Z after a click on Encrypter gave %r" % got[:80])

    # Space on Encrypter three times: three encryptions, and the focus never
    # walks on to Quitter. (Clicked, then taken back: the focus is on it.)
    click_button(desktop, window, 200)
    time.sleep(0.3)
    desktop.press(window, "ctrl+z", delay=KEY_DELAY)
    for _ in range(3):
        desktop.press(window, "space", delay=KEY_DELAY)
        time.sleep(0.3)
    check(process.poll() is None, "Space on the buttons quit the program")
    thrice = read_text_area(desktop, window)
    check(re.fullmatch(r"[;-z]+", thrice) is not None, "no ciphertext after three Spaces: %r" % thrice[:80])
    length = len(plain.replace("\n", "\r\n"))
    for _ in range(3):
        length += (length + 2) // 3
    check(len(thrice) == length, "%d characters after three Spaces, want %d" % (len(thrice), length))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")


def quit_with(desktop, program, how):
    process, window = start_program(desktop, program)
    outer = desktop.geometry(window)[1]
    if how == "quit":
        desktop.press(window, "alt+q", delay=KEY_DELAY)
    else:
        # The close box sits at the right end of the title bar.
        left, right, top, bottom = desktop.frame_extents(window)
        x, y, w, h = outer
        desktop.click(x + w - 1 - max(right, 1) - 8, y + top // 2)
    ends_with_status_0(process, "Alt+Q" if how == "quit" else "the close box")
    settings_written(desktop, program, outer)


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    program, decrypt, case = argv[1:]
    missing = missing_tools("xclip", "xmodmap")
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP

    cases = {
        "round-trip": lambda desktop, copy: round_trip(desktop, copy, decrypt),
        "slips": lambda desktop, copy: slips(desktop, copy, decrypt),
        "quit": lambda desktop, copy: quit_with(desktop, copy, "quit"),
        "close-box": lambda desktop, copy: quit_with(desktop, copy, "close-box"),
    }
    return run_named_case(program, os.path.basename(program), SCREEN, "korvanote-e2e-", case, cases)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
