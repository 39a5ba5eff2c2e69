"""The keyboard walk: one screen of the running program as a keyboard-only and screen-reader user
meets it. Tab is pressed until the focus comes back round; each control the focus lands on is
read from the accessibility tree (its role, name and states), and the screen is looked at with
and without the focus on it. Every control that acts (buttons, fields, rows, check boxes, tabs,
sliders, menu items) that the screen shows must be reached, in reading order, with its focus
visible, a name, a role that says what it is and the state it is in. One table per screen goes
into the output folder (keyboard-<screen>.md) and a line per screen into keyboard-summary.md.

The focus is followed through the accessibility bus's focus events, as a screen reader follows
it; a walk that gets none looks for the focused node in the tree instead.
"""

import os
import time

import pyatspi
from gi.repository import Atspi, GLib

from e2e_desktop import scaled, wait_for, xwd_to_rgb

KEY_TAB = 0xFF09
KEY_ISO_LEFT_TAB = 0xFE20
KEY_RETURN = 0xFF0D
KEY_SPACE = 0x20
KEY_ESCAPE = 0xFF1B
KEY_LEFT = 0xFF51
KEY_RIGHT = 0xFF53
KEY_UP = 0xFF52
KEY_DOWN = 0xFF54
KEY_MENU = 0xFF67

# The roles of controls that act: what the walk expects to reach. A "text" counts only while it
# can be edited (a read-only text is read, not operated).
ACTING_ROLES = {
    "push button", "toggle button", "check box", "radio button", "text", "password text", "slider",
    "page tab", "menu item", "check menu item", "radio menu item", "link", "combo box", "spin button",
}
# What a focused control may be told as besides those: a row, a cell or a scrollable table.
FOCUSABLE_ROLES = ACTING_ROLES | {"list item", "table", "table cell", "tree item", "scroll bar", "entry"}


def _safe(read, default=None):
    try:
        return read()
    except Exception:
        return default


def node_role(node):
    return _safe(node.getRoleName, "")


def node_name(node):
    return _safe(lambda: node.name or "", "")


def node_states(node):
    return _safe(lambda: node.getState(), None)


def node_rect(node):
    box = _safe(lambda: node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    if box is None:
        return (0, 0, 0, 0)
    return (box.x, box.y, box.width, box.height)


def has_state(node, state):
    states = node_states(node)
    return bool(states) and states.contains(state)


def node_key(node):
    return (node_role(node), node_name(node), node_rect(node))


def _inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and x >= ax - 1 and y >= ay - 1 and x + w <= ax + aw + 1 and y + h <= ay + ah + 1


def subtree(node):
    """`node` and the showing nodes under it, in the order of the tree."""
    found = []
    stack = [node]
    while stack:
        current = stack.pop()
        if current is not node and not has_state(current, pyatspi.STATE_SHOWING):
            continue
        found.append(current)
        count = _safe(lambda: current.childCount, 0)
        children = [_safe(lambda i=i: current.getChildAtIndex(i)) for i in range(count)]
        stack.extend(reversed([child for child in children if child is not None]))
    return found


def scope_area(scope):
    """The screen area a walk keeps to: a node's, a rectangle, or none."""
    if scope is None:
        return None
    if isinstance(scope, tuple):
        return scope
    return node_rect(scope)


def area_around(nodes, margin=8):
    """The rectangle around `nodes` (a popup's entries, when the popup itself is not in the
    tree), `margin` pixels wider on each side."""
    rects = [node_rect(node) for node in nodes]
    x0 = min(r[0] for r in rects) - margin
    y0 = min(r[1] for r in rects) - margin
    x1 = max(r[0] + r[2] for r in rects) + margin
    y1 = max(r[1] + r[3] for r in rects) + margin
    return (x0, y0, x1 - x0, y1 - y0)


def _overlap_x(a, b):
    return min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]) > 4


