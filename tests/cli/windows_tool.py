#!/usr/bin/env python3
"""korvanote-cli.exe under Wine, driven as a script or a person would.

    windows_tool.py PROGRAM SALTS CASE HOLDER [LINUX_TOOL]

PROGRAM is korvanote-cli.exe; SALTS the four salts' bytes as
"0x6B,0x37,0x23/..."; CASE is "files" (every case without a console) or
"prompt" (the key typed at a console: Wine makes one of a pseudo-terminal).
HOLDER is HoldFile.exe, which keeps a file open unshared.
LINUX_TOOL, when it names an existing program, is the Linux build's
korvanote-cli: the two must give the same bytes for the same input and key
file. Runs in a fresh folder, in the Wine prefix that WINEPREFIX names.
"""

import os
import pty
import random
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from reference_cipher import encrypt, parse_salts, windows_bytes  # noqa: E402

KEY = "clé €"
TEXT = "Première ligne : déjà vu.\nDeuxième\tà 5 € près, « cher » !\n\n\tŒuvre finie.\n"
# Ctrl+Z ends a text-mode read, CR LF becomes LF in one, NUL ends C strings.
BINARY = b"x\r\ny\x1az\x00w\r\r\n\x1a\x00" + bytes(range(256))
NON_ASCII_NAME = "Lettre à Zoé.txt"
HOLDER = None
# Wine turns the arguments and paths to UTF-16 through the locale's charset.
ENV = dict(os.environ, LC_ALL="C.UTF-8")


class Failure(Exception):
    pass


# Lines in which Wine, not the tool, says that something failed: its loader,
# its server, an error channel (WINEDEBUG=err+all) or a crash.
WINE_FAILURES = (b"wine: ", b"wine client error", b"Unhandled exception")


# Error lines that Wine writes on every start without a display: no failure.
WINE_NOISE = (b":err:winediag:nodrv_CreateWindow", b":err:systray:")


def wine_failures(stderr):
    return [line for line in stderr.split(b"\n")
            if line.startswith(WINE_FAILURES) or b"err:" in line.split(b" ", 1)[0]]


def wine_failed(lines):
    return any(not any(noise in line for noise in WINE_NOISE) for line in lines)


class Outcome:
    """A run of the tool: its status, standard output, its own messages,
    Wine's failure lines, and how to run it again."""

    def __init__(self, code, out, err, wine, again):
        self.code, self.out, self.err, self.wine, self.again = code, out, err, wine, again


def check(condition, message):
    if not condition:
        raise Failure(message)


class Tool:
    def __init__(self, program, folder):
        self.program = program
        self.folder = folder

    def run(self, *args, stdin=b""):
        result = subprocess.run(["wine", self.program, *args], input=stdin, cwd=self.folder, env=ENV,
                                capture_output=True, timeout=60)
        # Wine's own complaints (a missing 32-bit Wine) are not the tool's,
        # but its failures are kept to be shown.
        err = b"\n".join(line for line in result.stderr.split(b"\n") if line.startswith(b"korvanote-cli"))
        return Outcome(result.returncode, result.stdout, err, wine_failures(result.stderr),
                       lambda: self.run(*args, stdin=stdin))

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def leftovers(self):
        return sorted(n for n in os.listdir(self.folder) if n.endswith(".kntmp"))


def expect(outcome, status, what):
    # Wine itself failing now and then is not the tool's fault: once more,
    # saying so, but only when Wine said it failed. A silent status is the
    # tool's.
    if outcome.code != status and wine_failed(outcome.wine):
        print("retry: %s: status %d, and Wine said: %r" % (what, outcome.code, outcome.wine))
        outcome = outcome.again()
    check(outcome.code == status, "%s: status %d, not %d; messages: %r; Wine said: %r"
          % (what, outcome.code, status, outcome.err, outcome.wine))
    return outcome.out, outcome.err


