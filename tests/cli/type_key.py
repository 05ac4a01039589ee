#!/usr/bin/env python3
"""Runs a command on a new pseudo-terminal, as a person at a terminal would,
and answers its key prompts.

    type_key.py [ANSWER...] -- COMMAND [ARGUMENT...]

Each ANSWER answers the next prompt (« Clé : » or « Confirmez la clé : »):
a key to type followed by Enter, or --eof (Ctrl+D on an empty line), or
--interrupt (Ctrl+C). An ANSWER --type=TEXT types TEXT as it is, control
characters included, without waiting for a prompt: input for the command.
Prints one JSON object: the command's exit status (or minus the signal that
ended it; null when it was still running 10 seconds after the last answer,
and was killed), everything the terminal showed, the number of prompts, and
whether the terminal echoes again afterwards.
"""
import json
import os
import pty
import re
import select
import signal
import sys
import termios
import time

PROMPT = re.compile("(?:Clé|Confirmez la clé)\u00a0: ".encode())


def read_some(fd, deadline):
    """Returns what the terminal shows next: b"" once the deadline has passed,
    None once the command is gone."""
    remaining = deadline - time.monotonic()
    if remaining <= 0:
        return b""
    ready, _, _ = select.select([fd], [], [], remaining)
    if not ready:
        return b""
    try:
        return os.read(fd, 4096) or None
    except OSError:  # EIO: the other side is closed
        return None


def main():
    split = sys.argv.index("--")
    answers, command = sys.argv[1:split], sys.argv[split + 1:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(command[0], command)

    shown = b""
    answered = 0  # where the last prompt answered ends
    prompts = 0
    gone = False
    for answer in answers:
        if answer.startswith("--type="):
            os.write(fd, answer[len("--type="):].encode())
            continue
        deadline = time.monotonic() + 20
        found = PROMPT.search(shown, answered)
        while not found and not gone and time.monotonic() < deadline:
            data = read_some(fd, deadline)
            if data is None:
                gone = True
            elif data:
                shown += data
                found = PROMPT.search(shown, answered)
        if not found:
            break
        prompts += 1
        answered = found.end()
        if answer == "--eof":
            os.write(fd, b"\x04")
        elif answer == "--interrupt":
            os.write(fd, b"\x03")
        else:
            os.write(fd, answer.encode() + b"\n")

    deadline = time.monotonic() + 10
    while not gone and time.monotonic() < deadline:
        data = read_some(fd, deadline)
        if data is None:
            gone = True
        elif data:
            shown += data
    finished = gone
    if not gone:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    prompts += len(PROMPT.findall(shown[answered:]))
    echoes = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
    print(json.dumps({
        "status": os.waitstatus_to_exitcode(status) if finished else None,
        "terminal": shown.decode("utf-8", "replace"),
        "prompts": prompts,
        "echoes": echoes,
    }))


if __name__ == "__main__":
    main()