class Frame:
    """One picture of the whole screen, as RGB rows."""

    def __init__(self, desktop):
        with open(os.path.join(desktop.fbdir, "Xvfb_screen0"), "rb") as frame:
            self.width, self.height, self.rows = xwd_to_rgb(frame.read())

    def crop(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            return b""
        return b"".join(row[x0 * 3:x1 * 3] for row in self.rows[y0:y1])


class KeyboardWalk:
    """Walks screens of one scenario's program by the keyboard; see the module's text."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.focused = []
        self.failures = []
        self._listener = Atspi.EventListener.new(self._on_focus)
        self._listener.register("object:state-changed:focused")
        self.summary_path = os.path.join(scenario.out_dir, "keyboard-summary.md")
        with open(self.summary_path, "w", encoding="utf-8") as summary:
            summary.write("| screen | controls reached by Tab | controls the screen shows | checked |\n")
            summary.write("|---|---|---|---|\n")

    # -- the focus as a screen reader hears it -----------------------------------------------------

    def _on_focus(self, event):
        if event.detail1 == 1:
            self.focused.append(event.source)

    def pump(self, seconds=0.0):
        context = GLib.MainContext.default()
        end = time.monotonic() + seconds
        while True:
            while context.pending():
                context.iteration(False)
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    @property
    def window(self):
        return self.scenario.window

    def focus_in_tree(self):
        """The deepest node the tree marks focused (the last one in the tree's order)."""
        marked = [node for node in self.window.nodes()
                  if has_state(node, pyatspi.STATE_FOCUSED) and node_role(node) not in ("frame", "application", "window")]
        return marked[-1] if marked else None

    def current_focus(self, timeout=4.0):
        """The node the last focus event named (after the events of `timeout` seconds at most have
        come in); the tree's focused node when no event came."""
        end = time.monotonic() + scaled(timeout)
        while time.monotonic() < end:
            self.pump(0.1)
            if self.focused:
                break
        # Later events of the same step (a scope taking the focus, then its control) come close
        # behind: the last one stands.
        self.pump(scaled(0.3))
        if os.environ.get("VANDREL_E2E_KEYBOARD_DEBUG") == "1":
            print("focus events: " + ", ".join(f"{node_role(n)} {node_name(n)!r} "
                                               f"{has_state(n, pyatspi.STATE_FOCUSED)}" for n in self.focused),
                  flush=True)
        # The newest event whose node still has the focus; within it, the deepest node marked
        # focused (a menu keeps the keyboard and marks its current entry).
        for node in reversed(self.focused):
            if has_state(node, pyatspi.STATE_FOCUSED):
                return self.deepest_focused(node)
        return self.focus_in_tree()

    @staticmethod
    def deepest_focused(node):
        marked = [inner for inner in subtree(node)[1:] if has_state(inner, pyatspi.STATE_FOCUSED)]
        return marked[-1] if marked else node

    def frame_changed(self, before, area, within=5.0):
        """Looks at the screen until `area` differs from what the frame `before` shows there (the
        focus drawn, or taken away), `within` seconds at most (stretched by the time scale): the
        program draws the change when it gets to it, later on a busy machine. Looks go on a
        third of a second apart, so a blinking caret shows in one of them. Gives the last frame
        and whether the area changed."""
        old = before.crop(area)
        deadline = time.monotonic() + scaled(within)
        while True:
            time.sleep(0.3)
            shot = Frame(self.scenario.desktop)
            if old and shot.crop(area) != old:
                return shot, True
            if time.monotonic() >= deadline:
                return shot, False

    def press(self, keysym):
        self.pump()
        self.focused.clear()
        self.window.press_key(keysym)
        return self.current_focus()

    def press_shift_tab(self):
        self.pump()
        self.focused.clear()
        self.window.press_shortcut(KEY_ISO_LEFT_TAB, self.window.SHIFT_MASK)
        return self.current_focus()

    def tab_to(self, role, name=None, contains=None, limit=120):
        """Presses Tab until the focus is on the control of `role` called `name` (or with
        `contains` in its name), and returns it."""
        seen = []
        for _ in range(limit):
            node = self.press(KEY_TAB)
            if node is not None and node_role(node) == role:
                text = node_name(node)
                if (name is not None and text == name) or (contains is not None and contains in text):
                    return node
            seen.append(f"{node_role(node)} {node_name(node)!r}" if node is not None else "nowhere")
        raise AssertionError(f"Tab never reached the {role} {name or contains!r}; it went to: "
                             + ", ".join(seen[:40]))

    def expect_focus(self, role, name=None, contains=None, timeout=10.0):
        """Waits until the focus is on that control (the focus moved by the program itself)."""
        def on_it():
            node = self.current_focus(0.5)
            if node is None or node_role(node) != role:
                return None
            text = node_name(node)
            if (name is not None and text == name) or (contains is not None and contains in text):
                return node
            return None
        return wait_for(f"the focus on the {role} {name or contains!r}", on_it, timeout, interval=0.3)

    # -- one screen --------------------------------------------------------------------------------

    def shown_controls(self, scope=None):
        """The acting controls the screen shows (inside `scope`, a node, when given), in the
        order of the tree."""
        area = scope_area(scope)
        controls = []
        # A popup or dialog in the tree: what it holds (a rectangle would also take in what lies
        # beneath it); a popup known only by its area: what stands inside that area.
        nodes = subtree(scope) if scope is not None and not isinstance(scope, tuple) else self.window.nodes()
        for node in nodes:
            role = node_role(node)
            if role not in ACTING_ROLES:
                continue
            if role in ("text", "password text") and (not has_state(node, pyatspi.STATE_EDITABLE)
                                                      or has_state(node, pyatspi.STATE_READ_ONLY)):
                continue
            rect = node_rect(node)
            if rect[2] <= 0 or rect[3] <= 0:
                continue
            if area is not None and not _inside(rect, area):
                continue
            controls.append(node)
        return controls

    def walk(self, screen, scope=None, order_exempt=None, unreachable=None, limit=90, strict=None, away=None,
             reading_roles=()):
        """Walks `screen` by Tab from where the focus is now, until it comes back round.

        `scope`: the node of a popup or dialog the walk keeps to (controls outside it are not
        expected). `order_exempt(a, b)`: true where a reached control may stand above the one
        before it (a list that runs from its bottom up). `unreachable`: names of controls the
        screen shows that the keyboard reaches in another way (the arrows of a grid), with why.
        `away`: for a screen whose Tab stays on one control, two keys that take the focus off it
        and back, so its focus can be seen to show. `reading_roles`: what else a reached stop may
        be told as on this screen (an answer's text, which the keyboard stops at to select and
        copy, is told as the label or heading it is). Returns the reached nodes in order."""
        unreachable = unreachable or {}
        self.pump(0.3)
        shown = self.shown_controls(scope)
        shown_keys = [node_key(node) for node in shown]
        frames = [Frame(self.scenario.desktop)]
        reached = []
        reached_keys = []
        visible = []
        problems = []
        first_key = None
        for _ in range(limit):
            node = self.press(KEY_TAB)
            if node is None:
                problems.append("Tab left the focus nowhere")
                break
            key = node_key(node)
            if key == first_key:
                break
            if reached_keys and key == reached_keys[-1]:
                problems.append(f"Tab stayed on {key[0]} {key[1]!r}")
                break
            if key in reached_keys:
                problems.append(f"Tab went round without coming back to the first control, at {key[1]!r}")
                break
            if first_key is None:
                first_key = key
            # Around the control: a field's focus shows on the box it stands in.
            margin = 24 if key[0] in ("text", "password text") else 4
            x, y, w, h = key[2]
            around = (x - margin, y - margin, w + 2 * margin, h + 2 * margin)
            shot, seen = self.frame_changed(frames[-1], around)
            frames.append(shot)
            reached.append(node)
            reached_keys.append(key)
            visible.append(seen)
        else:
            problems.append(f"the focus did not come back round within {limit} presses of Tab")

        # A control that had the focus before the walk began was first seen with it: it is seen
        # again without it once Tab has moved on, or, where Tab stays on it, by the `away` keys.
        if reached_keys and len(reached_keys) == 1 and away:
            self.press(away[0])
            off, _ = self.frame_changed(frames[-1], reached_keys[0][2])
            self.press(away[1])
            _, visible[0] = self.frame_changed(off, reached_keys[0][2])

        # What each reached control tells, and where it stands.
        for node, key, seen in zip(reached, reached_keys, visible):
            role, name, rect = key
            if not name.strip():
                problems.append(f"a {role} at {rect[:2]} has no name")
            if role not in FOCUSABLE_ROLES and role not in reading_roles:
                problems.append(f"{name!r} is told as a {role!r}")
            if not has_state(node, pyatspi.STATE_ENABLED):
                problems.append(f"{name!r} takes the focus but is told as disabled")
            if not seen:
                problems.append(f"the focus on {name!r} does not show")
            if scope is not None and not _inside(rect, scope_area(scope)):
                problems.append(f"Tab left the {screen} for {name!r}")
        # Tab goes round: the order is read from the control that comes first on the screen.
        start = min(range(len(reached_keys)), key=lambda i: (reached_keys[i][2][1], reached_keys[i][2][0]),
                    default=0)
        cycle = reached_keys[start:] + reached_keys[:start]
        for (a_key, b_key) in zip(cycle, cycle[1:]):
            a_rect, b_rect = a_key[2], b_key[2]
            above = b_rect[1] + b_rect[3] <= a_rect[1] + 2
            if above and _overlap_x(a_rect, b_rect) and not (order_exempt and order_exempt(a_key, b_key)):
                problems.append(f"{b_key[1]!r} is reached after {a_key[1]!r}, below it")

        # Every control the screen shows, and whether Tab reached it.
        rows = []
        missed = []
        for index, (node, key) in enumerate(zip(shown, shown_keys), start=1):
            role, name, rect = key
            enabled = has_state(node, pyatspi.STATE_ENABLED)
            if key in reached_keys:
                where = reached_keys.index(key)
                rows.append((index, role, name, "yes", "yes" if visible[where] else "no"))
            elif not enabled:
                rows.append((index, role, name, "disabled", "-"))
            elif name in unreachable:
                rows.append((index, role, name, "by " + unreachable[name], "-"))
            else:
                rows.append((index, role, name, "no", "-"))
                missed.append(f"{role} {name!r}")
        extra = [key for key in reached_keys if key not in shown_keys]
        for key in extra:
            rows.append(("-", key[0], key[1], "yes", "yes" if visible[reached_keys.index(key)] else "no"))
        if missed:
            problems.append("not reached by Tab: " + ", ".join(missed))

        actable = [key for node, key in zip(shown, shown_keys)
                   if has_state(node, pyatspi.STATE_ENABLED) and key[1] not in unreachable]
        reached_shown = len([key for key in actable if key in reached_keys])
        self._write_table(screen, rows, problems)
        with open(self.summary_path, "a", encoding="utf-8") as summary:
            summary.write(f"| {screen} | {reached_shown} | {len(actable)} | "
                          f"{'passed' if not problems else 'FAILED'} |\n")
        print(f"keyboard walk {screen}: {reached_shown} of {len(actable)} controls reached by Tab"
              f"{'' if not problems else '; ' + '; '.join(problems)}", flush=True)
        if strict is None:
            # A development run may look at every screen's findings; finish() fails the run then.
            strict = os.environ.get("VANDREL_E2E_KEYBOARD_REPORT_ONLY") != "1"
        if problems:
            self.failures.append(f"{screen}: " + "; ".join(problems))
            if strict:
                raise AssertionError(f"keyboard walk of {screen}: " + "; ".join(problems))
        return reached

    def finish(self):
        """Fails the scenario with every screen's findings, when a screen had any."""
        if self.failures:
            raise AssertionError("keyboard walk:\n" + "\n".join(self.failures))

    def _write_table(self, screen, rows, problems):
        path = os.path.join(self.scenario.out_dir, f"keyboard-{screen}.md")
        with open(path, "w", encoding="utf-8") as table:
            table.write(f"# {screen}\n\n")
            table.write("| control | role | name | reached | focus visible |\n|---|---|---|---|---|\n")
            for control, role, name, reached, seen in rows:
                safe = name.replace("|", "\\|").replace("\n", " ")
                table.write(f"| {control} | {role} | {safe} | {reached} | {seen} |\n")
            if problems:
                table.write("\n## Problems\n\n" + "".join(f"- {problem}\n" for problem in problems))

    # -- popups ------------------------------------------------------------------------------------

    def escape_returns_to(self, screen, role, name=None, contains=None, gone=None):
        """Escape closes the popup of `screen` (its node `gone` leaves the screen) and gives the
        focus back to the control that opened it."""
        self.pump()
        self.focused.clear()
        self.window.press_key(KEY_ESCAPE)
        if gone is not None:
            wait_for("the popup to close", lambda: not has_state(gone, pyatspi.STATE_SHOWING), 30)
        try:
            return self.expect_focus(role, name, contains)
        except TimeoutError:
            node = self.current_focus(0.5)
            where = f"{node_role(node)} {node_name(node)!r}" if node is not None else "nowhere"
            problem = f"{screen}: Escape left the focus on {where}, not on its opener {name or contains!r}"
            print("keyboard walk " + problem, flush=True)
            self.failures.append(problem)
            if os.environ.get("VANDREL_E2E_KEYBOARD_REPORT_ONLY") != "1":
                raise AssertionError(problem)
            return None