def round_trips(tool, salts, linux):
    tool.write("key", KEY.encode() + b"\n")
    text = TEXT.encode()
    random_bytes = random.Random(13).randbytes(70000)
    cases = [  # name, mode, input, the ciphertext the window gives
        ("text with LF", [], text, encrypt(windows_bytes(KEY), windows_bytes(TEXT), salts) + "\n"),
        ("text with CR LF", [], text.replace(b"\n", b"\r\n"),
         encrypt(windows_bytes(KEY), windows_bytes(TEXT), salts) + "\n"),
        ("binary with Ctrl+Z, NUL, CR", ["--binary"], BINARY, encrypt(windows_bytes(KEY), BINARY, salts)),
        ("binary, 70000 random bytes", ["--binary"], random_bytes, encrypt(windows_bytes(KEY), random_bytes, salts)),
    ]
    for name, mode, data, want in cases:
        tool.write("in", data)
        # Through standard input and output, and between files.
        out, _ = expect(tool.run("encrypt", *mode, "--key-file", "key", stdin=data), 0, name + ", pipe")
        check(out == want.encode(), "%s: the ciphertext differs from the window's" % name)
        expect(tool.run("encrypt", *mode, "--key-file", "key", "in", "out.kn"), 0, name + ", files")
        check(tool.read("out.kn") == want.encode(), "%s: the ciphertext file differs from the window's" % name)
        back = data if mode else text
        out, _ = expect(tool.run("decrypt", *mode, "--key-file", "key", "out.kn"), 0, name + ", decrypt")
        check(out == back, "%s: decrypting gave other bytes" % name)
        if linux:
            linux_out = subprocess.run([linux, "encrypt", *mode, "--key-file", tool.path("key"), tool.path("in")],
                                       capture_output=True, timeout=60).stdout
            check(linux_out == want.encode(), "%s: the Linux tool gives other bytes" % name)
    check(not tool.leftovers(), "temporary files left: %r" % tool.leftovers())


def non_ascii_name(tool, salts, linux):
    tool.write("key", b"cle\r\n")
    tool.write(NON_ASCII_NAME, TEXT.encode())
    expect(tool.run("encrypt", "--key-file", "key", NON_ASCII_NAME, NON_ASCII_NAME + ".kn"), 0, "encrypt")
    check(tool.read(NON_ASCII_NAME + ".kn") == (encrypt(b"cle", windows_bytes(TEXT), salts) + "\n").encode(),
          "the ciphertext of « %s » differs from the window's" % NON_ASCII_NAME)
    expect(tool.run("decrypt", "--key-file", "key", NON_ASCII_NAME + ".kn", "Zoé.txt"), 0, "decrypt")
    check(tool.read("Zoé.txt") == TEXT.encode(), "decrypting into « Zoé.txt » gave other bytes")
    # A missing file is named in UTF-8 when standard error is redirected.
    _, err = expect(tool.run("encrypt", "--key-file", "key", "Été.txt"), 1, "missing input")
    check("«\u00a0Été.txt\u00a0»".encode() in err and "introuvable".encode() in err,
          "the message does not name « Été.txt » in UTF-8: %r" % err)


def refusals(tool, salts, linux):
    tool.write("key", b"cle\n")
    tool.write("in.txt", b"old")
    for name, args, status, words in [
        ("OUTPUT is INPUT", ["in.txt", "in.txt"], 2, "est aussi l'entrée"),
        ("OUTPUT is INPUT in capitals", ["in.txt", "IN.TXT"], 2, "est aussi l'entrée"),
        ("OUTPUT is INPUT through its folder", ["in.txt", ".\\in.txt"], 2, "est aussi l'entrée"),
        ("OUTPUT is the key file", ["in.txt", "key"], 2, "est aussi le fichier de clé"),
        ("INPUT is a folder", [".", "out"], 1, "c'est un dossier"),
        ("OUTPUT in a missing folder", ["in.txt", "absent\\out"], 1, "introuvable"),
    ]:
        _, err = expect(tool.run("encrypt", "--key-file", "key", *args), status, name)
        check(words.encode() in err, "%s: the message lacks « %s »: %r" % (name, words, err))
        check(tool.read("in.txt") == b"old" and tool.read("key") == b"cle\n", name + ": a file changed")
    check(sorted(os.listdir(tool.folder)) == ["in.txt", "key"], "files left: %r" % os.listdir(tool.folder))

    # A read-only OUTPUT, and one whose new content fails half-way, stay as they were.
    tool.write("locked", b"locked")
    os.chmod(tool.path("locked"), 0o444)
    _, err = expect(tool.run("encrypt", "--key-file", "key", "in.txt", "locked"), 1, "read-only OUTPUT")
    check("accès refusé".encode() in err, "read-only OUTPUT: %r" % err)
    tool.write("out", b"before")
    tool.write("bad.kn", b"AAAA" * 100000 + b"\xff")
    expect(tool.run("decrypt", "--key-file", "key", "bad.kn", "out"), 1, "undecryptable INPUT")
    check(tool.read("locked") == b"locked" and tool.read("out") == b"before", "a failed OUTPUT changed")
    check(not tool.leftovers(), "temporary files left: %r" % tool.leftovers())
    # No key file and no console: nothing to ask, nothing written.
    _, err = expect(tool.run("encrypt", "in.txt", "new"), 2, "no key")
    check(b"pas de terminal" in err and not os.path.exists(tool.path("new")), "no key: %r" % err)


