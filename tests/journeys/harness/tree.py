"""What a screen reader has of the program: its accessibility tree over AT-SPI.

A query walks the shown part of the tree (nodes whose state says showing) and returns entries
with the role name ("push button", "label", "text", "list item", ...), the accessible name and
the node, so a step finds a control as a screen-reader user would: by role and name.
"""

import re
import time

import pyatspi

from .stuck import interface_thread
from .journey import PATIENCE  # imported once the journey module is loaded


FIELD_ROLES = ("text", "entry", "password text")

# The roles of the nodes a user can put the keyboard focus on: a node that says it is focused
# and has none of these (the frame, a panel, a label) is no control.
CONTROL_ROLES = frozenset(FIELD_ROLES + (
    "push button", "toggle button", "check box", "radio button", "combo box", "list item", "page tab", "menu item",
    "slider", "spin button", "link", "table cell", "tree item", "list", "progress bar"))


class Waited(AssertionError):
    """A wait that ran out: says what was awaited and what was there instead."""


class Unread(Waited):
    """The window's tree could not be read: the program did not answer over the bus (its UI
    thread busy), or its window showed nothing (its page being rebuilt). Not that an element is
    missing: nothing can be told about any element then."""


# How long the window's tree may stay unreadable (see Unread) before a read fails saying so.
UNREAD_LIMIT_S = 10 * PATIENCE


class Entry:
    """A shown node as a walk of the tree met it. Its role and name are asked for when first
    read (a walk that looks for the focus reads neither: every question over the bus waits for
    the program's UI thread); a node gone by then has no role and no name, so it matches
    nothing, as if the walk had not met it."""
    __slots__ = ("depth", "node", "parent", "states", "_role", "_name")

    def __init__(self, depth, node, parent, states):
        self.depth, self.node, self.parent, self.states = depth, node, parent, states
        self._role = self._name = None

    @property
    def role(self):
        if self._role is None:
            try:
                self._role = self.node.getRoleName()
            except Exception:  # gone since the walk
                self._role = ""
        return self._role

    @property
    def name(self):
        if self._name is None:
            try:
                self._name = self.node.name or ""
            except Exception:  # gone since the walk
                self._name = ""
        return self._name

    def said_focused(self):
        """Whether the node said it was focused when the walk met it."""
        return self.states.contains(pyatspi.STATE_FOCUSED)

    def __repr__(self):
        return f"{self.role}: {self.name!r}"

    # ---- What the node offers ----------------------------------------------------------------
    def text(self):
        """The node's text: an editable field's contents, else its name."""
        try:
            text = self.node.queryText()
            return text.getText(0, -1)
        except NotImplementedError:
            return self.name

    def selected_text(self):
        """The text of an editable field's selection ("" when nothing is selected)."""
        text = self.node.queryText()
        if text.getNSelections() == 0:
            return ""
        start, end = text.getSelection(0)
        return text.getText(start, end)

    def enabled(self):
        return self.node.getState().contains(pyatspi.STATE_ENABLED)

    def focused(self):
        return self.node.getState().contains(pyatspi.STATE_FOCUSED)

    def checked(self):
        states = self.node.getState()
        return states.contains(pyatspi.STATE_CHECKED) or states.contains(pyatspi.STATE_SELECTED) or \
            states.contains(pyatspi.STATE_PRESSED)

    def extents(self):
        """(x, y, width, height) on the screen."""
        box = self.node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def center(self):
        x, y, w, h = self.extents()
        return x + w // 2, y + h // 2

    def actions(self):
        try:
            action = self.node.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def act(self, *names):
        """Runs the first of the named actions the node offers (as a screen reader's activate)."""
        action = self.node.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
        for name in names:
            for i, candidate in enumerate(offered):
                if candidate.lower() == name.lower():
                    return action.doAction(i)
        raise AssertionError(f"{self} offers {offered}, none of {names}")

    def focus(self):
        return self.node.queryComponent().grabFocus()


def matches(pattern, value):
    if pattern is None:
        return True
    if callable(pattern):
        return bool(pattern(value))
    if isinstance(pattern, re.Pattern):
        return pattern.search(value or "") is not None
    return value == pattern


