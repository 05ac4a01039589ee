#!/usr/bin/env python3
"""F12 and F1 on the real program, under Xvfb with openbox.

    e2e_help.py PROGRAM HELPFILE stay-on-top
    e2e_help.py PROGRAM HELPFILE starts-on-top
    e2e_help.py PROGRAM HELPFILE missing-help
    e2e_help.py PROGRAM HELPFILE opens-help

Each case runs a copy of PROGRAM from a folder of its own, so that the help
file beside it is there or not as the case needs, and the settings file it
writes stays there. It starts its own X server and window manager and ends
everything it started.
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11desktop import SKIP, check, quit_with_alt_q, run_named_case, wait_for  # noqa: E402

SCREEN = (1600, 1200)
MAIN_TITLE = "^Korvanote v250"
MESSAGE_TITLE = "^Korvanote$"
HELP_NAME = "Aide Korvanote v250.chm"


def start_program(desktop, program):
    process = desktop.start([program], cwd=desktop.folder)
    window = desktop.one_window(MAIN_TITLE)
    # Let the window manager frame it and the window settle in its place.
    wait_for("the window's frame", lambda: desktop.frame_extents(window))
    time.sleep(0.3)
    return process, window


def stay_on_top(desktop, program):
    process, window = start_program(desktop, program)
    check(not desktop.above(window), "the window starts above the others")
    start = desktop.geometry(window)
    # Any unmapping, re-creation or move of the window shows up here.
    log = open(os.path.join(desktop.folder, "events"), "w+")
    xev = desktop.start(["xev", "-id", str(window), "-event", "structure"],
                        stdout=log)
    time.sleep(0.3)

    for on_top in (True, False, True, False):
        desktop.press(window, "F12")
        wait_for("_NET_WM_STATE_ABOVE %s" % ("set" if on_top else "removed"),
                 lambda: desktop.above(window) == on_top)
        time.sleep(0.3)
        check(desktop.visible(MAIN_TITLE) == [window],
              "F12 replaced the X window: %s" % desktop.visible(MAIN_TITLE))
        check(desktop.mapped(window), "F12 hid the window")
        now = desktop.geometry(window)
        check(now == start, "F12 moved or resized the window: %s -> %s" % (start, now))

    xev.terminate()
    xev.wait()
    log.seek(0)
    events = log.read()
    for event in ("UnmapNotify", "DestroyNotify", "ReparentNotify"):
        check(event not in events, "F12 caused " + event)
    quit_with_alt_q(desktop, process, window)


def starts_on_top(desktop, program):
    """Stay-on-top kept in the settings file holds from the first showing."""
    settings = os.path.splitext(os.path.basename(program))[0] + ".ini"
    with open(os.path.join(desktop.folder, settings), "w") as file:
        file.write("[Form1]\r\nTJD=1\r\n")
    process, window = start_program(desktop, program)
    check(desktop.above(window), "the window starts without _NET_WM_STATE_ABOVE")
    desktop.press(window, "F12")
    wait_for("_NET_WM_STATE_ABOVE removed", lambda: not desktop.above(window))
    quit_with_alt_q(desktop, process, window)


def message_frame(desktop):
    box = desktop.one_window(MESSAGE_TITLE)
    wait_for("the message's frame", lambda: desktop.frame_extents(box))
    time.sleep(0.3)
    return box, desktop.geometry(box)[1]


def close_message(desktop, box):
    desktop.press(box, "Return")
    wait_for("the message to close", lambda: not desktop.visible(MESSAGE_TITLE))


def missing_help(desktop, program):
    process, window = start_program(desktop, program)

    desktop.press(window, "F1")
    box, frame = message_frame(desktop)
    main = desktop.geometry(window)[1]
    check(frame[:2] == (main[0] + 40, main[1] + 40),
          "message at %s, window at %s: want 40 pixels right and below"
          % (frame[:2], main[:2]))
    close_message(desktop, box)

    # Partly off the screen to the left: that axis is centred instead.
    desktop.run(["xdotool", "windowmove", str(window), "-100", "100"])
    wait_for("the window to move", lambda: desktop.geometry(window)[1][0] < 0)
    time.sleep(0.3)
    main = desktop.geometry(window)[1]
    desktop.press(window, "F1")
    box, frame = message_frame(desktop)
    centred = (SCREEN[0] - frame[2]) // 2
    check(abs(frame[0] - centred) <= 1 and frame[1] == main[1] + 40,
          "message at %s, window at %s: want x centred (%d), y 40 below"
          % (frame[:2], main[:2], centred))
    close_message(desktop, box)
    quit_with_alt_q(desktop, process, window)


def opens_help(desktop, program, help_file):
    missing = [tool for tool in ("xdg-open", "file", "xchm") if not shutil.which(tool)]
    if missing:
        print("skipped: no help viewer here (missing %s)" % ", ".join(missing))
        return SKIP
    shutil.copy(help_file, os.path.join(desktop.folder, HELP_NAME))
    process, window = start_program(desktop, program)
    desktop.press(window, "F1")
    wait_for("the help viewer's window", lambda: desktop.run(
        ["xdotool", "search", "--onlyvisible", "--class", "xchm"], check=False).split(),
        timeout=30)
    time.sleep(1.5)
    check(not desktop.visible(MESSAGE_TITLE), "F1 showed a message beside the help")
    # The window is not held up while the viewer runs.
    desktop.press(window, "F12")
    wait_for("F12 while the help is open", lambda: desktop.above(window))
    desktop.press(window, "F12")
    quit_with_alt_q(desktop, process, window)
    return 0


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    program, help_file, case = argv[1:]

    cases = {
        "stay-on-top": stay_on_top,
        "starts-on-top": starts_on_top,
        "missing-help": missing_help,
        "opens-help": lambda desktop, copy: opens_help(desktop, copy, help_file),
    }
    return run_named_case(program, os.path.basename(program), SCREEN, "korvanote-help-e2e-", case, cases)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
