"""Drives Mendrel through AT-SPI as a screen reader user does: the tree it is told, and the
actions alone (Press, Toggle, the dialogs' text fields and buttons).

    screen_reader.py tree                    the window as a reader walks it, and how its
                                             captions and check boxes name each other
    screen_reader.py backup on|off           what "make a Backup" says it is
    screen_reader.py toggle NAME             the Toggle action of the check box NAME
    screen_reader.py apply FILE PATCH        applies PATCH to FILE
    screen_reader.py create SOURCE TARGET NAME   creates the patch NAME from SOURCE to TARGET
Exits 1 with a reason on the first thing that is not as it should be.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

CAPTION = "Mendrel 1.11 - What do you want to patch today?"


def fail(reason):
    print("FAIL: " + reason, file=sys.stderr)
    sys.exit(1)


# What the status line was heard to say: the text that readers are told it took, as a live
# region's changes are told.
heard = []


def listen_to_status(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_STATUS_BAR:
        heard.append(event.any_data)


def wait_for(what, find, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while GLib.MainContext.default().iteration(False):
            pass
        found = find()
        if found is not None:
            return found
        time.sleep(0.1)
    fail("no " + what + " within %d s" % timeout)


def descendants(accessible):
    for child in accessible:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def mendrel():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Mendrel":
            return app
    return None


def window(name):
    """The top-level window (frame or dialog) named `name`."""
    def find():
        app = mendrel()
        if app is None:
            return None
        for top in app:
            if top is not None and top.name == name and top.getState().contains(pyatspi.STATE_SHOWING):
                return top
        return None
    return wait_for("window '%s'" % name, find)


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def control(parent, name, role=None):
    for accessible in descendants(parent):
        if accessible.name == name and (role is None or accessible.getRole() == role):
            return accessible
    fail("no control named '%s' in '%s'" % (name, parent.name))


def do(accessible, action_name):
    names = actions(accessible)
    if action_name not in names:
        fail("'%s' offers %s, not %s" % (accessible.name, names, action_name))
    accessible.queryAction().doAction(names.index(action_name))


def status_becomes(main, prefix):
    """The status line's text once it begins with `prefix`, as readers are told it."""
    def find():
        for accessible in descendants(main):
            if accessible.getRole() == pyatspi.ROLE_STATUS_BAR and accessible.name.startswith(prefix):
                return accessible.name
        return None
    shown = wait_for("status line beginning '%s'" % prefix, find)
    wait_for("the status line to be heard saying '%s'" % shown,
             lambda: True if shown in heard else None)
    return shown


def choose_in_file_dialog(title, path):
    dialog = window(title)
    fields = [a for a in descendants(dialog) if a.getRole() == pyatspi.ROLE_TEXT
              and a.getState().contains(pyatspi.STATE_EDITABLE)
              and a.getState().contains(pyatspi.STATE_SHOWING)]
    if not fields:
        fail("the dialog '%s' has no text field" % title)
    fields[0].queryEditableText().setTextContents(path)
    buttons = [a for a in descendants(dialog) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON
               and a.name.replace("&", "") in ("Open", "OK")]
    if not buttons:
        fail("the dialog '%s' has no Open button" % title)
    do(buttons[0], "Press")
    wait_for("the dialog '%s' to close" % title,
             lambda: None if any(t is not None and t.name == title
                                 and t.getState().contains(pyatspi.STATE_SHOWING)
                                 for t in (mendrel() or [])) else True)


def related(accessible, relation_type):
    """The objects that `accessible` stands in the relation to."""
    targets = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == relation_type:
            targets.extend(relation.getTarget(i) for i in range(relation.getNTargets()))
    return targets


def check_name_box(title):
    """The name box is a dialog as wide as its whole title, which asks neither to be minimised
    nor maximised, as its window manager sees it."""
    box = window(title)
    if box.getRole() != pyatspi.ROLE_DIALOG:
        fail("'%s' is a %s, not a dialog" % (title, box.getRoleName()))
    width = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width
    if width < 290:
        fail("'%s' is %d pixels wide, too narrow for its title" % (title, width))
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    if not ids:
        fail("no window '%s' on the display" % title)
    # Asked for: moving and closing alone (Motif's functions: resize 2, move 4, minimise 8,
    # maximise 16, close 32). Openbox offers minimising every window; maximising and resizing it
    # offers only where the size may change.
    hints = subprocess.run(["xprop", "-id", ids[0], "_MOTIF_WM_HINTS"],
                           capture_output=True, text=True).stdout.split("=")[-1].split(",")
    if len(hints) < 2 or int(hints[1], 16) & (8 | 16):
        fail("'%s' asks to be minimised or maximised: %s" % (title, ",".join(hints)))
    allowed = subprocess.run(["xprop", "-id", ids[0], "_NET_WM_ALLOWED_ACTIONS"],
                             capture_output=True, text=True).stdout
    for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_RESIZE"):
        if action in allowed:
            fail("'%s' offers %s: %s" % (title, action, allowed.strip()))


