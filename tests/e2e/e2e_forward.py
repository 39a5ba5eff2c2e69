"""End-to-end: forwarding messages against the local stand-in services. Signed in as the demo
account, in the group room (after one more message is sent) a mouse drag over the empty side of
the message list selects the three forwardable messages among the four newest, "合并转发" opens
the room picker, and the messages go to the direct room with 周敏 as one chat-record card; the
stand-ins record the request. Each step saves a
screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_forward.py --build build/test --out build/test/e2e-forward
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from e2e_desktop import mouse_drag, wait_for  # noqa: E402
from e2e_sign_in import Scenario, run_scenario  # noqa: E402

SOURCE_TITLE = "面料采购群"
SOURCE_ROOM = "room-group-fabric"
TARGET_TITLE = "周敏"
TARGET_ROOM = "room-direct-zhou"
SENT_TEXT = "ok"


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class ForwardScenario(Scenario):
    def newest_rows(self, count):
        """The `count` lowest message rows on screen, top to bottom."""
        listing = self.window.find("list", "消息列表", timeout=60)
        top = extents(listing)[1]
        bottom = top + extents(listing)[3]
        rows = [row for row in self.window.query("list item")
                if "：" in (row.name or "") and top <= extents(row)[1] and extents(row)[1] + extents(row)[3] <= bottom]
        rows.sort(key=lambda row: extents(row)[1])
        if len(rows) < count:
            raise AssertionError(f"only {len(rows)} message rows on screen")
        return listing, rows[-count:]

    def select_three_by_dragging(self):
        self.open_room(SOURCE_TITLE)
        # The room holds two forwardable messages around a forwarded chat record (which cannot be
        # forwarded again): a third is sent first.
        self.send_in_room(SENT_TEXT)
        wait_for("the sent message's row", lambda: self.window.query("list item", contains=SENT_TEXT), 60)
        listing, rows = wait_for("four message rows", lambda: self.newest_rows(4), 60)
        self.step("forward-room")
        # Each row ends in a plain gap under its bubble; the band runs from the gap under the
        # newest message up above the fourth newest, at the list's middle, over the record too.
        lx, _, lw, _ = extents(listing)
        x = lx + lw // 2
        _, newest_y, _, newest_h = extents(rows[-1])
        _, first_y, _, _ = extents(rows[0])
        start = (x, newest_y + newest_h - 5)
        end = (x + 30, first_y - 5)
        mouse_drag(start, end)
        self.window.find("label", "已选 3 条", timeout=30)
        self.step("forward-selected")

    def forward_merged(self):
        bar_action = self.window.find("push button", "合并转发", timeout=30)
        bar_box = extents(bar_action)
        self.window.click(bar_action)
        self.window.find("heading", "选择一个会话", timeout=30)
        target = self.window.find("radio button", TARGET_TITLE, timeout=30)
        self.window.click(target)
        wait_for("the target to be chosen", lambda: self.window.is_checked(target), 30)
        self.step("forward-picker")
        confirm = wait_for("the picker's confirm to take presses",
                           lambda: next((b for b in self.window.query("push button", "合并转发")
                                         if extents(b) != bar_box and self.window.is_enabled(b)), None), 30)
        self.window.click(confirm)
        self.window.wait_absent("heading", "选择一个会话", timeout=60)
        forwards = wait_for("the stand-ins to record the forward", lambda: self.im_state()["forwards"], 60)
        forward = forwards[-1]
        if (forward["endpoint"] != "/message.forward.bundle" or forward["source_room_id"] != SOURCE_ROOM
                or forward["target_room_id"] != TARGET_ROOM or len(forward["source_msg_ids"]) != 3
                or forward["source_msg_ids"] != sorted(forward["source_msg_ids"])
                or not forward["request_id"].startswith("mobile-forward-")):
            raise AssertionError(f"the forward is not the merged one asked for: {forward!r}")
        # Done: the composer is back and the bar gone.
        self.window.find("text", "发消息…", timeout=30)
        self.window.wait_absent("label", "已选 3 条", timeout=30)
        self.step("forward-done")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        self.window.find("push button", f"消息会话：{SOURCE_TITLE}", timeout=60)
        self.select_three_by_dragging()
        self.forward_merged()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(ForwardScenario, "forward"))