def sharing(tool, salts, linux):
    tool.write("key", b"cle\n")
    tool.write("held", b"held")
    tool.write("in", b"text")
    holder = subprocess.Popen(["wine", HOLDER, "held", "8"], cwd=tool.folder, env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)
        check(holder.poll() is None, "HoldFile.exe could not hold the file")
        _, err = expect(tool.run("encrypt", "--key-file", "key", "held"), 1, "INPUT held by another program")
        check("fichier utilisé par un autre programme".encode() in err, "held INPUT: %r" % err)
        # Wine refuses the replacement as access denied, Windows as a sharing violation.
        _, err = expect(tool.run("encrypt", "--key-file", "key", "in", "held"), 1, "OUTPUT held by another program")
        check("«\u00a0held\u00a0» en place".encode() in err, "held OUTPUT: %r" % err)
    finally:
        holder.wait(timeout=30)
    check(tool.read("held") == b"held" and not tool.leftovers(), "a held OUTPUT changed or left files")


def closed_pipe(tool):
    """Runs the tool into a pipe that its reader closes after a few bytes:
    its status and messages, and Wine's failure lines."""
    process = subprocess.Popen(["wine", tool.program, "encrypt", "--key-file", "key", "plain"], cwd=tool.folder,
                               env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = process.stdout.read(10)
    process.stdout.close()
    stderr = process.stderr.read()
    status = process.wait(timeout=60)
    err = b"\n".join(line for line in stderr.split(b"\n") if line.startswith(b"korvanote-cli"))
    return Outcome(status, head, err, wine_failures(stderr), lambda: closed_pipe(tool))


def edges(tool, salts, linux):
    tool.write("key", b"cle\n")
    # More than standard output holds back, and than a pipe holds: the
    # reader's end closes while the tool writes. Silent, status 1.
    tool.write("plain", b"".join(b"Ligne %d du texte\n" % i for i in range(300000)))
    out, err = expect(closed_pipe(tool), 1, "a reader that closes the pipe")
    check(len(out) == 10 and err == b"", "a closed pipe is not silent: %r" % err)
    # A wrong key never replaces a file, nor creates one, without --force.
    letter = ("Chère Zoé, à bientôt.\n" * 20).encode()
    tool.write("wrong", b"autre\n")
    tool.write("letter.kn", (encrypt(b"cle", windows_bytes(letter.decode()), salts) + "\n").encode())
    tool.write("letter.txt", letter)
    _, err = expect(tool.run("decrypt", "--key-file", "wrong", "letter.kn", "letter.txt"), 3, "a wrong key")
    check("«\u00a0letter.txt\u00a0» est resté tel quel".encode() in err, "a wrong key: %r" % err)
    check(tool.read("letter.txt") == letter, "a wrong key replaced the letter")
    _, err = expect(tool.run("decrypt", "--key-file", "wrong", "letter.kn", "new.txt"), 3, "a wrong key, new")
    check(not os.path.exists(tool.path("new.txt")), "a wrong key created its OUTPUT: %r" % err)
    expect(tool.run("decrypt", "--force", "--key-file", "wrong", "letter.kn", "letter.txt"), 3, "--force")
    check(tool.read("letter.txt") != letter, "--force left the letter")
    # A name that Windows keeps for a device, said as such, before the key
    # is asked for (there is no console to ask it on).
    for name in ("CON", "con.txt"):
        _, err = expect(tool.run("encrypt", "plain", name), 1, name + " as OUTPUT")
        check(("«\u00a0%s\u00a0»\u00a0: nom réservé à un périphérique" % name).encode() in err,
              "%s as OUTPUT: %r" % (name, err))
    check(not tool.leftovers(), "temporary files left: %r" % tool.leftovers())


def files(tool, salts, linux):
    for case in (round_trips, non_ascii_name, refusals, sharing, edges):
        sub = Tool(tool.program, tempfile.mkdtemp(dir=tool.folder))
        case(sub, salts, linux)
        print("ok:", case.__name__)


# The console Wine makes of a pseudo-terminal: the prompt, no echo, Ctrl+C.
def console(program, folder, args, typed, prompted=True):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execvpe("wine", ["wine", program, *args], ENV)
    shown = b""

    def read_for(seconds, until=None):
        nonlocal shown
        end = time.time() + seconds
        while time.time() < end and not (until and until in shown):
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    shown += os.read(fd, 4096)
                except OSError:
                    return
    if not prompted:
        read_for(30, b"korvanote-cli")
        read_for(1)
        os.waitpid(pid, 0)
        os.close(fd)
        return shown
    # Each answer goes after its prompt: the key, then the key again.
    prompt_end = 0
    for prompt, answer in typed:
        read_for(30, prompt.encode())
        check(prompt.encode() in shown[prompt_end:], "no prompt %r on the console: %r" % (prompt, shown))
        # Wine's console takes keys typed while it still draws the prompt as
        # an answer to its own terminal queries: a person types later.
        read_for(1)
        prompt_end = len(shown)
        os.write(fd, answer)
    read_for(2)
    for _ in range(100):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        time.sleep(0.1)
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        raise Failure("the tool did not end after %r" % typed)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), shown[prompt_end:]


