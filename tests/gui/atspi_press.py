#!/usr/bin/python3
# Presses a push button of a running program through its accessible action, as
# a switch or voice control would: atspi_press.py APPLICATION BUTTON [TIMEOUT].
# Waits for the button to show up (a dialog opens a moment after it is asked
# for). Exits 3 when the accessibility bus cannot be reached, 4 when no such
# button shows up in time.
import sys
import time

try:
    import pyatspi
except ImportError as error:
    print(f"no pyatspi: {error}", file=sys.stderr)
    sys.exit(3)

wanted_app, wanted_button = sys.argv[1].lower(), sys.argv[2]
timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 30.0


def button(node, depth=0):
    if node is None or depth > 12:
        return None
    if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == wanted_button:
        return node
    if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE):
        return None
    for child in node:
        found = button(child, depth + 1)
        if found is not None:
            return found
    return None


def find():
    try:
        desktop = pyatspi.Registry.getDesktop(0)
    except Exception as error:  # the bus is not there
        print(f"no accessibility bus: {error}", file=sys.stderr)
        sys.exit(3)
    for app in desktop:
        try:
            if app is not None and app.name.lower() == wanted_app:
                found = button(app)
                if found is not None:
                    return found
        except Exception:  # a window that went while we walked it
            continue
    return None


deadline = time.monotonic() + timeout
target = find()
while target is None and time.monotonic() < deadline:
    time.sleep(0.1)
    target = find()
if target is None:
    print(f"no push button \"{wanted_button}\" in {wanted_app}", file=sys.stderr)
    sys.exit(4)
action = target.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
if "Press" not in names:
    print(f"\"{wanted_button}\" cannot be pressed; its actions: {names}", file=sys.stderr)
    sys.exit(4)
action.doAction(names.index("Press"))
