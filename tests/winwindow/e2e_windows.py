#!/usr/bin/env python3
"""Korvanote.exe under Wine, on Xvfb with openbox, driven as a person would.

    e2e_windows.py PROGRAM SALTS CASE

PROGRAM is Korvanote.exe; SALTS the four salts' bytes, passes A to D, as
"0x6B,0x37,0x23/..." (the cipher below checks the window's ciphertext with
them). CASE is one of round-trip, refusal, on-top, help, settings,
failed-save, or installer (PROGRAM is then the installer). Each case runs a copy of PROGRAM from a folder of its own, on an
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
from reference_cipher import encrypt, windows_bytes  # noqa: E402
from x11desktop import SKIP, Failure, check, missing_tools, run_case, wait_for  # noqa: E402

SCREEN = (1280, 1024)
MAIN_TITLE = "^Korvanote v250$"
BOX_TITLE = "^Korvanote$"
KEY_DELAY = 40

# The program as given, before it is copied for the case.
GIVEN = [None]

KEY = "clé €"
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
    return desktop.clipboard().replace("\r\n", "\n")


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


def ends_with_status(process, how, expected):
    try:
        status = process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure(how + " did not end the program")
    check(status == expected, "%s: the program ended with status %d" % (how, status))


def ends_with_status_0(process, how):
    ends_with_status(process, how, 0)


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
    for keys, expected, what in (("ctrl+z", want, "the ciphertext"), ("ctrl+y", TEXT, "the plaintext"),
                                 ("ctrl+z", want, "the ciphertext"), ("ctrl+z", TEXT, "the first plaintext")):
        desktop.press(window, keys, delay=KEY_DELAY)
        got = read_text_area(desktop, window)
        check(got == expected, "%s should bring back %s, gave %r" % (keys, what, got[:80]))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")


def refusal(desktop, program, salts):
    process, window = start(desktop, program)
    enter_key(desktop, window, "clé")
    text = "Bonjour 🙂 à tous\n"
    replace_text(desktop, window, text)
    desktop.press(window, "alt+e", delay=KEY_DELAY)
    box = desktop.one_window(BOX_TITLE, timeout=15)
    shot(desktop, "refusal")
    desktop.press(box, "Return")
    wait_for("the message to close", lambda: not desktop.visible(BOX_TITLE))
    check(read_text_area(desktop, window) == text, "a refused text was changed")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")


def on_top(desktop, program, salts):
    process, window = start(desktop, program)
    check(not desktop.above(window), "the window opened on top without being asked")
    desktop.press(window, "F12")
    wait_for("F12 to put the window on top", lambda: desktop.above(window))
    desktop.press(window, "F12")
    wait_for("F12 to take the window off the top", lambda: not desktop.above(window))
    # With Shift held, F12 does nothing.
    desktop.press(window, "shift+F12")
    time.sleep(0.5)
    check(not desktop.above(window), "Shift+F12 toggled stay-on-top")
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")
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
    ends_with_status_0(process, "Alt+Q")


def settings(desktop, program, salts):
    # First run: no file; the window opens at its design size, centred.
    process, window = start(desktop, program)
    first = desktop.client_rect(window)
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")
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
    wait_for("the window on top", lambda: desktop.above(window))
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    ends_with_status_0(process, "Alt+Q")
    values = settings_of(program)
    check(values == {"Gauche": 32, "Haut": 60, "Largeur": 640, "Hauteur": 420, "TJD": 1},
          "second run saved %s" % values)
    with open(os.path.splitext(program)[0] + ".ini", encoding="cp1252") as f:
        check("cle=garde" in f.read(), "another section's key was lost")


def failed_save(desktop, program, salts):
    # A folder where the settings file should be: the write fails.
    os.makedirs(os.path.splitext(program)[0] + ".ini")
    process, window = start(desktop, program)
    desktop.press(window, "alt+q", delay=KEY_DELAY)
    box = desktop.one_window(BOX_TITLE, timeout=15)
    time.sleep(0.5)
    shot(desktop, "failed-save")
    desktop.press(box, "Return")
    ends_with_status_0(process, "the error report")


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
    ends_with_status_0(process, "Alt+Q")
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


CASES = {"round-trip": round_trip, "refusal": refusal, "on-top": on_top, "help": help_missing,
         "settings": settings, "failed-save": failed_save, "installer": installer}


def main(argv):
    if len(argv) != 4 or argv[3] not in CASES:
        print(__doc__)
        return 2
    program, salt_text, case = argv[1:]
    GIVEN[0] = os.path.abspath(program)
    salts = [bytes(int(b, 16) for b in part.split(",")) for part in salt_text.split("/")]
    missing = missing_tools("xclip", "wine", "wineserver")
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP

    def body(desktop, copy):
        wine("-k")
        try:
            CASES[case](desktop, copy, salts)
        finally:
            wine("-k")
        return 0
    return run_case(program, os.path.basename(program), SCREEN, "korvanote-wine-",
                    "korvanote-wine-" + case, body)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
