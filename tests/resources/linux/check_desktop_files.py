#!/usr/bin/env python3
"""The Linux desktop's files as the desktop's own validators see them.

    check_desktop_files.py CASE SOURCE_DIR [BUILD_FILE...]

    entry       the menu entry passes desktop-file-validate, names its icon
    metainfo    the metainfo passes appstreamcli validate, names the entry
    icons       every size of the icon is a picture of that size
    versions    metainfo, Debian changelog and manual pages give one version
    man PAGE... the manual pages pass man --warnings, in French
    install BUILD_DIR  cmake --install puts these files, and no others
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SKIP = 77
APP_ID = "org.korvanote.Korvanote"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def need(tool):
    if not shutil.which(tool):
        print("skipped: no %s" % tool)
        sys.exit(SKIP)


def linux(source, *parts):
    return os.path.join(source, "resources", "linux", *parts)


def project_version(source):
    text = open(os.path.join(source, "CMakeLists.txt")).read()
    return re.search(r"project\(Korvanote VERSION (\d+\.\d+\.\d+)", text).group(1)


def entry(source, _):
    need("desktop-file-validate")
    path = linux(source, APP_ID + ".desktop")
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    check(result.returncode == 0 and not result.stdout.strip(),
          "desktop-file-validate: " + result.stdout + result.stderr)
    fields = dict(line.split("=", 1) for line in open(path, encoding="utf-8").read().splitlines()
                  if "=" in line)
    check(fields.get("Icon") == APP_ID, "the entry's icon is " + fields.get("Icon", "missing"))
    check(fields.get("Exec", "").split()[0] == "korvanote", "the entry runs " + fields.get("Exec", ""))
    for key in ("Name", "GenericName", "Comment", "Keywords"):
        check(fields.get(key), "the entry has no " + key)


def metainfo(source, _):
    need("appstreamcli")
    path = linux(source, APP_ID + ".metainfo.xml")
    result = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
    check(result.returncode == 0, "appstreamcli validate:\n" + result.stdout + result.stderr)
    check(not re.search(r"^[EW]: ", result.stdout, re.M), "appstreamcli validate:\n" + result.stdout)
    root = ElementTree.parse(path).getroot()
    check(root.findtext("id") == APP_ID, "the metainfo's id")
    check(root.findtext("launchable") == APP_ID + ".desktop", "the metainfo launches another entry")
    check(root.find("screenshots/screenshot/image") is not None, "no screenshot")
    check(root.find("description/p") is not None, "no description")
    check(root.findtext("project_license") == "MIT", "the metainfo's licence: %s" % root.findtext("project_license"))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path + " is not a PNG")
    return struct.unpack(">II", head[16:24])


def icons(source, _):
    for size in (16, 32, 48):
        path = os.path.join(source, "resources", "icons", "application-%d.png" % size)
        check(png_size(path) == (size, size), "%s is %s" % (path, png_size(path)))
    for size in (64, 128, 256):
        path = linux(source, "icons", "korvanote-%d.png" % size)
        check(png_size(path) == (size, size), "%s is %s" % (path, png_size(path)))
    svg = ElementTree.parse(linux(source, "icons", APP_ID + ".svg")).getroot()
    check(svg.tag == "{http://www.w3.org/2000/svg}svg", "the SVG icon is not an SVG picture")
    check(svg.get("viewBox") == "0 0 256 256", "the SVG icon is not square")


def versions(source, _):
    version = project_version(source)
    root = ElementTree.parse(linux(source, APP_ID + ".metainfo.xml")).getroot()
    releases = [r.get("version") for r in root.findall("releases/release")]
    check(releases and releases[0] == version, "metainfo's newest release %s, project %s"
          % (releases[:1], version))
    changelog = open(os.path.join(source, "debian", "changelog")).readline()
    check(changelog.startswith("korvanote (%s-" % version), "debian/changelog: " + changelog)
    for page in ("korvanote.1.scd", "korvanote-cli.1.scd"):
        first = open(linux(source, "man", page), encoding="utf-8").readline()
        check('"Korvanote %s"' % version in first, page + " gives another version: " + first)


def man(source, pages):
    need("man")
    check(pages, "no manual pages given")
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    for page in pages:
        result = subprocess.run(["man", "--warnings", "-P", "cat", "-l", page],
                                capture_output=True, text=True, env=env)
        check(result.returncode == 0 and not result.stderr.strip(),
              "%s: %s" % (page, result.stderr.strip()))
        for section in ("NOM", "SYNOPSIS", "DESCRIPTION", "VOIR AUSSI"):
            check(re.search(r"^%s$" % section, result.stdout, re.M), "%s has no %s" % (page, section))


INSTALLED = [
    "bin/korvanote", "bin/korvanote-cli",
    "share/applications/%s.desktop" % APP_ID,
    "share/metainfo/%s.metainfo.xml" % APP_ID,
    "share/bash-completion/completions/korvanote-cli",
    "share/man/man1/korvanote.1", "share/man/man1/korvanote-cli.1",
    "share/korvanote/Aide Korvanote v250.chm",
    "share/doc/korvanote/LICENSE",
    "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
] + ["share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in (16, 32, 48, 64, 128, 256)]


def install(source, args):
    import tempfile
    build = args[0]
    pages = sorted(f for f in os.listdir(os.path.join(source, "resources", "help"))
                   if f.endswith((".html", ".css")))
    want = sorted(INSTALLED + ["share/korvanote/aide/" + page for page in pages])
    with tempfile.TemporaryDirectory() as prefix:
        result = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                                capture_output=True, text=True)
        check(result.returncode == 0, "cmake --install: " + result.stderr)
        got = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                     for folder, _, names in os.walk(prefix) for name in names)
        check(got == want, "installed, and not wanted: %s\nwanted, and not installed: %s"
              % (sorted(set(got) - set(want)), sorted(set(want) - set(got))))
        for program in ("bin/korvanote", "bin/korvanote-cli"):
            check(os.access(os.path.join(prefix, program), os.X_OK), program + " is not executable")


CASES = {"install": install, "entry": entry, "metainfo": metainfo, "icons": icons, "versions": versions, "man": man}


def main(argv):
    if len(argv) < 3 or argv[1] not in CASES:
        print(__doc__)
        return 2
    try:
        CASES[argv[1]](argv[2], argv[3:])
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    print("%s: passed" % argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
