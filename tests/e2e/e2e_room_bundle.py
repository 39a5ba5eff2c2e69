"""End-to-end: a forwarded chat record in a room against the local stand-in services. Signed in
as the demo account, the group room shows the record's card; opening it shows the viewer with
its messages under their date separators, and closing it returns to the room. Each step saves a
screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_room_bundle.py --build build/test --out build/test/e2e-bundle
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_sign_in import Scenario, run_scenario  # noqa: E402

ROOM = "面料采购群"
KEY_ESCAPE = 0xFF1B


class RoomBundleScenario(Scenario):
    def open_bundle(self):
        self.open_room(ROOM)
        card = self.window.find("push button", "聊天记录，4 条消息 · 点击查看", timeout=60)
        self.step("bundle-card")
        self.window.click(card)

    def viewer_shows_the_record(self):
        self.window.find("heading", "聊天记录", timeout=60)
        self.window.find("label", "4 条消息", timeout=60)
        # Two days, each under its own separator, the messages in their recorded order.
        self.window.find("label", "2025年3月7日", timeout=30)
        self.window.find("label", "2025年3月8日", timeout=30)
        self.window.find("label", "春季面料样品已寄出", timeout=30)
        self.window.find("label", "好的，已下单", timeout=30)
        self.step("bundle-viewer")

        self.window.click(self.window.find("push button", "关闭", timeout=30))
        self.window.wait_absent("heading", "聊天记录", timeout=30)
        self.window.find("push button", "聊天记录，4 条消息 · 点击查看", timeout=30)
        self.step("bundle-closed")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        self.window.find("push button", f"消息会话：{ROOM}", timeout=60)
        self.open_bundle()
        self.viewer_shows_the_record()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(RoomBundleScenario, "room bundle"))
