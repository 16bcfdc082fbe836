#!/usr/bin/python3
# Morva as a screen reader hears it: the real program on an X server with a window
# manager (tests/tools/run_x11.sh) and an accessibility bus of the test's own
# (tests/tools/run_atspi.sh), read through AT-SPI and driven with keys sent by xdotool.
#   AccessibilityTests.py MORVA STANDIN
# Each case prints "ok NAME" or "FAILED NAME: why"; the last line is the count.
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MORVA, STANDIN = sys.argv[1], sys.argv[2]


def pump(seconds=0.0):
    """Lets the events that arrived reach the listeners, for at least `seconds`."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while ctx.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(check, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.05)
        value = check()
        if value:
            return value
    return check()


def keys(*names):
    for name in names:
        subprocess.run(["xdotool", "keydown", name, "sleep", "0.08", "keyup", name], check=True)
        pump(0.25)


def xml(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Events:
    """Focus and status events of the application, in order of arrival."""

    def __init__(self):
        self.seen = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:state-changed:focused", "object:text-changed"):
            self.listener.register(kind)

    def on_event(self, event):
        try:
            source = event.source
            self.seen.append((event.type, event.detail1, source.get_role_name(),
                              source.get_name(), source, event.any_data))
        except GLib.Error:
            pass

    def clear(self):
        pump(0.3)
        self.seen = []

    def focused(self):
        return [e for e in self.seen if e[0].startswith("object:state-changed:focused") and e[1] == 1]

    def last_focus(self):
        got = self.focused()
        return got[-1][4] if got else None


class Morva:
    """The program with a store of its own and the stand-in as its tool."""

    def __init__(self, records=3, env=None, standin_script=""):
        self.dir = tempfile.mkdtemp()
        self.home = os.path.join(self.dir, "home")
        store = os.path.join(self.dir, "xdg", "Brambleway")
        run = os.path.join(self.dir, "run")
        for folder in (self.home, store, run):
            os.makedirs(folder)
        os.chmod(run, 0o700)
        items = []
        for i in range(records):
            name = "clip%d.mp4" % i
            with open(os.path.join(self.home, name), "w") as f:
                f.write("x")
            items.append(
                '<item id="%d"><address type="3">https://example.org/%d</address>'
                '<folder type="3">%s/</folder><format type="3">best</format>'
                '<state type="1">2</state><filename type="3">%s</filename>'
                '<progress type="2">100</progress><created type="2">%d</created>'
                '</item>' % (i, i, xml(self.home), name, 45000 - i))
        with open(os.path.join(store, "morva_store.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\n<store><options>'
                    '<LimitHistory type="1">1</LimitHistory>'
                    '<LimitHistoryCount type="1">50</LimitHistoryCount>'
                    '<Executable type="3">%s</Executable></options>'
                    '<history><items><count type="1">%d</count>%s</items></history>'
                    '<folders><items><count type="1">1</count><item id="0"><location type="3">'
                    '/srv/clips/</location></item></items></folders></store>'
                    % (xml(STANDIN), records, "".join(items)))
        self.script = os.path.join(self.dir, "script.txt")
        with open(self.script, "w") as f:
            f.write(standin_script)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.dir, "xdg"),
                        XDG_RUNTIME_DIR=run, MORVA_STANDIN_SCRIPT=self.script)
        self.env.pop("LOCALAPPDATA", None)
        if env:
            self.env.update(env)
        self.env = {k: v for k, v in self.env.items() if v is not None}
        self.proc = subprocess.Popen([MORVA], env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.dir, "morva.log"), "w"))
        self.app = None

    def window_id(self):
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              str(self.proc.pid), "--name", "^Morva$"],
                             capture_output=True, text=True, timeout=30).stdout.split()
        return out[0] if out else None

    def connect(self):
        def find():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == self.proc.pid:
                    return app
            return None
        self.app = wait_for(find, 20)
        assert self.app is not None, "Morva is not on the accessibility bus"
        wid = self.window_id()
        assert wid, "no Morva window"
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
        assert wait_for(lambda: self.frame() is not None and
                        self.frame().get_state_set().contains(Atspi.StateType.ACTIVE), 10), \
            "the window never became active"
        pump(0.5)
        return self

    def frame(self):
        for i in range(self.app.get_child_count()):
            child = self.app.get_child_at_index(i)
            if child is not None and child.get_name() == "Morva":
                return child
        return None

    def find(self, role, name, root=None):
        root = root or self.frame()
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if node.get_role_name() == role and node.get_name() == name:
                return node
            if node.get_role_name() in ("table", "tree", "tree table"):
                continue
            stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def spoken_name(node):
    """The name a reader says: the object's own, or its label's for a labelled one."""
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            return relation.get_target(0).get_name()
    return node.get_name()


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1)


def row_of(cell):
    return Atspi.TableCell.get_position(cell)[1]


def table_of(cell):
    node = cell
    while node is not None and node.get_role_name() not in ("table", "tree", "tree table"):
        node = node.get_parent()
    return node


def selected_rows(table):
    return [r for r in range(Atspi.Table.get_n_rows(table)) if Atspi.Table.is_row_selected(table, r)]


def focused_cell(events):
    """The history cell that last took the focus since the events were cleared."""
    cells = [e[4] for e in events.focused() if e[2] == "table cell"]
    return cells[-1] if cells else None


def focused_cell_of(table):
    """The cell the list reports as focused (the current row's), or None."""
    for row in range(Atspi.Table.get_n_rows(table)):
        cell = Atspi.Table.get_accessible_at(table, row, 0)
        if cell is not None and cell.get_state_set().contains(Atspi.StateType.FOCUSED):
            return cell
    return None


def focus_into_history(morva, events):
    """Tab from the address box to the history list; the row's cell that has the focus:
    the one announced, or, when the list's current row did not change, the one the list
    reports as focused."""
    Atspi.Component.grab_focus(morva.find("text", "Video address"))
    pump(0.3)
    events.clear()
    keys("Tab", "Tab", "Tab")
    tree = morva.find("tree", "Download history")
    wait_for(lambda: tree.get_state_set().contains(Atspi.StateType.FOCUSED), 5)
    pump(0.3)
    return focused_cell(events) or focused_cell_of(tree)


# ---- the cases ----

def case_tab_chain(morva, events):
    """Every stop of the Tab chain has the role and the name a reader says."""
    Atspi.Component.grab_focus(morva.find("text", "Video address"))
    pump(0.3)
    events.clear()
    expected = [
        ("push button", "Download"),
        ("combo box", "Download format"),
        ("tree", "Download history"),  # and its row's cell before it
        ("combo box", "Download to folder"),
        ("push button", "More options"),
        ("text", "Filter:"),
        ("push button", "Clear filter"),
        ("text", "Video address"),
    ]
    got = []
    for _ in expected:
        before = len(events.focused())
        keys("Tab")
        wait_for(lambda: len(events.focused()) > before, 5)
        pump(0.3)  # the list's row follows the list itself
        node = events.last_focus()
        got.append((node.get_role_name(), spoken_name(node)) if node else None)
    for want, have in zip(expected, got):
        assert have is not None, "no focus event after a Tab: %r" % (got,)
        assert have[0] == want[0], "role %r for %r in %r" % (have[0], want, got)
        if want[1] is not None:
            assert have[1] == want[1], "name %r for %r" % (have[1], want)
    # Tabbing into the list announced its focused row, which is the selected one.
    cell = focused_cell(events)
    assert cell is not None, "no row of the history was announced"
    table = table_of(cell)
    assert table.get_name() == "Download history"
    assert selected_rows(table) == [row_of(cell)], (selected_rows(table), row_of(cell))
    # The combo boxes keep their value for the reader to say after the name.
    format_box = morva.find("combo box", "best")
    assert format_box is not None and spoken_name(format_box) == "Download format"


def case_main_window_is_a_frame(morva, events):
    assert morva.frame().get_role_name() == "frame", morva.frame().get_role_name()


def case_focused_row_is_selected(morva, events):
    """Tabbing into the list lands on a selected row: at start and after a refresh."""
    for when in ("at start", "after a refresh"):
        cell = focus_into_history(morva, events)
        assert cell is not None and cell.get_role_name() == "table cell", (when, cell)
        table = table_of(cell)
        assert selected_rows(table) == [row_of(cell)], (when, selected_rows(table), row_of(cell))
        # A refresh: the filter box's text changes and is cleared again.
        filter_box = morva.find("text", "Filter:")
        Atspi.Component.grab_focus(filter_box)
        pump(0.3)
        keys("x", "BackSpace")
    # The menu key on the focused row acts on that row: Copy address copies its address.
    cell = focus_into_history(morva, events)
    row = row_of(cell)
    address = "https://example.org/%d" % row
    events.clear()
    keys("Menu")
    item = wait_for(lambda: next((e[4] for e in events.focused() if e[2] == "menu item"), None), 5)
    assert item is not None, "no menu item has the focus after the menu key"
    # Re-queue puts the focused row's address into the entry row.
    for _ in range(15):
        item = next((e[4] for e in reversed(events.focused()) if e[2] == "menu item"), None)
        if item is not None and item.get_name() == "Re-queue":
            break
        keys("Down")
    assert item is not None and item.get_name() == "Re-queue", item and item.get_name()
    keys("Return")
    address_box = morva.find("text", "Video address")
    assert wait_for(lambda: text_of(address_box) == address, 5), (text_of(address_box), address)


def first_entry(menu):
    """The name of the first entry of `menu` that can be chosen."""
    for i in range(menu.get_child_count()):
        child = menu.get_child_at_index(i)
        if child is not None and child.get_role_name() in ("menu item", "menu") and \
                child.get_state_set().contains(Atspi.StateType.ENABLED):
            return child.get_name()
    return None


def case_menus_from_keys_select_their_first_entry(morva, events):
    for opener in ("Menu", "shift+F10"):
        focus_into_history(morva, events)
        events.clear()
        keys(opener)
        item = wait_for(lambda: next((e[4] for e in events.focused() if e[2] == "menu item"), None), 5)
        assert item is not None, opener
        first = first_entry(item.get_parent())
        assert first is not None and item.get_name() == first, (opener, item.get_name(), first)
        assert item.get_state_set().contains(Atspi.StateType.SELECTED) or \
            item.get_state_set().contains(Atspi.StateType.FOCUSED), opener
        keys("Escape")
        pump(0.3)
    button = morva.find("push button", "More options")
    Atspi.Component.grab_focus(button)
    pump(0.3)
    events.clear()
    keys("space")
    item = wait_for(lambda: next((e[4] for e in events.focused() if e[2] == "menu item"), None), 5)
    assert item is not None and item.get_name() == "Folder list", item and item.get_name()
    keys("Escape")
    pump(0.3)


def case_move_entries_describe_their_folder(morva, events):
    """A Move to folder entry is named by its short name and described by its path."""
    focus_into_history(morva, events)
    events.clear()
    keys("Menu")
    for _ in range(15):
        item = wait_for(lambda: next((e[4] for e in reversed(events.focused())
                                      if e[2] == "menu item"), None), 5)
        if item is not None and item.get_name() == "Move to folder":
            break
        keys("Down")
    assert item is not None and item.get_name() == "Move to folder", item and item.get_name()
    keys("Right")
    entry = wait_for(lambda: next((e[4] for e in reversed(events.focused())
                                   if e[2] == "menu item" and e[3] != "Move to folder"), None), 5)
    assert entry is not None, "no entry of Move to folder took the focus"
    assert (entry.get_name(), entry.get_description()) == ("clips/", "/srv/clips/"), \
        (entry.get_name(), entry.get_description())
    keys("Escape", "Escape")
    pump(0.3)


def case_folders_have_the_focus_back_from_the_picker(morva, events):
    """Enter in the folder picker while its completion list is open: back in Folders
    the list has the focus, on the folder just added, and Tab and Space work from there."""
    os.makedirs(os.path.join(morva.home, "clips", "one"))
    Atspi.Component.grab_focus(morva.find("push button", "More options"))
    pump(0.3)
    events.clear()
    keys("space")
    assert wait_for(lambda: any(e[3] == "Folder list" for e in events.focused()), 5)
    keys("Return")
    assert wait_for(lambda: any(e[3] == "Folders" for e in events.focused()), 10), "no Folders"
    keys("Tab", "Return")  # Add
    pump(1.5)
    subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "40",
                    os.path.join(morva.home, "clips", "one")], check=True)
    pump(1.5)
    events.clear()
    keys("Return")
    pump(2)
    cell = focused_cell(events)
    assert cell is not None and cell.get_name() == "one/", [(e[2], e[3]) for e in events.focused()]
    assert table_of(cell).get_name() == "Folders"
    events.clear()
    keys("Tab")
    assert wait_for(lambda: any(e[3] == "Add" for e in events.focused()), 5), \
        "Tab reaches nothing: %r" % [(e[2], e[3]) for e in events.focused()]
    keys("Tab", "Tab", "Tab")  # Delete, Cancel, OK
    keys("space")
    pump(1.0)
    folder_box = wait_for(lambda: morva.find("combo box", "home/"), 5)
    assert folder_box is not None
    names = [folder_box.get_child_at_index(0).get_child_at_index(i).get_name()
             for i in range(folder_box.get_child_at_index(0).get_child_count())]
    assert "one/" in names, names


