#!/usr/bin/env python3
"""What a screen reader hears from the real program, read through AT-SPI.

    e2e_accessibility.py PROGRAM

Starts an X server with openbox, a session bus (whose accessibility bus
starts on demand), turns the screen reader's flag on, starts PROGRAM, and
reads its accessible tree with pyatspi (Debian python3-pyatspi), in a child
process of this script run by the system's Python. Checks the names, roles
and descriptions of the window and its controls, the key box's label, and
the focus going round with Tab. (Menus are left out of the tree until they
have the focus; the context menu's French is checked in tst_qttexts.)
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from x11desktop import SKIP, Failure, check, missing_tools, run_case, wait_for  # noqa: E402

MAIN_TITLE = "^Korvanote v250"
# The accessible objects that matter, by role and name: what a sighted user
# sees, never a control's name in the code.
EXPECTED = [
    ("frame", "Korvanote v250 – chiffrement de texte"),
    ("label", "Clé :"),
    ("password text", "Clé"),
    ("push button", "Encrypter"),
    ("push button", "Décrypter"),
    ("push button", "Quitter"),
    ("text", "Texte"),
]
CODE_NAMES = {"Form1", "Panel1", "Label1", "MDP", "Button1", "Button2", "Button3", "Memo1"}
# With no key there is no fingerprint; the eye follows the key box.
TAB_ORDER = ["Clé", "Afficher la clé", "Encrypter", "Décrypter", "Quitter", "Texte"]


# The reader: run as a child with the desktop's environment.

def read_tree(pid):
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    app = None
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        try:
            if child is not None and child.get_process_id() == pid:
                app = child
        except Exception:
            pass
    if app is None:
        return None
    nodes = []

    def walk(node, depth):
        if node is None or depth > 30:
            return
        states = node.getState()
        relations = []
        for relation in node.getRelationSet():
            targets = [relation.getTarget(i).name for i in range(relation.getNTargets())]
            relations.append([pyatspi.relationToString(relation.getRelationType()), targets])
        nodes.append({
            "role": node.getRoleName(),
            "name": node.name,
            "description": node.description,
            "focused": states.contains(pyatspi.STATE_FOCUSED),
            "showing": states.contains(pyatspi.STATE_SHOWING),
            "relations": relations,
        })
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)
    walk(app, 0)
    return nodes


def reader_main(pid):
    print(json.dumps(read_tree(pid)))
    return 0


# The test.

class Session:
    def __init__(self, desktop):
        self.desktop = desktop
        bus = desktop.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        check(address, "the session bus gave no address")
        desktop.env["DBUS_SESSION_BUS_ADDRESS"] = address
        desktop.env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
        desktop.env.pop("QT_ACCESSIBILITY", None)
        # What a screen reader does when it starts: the toolkits then open
        # their side of the accessibility bus.
        desktop.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                     "--object-path", "/org/a11y/bus", "--method",
                     "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                     "ScreenReaderEnabled", "<true>"])
        desktop.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                     "--object-path", "/org/a11y/bus", "--method",
                     "org.freedesktop.DBus.Properties.Set", "org.a11y.Status",
                     "IsEnabled", "<true>"])

    def tree(self, pid):
        out = self.desktop.run(["/usr/bin/python3", os.path.abspath(__file__), "--read", str(pid)])
        return json.loads(out)


def find(nodes, role, name):
    return [n for n in nodes if n["role"] == role and n["name"] == name]


def focused(nodes):
    """The name of the one control that has the focus. (The text area's
    inner view, unnamed, says it has it too.)"""
    names = [n["name"] for n in nodes if n["focused"] and n["role"] != "frame" and n["name"]]
    return names[0] if len(names) == 1 else (names or None)


def body(desktop, program):
    session = Session(desktop)
    process = desktop.start([program], cwd=desktop.folder)
    window = desktop.one_window(MAIN_TITLE)
    wait_for("the window's frame", lambda: desktop.frame_extents(window))

    def complete():
        nodes = session.tree(process.pid)
        return nodes if nodes and all(find(nodes, r, n) for r, n in EXPECTED) else None
    try:
        nodes = wait_for("the accessible tree", complete, timeout=20)
    except Failure:
        nodes = session.tree(process.pid) or []
        raise Failure("the accessible tree lacks %s; it holds %s"
                      % ([e for e in EXPECTED if not find(nodes, *e)],
                         [(n["role"], n["name"]) for n in nodes]))

    spoken = {n["name"] for n in nodes} | {n["description"] for n in nodes}
    check(not spoken & CODE_NAMES, "names from the code are spoken: %s" % (spoken & CODE_NAMES))
    for role, name in EXPECTED[2:]:
        node = find(nodes, role, name)[0]
        check(node["description"], "%s « %s » has no description" % (role, name))
    key = find(nodes, "password text", "Clé")[0]
    check(["labelled by", ["Clé :"]] in key["relations"],
          "the key box is not labelled by « Clé : »: %s" % key["relations"])

    # Every control is reached with Tab, in the order they are seen.
    wait_for("the focus in the key box", lambda: focused(session.tree(process.pid)) == "Clé")
    for name in TAB_ORDER[1:] + TAB_ORDER[:1]:
        desktop.press(window, "Tab")
        try:
            wait_for("the focus on « %s »" % name, lambda: focused(session.tree(process.pid)) == name,
                     timeout=5)
        except Failure:
            raise Failure("Tab moved the focus to %s, want %s"
                          % (focused(session.tree(process.pid)), name))

    desktop.press(window, "alt+q")
    check(process.wait(timeout=15) == 0, "the program failed")
    print("passed")


def main(argv):
    if len(argv) == 3 and argv[1] == "--read":
        return reader_main(int(argv[2]))
    if len(argv) != 2:
        print(__doc__)
        return 2
    missing = missing_tools("dbus-daemon", "gdbus", "/usr/libexec/at-spi-bus-launcher")
    probe = subprocess.run(["/usr/bin/python3", "-c", "import pyatspi"], capture_output=True)
    if probe.returncode != 0:
        missing.append("python3-pyatspi")
    if missing:
        print("skipped: missing %s" % ", ".join(missing))
        return SKIP
    return run_case(argv[1], "Korvanote", (1280, 1024), "korvanote-a11y-",
                    "korvanote-a11y-e2e", body)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
