"""End-to-end: a group whose history runs many pages beyond its list, read by the mouse wheel up to
its first message and back down to its newest, against the local stand-in services. Every step
reads the message rows on screen through the accessibility tree: they stand in order with none
missing, and each step's rows meet the last step's, so no message is passed over either way. The
room holds only a window of its history: the pages the reader left far behind are let go and
asked again from the stand-ins as the reader comes back to them, which the stand-ins' record of
history requests shows. Back at the newest, the reader takes the list with the keyboard: Tab
lands on a row shown and leaves the list where it stands, and the arrows go up far enough for the
newest pages to be let go and back down, each press on the next message, wholly in view. Each
stage saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_room_history.py --build build/test --out build/test/e2e-room-history
"""

import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from e2e_desktop import wait_for  # noqa: E402
from e2e_keyboard import KEY_TAB, KeyboardWalk, node_name, node_rect, node_role  # noqa: E402
from e2e_sign_in import Scenario, run_scenario  # noqa: E402

ROOM = "面料采购群"
ROOM_ID = "room-group-fabric"
# Six pages of made-up messages before the demo's own: several times what the room keeps held
# around the screen, so going to the first message and back lets pages go both ways.
HISTORY = 300
NUMBERED = re.compile(r"第 (\d+) 条消息")
WHEEL_UP = "b4c"
WHEEL_DOWN = "b5c"
KEY_UP = 0xFF52
KEY_DOWN = 0xFF54
# Up this many messages from the newest by the arrows: more than the room keeps held below the
# screen, so the newest pages go and are asked again on the way back down.
ARROW_PRESSES = 180


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class RoomHistoryScenario(Scenario):
    def start(self):
        self.desktop.start()
        os.environ["DISPLAY"] = self.desktop.display
        self.start_standin(("--messages", str(HISTORY)))

    def listing(self):
        return self.window.find("list", "消息列表", timeout=60)

    def shown_numbers(self, listing):
        """The numbers of the made-up messages whose rows stand whole inside the list, top to
        bottom."""
        _, top, _, height = extents(listing)
        rows = []
        # The list's own children, not a walk of the whole window: each node read is a call over
        # the accessibility bus, and a step reads the rows twice.
        for row in listing:
            if row is None or row.getRoleName() != "list item":
                continue
            found = NUMBERED.search(row.name or "")
            if not found:
                continue
            _, y, _, h = extents(row)
            if h > 0 and top <= y and y + h <= top + height:
                rows.append((y, int(found.group(1))))
        rows.sort()
        return [number for _, number in rows]

    def wheel(self, listing, button, clicks):
        x, y, w, h = extents(listing)
        pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, pyatspi.MOUSE_ABS)
        for _ in range(clicks):
            pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, button)
            time.sleep(0.03)

    def settled_numbers(self, listing):
        """The rows on screen once the list stopped moving (two reads a moment apart agree)."""
        last = None
        for _ in range(50):
            now = self.shown_numbers(listing)
            if now and now == last:
                return now
            last = now
            time.sleep(0.1)
        raise AssertionError(f"the list did not come to rest: last read {last}")

    def read_through(self, listing, button, start, arrived, what, limit=600):
        """Wheels the list a few notches at a time until `arrived(rows)`; every read must show
        consecutive messages, and meet (or overlap) the read before it."""
        seen = set(start)
        before = start
        for _ in range(limit):
            self.wheel(listing, button, 1)
            rows = self.settled_numbers(listing)
            if rows != list(range(rows[0], rows[0] + len(rows))):
                raise AssertionError(f"{what}: the rows on screen are not consecutive: {rows}")
            if button == WHEEL_UP and not (rows[-1] >= before[0] - 1 and rows[0] <= before[0]):
                raise AssertionError(f"{what}: the list leapt from {before} to {rows}")
            if button == WHEEL_DOWN and not (rows[0] <= before[-1] + 1 and rows[-1] >= before[-1]):
                raise AssertionError(f"{what}: the list leapt from {before} to {rows}")
            seen.update(rows)
            before = rows
            if arrived(rows):
                return seen, rows
        raise AssertionError(f"{what}: not there after {limit} steps; last rows {before}")

    def history_requests(self):
        return [asked for asked in self.im_state()["history_requests"] if asked["room_id"] == ROOM_ID]

    def up_to_the_first_message(self):
        self.open_room(ROOM)
        listing = self.listing()
        # The demo's own messages stand below the made-up ones: go up until those show.
        start = wait_for("made-up messages above the demo's own",
                         lambda: self.shown_numbers(listing) or self.wheel(listing, WHEEL_UP, 3), 120)
        start = self.settled_numbers(listing)
        self.step("room-history-newest")
        seen, rows = self.read_through(listing, WHEEL_UP, start, lambda rows: rows[0] == 1, "going up")
        missing = sorted(set(range(1, start[-1] + 1)) - seen)
        if missing:
            raise AssertionError(f"going up, {len(missing)} messages never showed: {missing[:20]}")
        # At the first message the room's history is all there is: nothing older to load.
        wait_for("the list's top to say there is nothing older",
                 lambda: not self.window.query("push button", "加载更早的消息")
                 and not self.window.query("label", "载入更早的消息…"), 60)
        self.step("room-history-first")
        return listing, rows

    def back_down_to_the_newest(self, listing, start):
        asked_before = len(self.history_requests())
        seen, rows = self.read_through(listing, WHEEL_DOWN, start, lambda rows: rows[-1] == HISTORY,
                                       "going down")
        missing = sorted(set(range(1, HISTORY + 1)) - seen)
        if missing:
            raise AssertionError(f"going down, {len(missing)} messages never showed: {missing[:20]}")
        self.step("room-history-back-down")
        # The pages near the newest were let go while the reader was at the first message and
        # came back from the stand-ins as the reader neared them.
        asked_again = [asked for asked in self.history_requests()[asked_before:]
                       if asked["before_seq"] > HISTORY - 100]
        if not asked_again:
            raise AssertionError("no page near the newest was asked again on the way down: the room kept "
                                 f"all its history ({self.history_requests()})")
        # At the end the room holds its newest messages again: nothing newer is pending.
        wait_for("the list's bottom to have nothing newer to load",
                 lambda: not self.window.query("label", "载入更新的消息…"), 60)

    def focused_row(self, listing, node, what):
        """The number of the message row `node` (the focus), once the list has brought it wholly
        into view."""
        if node is None or node_role(node) != "list item":
            raise AssertionError(f"{what}: the focus is not on a message row but on "
                                 f"{node_role(node) if node is not None else 'nothing'} "
                                 f"{node_name(node) if node is not None else ''!r}")
        x, top, w, height = extents(listing)

        def whole():
            rx, ry, rw, rh = node_rect(node)
            return rh > 0 and top <= ry and ry + rh <= top + height

        try:
            wait_for(f"{what}: the focused row wholly in view", whole, 5, interval=0.1)
        except TimeoutError:
            raise AssertionError(f"{what}: row {node_name(node)!r} at {node_rect(node)} outside the list "
                                 f"at {(x, top, w, height)}") from None
        found = NUMBERED.search(node_name(node) or "")
        return int(found.group(1)) if found else None

    def by_the_keyboard(self, listing):
        walk = KeyboardWalk(self)
        before = self.settled_numbers(listing)
        # From where the room put the keyboard, Tab goes round the page's controls and into the
        # message list.
        x, y, w, h = extents(listing)
        node = None
        for _ in range(120):
            node = walk.press(KEY_TAB)
            if node is not None and node_role(node) == "list item":
                rx, ry, rw, rh = node_rect(node)
                if x <= rx + rw // 2 <= x + w:
                    break
        else:
            raise AssertionError("Tab never reached the message list")
        number = self.focused_row(listing, node, "Tab into the list")
        after = self.settled_numbers(listing)
        if after != before:
            raise AssertionError(f"Tab into the list moved it from {before} to {after}")
        if number is None or number not in after:
            raise AssertionError(f"Tab landed on {node_name(node)!r}, not on a message shown ({after})")
        self.step("room-history-keyboard-in")
        asked_before = len(self.history_requests())
        for key, way, name in ((KEY_UP, -1, "Up"), (KEY_DOWN, 1, "Down")):
            for _ in range(ARROW_PRESSES):
                node = walk.press(key)
                now = self.focused_row(listing, node, f"{name} from message {number}")
                if now != number + way:
                    raise AssertionError(f"{name} from message {number} went to {node_name(node)!r}")
                number = now
            self.step(f"room-history-keyboard-{name.lower()}")
        asked_again = [asked for asked in self.history_requests()[asked_before:]
                       if asked["before_seq"] > HISTORY - 100]
        if not asked_again:
            raise AssertionError("the arrows went up and back down without a page near the newest asked "
                                 f"again ({self.history_requests()[asked_before:]})")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        self.window.find("push button", f"消息会话：{ROOM}", timeout=60)
        listing, rows = self.up_to_the_first_message()
        self.back_down_to_the_newest(listing, rows)
        self.by_the_keyboard(listing)
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(RoomHistoryScenario, "room history"))
