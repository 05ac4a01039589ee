#!/usr/bin/env python3
"""A file system of one file, « plain », whose reads fail from an offset on,
as a failing disk's do (EIO). Mounted with FUSE until it is ended (SIGTERM
unmounts it).

    failing_disk.py MOUNT_POINT SIZE FAILING_FROM

Prints « ready » once mounted. Exits with status 3, saying why, when FUSE
or its Python binding (python3-fusepy) is missing.
"""
import errno
import os
import stat
import sys
import threading
import time

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    try:
        from fuse import FUSE, FuseOSError, Operations
    except (ImportError, OSError) as error:
        print(f"no FUSE binding: {error}", file=sys.stderr)
        sys.exit(3)


class FailingDisk(Operations):
    def __init__(self, size, failing_from):
        self.size = size
        self.failing_from = failing_from
        self.now = time.time()

    def getattr(self, path, fh=None):
        times = dict(st_ctime=self.now, st_mtime=self.now, st_atime=self.now)
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, **times)
        if path == "/plain":
            return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=self.size, **times)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "plain"]

    def read(self, path, size, offset, fh):
        if offset + size > self.failing_from:
            raise FuseOSError(errno.EIO)
        end = min(offset + size, self.size)
        return bytes(i % 251 for i in range(offset, end))


def announce(mount_point):
    # The file system answers from the main thread once mounted.
    while not os.path.ismount(mount_point):
        time.sleep(0.02)
    print("ready", flush=True)


def main():
    mount_point, size, failing_from = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    threading.Thread(target=announce, args=(mount_point,), daemon=True).start()
    try:
        # One thread: the kernel's requests are answered in turn.
        FUSE(FailingDisk(size, failing_from), mount_point, foreground=True, ro=True, nothreads=True)
    except RuntimeError as error:
        print(f"cannot mount: {error}", file=sys.stderr)
        sys.exit(3)


if __name__ == "__main__":
    main()
