#!/usr/bin/python3
# Prints what assistive technology sees of a running program: one JSON object
# per accessible object of the application named on the command line (role,
# name, value, column titles, a table's rows of cell texts), once its window is
# there. Exits 3 when the accessibility bus cannot be reached, 4 when the
# application never shows up.
import json
import sys
import time

try:
    import pyatspi
except ImportError as error:
    print(f"no pyatspi: {error}", file=sys.stderr)
    sys.exit(3)

wanted = sys.argv[1].lower()
timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0


def application():
    try:
        desktop = pyatspi.Registry.getDesktop(0)
    except Exception as error:  # the bus is not there
        print(f"no accessibility bus: {error}", file=sys.stderr)
        sys.exit(3)
    for app in desktop:
        try:
            if app is not None and app.name.lower() == wanted and app.childCount > 0:
                return app
        except Exception:
            continue
    return None


def cell_text(table, row, column):
    cell = table.getAccessibleAt(row, column)
    return cell.name if cell is not None else ""


def describe(node):
    entry = {"role": node.getRoleName(), "name": node.name}
    try:
        value = node.queryValue()
        entry["value"] = value.currentValue
        entry["minimum"] = value.minimumValue
        entry["maximum"] = value.maximumValue
    except NotImplementedError:
        pass
    try:
        table = node.queryTable()
        entry["columns"] = [table.getColumnDescription(i) for i in range(table.nColumns)]
        entry["rows"] = [[cell_text(table, row, column) for column in range(table.nColumns)]
                         for row in range(min(table.nRows, 100))]
    except NotImplementedError:
        pass
    return entry


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    print(json.dumps(describe(node)), flush=True)
    # A table's cells are many and tell nothing here.
    if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE):
        return
    for child in node:
        walk(child, depth + 1)


deadline = time.monotonic() + timeout
app = application()
while app is None and time.monotonic() < deadline:
    time.sleep(0.1)
    app = application()
if app is None:
    print(f"{wanted} never appeared on the accessibility bus", file=sys.stderr)
    sys.exit(4)
walk(app)
