#!/usr/bin/env python3
"""French typography in the texts written for this program: a no-break space
(U+00A0 or U+202F) before « : », « ; », « ! », « ? » and « », and after « «.

    check_typography.py SOURCE_DIR KORVANOTE_CLI [MAN_PAGE...]

Reads the help's pages, the manual pages' sources, the menu entry, the
metainfo, the window's accessible descriptions, and what korvanote-cli
writes for --help and for a few mistakes. Code (<pre>, ``` blocks) is left
out. The texts the window shows as designed ("Clé :") are not ours to change
and are not read here.
"""

import glob
import html
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

NO_BREAK = "\u00a0\u202f"
RULES = [
    (re.compile(r"[ \t\r\n]+([:;!?»])"), "an ordinary space or line break before « %s »"),
    (re.compile(r"«([ \t\r\n]+)"), "an ordinary space or line break after «"),
    (re.compile(r"[^\s%s]([;!?»])" % NO_BREAK), "no space before « %s »"),
    # A colon glued to a word, but not in a path or a link (://) or a time.
    (re.compile(r"[^\s%s\d]:(?![/\d])" % NO_BREAK), "no space before « : »"),
    (re.compile(r"«[^%s]" % NO_BREAK), "no space after «"),
]


def faults(text):
    found = []
    for rule, what in RULES:
        for match in rule.finditer(text):
            start = max(0, match.start() - 30)
            where = text[start:match.end() + 30].replace("\n", "⏎")
            found.append("%s: …%s…" % (what % match.group(1) if "%s" in what else what, where))
    return found


def help_pages(source):
    for path in sorted(glob.glob(os.path.join(source, "resources", "help", "*.html"))):
        text = open(path, encoding="utf-8").read()
        text = re.sub(r"<pre>.*?</pre>", " ", text, flags=re.S | re.I)
        text = re.sub(r"<head>.*?</head>", " ", text, flags=re.S | re.I)
        text = re.sub(r"<!DOCTYPE[^>]*>", " ", text)
        # Tags and their attributes are no text; entities are.
        text = html.unescape(re.sub(r"<[^>]*>", "", text))
        yield path, text


def manual_pages(source):
    for path in sorted(glob.glob(os.path.join(source, "resources", "linux", "man", "*.scd"))):
        lines = open(path, encoding="utf-8").read().split("\n")[1:]  # the title line
        text, code = [], False
        for line in lines:
            if line.startswith("```"):
                code = not code
            elif not code:
                text.append(line)
        yield path, "\n".join(text)


def desktop_files(source):
    folder = os.path.join(source, "resources", "linux")
    for path in glob.glob(os.path.join(folder, "*.desktop")):
        for line in open(path, encoding="utf-8"):
            key, _, value = line.partition("=")
            if key in ("Name", "GenericName", "Comment"):
                yield "%s (%s)" % (path, key), value.strip()
    for path in glob.glob(os.path.join(folder, "*.metainfo.xml")):
        root = ElementTree.parse(path).getroot()
        for tag in ("name", "summary", "developer_name", ".//p", ".//caption"):
            for element in root.findall(tag):
                # Lines run together; str.split() would take no-break spaces too.
                yield "%s (%s)" % (path, tag), re.sub(r"[ \t\r\n]+", " ", "".join(element.itertext()))


def window_descriptions(source):
    path = os.path.join(source, "resources", "MainWindow.ui")
    root = ElementTree.parse(path).getroot()
    for prop in root.iter("property"):
        if prop.get("name") == "accessibleDescription":
            yield "%s (accessibleDescription)" % path, prop.findtext("string")


def cli_texts(cli):
    with tempfile.TemporaryDirectory() as folder:
        runs = [
            ["--help"],
            [],
            ["chiffre"],
            ["encrypt", "--key"],
            ["encrypt", "--key-file"],
            ["encrypt", "--key-file", os.path.join(folder, "absente"), "a"],
            ["encrypt", "a", "b", "c"],
            ["encrypt", "--binary=1"],
        ]
        for args in runs:
            result = subprocess.run([cli] + args, capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL, cwd=folder)
            yield "korvanote-cli %s" % " ".join(args), result.stdout + result.stderr


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    source, cli = argv[1], os.path.abspath(argv[2])
    texts = []
    for reader in (help_pages(source), manual_pages(source), desktop_files(source),
                   window_descriptions(source), cli_texts(cli)):
        texts.extend(reader)
    count = 0
    for where, text in texts:
        for fault in faults(text):
            print("%s: %s" % (where, fault))
            count += 1
    print("%d texts read, %d faults" % (len(texts), count))
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
