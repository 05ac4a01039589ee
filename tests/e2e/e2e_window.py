#!/usr/bin/env python3
"""The real program under Xvfb with openbox, driven as a person would.

    e2e_window.py PROGRAM DECRYPT round-trip
    e2e_window.py PROGRAM DECRYPT quit
    e2e_window.py PROGRAM DECRYPT close-box

PROGRAM is Korvanote, DECRYPT the e2e_decrypt tool. Each case runs a copy of
PROGRAM from a folder of its own (the settings file lands beside it), starts
its own X server and window manager, and ends everything it started. With
KORVANOTE_E2E_SCREENSHOT set to a file name, round-trip saves a picture of the
screen there once the text is typed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SCREEN = (1280, 1024)
MAIN_TITLE = "^Korvanote v250"
SKIP = 77
TOOLS = ("Xvfb", "openbox", "xdotool", "xclip", "xprop", "xwininfo", "xmodmap")
# Keycodes of the server's default map that nothing here uses (multimedia
# keys), given the characters to type.
SPARE_KEYCODES = range(200, 240)

KEY = "clé €"
# Accents, the euro sign, a tab, an empty line and a trailing line break.
TEXT = "Première ligne : déjà vu.\nDeuxième\tà 5 € près, ça coûte « cher » !\n\nŒuvre finie.\n"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, probe, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


class Desktop:
    """An X server of its own with openbox on it."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        read_end, write_end = os.pipe()
        self._start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                     "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"],
                    env=os.environ, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb gave no display number")
                number += chunk
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env.update(DISPLAY=":" + number.decode().strip(),
                        XDG_RUNTIME_DIR=folder, HOME=folder)
        self._start(["openbox", "--sm-disable"])
        wait_for("openbox", lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False))

    def _start(self, argv, **options):
        options.setdefault("env", getattr(self, "env", os.environ))
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start(self, argv, **options):
        return self._start(argv, **options)

    def run(self, argv, check=True, stdin=None):
        result = subprocess.run(argv, env=self.env, capture_output=True, input=stdin,
                                timeout=30)
        if check and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.decode().strip()))
        return result.stdout.decode()

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def window(self, title):
        def probe():
            ids = self.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           check=False).split()
            return int(ids[0]) if len(ids) == 1 else None
        return wait_for("one window named " + title, probe)

    def frame_extents(self, window):
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        numbers = re.findall(r"-?\d+", out.split("=", 1)[-1]) if "=" in out else []
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else None

    def outer(self, window):
        """The window's frame rectangle on the screen."""
        info = self.run(["xwininfo", "-id", str(window)])
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        left, right, top, bottom = self.frame_extents(window)
        return (field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
                field("Width") + left + right, field("Height") + top + bottom)

    def map_characters(self, text):
        """Gives each character of `text` beyond ASCII a key of its own.
        Left to itself, xdotool maps such a character onto a spare key just
        for the keystroke and takes it back at once, and the program may read
        the keyboard map after that and lose the character."""
        extra = sorted({c for c in text if ord(c) > 0x7E})
        check(len(extra) <= len(SPARE_KEYCODES), "too many characters to map")
        self.run(["xmodmap"] + [arg for code, c in zip(SPARE_KEYCODES, extra)
                                for arg in ("-e", "keycode %d = U%04X" % (code, ord(c)))])

    def keys(self, window, *keys):
        self.run(["xdotool", "windowactivate", "--sync", str(window)])
        self.run(["xdotool", "key", "--clearmodifiers", "--delay", "30"] + list(keys))

    def type(self, window, text):
        """Types `text` as a person would: Return between lines, and Ctrl+Tab
        for a tab, since Tab moves the focus on."""
        self.run(["xdotool", "windowactivate", "--sync", str(window)])
        for i, line in enumerate(text.split("\n")):
            if i:
                self.run(["xdotool", "key", "--clearmodifiers", "Return"])
            for j, part in enumerate(line.split("\t")):
                if j:
                    self.run(["xdotool", "key", "--clearmodifiers", "ctrl+Tab"])
                if part:
                    self.run(["xdotool", "type", "--clearmodifiers", "--delay", "20", part])

    def click(self, x, y):
        # No --sync: it waits for a motion that never comes when the pointer
        # is there already. The server keeps the order of the two anyway.
        self.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def clipboard(self):
        return self.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"])

    def screenshot(self, path):
        if shutil.which("import"):
            self.run(["import", "-window", "root", path], check=False)


def start_program(desktop, program):
    desktop.map_characters(KEY + TEXT)
    process = desktop.start([program], cwd=desktop.folder)
    window = desktop.window(MAIN_TITLE)
    wait_for("the window's frame", lambda: desktop.frame_extents(window))
    # The window takes its outer size once its frame is known.
    wait_for("the window's outer size",
             lambda: desktop.outer(window)[2:] == (493, 537), timeout=5)
    return process, window


def text_area_point(desktop, window):
    x, y, w, h = desktop.outer(window)
    return x + w // 2, y + h // 2


def read_text_area(desktop, window):
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.2)
    desktop.keys(window, "ctrl+a", "ctrl+c")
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
        desktop.screenshot(shot)

    desktop.keys(window, "alt+e")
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
    desktop.keys(window, "alt+d")
    back = wait_for("the plaintext", lambda: (lambda t: t if t != cipher else None)(
        read_text_area(desktop, window)))
    check(back == TEXT, "Alt+D gave %r, typed %r" % (back, TEXT))

    # Each command is one step to undo and redo, with the desktop's keys.
    for keys, want, what in (("ctrl+z", cipher, "the ciphertext"), ("ctrl+y", TEXT, "the plaintext"),
                             ("ctrl+z", cipher, "the ciphertext"), ("ctrl+shift+z", TEXT, "the plaintext")):
        desktop.keys(window, keys)
        got = read_text_area(desktop, window)
        check(got == want, "%s should bring back %s, gave %r" % (keys, what, got[:80]))
    desktop.keys(window, "alt+q")
    ends_with_status_0(process, "Alt+Q")


def quit_with(desktop, program, how):
    process, window = start_program(desktop, program)
    outer = desktop.outer(window)
    if how == "quit":
        desktop.keys(window, "alt+q")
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
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP
    folder = tempfile.mkdtemp(prefix="korvanote-e2e-")
    desktop = None
    try:
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)
        desktop = Desktop(folder)
        if case == "round-trip":
            round_trip(desktop, copy, decrypt)
        elif case in ("quit", "close-box"):
            quit_with(desktop, copy, case)
        else:
            print("unknown case " + case)
            return 2
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        if desktop:
            shot = os.path.join(tempfile.gettempdir(), "korvanote-e2e-%s.png" % case)
            desktop.screenshot(shot)
            print("screen: " + shot)
        return 1
    finally:
        if desktop:
            desktop.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
