"""An X server with a window manager for end-to-end tests of the real program.

    from x11desktop import Desktop, Failure, check, wait_for

    with Desktop(folder) as desktop:
        process = desktop.start([program], cwd=folder)
        window = desktop.one_window("^Korvanote v250")
        x, y, width, height = desktop.outer_rect(window)
        desktop.press(window, "alt+q")

Desktop starts Xvfb (which picks a free display itself, -displayfd) and
openbox, runs the programs a test starts on that display, and ends everything
it started when it is closed. Nothing is left behind but `folder`, which is
the caller's (it is the desktop's HOME and XDG_RUNTIME_DIR).

run_case does the rest of a test script's work: a copy of the program in a
temporary folder, a desktop around it, the failure reported with a picture of
the screen, and everything removed afterwards.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

SKIP = 77
# Keycodes of the server's default map that nothing here uses (multimedia
# keys), given the characters to type.
SPARE_KEYCODES = range(200, 240)


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, probe, timeout=10.0):
    """Returns probe()'s first true value, polling until timeout."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def run_case(program, copy_as, screen, folder_prefix, shot_name, body):
    """Copies `program` to `copy_as` in a new temporary folder, starts a
    desktop whose home is that folder, and runs body(desktop, copy).

    Returns the exit status: body's own (0 for None), or 1 on a Failure,
    printed with a picture of the screen named `shot_name` where one can be
    taken. The desktop and the folder go away either way."""
    folder = tempfile.mkdtemp(prefix=folder_prefix)
    desktop = None
    try:
        copy = os.path.join(folder, copy_as)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy2(program, copy)
        desktop = Desktop(folder, screen)
        return body(desktop, copy) or 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        shot = desktop.screenshot(shot_name) if desktop else None
        if shot:
            print("screen: " + shot)
        return 1
    finally:
        if desktop:
            desktop.close()
        shutil.rmtree(folder, ignore_errors=True)


def run_named_case(program, copy_as, screen, folder_prefix, case, cases):
    """run_case for the case named `case` of `cases` (a name: body(desktop,
    copy) dictionary), its screen picture named after the prefix and the case.
    An unknown name prints so and returns 2."""
    if case not in cases:
        print("unknown case " + case)
        return 2
    return run_case(program, copy_as, screen, folder_prefix, folder_prefix + case, cases[case])


def quit_with_alt_q(desktop, process, window, timeout=10):
    """Presses Alt+Q and checks that the program ends with status 0."""
    desktop.press(window, "alt+q")
    try:
        status = process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Failure("Alt+Q did not end the program")
    check(status == 0, "the program ended with status %d" % status)


def check_keys_bring_back(desktop, window, read_text, steps, delay, before=None, where=""):
    """Presses each step's keys (say an undo) and checks the text then read:
    `steps` are (keys, expected text, what that text is); before() runs
    ahead of each press, `where` says where the keys went."""
    for keys, expected, what in steps:
        if before:
            before()
        desktop.press(window, keys, delay=delay)
        got = read_text(desktop, window)
        check(got == expected, "%s%s should bring back %s, gave %r" % (keys, where, what, got[:80]))


def missing_tools(*extra):
    """The X tools (and `extra` ones) that are not installed."""
    tools = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo") + extra
    return [tool for tool in tools if not shutil.which(tool)]


