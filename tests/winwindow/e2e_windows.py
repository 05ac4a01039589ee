#!/usr/bin/env python3
"""Korvanote.exe under Wine, on Xvfb with openbox, driven as a person would.

    e2e_windows.py PROGRAM SALTS CASE

PROGRAM is Korvanote.exe; SALTS the four salts' bytes, passes A to D, as
"0x6B,0x37,0x23/..." (the cipher below checks the window's ciphertext with
them). CASE is one of round-trip, context-menu, refusal, on-top, help, settings,
failed-save, key-box, forced-loops, placement, wrong-key, or installer
(PROGRAM is then the installer). Each case runs a copy of PROGRAM from a folder of its own, on an
X server of its own, in the Wine prefix that WINEPREFIX names; Wine's server
is ended before and after, so that it never outlives the display. With
KORVANOTE_E2E_SCREENSHOTS set to a folder, the cases save pictures of the
screen there.
"""

import os
import re
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from reference_cipher import encrypt, fingerprint, parse_salts, windows_bytes  # noqa: E402
from x11desktop import (SKIP, Failure, check, check_keys_bring_back, missing_tools,  # noqa: E402
                        run_case, wait_for)

SCREEN = (1280, 1024)
MAIN_TITLE = "^Korvanote v250$"
BOX_TITLE = "^Korvanote$"
KEY_DELAY = 40

# The program as given, before it is copied for the case.
GIVEN = [None]

KEY = "clé €"
# The fingerprint's square in the key box's panel (at 96 dots per inch, as
# under Wine), the panel being at the top of the client area.
FINGERPRINT_PLACE = (148, 15, 16, 16)
KEY_BOX_POINT = (80, 23)
EYE_POINT = (179, 23)
# Accents, « », the euro sign, œ, tabs, an empty line and a trailing line break.
TEXT = "Première ligne : déjà vu.\nDeuxième\tà 5 € près, « cher » !\n\n\tŒuvre finie, cœur léger.\n"


def wine(*args):
    subprocess.run(["wineserver"] + list(args), check=False, timeout=60)


def put_clipboard(desktop, text):
    # xclip keeps serving the text until the program takes the clipboard over.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), env=desktop.env,
                   timeout=10, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start(desktop, program):
    process = desktop.start(["wine", program], cwd=desktop.folder)
    window = desktop.one_window(MAIN_TITLE, timeout=60)
    wait_for("the window's frame", lambda: desktop.frame_extents(window))
    time.sleep(1.0)
    return process, window


def text_area_point(desktop, window):
    x, y, w, h = desktop.client_rect(window)
    return x + w // 2, y + h // 2


def read_text_area(desktop, window):
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.2)
    desktop.press(window, "ctrl+a", "ctrl+c", delay=KEY_DELAY)
    time.sleep(0.3)
    # Wine may hand over the bytes after the copied text's terminating zero
    # too; a text area never holds a zero.
    return desktop.clipboard().split("\0")[0].replace("\r\n", "\n")


def replace_text(desktop, window, text):
    put_clipboard(desktop, text)
    desktop.click(*text_area_point(desktop, window))
    time.sleep(0.2)
    desktop.press(window, "ctrl+a", "ctrl+v", delay=KEY_DELAY)
    time.sleep(0.3)


def enter_key(desktop, window, key):
    # The key box has the focus at start; non-ASCII keys go through the
    # clipboard, since xdotool types them unreliably under Wine.
    put_clipboard(desktop, key)
    desktop.press(window, "ctrl+v", delay=KEY_DELAY)
    time.sleep(0.2)


def ends_with_status(process, how, want=0):
    try:
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure(how + " did not end the program")
    check(status == want, "%s: the program ended with status %d, not %d" % (how, status, want))


def answer_message(desktop, shot_name):
    """Waits for a message box, and closes it with Return."""
    box = desktop.one_window(BOX_TITLE, timeout=15)
    shot(desktop, shot_name)
    desktop.press(box, "Return")
    wait_for("the message to close", lambda: not desktop.visible(BOX_TITLE))


def probe(desktop, what):
    """What Windows itself says of the program's windows (window_probe.exe)."""
    result = subprocess.run(["wine", os.environ["KORVANOTE_WINDOW_PROBE"], what], env=desktop.env,
                            capture_output=True, timeout=60)
    return result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")


