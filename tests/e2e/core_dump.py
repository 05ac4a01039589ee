#!/usr/bin/env python3
"""Aborts a program the way a crash or Ctrl+\\ would, with cores allowed,
and fails when it leaves a core behind: the program holds keys and must
start out of core dumps.

    core_dump.py PROGRAM [ARGUMENT...]

Exits 77 (skipped) when cores go to a handler this script can't look into.
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time


def main():
    with open("/proc/sys/kernel/core_pattern") as f:
        pattern = f.read().strip()
    if pattern not in ("core", "core.%p"):
        print(f"cores go to {pattern!r}; the unit tests check what keeps keys out of them")
        return 77

    def allow_cores():
        os.setsid()
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        process = subprocess.Popen(sys.argv[1:], cwd=folder, env=env, preexec_fn=allow_cores,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(3)  # up and holding whatever it holds
        if process.poll() is not None:
            print(f"the program ended by itself, status {process.returncode}")
            return 1
        process.send_signal(signal.SIGABRT)
        process.wait(30)
        left = os.listdir(folder)
        if process.returncode != -signal.SIGABRT:
            print(f"the program ended with {process.returncode}, not by the abort")
            return 1
        if left:
            print(f"the abort left {left}")
            return 1
    print("no core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
