#!/usr/bin/env python3
"""The Debian package from build to purge, on this machine, as root.

    e2e_package.py SOURCE_DIR

Builds korvanote_*.deb with tools/package.sh, checks it with lintian (no
error), installs it with apt, and then, as root and as an ordinary user
(nobody, through runuser), starts /usr/bin/korvanote under Xvfb with openbox:
the window appears with its icon, closing it writes the settings under the
user's configuration folder without an error box, the next start opens where
the last one closed, and F1 opens the help: the compiled help where a viewer
for it is installed, the help's pages in the web browser where none is.
Finally `apt-get purge` removes every file the package brought.

Needs root (apt); skipped otherwise. A package left installed by an earlier,
interrupted run is purged first.
"""

import glob
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11desktop import SKIP, Desktop, Failure, check, missing_tools, quit_with_alt_q, wait_for  # noqa: E402

PACKAGE = "korvanote"
APP_ID = "org.korvanote.Korvanote"
PROGRAM = "/usr/bin/korvanote"
MAIN_TITLE = "^Korvanote v250"
MESSAGE_TITLE = "^Korvanote$"
SCREEN = (1280, 1024)
SHOTS = os.path.join(tempfile.gettempdir(), "korvanote-package-e2e")


def run(argv, **options):
    result = subprocess.run(argv, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise Failure("%s failed (%d):\n%s%s" % (" ".join(argv), result.returncode,
                                                 result.stdout[-3000:], result.stderr[-3000:]))
    return result.stdout


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(["apt-get", "-y", "-q"] + list(args), env=env)


def installed():
    result = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE],
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stdout == "installed"


def build(source, folder):
    out = run([os.path.join(source, "tools", "package.sh"), folder], cwd=source)
    deb = out.strip().splitlines()[-1]
    check(os.path.isfile(deb), "no package at " + deb)
    check(re.fullmatch(r"korvanote_2\.5\.0-1_amd64\.deb", os.path.basename(deb)) is not None,
          "the package is named " + os.path.basename(deb))
    return deb


def lint(deb):
    result = subprocess.run(["lintian", "--pedantic", deb], capture_output=True, text=True)
    report = [line for line in result.stdout.splitlines() if re.match(r"[EWIPX]: ", line)]
    for line in report:
        print("lintian: " + line)
    errors = [line for line in report if line.startswith("E: ")]
    check(not errors, "lintian reports errors:\n" + "\n".join(errors))
    check(report or result.returncode == 0, "lintian failed: " + result.stderr)


