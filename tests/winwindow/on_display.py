#!/usr/bin/env python3
"""Runs a Windows test program under Wine on an X display of its own.

    on_display.py PROGRAM [ARGUMENT...]

Windows that the program makes, its clipboard and its menus need Wine's X
driver. Wine's server is ended before and after, so that it never outlives
the display. The program's own exit status is returned; 77 (skipped) where
Xvfb or Wine is missing.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x11desktop import SKIP, Desktop, missing_tools  # noqa: E402


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    missing = missing_tools("wine", "wineserver")
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP
    with tempfile.TemporaryDirectory(prefix="korvanote-display-") as folder:
        with Desktop(folder, (1024, 768)) as desktop:
            env = dict(desktop.env, HOME=os.environ.get("HOME", folder))
            subprocess.run(["wineserver", "-k"], env=env, check=False, timeout=60)
            try:
                return subprocess.run(["wine"] + argv[1:], env=env, timeout=240).returncode
            finally:
                subprocess.run(["wineserver", "-k"], env=env, check=False, timeout=60)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
