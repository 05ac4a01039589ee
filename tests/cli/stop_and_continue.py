#!/usr/bin/env python3
"""Runs an encryption from an interactive bash on a new pseudo-terminal,
and at its key prompt (or with --at-confirmation, at the prompt that asks
for the key again) types the start of a key, stops it with Ctrl+Z, brings
it back with fg and types the whole key, as a person would. The other
prompt gets the whole key.

    stop_and_continue.py [--at-confirmation] KEY COMMAND [ARGUMENT...]

Prints one JSON object: the command's exit status, what the terminal showed
from fg on, and whether the prompt stopped came back after fg.
"""
import json
import os
import pty
import re
import select
import shlex
import sys
import time

PROMPT = "Clé\u00a0: ".encode()
CONFIRMATION = "Confirmez la clé\u00a0: ".encode()


class Terminal:
    def __init__(self, fd):
        self.fd = fd
        self.shown = b""

    def wait_for(self, text, seconds, start=0):
        """True once `text` shows after offset `start`; False after `seconds`."""
        deadline = time.monotonic() + seconds
        while text not in self.shown[start:]:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return False
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    return False
                if not data:
                    return False
                self.shown += data
        return True

    def type(self, text):
        os.write(self.fd, text)


def main():
    arguments = sys.argv[1:]
    at_confirmation = arguments[0] == "--at-confirmation"
    if at_confirmation:
        arguments = arguments[1:]
    key, command = arguments[0].encode(), arguments[1:]
    env = dict(os.environ, PS1="$ ", TERM="dumb", HISTFILE="/dev/null")
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)

    terminal = Terminal(fd)
    terminal.wait_for(b"$ ", 20)
    terminal.type((shlex.join(command) + "\n").encode())
    if not terminal.wait_for(PROMPT, 20):
        raise SystemExit("the command did not prompt: " + terminal.shown.decode("utf-8", "replace"))
    stopped = PROMPT
    if at_confirmation:
        asked = len(terminal.shown)
        terminal.type(key + b"\n")
        if not terminal.wait_for(CONFIRMATION, 20, asked):
            raise SystemExit("the command did not ask again: " + terminal.shown.decode("utf-8", "replace"))
        stopped = CONFIRMATION
    terminal.type(key[:3])  # the start of the key, dropped by the stop
    time.sleep(0.2)
    terminal.type(b"\x1a")
    if not terminal.wait_for(b"Stopped", 20):
        raise SystemExit("the command did not stop: " + terminal.shown.decode("utf-8", "replace"))
    terminal.wait_for(b"$ ", 5, terminal.shown.rfind(b"Stopped"))
    resumed = len(terminal.shown)
    terminal.type(b"fg\n")
    prompted = terminal.wait_for(stopped, 5, resumed)
    time.sleep(0.2)  # the shell and the command settle the terminal
    terminal.type(key + b"\n")
    if not at_confirmation and terminal.wait_for(CONFIRMATION, 20, resumed):
        terminal.type(key + b"\n")
    terminal.wait_for(b"$ ", 20, resumed + len(b"fg\r\n$ "))
    # fg gives the status of the job it brought back.
    terminal.type(b"echo STATUS=$?\n")
    deadline = time.monotonic() + 20
    while not re.search(rb"STATUS=\d+", terminal.shown[resumed:]) and time.monotonic() < deadline:
        terminal.wait_for(b"\n", 1, len(terminal.shown))
    after = terminal.shown[resumed:]
    terminal.type(b"exit\n")
    os.waitpid(pid, 0)
    os.close(fd)

    found = re.search(rb"STATUS=(\d+)", after)
    status = int(found.group(1)) if found else -1
    print(json.dumps({
        "status": status,
        "terminal": after.decode("utf-8", "replace"),
        "prompted": prompted,
    }))


if __name__ == "__main__":
    main()
