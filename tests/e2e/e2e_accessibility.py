"""The program as a screen-reader user or a tester meets it: controls found by their role and
accessible name in the accessibility tree (AT-SPI), pressed with the mouse and typed into with
the keyboard through the X server (XTest), and read back from the tree."""

import time

import pyatspi
from gi.repository import Atspi

from e2e_desktop import wait_for


def _children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    children = []
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        if child is not None:
            children.append(child)
    return children


def _is_showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


class ProgramWindow:
    """The accessibility tree of one running program, found by its application name."""

    def __init__(self, application_name, timeout=180):
        self.application_name = application_name
        self.app = wait_for(f"{application_name} in the accessibility tree", self._find_application, timeout)
        # Names change while the program runs (a countdown, a signed-in user); read them live
        # instead of from the client's cache.
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def _find_application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for application in _children(desktop):
            if application.name == self.application_name:
                return application
        return None

    # -- finding ---------------------------------------------------------------------------

    def nodes(self, showing_only=True, root=None):
        """The tree under `root` (the whole program when None), depth first."""
        found = []
        stack = [root if root is not None else self.app]
        while stack:
            node = stack.pop()
            found.append(node)
            stack.extend(reversed(_children(node)))
        return [node for node in found if not showing_only or _is_showing(node)]

    def query(self, role, name=None, contains=None, root=None, showing=True):
        """The showing nodes of `role` (an AT-SPI role name such as "push button") whose name
        equals `name` or contains `contains`, under `root` when one is given; with `showing`
        false, those scrolled out of view (but still made) too."""
        matches = []
        for node in self.nodes(showing_only=showing, root=root):
            try:
                if node.getRoleName() != role:
                    continue
                text = node.name or ""
            except Exception:
                continue
            if name is not None and text != name:
                continue
            if contains is not None and contains not in text:
                continue
            matches.append(node)
        return matches

    def find(self, role, name=None, contains=None, timeout=60):
        what = f"a {role} named {name!r}" if name is not None else f"a {role} with {contains!r} in its name"
        return wait_for(what, lambda: (self.query(role, name, contains) or [None])[0], timeout)

    def wait_absent(self, role, name=None, contains=None, timeout=60):
        what = f"no {role} {name or contains!r} on the screen"
        wait_for(what, lambda: not self.query(role, name, contains), timeout)

    def describe(self):
        """The showing part of the tree, one line a node, for a failure report."""
        lines = []
        for node in self.nodes():
            try:
                lines.append(f"[{node.getRoleName()}] {node.name!r} {node.description!r}")
            except Exception as error:
                lines.append(f"[gone] {error}")
        return "\n".join(lines)

    # -- acting ------------------------------------------------------------------------------

    @staticmethod
    def center(node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise RuntimeError(f"{node.name!r} has no area on the screen")
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def resting_center(self, node):
        """The middle of `node` once it stands still, as a user aims: a page sliding in (the
        information panel's pages come in from the side) reports where it is on its way, and on
        a busy machine a click there lands on whatever the page has not yet covered."""
        last = None

        def still():
            nonlocal last
            now = self.center(node)
            if now == last:
                return now
            last = now
            return None

        return wait_for(f"{node.name!r} to stand still", still, 30, interval=0.15)

    def click(self, node):
        x, y = self.resting_center(node)
        pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
        time.sleep(0.1)
        pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_B1C)

    def right_click(self, node):
        """A secondary click in the middle of `node`, as the context menus open."""
        x, y = self.resting_center(node)
        pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
        time.sleep(0.1)
        pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_B3C)

    def type_text(self, text):
        for character in text:
            # X names a character beyond Latin-1 by its code point plus 0x1000000.
            code = ord(character)
            keysym = code if code < 0x100 else 0x1000000 | code
            pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
            time.sleep(0.05)

    def press_key(self, keysym):
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

    # X's modifier masks, as the keyboard extension locks them.
    SHIFT_MASK = 1 << 0
    CONTROL_MASK = 1 << 2
    ALT_MASK = 1 << 3

    def press_shortcut(self, keysym, modifiers=CONTROL_MASK):
        """The key `keysym` with `modifiers` held, as a user presses Ctrl+B: the modifiers are
        locked around the key and let go after it."""
        pyatspi.Registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_LOCKMODIFIERS)
        try:
            time.sleep(0.05)
            pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
            time.sleep(0.05)
        finally:
            pyatspi.Registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_UNLOCKMODIFIERS)

    @staticmethod
    def text_of(node):
        text = node.queryText()
        return text.getText(0, text.characterCount)

    @staticmethod
    def is_checked(node):
        return node.getState().contains(pyatspi.STATE_CHECKED)

    @staticmethod
    def is_focused(node):
        return node.getState().contains(pyatspi.STATE_FOCUSED)

    @staticmethod
    def is_enabled(node):
        return node.getState().contains(pyatspi.STATE_ENABLED)