KEY_PROMPT = "Clé\u00a0:"
CONFIRM_PROMPT = "Confirmez la clé\u00a0:"


def prompt(tool, salts, linux):
    tool.write("in.txt", TEXT.encode())
    want = (encrypt(b"secret", windows_bytes(TEXT), salts) + "\n").encode()
    status, after = console(tool.program, tool.folder, ["encrypt", "in.txt", "out.kn"],
                            [(KEY_PROMPT, b"secret\r"), (CONFIRM_PROMPT, b"secret\r")])
    check(status == 0, "typed key: status %d" % status)
    check(b"secret" not in after, "the key was echoed: %r" % after)
    check(b"(empreinte " in after, "no fingerprint after the typed key: %r" % after)
    check(tool.read("out.kn") == want, "the typed key gave another ciphertext")
    # A key file that is the console is typed there as at the prompt: once,
    # without echo.
    status, after = console(tool.program, tool.folder, ["decrypt", "--key-file", "CONIN$", "out.kn", "back.txt"],
                            [(KEY_PROMPT, b"secret\r")])
    check(status == 0 and b"secret" not in after, "key file CONIN$: status %d, %r" % (status, after))
    check(tool.read("back.txt") == TEXT.encode(), "key file CONIN$: another text")
    # Two keys that differ: refused, OUTPUT as it was.
    status, _ = console(tool.program, tool.folder, ["encrypt", "in.txt", "out.kn"],
                        [(KEY_PROMPT, b"secret\r"), (CONFIRM_PROMPT, b"secreT\r")])
    check(status == 2 and tool.read("out.kn") == want, "differing keys: status %d" % status)
    # Ctrl+C at the prompt: the old OUTPUT stays, no temporary is left.
    # (Wine reports the status of a program that Ctrl+C ended as 0: the
    # unchanged OUTPUT shows that it stopped.)
    console(tool.program, tool.folder, ["encrypt", "in.txt", "out.kn"], [(KEY_PROMPT, b"sec\x03")])
    check(tool.read("out.kn") == want, "Ctrl+C changed OUTPUT")
    check(not tool.leftovers(), "Ctrl+C left temporary files: %r" % tool.leftovers())
    # Messages reach the console as characters (Wine shows them in UTF-8).
    shown = console(tool.program, tool.folder, ["encrypt", "Été.txt"], [], prompted=False)
    check("«\u00a0Été.txt\u00a0»".encode() in shown, "the console shows the message as %r" % shown)
    print("ok: prompt")


def await_held(path, seconds=30):
    """Waits until a program of the prefix holds `path` open: Wine's server
    then holds it too, as Linux sees."""
    path = os.path.realpath(path)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                fds = os.listdir("/proc/%s/fd" % pid)
            except OSError:
                continue
            for fd in fds:
                try:
                    if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == path:
                        return
                except OSError:
                    pass
        time.sleep(0.1)
    raise Failure("HoldFile.exe did not open %s within %d s" % (path, seconds))


def main(argv):
    if len(argv) not in (5, 6) or argv[3] not in ("files", "prompt"):
        print(__doc__)
        return 2
    program, salts, case = argv[1], parse_salts(argv[2]), argv[3]
    global HOLDER
    HOLDER = argv[4]
    linux = argv[5] if len(argv) == 6 and os.access(argv[5], os.X_OK) else None
    if case == "files" and not linux:
        print("note: no Linux build of the tool to compare with; the reference cipher only")
    # A Wine server that the previous test's programs left is let finish
    # first: a program that reaches it as it quits fails.
    subprocess.run(["wineserver", "-w"], check=False, timeout=60)
    with tempfile.TemporaryDirectory(prefix="korvanote-cli-wine-") as folder:
        # A Windows program that lasts the whole run keeps Wine's server and
        # services up: started afresh for each run of the tool, they take
        # seconds.
        # Two programs that start at once in a fresh prefix now and then
        # leave the second hanging in Wine: one starts alone first, and the
        # keeper is waited for.
        subprocess.run(["wine", program, "--version"], cwd=folder, env=ENV, capture_output=True, timeout=60)
        keep = os.path.join(folder, "keep")
        with open(keep, "wb"):
            pass
        keeper = subprocess.Popen(["wine", HOLDER, "keep", "600"], cwd=folder, env=ENV,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            await_held(keep)
            work = os.path.join(folder, "work")
            os.mkdir(work)
            (files if case == "files" else prompt)(Tool(program, work), salts, linux)
        except Failure as failure:
            print("FAILED:", failure)
            return 1
        finally:
            keeper.kill()
            keeper.wait(timeout=30)
            # Nor is one left quitting for the next test.
            subprocess.run(["wineserver", "-w"], check=False, timeout=60)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