def on_top(desktop):
    """Whether Windows holds the main window as topmost."""
    return probe(desktop, "topmost").strip() == "topmost"


def shot(desktop, name):
    folder = os.environ.get("KORVANOTE_E2E_SCREENSHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        desktop.save_screen(os.path.join(folder, name + ".png"))


def settings_of(program):
    path = os.path.splitext(program)[0] + ".ini"
    check(os.path.isfile(path), "no settings file beside the program")
    with open(path, encoding="cp1252") as f:
        content = f.read()
    check("[Form1]" in content, "no section Form1 in the settings file:\n" + content)
    return {k: int(v) for k, v in re.findall(r"^(\w+)=(-?\d+)\s*$", content, re.M)}


def round_trip(desktop, program, salts):
    process, window = start(desktop, program)
    enter_key(desktop, window, KEY)
    replace_text(desktop, window, TEXT)
    check(read_text_area(desktop, window) == TEXT, "the text did not arrive through the clipboard")
    shot(desktop, "window-plaintext")

    desktop.press(window, "alt+e", delay=KEY_DELAY)
    want = encrypt(windows_bytes(KEY), windows_bytes(TEXT), salts)
    cipher = read_text_area(desktop, window)
    check(cipher == want, "Alt+E gave %r, the cipher gives %r" % (cipher[:80], want[:80]))
    shot(desktop, "window-ciphertext")

    desktop.press(window, "alt+d", delay=KEY_DELAY)
    back = read_text_area(desktop, window)
    check(back == TEXT, "Alt+D gave %r, put in %r" % (back, TEXT))

    # Each command is one step to undo and redo.
    check_keys_bring_back(desktop, window, read_text_area,
                          (("ctrl+z", want, "the ciphertext"), ("ctrl+y", TEXT, "the plaintext"),
                           ("ctrl+z", want, "the ciphertext"), ("ctrl+z", TEXT, "the first plaintext")),
                          KEY_DELAY)
    # The same keys pressed while a button has the focus reach the text area.
    check_keys_bring_back(desktop, window, read_text_area,
                          (("ctrl+shift+z", want, "the ciphertext"), ("ctrl+z", TEXT, "the plaintext"),
                           ("ctrl+y", want, "the ciphertext"), ("ctrl+shift+z", TEXT, "the plaintext")),
                          KEY_DELAY, before=lambda: focus_encrypt_button(desktop, window), where=" on a button")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


def focus_encrypt_button(desktop, window):
    # From the key box, Tab passes the fingerprint and the eye.
    x, y = desktop.client_rect(window)[:2]
    desktop.click(x + KEY_BOX_POINT[0], y + KEY_BOX_POINT[1])
    time.sleep(0.2)
    desktop.press(window, "Tab", "Tab", "Tab", delay=KEY_DELAY)
    time.sleep(0.2)


def refusal(desktop, program, salts):
    process, window = start(desktop, program)
    enter_key(desktop, window, "clé")
    text = "Bonjour 🙂 à tous\n"
    replace_text(desktop, window, text)
    desktop.press(window, "alt+e", delay=KEY_DELAY)
    answer_message(desktop, "refusal")
    check(read_text_area(desktop, window) == text, "a refused text was changed")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


def stay_on_top(desktop, program, salts):
    process, window = start(desktop, program)
    check(not on_top(desktop), "the window opened on top without being asked")
    desktop.press(window, "F12")
    wait_for("F12 to put the window on top", lambda: on_top(desktop))
    desktop.press(window, "F12")
    wait_for("F12 to take the window off the top", lambda: not on_top(desktop))
    # With Shift held, F12 does nothing.
    desktop.press(window, "shift+F12")
    time.sleep(0.5)
    check(not on_top(desktop), "Shift+F12 toggled stay-on-top")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")
    check(settings_of(program).get("TJD") == 0, "TJD is not 0 after two F12")


def help_missing(desktop, program, salts):
    with open(os.path.splitext(program)[0] + ".ini", "w", encoding="cp1252") as f:
        f.write("[Form1]\r\nGauche=150\r\nHaut=100\r\n")
    process, window = start(desktop, program)
    main_x, main_y = desktop.client_rect(window)[:2]
    desktop.press(window, "F1")
    box = desktop.one_window(BOX_TITLE, timeout=15)
    time.sleep(0.5)
    shot(desktop, "help-missing")
    box_x, box_y = desktop.client_rect(box)[:2]
    # Both windows' frames as Wine draws them differ by a pixel or two; a
    # centred box would be hundreds of pixels away.
    check(abs(box_x - main_x - 40) <= 6 and abs(box_y - main_y - 40) <= 6,
          "the message opened at %d, %d; the window's client area is at %d, %d"
          % (box_x, box_y, main_x, main_y))
    desktop.press(box, "Return")
    wait_for("the message to close", lambda: not desktop.visible(BOX_TITLE))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


def settings(desktop, program, salts):
    # First run: no file; the window opens at its design size, centred.
    process, window = start(desktop, program)
    first = desktop.client_rect(window)
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")
    values = settings_of(program)
    check(sorted(values) == sorted(["Gauche", "Haut", "Largeur", "Hauteur", "TJD"]),
          "the settings file holds %s" % values)
    check((values["Largeur"], values["Hauteur"], values["TJD"]) == (493, 537, 0),
          "first run saved %s" % values)
    check(abs(values["Gauche"] - (SCREEN[0] - 493) // 2) <= 1 and abs(values["Haut"] - (SCREEN[1] - 537) // 2) <= 1,
          "the first window was not centred: %s" % values)
    # The frame as Wine draws it, from the first run.
    dx, dy = first[0] - values["Gauche"], first[1] - values["Haut"]
    dw, dh = values["Largeur"] - first[2], values["Hauteur"] - first[3]

    # Second run: the file places and sizes the window and puts it on top.
    with open(os.path.splitext(program)[0] + ".ini", "w", encoding="cp1252") as f:
        f.write("[Autre]\r\ncle=garde\r\n[Form1]\r\nGauche=0x20\r\nHaut=60\r\nLargeur=640\r\nHauteur=420\r\nTJD=5\r\n")
    process, window = start(desktop, program)
    want = (32 + dx, 60 + dy, 640 - dw, 420 - dh)
    wait_for("the window at %s" % (want,), lambda: desktop.client_rect(window) == want, timeout=10)
    wait_for("the window on top", lambda: on_top(desktop))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")
    values = settings_of(program)
    check(values == {"Gauche": 32, "Haut": 60, "Largeur": 640, "Hauteur": 420, "TJD": 1},
          "second run saved %s" % values)
    with open(os.path.splitext(program)[0] + ".ini", encoding="cp1252") as f:
        check("cle=garde" in f.read(), "another section's key was lost")


def pixels(desktop, x, y, width, height):
    """The screen's colours in a rectangle, as {(x, y): 0xRRGGBB} relative
    to its corner."""
    out = desktop.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8",
                       "txt:-"])
    found = {}
    for px, py, colour in re.findall(r"^(\d+),(\d+):.*?#([0-9A-Fa-f]{6})\b", out, re.M):
        found[(int(px), int(py))] = int(colour, 16)
    return found