class Desktop:
    """An X server with openbox, and the programs started on it."""

    def __init__(self, folder, screen=(1600, 1200)):
        self.folder = folder
        self.screen = screen
        self.processes = []
        self.env = dict(os.environ)
        read_end, write_end = os.pipe()
        try:
            self._start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                         "%dx%dx24" % screen, "-nolisten", "tcp", "-noreset"],
                        pass_fds=(write_end,))
        finally:
            os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.close()
                    raise Failure("Xvfb gave no display number")
                number += chunk
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.env["XDG_RUNTIME_DIR"] = folder
        self.env["HOME"] = folder
        self._start(["openbox", "--sm-disable"])
        wait_for("openbox", lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _start(self, argv, **options):
        options.setdefault("env", self.env)
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start(self, argv, **options):
        """Starts a program on the desktop; it is ended with the desktop."""
        return self._start(argv, **options)

    def run(self, argv, check=True):
        """The command's output, as UTF-8 and with its line breaks untouched."""
        result = subprocess.run(argv, env=self.env, capture_output=True, timeout=30)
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
        self.processes = []

    def save_screen(self, path):
        """Saves the screen as a picture at `path`; False without ImageMagick."""
        if not shutil.which("import"):
            return False
        self.run(["import", "-window", "root", path], check=False)
        return True

    def screenshot(self, name):
        """Saves the screen as a PNG in the temporary folder; returns its path."""
        shot = os.path.join(tempfile.gettempdir(), name + ".png")
        return shot if self.save_screen(shot) else None

    # Windows

    def visible(self, title):
        """The mapped windows whose name matches the regular expression."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", title],
                       check=False)
        return [int(w) for w in out.split()]

    def one_window(self, title, timeout=10.0):
        def probe():
            ids = self.visible(title)
            return ids[0] if len(ids) == 1 else None
        return wait_for("one window named " + title, probe, timeout)

    def info(self, window):
        """xwininfo's numeric fields of the window."""
        out = self.run(["xwininfo", "-id", str(window)])
        return {name.strip(): int(value) for name, value in
                re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", out, re.M)}

    def parent(self, window):
        out = self.run(["xwininfo", "-tree", "-id", str(window)])
        return int(re.search(r"Parent window id: (0x[0-9a-f]+)", out).group(1), 16)

    def root(self):
        out = self.run(["xwininfo", "-root"])
        return int(re.search(r"Window id: (0x[0-9a-f]+)", out).group(1), 16)

    def frame_window(self, window):
        """The window manager's frame around a client: its ancestor that is a
        child of the root window."""
        root = self.root()
        while True:
            parent = self.parent(window)
            if parent == root:
                return window
            window = parent

    def client_rect(self, window):
        """The client area: x, y, width, height in screen pixels."""
        f = self.info(window)
        return (f["Absolute upper-left X"], f["Absolute upper-left Y"],
                f["Width"], f["Height"])

    def outer_rect(self, window):
        """The outer rectangle of a framed client, frame and border included,
        from the window manager's frame window itself."""
        f = self.info(self.frame_window(window))
        border = f["Border width"]
        return (f["Absolute upper-left X"] - border, f["Absolute upper-left Y"] - border,
                f["Width"] + 2 * border, f["Height"] + 2 * border)

    def geometry(self, window):
        """The client area, and around it the frame the window manager
        announces (_NET_FRAME_EXTENTS): two rectangles in screen pixels."""
        client = self.client_rect(window)
        extents = self.frame_extents(window)
        check(extents is not None, "no frame extents on window %d" % window)
        x, y, w, h = client
        left, right, top, bottom = extents
        return client, (x - left, y - top, w + left + right, h + top + bottom)

    def frame_extents(self, window):
        """left, right, top, bottom of the frame, as the window manager
        announces them; None before it has framed the window."""
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        numbers = re.findall(r"-?\d+", out.split("=", 1)[-1]) if "=" in out else []
        return tuple(int(n) for n in numbers) if len(numbers) == 4 else None

    def mapped(self, window):
        out = self.run(["xwininfo", "-id", str(window)], check=False)
        return "IsViewable" in out

    def above(self, window):
        out = self.run(["xprop", "-id", str(window), "_NET_WM_STATE"])
        return "_NET_WM_STATE_ABOVE" in out

    # Keyboard, pointer and clipboard

    def press(self, window, *keys, delay=None):
        """Activates the window and presses keys (xdotool's names: alt+q),
        `delay` milliseconds apart if given."""
        self.run(["xdotool", "windowactivate", "--sync", str(window)])
        pace = ["--delay", str(delay)] if delay is not None else []
        self.run(["xdotool", "key", "--clearmodifiers"] + pace + list(keys))

    def map_characters(self, text):
        """Gives each character of `text` beyond ASCII a key of its own.
        Left to itself, xdotool maps such a character onto a spare key just
        for the keystroke and takes it back at once, and the program may read
        the keyboard map after that and lose the character. Needs xmodmap."""
        extra = sorted({c for c in text if ord(c) > 0x7E})
        check(len(extra) <= len(SPARE_KEYCODES), "too many characters to map")
        self.run(["xmodmap"] + [arg for code, c in zip(SPARE_KEYCODES, extra)
                                for arg in ("-e", "keycode %d = U%04X" % (code, ord(c)))])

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
        """The clipboard's text (needs xclip)."""
        return self.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"])