# How long a call over the accessibility bus may take before it counts as unanswered. The
# library's own limit (0.8 s) is shorter than a press that opens a window takes on a loaded
# machine or in a sanitizer build, where the program answers only once the window is built.
CALL_LIMIT_MS = int(10000 * PATIENCE)


class Tree:
    def __init__(self, pid, limit_s=60, watch=None):
        """Finds the program's window on the bus. `watch` (a stuck.Watch) ends the wait at once
        when the program has ended or is stuck on a file that never answers, and says where; it
        stays with the tree, so every later wait fails as soon as the program is stuck that way."""
        pyatspi.setTimeout(CALL_LIMIT_MS, int(max(limit_s, 15) * 1000))
        self.pid = pid
        self.app = None
        self.placeheld = {}
        self.watch = watch
        deadline = time.monotonic() + limit_s
        while self.app is None:
            stuck = watch.stuck() if watch is not None else None
            if stuck:
                raise Waited(f"the program's window did not appear on the accessibility bus: {stuck}")
            for candidate in pyatspi.Registry.getDesktop(0):
                try:
                    if candidate is not None and candidate.get_process_id() == pid and candidate.childCount > 0:
                        self.app = candidate
                except Exception:  # an application that went away while listed
                    continue
            if self.app is None:
                if time.monotonic() > deadline:
                    report = f"\n{watch.report()}" if watch is not None else ""
                    raise Waited(f"the program's window did not appear on the accessibility bus in {limit_s} s{report}")
                time.sleep(0.2)

    # ---- Reading -----------------------------------------------------------------------------
    def shown(self, root=None):
        """Every shown node under `root` (the whole program by default), in tree order. Read from
        the program's root, the tree is awaited while it cannot be read (see Unread), so no
        lookup, and no check that something is gone, is answered from an empty tree."""
        if root is not None:
            return self._walk(root)
        deadline = time.monotonic() + UNREAD_LIMIT_S
        began = None
        while True:
            walked = time.monotonic()
            out, why = self._walk(None), None
            if not out:
                why = "the program did not answer over the accessibility bus"
            elif not any(entry.depth >= 2 for entry in out):
                why = f"its window showed nothing inside ({', '.join(map(repr, out[:3]))})"
            if why is None:
                return out
            began = began or walked
            ended = self.watch.stuck() if self.watch is not None else None
            if ended or time.monotonic() > deadline:
                where = "" if ended else f"; {self._ui_thread()}"
                raise Unread(f"the window's accessibility tree could not be read for "
                             f"{time.monotonic() - began:.1f} s: {ended or why}{where}")
            time.sleep(0.1)

    def _ui_thread(self):
        return interface_thread(self.pid, self.watch.home if self.watch is not None else None)

    def _walk(self, root):
        out = []

        def walk(node, depth, parent):
            try:
                states = node.getState()
                if not states.contains(pyatspi.STATE_SHOWING) and depth > 0:
                    return
                entry = Entry(depth, node, parent, states)
            except Exception:  # gone while walking: a page changing under the walk
                return
            out.append(entry)
            try:
                children = list(node)
            except Exception:
                return
            for child in children:
                if child is not None:
                    walk(child, depth + 1, entry)

        walk(root.node if isinstance(root, Entry) else (root or self.app), 0, None)
        return out

    def listing(self, within=None, limit=160):
        try:
            shown = self.shown(within)
        except Unread as error:
            return f"(nothing: {error})"
        lines = [f"{'  ' * e.depth}{e.role}: {e.name!r}" for e in shown]
        if len(lines) > limit:
            lines = lines[:limit] + [f"... {len(lines) - limit} more"]
        return "\n".join(lines)

    def find_all(self, role=None, name=None, within=None):
        return [e for e in self.shown(within) if matches(role, e.role) and matches(name, e.name)]

    def find(self, role=None, name=None, within=None):
        found = self.find_all(role, name, within)
        return found[0] if found else None

    def field(self, name):
        """An editable field by its accessible name or, when it has none, by the placeholder
        label shown on it (the label just before it in the tree; a field found that way is
        remembered, since its placeholder goes once it holds text)."""
        remembered = self.placeheld.get(name)
        if remembered is not None:
            try:
                if remembered.node.getState().contains(pyatspi.STATE_SHOWING):
                    return remembered
            except Exception:  # the field went with its page
                pass
            del self.placeheld[name]
        shown = self.shown()
        for i, entry in enumerate(shown):
            if entry.role in FIELD_ROLES and entry.name == name:
                return entry
            if entry.role == "label" and entry.name == name:
                following = shown[i + 1] if i + 1 < len(shown) else None
                if following is not None and following.role in FIELD_ROLES and not following.name:
                    self.placeheld[name] = following
                    return following
        return None

    def texts(self, within=None):
        """The names of the shown labels, in tree order (what a screen reader reads out)."""
        return [e.name for e in self.shown(within) if e.role in ("label", "static", "heading") and e.name]

    # ---- Waiting -----------------------------------------------------------------------------
    def wait(self, what, probe, limit_s=20, show_tree=True):
        """Polls `probe` until it gives a true value, which is returned; else fails saying `what`."""
        deadline = time.monotonic() + limit_s
        last_error = None
        while True:
            stuck = self.watch.stuck(ended=False) if self.watch is not None else None
            if stuck:
                raise Waited(f"waiting for {what}: {stuck}")
            try:
                value = probe()
                if value:
                    return value
                last_error = None
            except Unread as error:  # nothing can be told: not that `what` is missing
                last_error = error
            except Exception as error:  # the tree changing under a probe
                last_error = error
            if time.monotonic() > deadline:
                if isinstance(last_error, Unread):
                    raise Unread(f"waited {limit_s} s for {what}, and could not tell whether it is there: "
                                 f"{last_error}")
                detail = f"\nlast error: {last_error!r}" if last_error else ""
                shown = f"\nthe window showed:\n{self.listing()}" if show_tree else ""
                raise Waited(f"waited {limit_s} s for {what}{detail}{shown}")
            time.sleep(0.1)

    def focused_nodes(self):
        """Every shown node that says it holds the keyboard focus, in tree order."""
        return [e for e in self.shown() if e.said_focused()]

    def wait_one_control_focused(self, what, limit_s=5 * PATIENCE):
        """Waits until exactly one shown node says it is focused and it is a control, as seen by
        two reads in a row (so a key's effect has settled); returns that node, else fails saying
        what was focused instead."""
        seen = {"last": None, "before": None}

        def probe():
            focused = self.focused_nodes()
            state = [(e.role, e.name) for e in focused]
            settled = state == seen["last"]
            seen["before"], seen["last"] = seen["last"], state
            if settled and len(focused) == 1 and focused[0].role in CONTROL_ROLES:
                return focused[0]
            return None
        try:
            return self.wait(what, probe, limit_s, show_tree=False)
        except Unread:
            raise
        except Waited:
            last = seen["last"]
            said = ("no shown node says it is focused" if not last
                    else f"{len(last)} shown node(s) say they are focused: {last}")
            raise Waited(f"{what}: not exactly one shown control holds the keyboard focus; {said}"
                         f"\nthe window showed:\n{self.listing()}") from None

    def wait_for(self, role=None, name=None, within=None, limit_s=20, what=None):
        what = what or f"a {role or 'node'} named {name!r}"
        return self.wait(what, lambda: self.find(role, name, within), limit_s)

    def wait_gone(self, role=None, name=None, limit_s=20, what=None):
        what = what or f"the {role or 'node'} named {name!r} to go away"
        self.wait(what, lambda: self.find(role, name) is None, limit_s)

    def press(self, role, name, within=None, limit_s=20):
        """Waits for an enabled control and presses it through its accessible action."""
        entry = self.wait(f"an enabled {role} named {name!r}",
                          lambda: next((e for e in self.find_all(role, name, within) if e.enabled()), None), limit_s)
        entry.act("Press", "Toggle", "SetFocus")
        return entry