def check_fingerprint(desktop, window, key):
    """The key box shows the picture of `key`'s fingerprint: each cell in the
    colour or the background, and the frame in the colour."""
    code, colour, rows = fingerprint(windows_bytes(key))
    x, y = desktop.client_rect(window)[:2]
    left, top, width, height = FINGERPRINT_PLACE

    # Each cell's centre, then two corners of the frame.
    points = [(1 + 3 * column, 3 + 3 * row) for row in range(4) for column in range(5)] + [(0, 0), (15, 15)]
    want = [colour if rows[py // 3 - 1][px // 3] else 0xF4F4F4 for px, py in points[:-2]] + [colour, colour]
    seen = []

    def shows():
        found = pixels(desktop, x + left, y + top, width, height)
        seen[:] = [found.get(point) for point in points]
        return seen == want
    try:
        wait_for("the fingerprint", shows, timeout=5)
    except Failure:
        raise Failure("the fingerprint of %r (%s) should be %s, the screen shows %s"
                      % (key, code, " ".join("%06X" % c for c in want),
                         " ".join("%06X" % c if c is not None else "-" for c in seen)))


def copy_key(desktop, window, placeholder="rien"):
    """What copying the whole key box gives; `placeholder` stays in the
    clipboard when the key box gives nothing, as while the key is masked."""
    put_clipboard(desktop, placeholder)
    desktop.press(window, "ctrl+a", "ctrl+c", delay=KEY_DELAY)
    time.sleep(0.3)
    return desktop.clipboard()


def press_eye(desktop, window):
    """From the key box, with a key in it: the Tab key reaches the
    fingerprint, then the eye, which Space presses; back to the key box."""
    desktop.press(window, "Tab", "Tab", "space", "shift+Tab", "shift+Tab", delay=KEY_DELAY)
    time.sleep(0.2)


def key_box(desktop, program, salts):
    process, window = start(desktop, program)
    enter_key(desktop, window, KEY)
    check_fingerprint(desktop, window, KEY)
    shot(desktop, "key-box-fingerprint")
    check(copy_key(desktop, window) == "rien", "the masked key could be copied")
    # The eye shows the key in clear.
    press_eye(desktop, window)
    check(copy_key(desktop, window) == KEY, "the eye did not show the key")
    # One character more, another picture.
    desktop.press(window, "End", "x", delay=KEY_DELAY)
    check_fingerprint(desktop, window, KEY + "x")
    # Pressed again, the eye masks the key.
    press_eye(desktop, window)
    check(copy_key(desktop, window) == "rien", "the eye pressed twice left the key in clear")
    # Shown, then the window loses the focus to a message: masked again.
    press_eye(desktop, window)
    check(copy_key(desktop, window) == KEY + "x", "the eye did not show the key a second time")
    desktop.press(window, "F1")
    answer_message(desktop, "key-box-help")
    time.sleep(0.3)
    check(copy_key(desktop, window) == "rien", "the key stayed in clear after the window lost the focus")
    # Clicked, the eye shows the key and leaves the focus in the key box.
    x, y = desktop.client_rect(window)[:2]
    desktop.click(x + EYE_POINT[0], y + EYE_POINT[1])
    time.sleep(0.3)
    desktop.press(window, "End", "y", delay=KEY_DELAY)
    check(copy_key(desktop, window) == KEY + "xy", "after a click on the eye the key box holds something else")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


def forced_loops(desktop, program, salts):
    # A set of loops no processor has: refused before the window opens.
    process = desktop.start(["wine", program], cwd=desktop.folder,
                            env=dict(desktop.env, KORVANOTE_FORCE_IMPLEMENTATION="bogus"))
    box = desktop.one_window(BOX_TITLE, timeout=60)
    time.sleep(0.5)
    shot(desktop, "forced-loops")
    check(not desktop.visible(MAIN_TITLE), "the window opened all the same")
    # The message box's text, as Windows holds it (Wine's message boxes copy
    # nothing with Ctrl+C).
    text = probe(desktop, "message")
    check("KORVANOTE_FORCE_IMPLEMENTATION=bogus : valeur inconnue" in text, "the message says %r" % text)
    desktop.press(box, "Return")
    ends_with_status(process, "the message", 2)
    check(not os.path.exists(os.path.splitext(program)[0] + ".ini"), "the refused program wrote its settings")


def close_from_outside(desktop, process, program):
    """Closes the window as the taskbar does, whatever its state."""
    probe(desktop, "close")
    ends_with_status(process, "closing the window")


def placement(desktop, program, salts):
    """Closed minimised or maximised, the window keeps the place and size it
    had before, and opens there next time."""
    ini = os.path.splitext(program)[0] + ".ini"
    with open(ini, "w", encoding="cp1252") as f:
        f.write("[Form1]\r\nGauche=100\r\nHaut=80\r\nLargeur=600\r\nHauteur=400\r\nTJD=0\r\n")
    want = {"Gauche": 100, "Haut": 80, "Largeur": 600, "Hauteur": 400, "TJD": 0}
    normal = None
    for state in ("minimised", "maximised"):
        process, window = start(desktop, program)
        rect = desktop.client_rect(window)
        check(normal is None or rect == normal, "opened at %s after being closed minimised, not at %s"
              % (rect, normal))
        normal = rect
        if state == "minimised":
            desktop.run(["xdotool", "windowminimize", "--sync", str(window)])
            wait_for("the window to be minimised", lambda: not desktop.mapped(window))
        else:
            # A double click on the title bar.
            top = desktop.frame_extents(window)[2]
            desktop.run(["xdotool", "mousemove", str(rect[0] + rect[2] // 2), str(rect[1] - top // 2),
                         "click", "--repeat", "2", "--delay", "80", "1"])
            wait_for("the window to be maximised", lambda: desktop.client_rect(window)[2] > rect[2] + 100)
        time.sleep(0.5)
        shot(desktop, "placement-" + state)
        close_from_outside(desktop, process, program)
        values = settings_of(program)
        check(values == want, "closed %s, the window saved %s" % (state, values))
    process, window = start(desktop, program)
    check(desktop.client_rect(window) == normal, "opened at %s after being closed maximised, not at %s"
          % (desktop.client_rect(window), normal))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


def wrong_key(desktop, program, salts):
    """Decrypting with the wrong key warns; Ctrl+Z once the warning is closed
    takes the text back, though Alt+D was pressed in the key box."""
    process, window = start(desktop, program)
    cipher = encrypt(windows_bytes("une autre cl\u00e9"), windows_bytes(TEXT), salts)
    replace_text(desktop, window, cipher)
    x, y = desktop.client_rect(window)[:2]
    desktop.click(x + KEY_BOX_POINT[0], y + KEY_BOX_POINT[1])
    time.sleep(0.2)
    enter_key(desktop, window, KEY)
    desktop.press(window, "alt+d", delay=KEY_DELAY)
    answer_message(desktop, "wrong-key")
    time.sleep(0.3)
    desktop.press(window, "ctrl+z", delay=KEY_DELAY)
    back = read_text_area(desktop, window)
    differ = next((i for i, (a, b) in enumerate(zip(back, cipher)) if a != b), min(len(back), len(cipher)))
    check(back == cipher, "Ctrl+Z after the warning gave %r, not the ciphertext %r (from character %d)"
          % (back[differ:differ + 60], cipher[differ:differ + 60], differ))
    # The key is as it was typed: Ctrl+Z did not act on it.
    desktop.click(x + KEY_BOX_POINT[0], y + KEY_BOX_POINT[1])
    press_eye(desktop, window)
    check(copy_key(desktop, window) == KEY, "the key changed")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


def failed_save(desktop, program, salts):
    # A folder where the settings file should be: the write fails.
    os.makedirs(os.path.splitext(program)[0] + ".ini")
    process, window = start(desktop, program)
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    box = desktop.one_window(BOX_TITLE, timeout=15)
    time.sleep(0.5)
    shot(desktop, "failed-save")
    desktop.press(box, "Return")
    ends_with_status(process, "the error report")


SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
ENVIRONMENT_KEY = "HKCU\\Environment"
# The user's own PATH: a folder with a space and a trailing backslash, which
# the installer's entry must leave as they are.
USER_PATH = "C:\\outils;D:\\Autres Outils\\"


def licence_text():
    with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
        return f.read()


def user_path(desktop):
    """The PATH of the user's environment in the registry, or None."""
    result = subprocess.run(["wine", "reg", "query", ENVIRONMENT_KEY, "/v", "Path"], env=desktop.env,
                            capture_output=True, timeout=60)
    found = re.search(r"^\s*Path\s+REG_(?:EXPAND_)?SZ\s+(.*?)\r?$",
                      result.stdout.decode("utf-8", "replace"), re.M | re.I)
    return found.group(1) if result.returncode == 0 and found else None


def set_user_path(desktop, value):
    if value is None:
        command = ["reg", "delete", ENVIRONMENT_KEY, "/v", "Path", "/f"]
    else:
        command = ["reg", "add", ENVIRONMENT_KEY, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", value, "/f"]
    subprocess.run(["wine"] + command, env=desktop.env, capture_output=True, timeout=60)
    wine("-w")
    check(user_path(desktop) == value, "the test could not set PATH to %r" % value)


def run_silently(desktop, program):
    subprocess.run(["wine", program, "/S"], env=desktop.env, timeout=120, check=True)
    wine("-w")


def licence_page(desktop, setup, folder):
    """The installer opens on the licence, whose text is LICENSE's; leaving
    there installs nothing."""
    process = desktop.start(["wine", setup], cwd=desktop.folder)
    window = desktop.one_window("^Installation de Korvanote .*Licence$", timeout=60)
    time.sleep(1.0)
    x, y, w, h = desktop.client_rect(window)
    desktop.click(x + w // 2, y + h * 45 // 100)
    time.sleep(0.2)
    desktop.press(window, "ctrl+a", "ctrl+c", delay=KEY_DELAY)
    time.sleep(0.3)
    shown = desktop.clipboard().replace("\r\n", "\n")
    shot(desktop, "installer-licence")
    check(shown.strip() == licence_text().strip(), "the licence page shows %r" % shown[:200])
    desktop.press(window, "Escape")
    # 1: an installer's status when the user cancelled.
    ends_with_status(process, "Escape on the licence page", 1)
    wine("-w")
    check(not os.path.exists(folder), "leaving the licence page installed something")


def zip_holds_licence(setup):
    """The zip made beside the installer (`setup` as given, not its copy)."""
    name = os.path.basename(setup)[:-len("-setup.exe")]
    with zipfile.ZipFile(os.path.join(os.path.dirname(setup), name + ".zip")) as archive:
        names = archive.namelist()
        check(name + "/LICENSE.txt" in names, "the zip holds %s" % names)
        licence = archive.read(name + "/LICENSE.txt")
        readme = archive.read(name + "/LISEZMOI.txt").decode("cp1252")
    check(licence == b"\xef\xbb\xbf" + licence_text().replace("\n", "\r\n").encode(),
          "the zip's LICENSE.txt is not LICENSE with a byte-order mark and CR LF: %r" % licence[:80])
    for words in ("licence MIT", "LICENSE.txt", "PATH", "garde vos réglages"):
        check(words in readme, "LISEZMOI.txt does not say %r" % words)


def installer(desktop, setup, salts):
    """`setup` is the installer: its licence page, then a silent install
    that puts the program's folder in the user's PATH, the installed program
    started and closed, then a silent uninstall that takes the folder out of
    PATH again and keeps the settings; then twice more, without a PATH and
    with one too long to touch."""
    prefix = os.environ["WINEPREFIX"]
    users = os.path.join(prefix, "drive_c", "users")
    user = [u for u in os.listdir(users) if u != "Public"][0]
    folder = os.path.join(users, user, "AppData", "Local", "Programs", "Korvanote")
    windows_folder = "C:\\users\\%s\\AppData\\Local\\Programs\\Korvanote" % user
    shortcut = os.path.join(users, user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                            "Programs", "Korvanote.lnk")
    settings = os.path.join(folder, "Korvanote.ini")
    zip_holds_licence(GIVEN[0])
    licence_page(desktop, setup, folder)

    set_user_path(desktop, USER_PATH)
    run_silently(desktop, setup)
    for name in ("Korvanote.exe", "korvanote-cli.exe", "Aide Korvanote v250.chm", "LISEZMOI.txt",
                 "LICENSE.txt", "Desinstaller.exe"):
        check(os.path.isfile(os.path.join(folder, name)), "the installer left out " + name)
    with open(os.path.join(folder, "LICENSE.txt"), encoding="utf-8-sig") as f:
        check(f.read().replace("\r\n", "\n") == licence_text(), "the installed LICENSE.txt is not LICENSE")
    # The program's properties (its version information) name the licence too.
    with open(os.path.join(folder, "Korvanote.exe"), "rb") as f:
        check("licence MIT".encode("utf-16-le") in f.read(), "Korvanote.exe's version information names no licence")
    path = user_path(desktop)
    check(path == USER_PATH + ";" + windows_folder, "PATH after installing: %r" % path)
    # As typed in a new command prompt, from another folder.
    version = subprocess.run(["wine", "cmd", "/c", "korvanote-cli -V"], env=desktop.env, cwd=desktop.folder,
                             capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
    check(version.startswith("korvanote-cli ") and "Licence MIT" in version,
          "korvanote-cli -V in a command prompt gave %r" % version)
    check(os.path.isfile(shortcut), "no Start-menu shortcut")
    process, window = start(desktop, os.path.join(folder, "Korvanote.exe"))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")
    check(os.path.isfile(settings), "the installed program could not save its settings")
    with open(settings, "rb") as f:
        saved = f.read()

    run_silently(desktop, os.path.join(folder, "Desinstaller.exe"))
    check(os.path.isdir(folder) and os.listdir(folder) == ["Korvanote.ini"],
          "after uninstalling, the folder holds %s" % (os.listdir(folder) if os.path.isdir(folder) else None))
    with open(settings, "rb") as f:
        check(f.read() == saved, "the uninstaller changed the settings")
    check(not os.path.exists(shortcut), "the uninstaller left the shortcut")
    path = user_path(desktop)
    check(path == USER_PATH, "PATH after uninstalling: %r" % path)
    with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
        check("Uninstall\\\\Korvanote]" not in f.read(), "the uninstaller left its registry key")

    # Again over the settings left behind: for a user without a PATH of their
    # own, and for one whose PATH is too long for the installer to read
    # whole, which it must leave as it is rather than cut short.
    too_long = ";".join("C:\\outils\\%03d" % i for i in range(100))
    for before, installed in ((None, windows_folder), (too_long, too_long)):
        set_user_path(desktop, before)
        run_silently(desktop, setup)
        with open(settings, "rb") as f:
            check(f.read() == saved, "installing again changed the settings")
        path = user_path(desktop)
        check(path == installed, "PATH after installing over %.20r...: %.80r..." % (before, path))
        run_silently(desktop, os.path.join(folder, "Desinstaller.exe"))
        path = user_path(desktop)
        check(path == before, "the uninstaller left PATH as %.80r..., not %.20r..." % (path, before))
        check(os.listdir(folder) == ["Korvanote.ini"], "uninstalling again left %s" % os.listdir(folder))


def context_menu(desktop, program, salts):
    """The text area's menu opens on Shift+F10, the menu key and the right
    button, and its items act as their keys do. The menu opens with nothing
    chosen: Up goes to its last item, Down to its first."""
    process, window = start(desktop, program)
    replace_text(desktop, window, "un deux")
    desktop.press(window, "End", delay=KEY_DELAY)
    desktop.press(window, "shift+F10", delay=KEY_DELAY)
    time.sleep(0.5)
    desktop.press(window, "Up", "Return", delay=KEY_DELAY)  # Sélectionner tout
    time.sleep(0.3)
    desktop.press(window, "x", delay=KEY_DELAY)
    check(read_text_area(desktop, window) == "x", "Shift+F10's « Sélectionner tout » did not select the text")

    desktop.press(window, "Menu", delay=KEY_DELAY)
    time.sleep(0.5)
    desktop.press(window, "Down", "Return", delay=KEY_DELAY)  # Annuler
    time.sleep(0.3)
    check(read_text_area(desktop, window) == "un deux", "the menu key's « Annuler » did not take the typing back")

    # Every item down to « Coller » can act: there is a step to redo, a
    # selection, and a text to paste.
    put_clipboard(desktop, "coll\u00e9 ici")
    desktop.press(window, "End", "shift+Home", delay=KEY_DELAY)
    x, y = text_area_point(desktop, window)
    desktop.run(["xdotool", "mousemove", str(x), str(y), "click", "3"])
    time.sleep(0.5)
    desktop.press(window, "Down", "Down", "Down", "Down", "Down", "Return", delay=KEY_DELAY)  # Coller
    time.sleep(0.3)
    check(read_text_area(desktop, window) == "coll\u00e9 ici", "the right button's « Coller » did not paste")
    desktop.press(window, "ctrl+z", delay=KEY_DELAY)
    check(read_text_area(desktop, window) == "un deux", "Ctrl+Z did not take the paste back in one step")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status(process, "Alt+Q")


CASES = {"context-menu": context_menu, "round-trip": round_trip, "refusal": refusal, "on-top": stay_on_top, "help": help_missing,
         "settings": settings, "failed-save": failed_save, "key-box": key_box, "forced-loops": forced_loops,
         "placement": placement, "wrong-key": wrong_key, "installer": installer}


def run_wine_case(argv, cases, usage):
    """Runs, for `argv` = [script, PROGRAM, SALTS, CASE], the case named from
    `cases` on PROGRAM under Wine, on an X display of its own."""
    if len(argv) != 4 or argv[3] not in cases:
        print(usage)
        return 2
    program, salts, case = argv[1], parse_salts(argv[2]), argv[3]
    GIVEN[0] = os.path.abspath(program)
    missing = missing_tools("xclip", "wine", "wineserver")
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP

    def body(desktop, copy):
        wine("-k")
        try:
            cases[case](desktop, copy, salts)
        finally:
            wine("-k")
        return 0
    return run_case(program, os.path.basename(program), SCREEN, "korvanote-wine-",
                    "korvanote-wine-" + case, body)


def main(argv):
    return run_wine_case(argv, CASES, __doc__)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
