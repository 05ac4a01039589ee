#!/usr/bin/env python3
"""The settings file with the real program, under Xvfb with openbox.

    e2e_settings.py PROGRAM first-run     no file: centred, then five restarts
    e2e_settings.py PROGRAM restarts      a written file: five restarts, a move
    e2e_settings.py PROGRAM out-of-reach  sizes the window can't have
    e2e_settings.py PROGRAM off-screen    places no screen shows: five restarts each
    e2e_settings.py PROGRAM failed-write  the file can't be written at exit
    e2e_settings.py PROGRAM renamed       PROGRAM under a name with extensions
    e2e_settings.py PROGRAM read-only     PROGRAM's folder takes no new files
    e2e_settings.py PROGRAM installed     PROGRAM with an installation's data
    e2e_settings.py PROGRAM relative-home installed, HOME a relative path
    e2e_settings.py PROGRAM maximised     closed maximised, then restarted

Each case copies PROGRAM into a folder of its own (with a dot in its name, as
the settings file's name is the program's with ".ini" for extension) and
checks the window's outer rectangle, frame included, with xwininfo on the
window manager's frame.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11desktop import SKIP, Failure, check, missing_tools, run_case, wait_for  # noqa: E402

SCREEN = (1600, 1200)
MAIN_TITLE = "^Korvanote v250"
MESSAGE_TITLE = "^Korvanote$"
DESIGN_SIZE = (493, 537)
RESTARTS = 5


def settings_text(left, top, width, height, on_top):
    return ("[Form1]\r\nGauche=%d\r\nHaut=%d\r\nLargeur=%d\r\nHauteur=%d\r\nTJD=%d\r\n"
            % (left, top, width, height, on_top)).encode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class Program:
    """One run of the copied program."""

    def __init__(self, desktop, path, cwd=None):
        self.desktop = desktop
        self.process = desktop.start([path], cwd=cwd or os.path.dirname(path))
        self.window = desktop.one_window(MAIN_TITLE)
        wait_for("the window's frame", lambda: desktop.frame_extents(self.window))

    def settled_rect(self, want=None):
        """The outer rectangle once it has stopped changing (and, if given,
        once it is `want`): the window takes its final size once the window
        manager has told it how wide the frame is."""
        seen = []

        def probe():
            seen.append(self.desktop.outer_rect(self.window))
            if want is not None and seen[-1] != want:
                return None
            return len(seen) >= 4 and seen[-1] == seen[-2] == seen[-3] == seen[-4]
        try:
            wait_for("the window to settle", probe, timeout=5)
        except Failure:
            raise Failure("the window's outer rectangle is %s, want %s"
                          % (seen[-1], want if want else "it to settle"))
        return seen[-1]

    def above(self):
        return self.desktop.above(self.window)

    def close(self, key):
        """Closes the window with a key: alt+q ("&Quitter") or alt+F4 (the
        window manager's close, as the close box)."""
        self.desktop.press(self.window, key)
        return self.wait()

    def wait(self):
        try:
            return self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")


def closing_key(run):
    return "alt+q" if run % 2 == 0 else "alt+F4"


def restart_without_drift(desktop, program, ini, rect, on_top):
    """Starts and closes the program RESTARTS times; neither the window nor
    the file may move."""
    before = read(ini)
    for run in range(RESTARTS):
        p = Program(desktop, program)
        now = p.settled_rect(rect)
        try:
            wait_for("stay-on-top", lambda: p.above() == on_top, timeout=3)
        except Failure:
            raise Failure("run %d: stay-on-top is %s" % (run + 1, p.above()))
        status = p.close(closing_key(run))
        check(status == 0, "run %d ended with status %d" % (run + 1, status))
        after = read(ini)
        check(after == before, "run %d (window at %s) changed the file:\n%r\n->\n%r"
              % (run + 1, now, before, after))


def first_run(desktop, program, ini):
    check(not os.path.exists(ini), "a settings file is already there")
    p = Program(desktop, program)
    centred = ((SCREEN[0] - DESIGN_SIZE[0]) // 2, (SCREEN[1] - DESIGN_SIZE[1]) // 2) + DESIGN_SIZE
    p.settled_rect(centred)
    check(not p.above(), "the window opened on top")
    check(p.close("alt+q") == 0, "the program failed")
    want = settings_text(*centred, 0)
    check(read(ini) == want, "the file written: %r, want %r" % (read(ini), want))
    restart_without_drift(desktop, program, ini, centred, False)


def restarts(desktop, program, ini):
    # Partly off the screen, on top, among lines the program doesn't know.
    rect = (-30, 40, 612, 345)
    write(ini, b"; Korvanote\r\n[Autre]\r\nGauche=1\r\n\r\n[Form1]\r\nHaut=40\r\nGauche=-30\r\n"
               b"Inconnu=x\r\nLargeur=612\r\nHauteur=345\r\nTJD=1\r\n[Fin]\r\n")
    restart_without_drift(desktop, program, ini, rect, True)

    # Moved and resized by the user: the file gets what is on the screen, and
    # the next run opens there.
    p = Program(desktop, program)
    p.settled_rect(rect)
    desktop.run(["xdotool", "windowsize", str(p.window), "500", "300"])
    desktop.run(["xdotool", "windowmove", str(p.window), "200", "150"])
    wait_for("the move", lambda: p.settled_rect() != rect)
    moved = p.settled_rect()
    desktop.press(p.window, "F12")
    wait_for("F12", lambda: not p.above())
    check(p.close("alt+q") == 0, "the program failed")
    want = (b"; Korvanote\r\n[Autre]\r\nGauche=1\r\n\r\n[Form1]\r\nHaut=%d\r\nGauche=%d\r\n"
            b"Inconnu=x\r\nLargeur=%d\r\nHauteur=%d\r\nTJD=0\r\n[Fin]\r\n"
            % (moved[1], moved[0], moved[2], moved[3]))
    check(read(ini) == want, "after a move to %s the file holds %r" % (moved, read(ini)))
    restart_without_drift(desktop, program, ini, moved, False)


def maximised(desktop, program, ini):
    # Maximised with a double click on the title bar and closed so: the file
    # keeps the bounds the window had before, and the next run opens there.
    rect = (100, 80, 600, 400)
    write(ini, settings_text(*rect, 0))
    p = Program(desktop, program)
    p.settled_rect(rect)
    x, y, width, _ = desktop.client_rect(p.window)
    top = desktop.frame_extents(p.window)[2]
    desktop.run(["xdotool", "mousemove", str(x + width // 2), str(y - top // 2),
                 "click", "--repeat", "2", "--delay", "80", "1"])
    wait_for("the window to be maximised", lambda: desktop.client_rect(p.window)[2] > width + 100)
    check(p.close("alt+F4") == 0, "the program failed")
    check(read(ini) == settings_text(*rect, 0), "closed maximised, the window saved %r" % read(ini))
    p = Program(desktop, program)
    p.settled_rect(rect)
    check(p.close("alt+q") == 0, "the program failed")


def failed_write(desktop, program, ini):
    # A folder where the file should be: it reads as no file, and can't be
    # written.
    os.mkdir(ini)
    p = Program(desktop, program)
    centred = ((SCREEN[0] - DESIGN_SIZE[0]) // 2, (SCREEN[1] - DESIGN_SIZE[1]) // 2) + DESIGN_SIZE
    p.settled_rect(centred)
    desktop.press(p.window, "alt+q")

    box = desktop.one_window(MESSAGE_TITLE)
    wait_for("the report's frame", lambda: desktop.frame_extents(box))
    check(p.process.poll() is None, "the program ended before the report was answered")
    check(not desktop.visible(MAIN_TITLE), "the main window is still shown under the report")
    # Its text, icon and full stop are checked in the window's own tests;
    # here, that the real program shows it and waits for it.
    name = desktop.run(["xprop", "-id", str(box), "WM_NAME"])
    check(name.split("=", 1)[-1].strip() == '"Korvanote"', "the report's caption: " + name)
    time.sleep(0.5)
    check(desktop.visible(MESSAGE_TITLE) == [box], "the report went away by itself")

    desktop.press(box, "Return")
    status = p.wait()
    check(status == 0, "the program ended with status %d" % status)
    check(os.path.isdir(ini) and not os.listdir(ini), "the folder in the file's place changed")


def out_of_reach(desktop, program, ini):
    # Too narrow for the controls and taller than the desktop: the window
    # takes the nearest size it can have, the file gets that, and from then
    # on nothing moves.
    # (Partly off the screen, it still shows enough of itself to stay.)
    write(ini, settings_text(-20, 30, -5, 100000, 0))
    p = Program(desktop, program)
    first = p.settled_rect()
    check(first[:2] == (-20, 30) and 0 < first[2] < 150 and first[3] == SCREEN[1],
          "the window opened at %s" % (first,))
    check(p.close("alt+q") == 0, "the program failed")
    want = settings_text(*first, 0)
    check(read(ini) == want, "the file written: %r, want %r" % (read(ini), want))
    restart_without_drift(desktop, program, ini, first, False)


def off_screen(desktop, program, ini):
    # A place no screen shows enough of (a monitor unplugged) opens on the
    # screen, at the size saved; a place partly shown stays. Either way the
    # size saved is the size shown, and restarts change nothing: the window
    # used to grow by its frame at every start.
    w, h = DESIGN_SIZE
    cases = [
        ((2000, 100), (SCREEN[0] - w, 100)),
        ((-1000, 100), (0, 100)),
        ((100, 1500), (100, SCREEN[1] - h)),
        ((100, -700), (100, 0)),
        ((SCREEN[0] - 10, 100), (SCREEN[0] - w, 100)),
        ((SCREEN[0] - 200, 100), (SCREEN[0] - 200, 100)),
        ((SCREEN[0] - 60, 100), (SCREEN[0] - 60, 100)),
        ((100, SCREEN[1] - 100), (100, SCREEN[1] - 100)),
        ((-400, -20), (-400, -20)),
    ]
    for (left, top), place in cases:
        write(ini, settings_text(left, top, w, h, 0))
        p = Program(desktop, program)
        try:
            opened = p.settled_rect(place + DESIGN_SIZE)
        except Failure as failure:
            raise Failure("saved at %d,%d: %s" % (left, top, failure))
        check(p.close("alt+q") == 0, "the program failed")
        want = settings_text(*opened, 0)
        check(read(ini) == want, "saved at %d,%d: the file written: %r, want %r"
              % (left, top, read(ini), want))
        restart_without_drift(desktop, program, ini, opened, False)


def renamed(desktop, program, ini):
    # The last extension of the name gives way to ".ini".
    folder = os.path.dirname(program)
    named = os.path.join(folder, "Korvanote.v2.bin")
    os.rename(program, named)
    ini = os.path.join(folder, "Korvanote.v2.ini")
    rect = (120, 80, 520, 410)
    write(ini, settings_text(*rect, 0))
    p = Program(desktop, named)
    p.settled_rect(rect)
    check(p.close("alt+q") == 0, "the program failed")
    check(sorted(os.listdir(folder)) == ["Korvanote.v2.bin", "Korvanote.v2.ini"],
          "the folder holds %s" % sorted(os.listdir(folder)))


def in_config_folder(desktop, program, config, env):
    """The file goes to `config` (made at the first exit, private), and the
    next run opens where the last one closed; nothing lands beside PROGRAM."""
    desktop.env.pop("XDG_CONFIG_HOME", None)
    desktop.env.update(env)
    folder = os.path.dirname(program)
    before = sorted(os.listdir(folder))
    p = Program(desktop, program)
    centred = ((SCREEN[0] - DESIGN_SIZE[0]) // 2, (SCREEN[1] - DESIGN_SIZE[1]) // 2) + DESIGN_SIZE
    p.settled_rect(centred)
    desktop.run(["xdotool", "windowmove", str(p.window), "150", "120"])
    wait_for("the move", lambda: p.settled_rect() != centred)
    moved = p.settled_rect()
    check(p.close("alt+q") == 0, "the program failed")
    check(not desktop.visible(MESSAGE_TITLE), "an error was reported")
    check(os.path.isfile(config), "no settings file at " + config)
    check(os.stat(os.path.dirname(config)).st_mode & 0o777 == 0o700,
          "the configuration folder is not private")
    check(read(config) == settings_text(*moved, 0), "the file holds %r" % read(config))
    check(sorted(os.listdir(folder)) == before, "the program's folder changed: %s"
          % sorted(os.listdir(folder)))
    restart_without_drift(desktop, program, config, moved, False)


def read_only(desktop, program, ini):
    folder = os.path.dirname(program)
    os.chmod(folder, 0o555)
    try:
        in_config_folder(desktop, program,
                         os.path.join(desktop.folder, ".config", "korvanote", "Korvanote.ini"), {})
    finally:
        os.chmod(folder, 0o755)


def installed(desktop, program, ini):
    # bin/ beside share/korvanote/: an installation, whose folder is not the
    # program's own even where it may be written (by root, say).
    os.makedirs(os.path.join(os.path.dirname(program), "..", "share", "korvanote"))
    config = os.path.join(desktop.folder, "réglages")
    in_config_folder(desktop, program, os.path.join(config, "korvanote", "Korvanote.ini"),
                     {"XDG_CONFIG_HOME": config})


def relative_home(desktop, program, ini):
    # HOME=relhome names a folder below wherever the program was started, not
    # the user's: it is ignored as if unset, and nothing lands below the
    # folder the program was started from. The file then goes beside the
    # program, whose folder here takes new files.
    os.makedirs(os.path.join(os.path.dirname(program), "..", "share", "korvanote"))
    desktop.env.pop("XDG_CONFIG_HOME", None)
    desktop.env["HOME"] = "relhome"
    start = os.path.join(desktop.folder, "lancement")
    os.mkdir(start)
    p = Program(desktop, program, cwd=start)
    p.settled_rect()
    check(p.close("alt+q") == 0, "the program failed")
    check(not desktop.visible(MESSAGE_TITLE), "an error was reported")
    left = [os.path.relpath(os.path.join(folder, name), start)
            for folder, folders, names in os.walk(start) for name in folders + names]
    check(not left, "the program wrote below the folder it was started from: %s" % left)
    check(os.path.isfile(ini), "no settings file beside the program")


CASES = {"first-run": first_run, "off-screen": off_screen, "read-only": read_only, "installed": installed, "restarts": restarts, "out-of-reach": out_of_reach,
         "failed-write": failed_write, "renamed": renamed, "maximised": maximised, "relative-home": relative_home}


def main(argv):
    if len(argv) != 3 or argv[2] not in CASES:
        print(__doc__)
        return 2
    program, case = argv[1], argv[2]
    missing = missing_tools()
    if missing:
        print("skipped: missing %s" % ", ".join(missing))
        return SKIP

    def body(desktop, copy):
        CASES[case](desktop, copy, copy + ".ini")
        print("%s: passed" % case)
    return run_case(program, os.path.join("bin", "Korvanote"), SCREEN, "korvanote.settings-",
                    "korvanote-settings-e2e-" + case, body)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