def check_installed_files():
    files = run(["dpkg", "-L", PACKAGE]).splitlines()
    for path in (PROGRAM, "/usr/bin/korvanote-cli",
                 "/usr/share/applications/%s.desktop" % APP_ID,
                 "/usr/share/metainfo/%s.metainfo.xml" % APP_ID,
                 "/usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
                 "/usr/share/man/man1/korvanote.1.gz", "/usr/share/man/man1/korvanote-cli.1.gz",
                 "/usr/share/bash-completion/completions/korvanote-cli",
                 "/usr/share/korvanote/Aide Korvanote v250.chm",
                 "/usr/share/korvanote/aide/index.html"):
        check(path in files and os.path.exists(path), "not installed: " + path)
    for size in (16, 32, 48, 64, 128, 256):
        path = "/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID)
        check(os.path.isfile(path), "no %d-pixel icon" % size)
    for path in files:
        check(not re.search(r"(^|/)(tests?|bench|.*_bench|tst_.*|e2e_.*)$", path), "installed: " + path)
    run(["desktop-file-validate", "/usr/share/applications/%s.desktop" % APP_ID])
    run(["appstreamcli", "validate", "--no-net", "/usr/share/metainfo/%s.metainfo.xml" % APP_ID])
    version = run(["/usr/bin/korvanote-cli", "--version"])
    check(re.fullmatch(r"korvanote-cli 2\.5\.0\nLicence MIT, .*\n", version), "korvanote-cli --version: " + version)
    # The licence is said once, in the copyright file.
    with open("/usr/share/doc/%s/copyright" % PACKAGE, encoding="utf-8") as f:
        notice = f.read()
    check(re.search(r"^License: MIT$", notice, re.M) and "Permission is hereby granted" in notice,
          "the copyright file gives no MIT licence")
    check(not glob.glob("/usr/share/doc/%s/LICENSE*" % PACKAGE), "a second copy of the licence is installed")
    page = run(["man", "-P", "cat", "korvanote"], env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
    check("XDG_CONFIG_HOME" in page, "man korvanote does not tell where the settings go")
    return files


class User:
    """Who runs the program: a home of their own, owned by them."""

    def __init__(self, name, root_folder):
        self.name = name
        entry = pwd.getpwnam(name)
        self.home = os.path.join(root_folder, "home-" + name)
        self.runtime = os.path.join(root_folder, "run-" + name)
        for folder in (self.home, self.runtime):
            os.makedirs(folder)
            os.chown(folder, entry.pw_uid, entry.pw_gid)
            os.chmod(folder, 0o700)
        os.chmod(root_folder, 0o755)
        self.uid = entry.pw_uid

    def argv(self, program, env):
        variables = ["HOME=" + self.home, "XDG_RUNTIME_DIR=" + self.runtime]
        variables += ["%s=%s" % item for item in env.items()]
        command = ["env", "-u", "XDG_CONFIG_HOME"] + variables + [program]
        if self.name == "root":
            return command
        return ["runuser", "-u", self.name, "--"] + command

    def settings(self):
        return os.path.join(self.home, ".config", "korvanote", "Korvanote.ini")


def start(desktop, user, env=None):
    process = desktop.start(user.argv(PROGRAM, env or {}))
    window = desktop.one_window(MAIN_TITLE, timeout=20)
    wait_for("the window's frame", lambda: desktop.frame_extents(window))
    time.sleep(0.5)
    return process, window


def window_icon_sizes(desktop, window):
    out = desktop.run(["xprop", "-id", str(window), "_NET_WM_ICON"], check=False)
    return set(re.findall(r"Icon \((\d+) x (\d+)\)", out))


def settings_round(desktop, user):
    check(not os.path.exists(user.settings()), "settings already there")
    process, window = start(desktop, user)
    sizes = window_icon_sizes(desktop, window)
    check(("16", "16") in sizes and ("32", "32") in sizes, "the window's icon: %s" % sizes)
    wm_class = desktop.run(["xprop", "-id", str(window), "WM_CLASS"])
    check("korvanote" in wm_class, "WM_CLASS: " + wm_class)
    os.makedirs(SHOTS, exist_ok=True)
    desktop.save_screen(os.path.join(SHOTS, "window-%s.png" % user.name))
    first = desktop.outer_rect(window)
    desktop.run(["xdotool", "windowmove", str(window), "140", "90"])
    wait_for("the move", lambda: desktop.outer_rect(window) != first)
    time.sleep(0.5)
    moved = desktop.outer_rect(window)
    quit_with_alt_q(desktop, process, window, timeout=15)
    check(not desktop.visible(MESSAGE_TITLE), "closing showed a message")
    check(os.path.isfile(user.settings()), "no settings at " + user.settings())
    check(os.stat(user.settings()).st_uid == user.uid, "the settings file belongs to someone else")
    check(not glob.glob("/usr/bin/*.ini"), "a settings file beside the installed program")
    text = open(user.settings(), "rb").read()
    check(b"[Form1]\r\nGauche=%d\r\nHaut=%d\r\n" % moved[:2] in text, "settings: %r" % text)

    process, window = start(desktop, user)
    again = wait_for("the window in its place", lambda: desktop.outer_rect(window) == moved
                     and desktop.outer_rect(window), timeout=5)
    check(again == moved, "the next start opened at %s, not %s" % (again, moved))
    quit_with_alt_q(desktop, process, window, timeout=15)


def help_viewer(desktop, user):
    """xchm, installed here, shows the compiled help."""
    process, window = start(desktop, user)
    desktop.press(window, "F1")
    wait_for("the help viewer", lambda: desktop.run(
        ["xdotool", "search", "--onlyvisible", "--class", "xchm"], check=False).split(), timeout=30)
    time.sleep(1)
    check(not desktop.visible(MESSAGE_TITLE), "F1 showed a message")
    desktop.save_screen(os.path.join(SHOTS, "help-chm-%s.png" % user.name))
    quit_with_alt_q(desktop, process, window, timeout=15)
    desktop.run(["pkill", "-u", str(user.uid), "-x", "xchm"], check=False)


def help_pages(desktop, user, folder):
    """A desktop that knows no viewer for the compiled help: its pages go to
    the web browser, here one that notes what it was given."""
    data = os.path.join(folder, "share-" + user.name)
    applications = os.path.join(data, "applications")
    os.makedirs(applications)
    log = os.path.join(user.runtime, "browser.log")
    browser = os.path.join(data, "browser")
    with open(browser, "w") as f:
        f.write("#!/bin/sh\necho \"$@\" >> %s\n" % log)
    os.chmod(browser, 0o755)
    with open(os.path.join(applications, "kn-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Navigateur\nExec=%s %%u\n"
                "MimeType=text/html;\n" % browser)
    with open(os.path.join(applications, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\ntext/html=kn-browser.desktop\n")
    for path in (data, applications):
        os.chmod(path, 0o755)
    # Only this folder: xchm's entry in /usr/share stays out of sight.
    process, window = start(desktop, user, {"XDG_DATA_DIRS": data})
    desktop.press(window, "F1")
    wait_for("the browser", lambda: os.path.exists(log), timeout=15)
    time.sleep(1)
    opened = open(log).read()
    check("/usr/share/korvanote/aide/index.html" in opened, "the browser was given " + opened)
    check(not desktop.visible(MESSAGE_TITLE), "F1 showed a message")
    check(not desktop.run(["xdotool", "search", "--onlyvisible", "--class", "xchm"],
                          check=False).split(), "xchm opened")
    quit_with_alt_q(desktop, process, window, timeout=15)


def purge(files):
    apt("purge", PACKAGE)
    check(not installed(), "still installed after purge")
    left = [path for path in files if os.path.isfile(path) or os.path.islink(path)]
    left += [path for path in ("/usr/share/korvanote", "/usr/share/doc/korvanote") if os.path.exists(path)]
    check(not left, "left after purge: %s" % left)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    source = os.path.abspath(argv[1])
    if os.geteuid() != 0:
        print("skipped: installing a package needs root")
        return SKIP
    missing = missing_tools("apt-get", "dpkg-buildpackage", "lintian", "runuser", "xchm",
                            "desktop-file-validate", "appstreamcli")
    if missing:
        print("skipped: missing %s" % ", ".join(missing))
        return SKIP

    folder = tempfile.mkdtemp(prefix="korvanote-package-")
    # The ordinary user reaches their home through it.
    os.chmod(folder, 0o755)
    files = []
    try:
        if installed():
            apt("purge", PACKAGE)
        deb = build(source, os.path.join(folder, "out"))
        print("built " + deb)
        lint(deb)
        apt("install", "--no-install-recommends", deb)
        files = check_installed_files()
        for name in ("root", "nobody"):
            user = User(name, os.path.join(folder, name))
            with Desktop(os.path.join(folder, name), SCREEN) as desktop:
                try:
                    settings_round(desktop, user)
                    help_viewer(desktop, user)
                    help_pages(desktop, user, os.path.join(folder, name))
                except Failure:
                    desktop.save_screen(os.path.join(SHOTS, "failure-%s.png" % name))
                    raise
            print("%s: passed" % name)
        purge(files)
        print("purged")
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    finally:
        if installed():
            apt("purge", PACKAGE)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