def case_no_focus_event_from_a_refresh(morva, events):
    """Options -> Apply rebuilds the history while the focus is on the button."""
    focus_into_history(morva, events)  # a row is selected
    button = morva.find("push button", "More options")
    Atspi.Component.grab_focus(button)
    pump(0.3)
    keys("space")
    wait_for(lambda: next((e for e in events.focused() if e[2] == "menu item"), None), 5)
    keys("Up", "Return")  # "Options", the last entry
    dialog = wait_for(lambda: next((morva.app.get_child_at_index(i)
                                    for i in range(morva.app.get_child_count())
                                    if morva.app.get_child_at_index(i).get_name() == "Options"),
                                   None), 10)
    assert dialog is not None, "Options did not open"
    pump(0.5)
    events.clear()
    keys("Return")  # Apply has the focus
    pump(1.5)
    cells = [e for e in events.focused() if e[2] in ("table cell", "tree", "table")]
    assert not cells, "focus events from the list: %r" % [(e[2], e[3]) for e in cells]
    focus = events.last_focus()
    assert focus is not None and focus.get_name() == "More options", focus and focus.get_name()


def case_status_text_during_a_job(morva, events):
    status = morva.find("status bar", "Download status")
    assert status is not None, "no status bar named Download status"
    address = morva.find("text", "Video address")
    Atspi.Component.grab_focus(address)
    pump(0.3)
    subprocess.run(["xdotool", "type", "--delay", "5", "https://example.org/job"], check=True)
    events.clear()
    keys("Tab", "space")
    progress = "[download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01"
    assert wait_for(lambda: progress in text_of(status), 20), text_of(status)
    text = text_of(status)
    assert "Job clip.mp4" in text, text
    # The running row's Status cell says its per cent too.
    tree = morva.find("tree", "Download history")
    cell = Atspi.Table.get_accessible_at(tree, 0, 2)
    cell.clear_cache()
    assert cell.get_name() == "Downloading 50 %", cell.get_name()
    other = Atspi.Table.get_accessible_at(tree, 1, 2)
    other.clear_cache()
    assert other.get_name() == "Downloaded", other.get_name()
    # Announced once for the new file, and not for each of its progress lines.
    assert wait_for(lambda: "100%" in text_of(status) and
                    morva.find("push button", "Cancel").get_state_set().contains(
                        Atspi.StateType.SHOWING) is False, 20), text_of(status)
    pump(0.5)
    changes = [e for e in events.seen if e[0].startswith("object:text-changed:insert")
               and e[2] == "status bar"]
    inserted = [str(e[5]) for e in changes]
    assert 1 <= len(changes) <= 3, inserted
    assert any("Job clip.mp4" in t for t in inserted), inserted


