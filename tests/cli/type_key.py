#!/usr/bin/env python3
"""Runs a command on a new pseudo-terminal, as a person at a terminal would,
and answers its key prompt.

    type_key.py ANSWER COMMAND [ARGUMENT...]

ANSWER is the key to type followed by Enter, or --eof (Ctrl+D on an empty
line), or --interrupt (Ctrl+C). Prints one JSON object: the command's exit
status (or minus the signal that ended it), everything the terminal showed,
and whether the terminal echoes again afterwards.
"""
import json
import os
import pty
import select
import sys
import termios
import time

PROMPT = "Clé\u00a0: ".encode()


def read_some(fd, deadline):
    """Returns what the terminal shows next, or None once the command is gone."""
    remaining = deadline - time.monotonic()
    if remaining <= 0:
        raise TimeoutError("the command neither prompted nor finished")
    ready, _, _ = select.select([fd], [], [], remaining)
    if not ready:
        return b""
    try:
        return os.read(fd, 4096) or None
    except OSError:  # EIO: the other side is closed
        return None


def main():
    answer, command = sys.argv[1], sys.argv[2:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)

    deadline = time.monotonic() + 20
    shown = b""
    while PROMPT not in shown:
        data = read_some(fd, deadline)
        if data is None:
            break
        shown += data

    if PROMPT in shown:
        if answer == "--eof":
            os.write(fd, b"\x04")
        elif answer == "--interrupt":
            os.write(fd, b"\x03")
        else:
            os.write(fd, answer.encode() + b"\n")

    while True:
        data = read_some(fd, deadline)
        if data is None:
            break
        shown += data
    _, status = os.waitpid(pid, 0)
    echoes = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
    print(json.dumps({
        "status": os.waitstatus_to_exitcode(status),
        "terminal": shown.decode("utf-8", "replace"),
        "echoes": echoes,
    }))


if __name__ == "__main__":
    main()