def check_tree(main):
    if main.getRole() != pyatspi.ROLE_FRAME:
        fail("the window is a %s, not a frame" % main.getRoleName())
    operable = {}
    for accessible in descendants(main):
        if actions(accessible):
            if not accessible.name:
                fail("an operable %s has no name" % accessible.getRoleName())
            if accessible.name in operable:
                fail("two operable objects are named '%s'" % accessible.name)
            operable[accessible.name] = accessible.getRoleName()
        if accessible.getRole() == pyatspi.ROLE_FRAME:
            fail("a frame inside the window: '%s'" % accessible.name)
    if len(operable) != 13:
        fail("%d operable objects, not 13: %s" % (len(operable), sorted(operable)))
    marks = [a for a in descendants(main) if a.getRole() == pyatspi.ROLE_IMAGE]
    names = sorted(a.name for a in marks)
    expected = sorted("%s step %d done" % (mode, step) for mode in ("Apply", "Create")
                      for step in (1, 2, 3))
    if names != expected:
        fail("the check marks are named %s" % names)
    if any(a.getState().contains(pyatspi.STATE_SHOWING) for a in marks):
        fail("a check mark shows at start")
    for name in ("make a Backup", "create multi-source-file Ips Patch",
                 "Make Mendrel the default handler of .ips files (recommended)"):
        box = control(main, name, pyatspi.ROLE_CHECK_BOX)
        if actions(box) != ["Toggle"]:
            fail("'%s' offers %s" % (name, actions(box)))
        caption = control(main, name, pyatspi.ROLE_LABEL)
        if related(caption, pyatspi.RELATION_LABEL_FOR) != [box]:
            fail("the caption '%s' is no label for its check box" % name)
        if related(box, pyatspi.RELATION_LABELLED_BY) != [caption]:
            fail("the check box '%s' is not labelled by its caption" % name)
        if related(caption, pyatspi.RELATION_LABELLED_BY):
            fail("the caption '%s' says it is labelled by something" % name)
    status = [a for a in descendants(main) if a.getRole() == pyatspi.ROLE_STATUS_BAR]
    if [a.name for a in status] != ["First, select the file to patch."]:
        fail("the status line is %s" % [a.name for a in status])
    print("tree: %d operable objects, each named once" % len(operable))


def main():
    command, arguments = sys.argv[1], sys.argv[2:]
    pyatspi.Registry.registerEventListener(listen_to_status, "object:text-changed:insert")
    frame = window(CAPTION)
    if command == "tree":
        check_tree(frame)
    elif command == "backup":
        box = control(frame, "make a Backup", pyatspi.ROLE_CHECK_BOX)
        checked = box.getState().contains(pyatspi.STATE_CHECKED)
        if checked != (arguments[0] == "on"):
            fail("make a Backup is %s" % ("on" if checked else "off"))
    elif command == "toggle":
        box = control(frame, arguments[0], pyatspi.ROLE_CHECK_BOX)
        before = box.getState().contains(pyatspi.STATE_CHECKED)
        do(box, "Toggle")
        wait_for("'%s' to change" % arguments[0],
                 lambda: True if box.getState().contains(pyatspi.STATE_CHECKED) != before else None)
    elif command == "apply":
        file, patch = arguments
        do(control(frame, "Select file to patch", pyatspi.ROLE_PUSH_BUTTON), "Press")
        choose_in_file_dialog("Select file to patch", file)
        do(control(frame, "Ips Patch to use", pyatspi.ROLE_PUSH_BUTTON), "Press")
        choose_in_file_dialog("Ips Patch to use", patch)
        do(control(frame, "Apply the patch to the file", pyatspi.ROLE_PUSH_BUTTON), "Press")
        print(status_becomes(frame, "Done applying"))
    elif command == "create":
        source, target, name = arguments
        do(control(frame, "Create mode", pyatspi.ROLE_CHECK_BOX), "Toggle")
        do(control(frame, "Select the source file(s)", pyatspi.ROLE_PUSH_BUTTON), "Press")
        choose_in_file_dialog("Select the source file", source)
        do(control(frame, "Select the target file", pyatspi.ROLE_PUSH_BUTTON), "Press")
        choose_in_file_dialog("Select the target file", target)
        do(control(frame, "Create the patch", pyatspi.ROLE_PUSH_BUTTON), "Press")
        check_name_box("Mendrel - Create an Ips Patch")
        choose_in_file_dialog("Mendrel - Create an Ips Patch", name)
        print(status_becomes(frame, "Done creating"))
    else:
        fail("unknown command " + command)


main()