STANDIN_JOB = (
    "line [download] Destination: Job clip.mp4\n"
    + "".join("line [download]  %4.1f%% of 1.00MiB at 1.00MiB/s ETA 00:01\nsleep 150\n" % p
              for p in (10.0, 25.0, 40.0))
    + "line [download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01\nsleep 1500\n"
    + "".join("line [download]  %4.1f%% of 1.00MiB at 1.00MiB/s ETA 00:01\nsleep 150\n" % p
              for p in (60.0, 75.0, 90.0))
    + "line [download] 100% of 1.00MiB in 00:00:03\nexit 0\n")


def tagged_processes(tag):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if ("MORVA_NO_BUS=%s" % tag).encode() in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


def case_no_session_bus_starts_none():
    """Without a session bus Morva starts none and leaves no process behind."""
    tag = "%d-%d" % (os.getpid(), time.monotonic_ns())
    morva = Morva(records=1, env={"DBUS_SESSION_BUS_ADDRESS": None, "MORVA_NO_BUS": tag,
                                  "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    try:
        assert morva.window_id(), "no Morva window"
        time.sleep(1.5)
        during = [p for p in tagged_processes(tag) if p != morva.proc.pid]
    finally:
        morva.stop()
    time.sleep(0.5)
    left = tagged_processes(tag)
    names = []
    for pid in sorted(set(during + left)):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                names.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            names.append(str(pid))
    # What Morva left is ended here, by its process id, so that the run leaves nothing.
    for pid in set(during + left):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    assert not during and not left, "started: %r" % names


def main():
    cases_with_window = [
        case_main_window_is_a_frame,
        case_tab_chain,
        case_focused_row_is_selected,
        case_menus_from_keys_select_their_first_entry,
        case_move_entries_describe_their_folder,
        case_no_focus_event_from_a_refresh,
        case_folders_have_the_focus_back_from_the_picker,
        case_status_text_during_a_job,
    ]
    passed = failed = 0

    def report(name, run):
        nonlocal passed, failed
        try:
            run()
            passed += 1
            print("ok", name, flush=True)
        except Exception as error:  # noqa: BLE001 - every failure is reported
            failed += 1
            print("FAILED %s: %s" % (name, error), flush=True)
            traceback.print_exc()

    only = os.environ.get("MORVA_ATSPI_CASES", "").split()
    for case in cases_with_window:
        if only and case.__name__ not in only:
            continue
        events = Events()
        morva = Morva(standin_script=STANDIN_JOB)
        try:
            report(case.__name__, lambda: case(morva.connect(), events))
        finally:
            morva.stop()
            events.listener.deregister("object:state-changed:focused")
            events.listener.deregister("object:text-changed")
    if not only or "case_no_session_bus_starts_none" in only:
        report("case_no_session_bus_starts_none", case_no_session_bus_starts_none)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
