"""End-to-end: a room's own settings from its row menu against the local stand-in services. The
secondary click on a row opens its menu: 周敏 is pinned and moves to the top of the list, 面料助手
is muted, 春季订货会 is hidden and goes from the list, then found again by the search and shown
again by choosing it. Each step is checked in the stand-ins' record of the room settings and
saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_room_settings.py --build build/test --out build/test/e2e-room-settings
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_for  # noqa: E402
from e2e_people_picker import PeoplePickerScenario  # noqa: E402
from e2e_sign_in import run_scenario  # noqa: E402

ROW = "消息会话："


class RoomSettingsScenario(PeoplePickerScenario):
    def settings_of(self, room_id):
        return [request for request in self.im_state().get("setting_requests", [])
                if request["room_id"] == room_id and request["status"] == 200]

    def row_titles(self):
        """The rows' titles from the top of the list down, as they stand on the screen (a list's
        delegates are in no particular order in the tree)."""
        rows = [node for node in self.window.query("push button") if (node.name or "").startswith(ROW)]
        rows.sort(key=lambda node: self.window.center(node)[1])
        return [node.name[len(ROW):] for node in rows]

    def menu_item(self, title, item):
        row = self.window.find("push button", ROW + title, timeout=60)
        self.window.right_click(row)
        choice = self.window.find("menu item", item, timeout=30)
        self.step("settings-menu-" + item)
        self.window.click(choice)

    def pin(self):
        wait_for("the list to show 周敏 below the top", lambda: self.row_titles()[0] != "周敏", 60)
        self.menu_item("周敏", "置顶会话")
        asked = wait_for("the stand-ins to pin the room", lambda: self.settings_of("room-direct-zhou"), 60)
        if asked[-1]["pinned"] is not True:
            raise AssertionError(f"not a pin: {asked[-1]!r}")
        # Pinned rows head the list, in a box of their own.
        wait_for("the pinned room at the top", lambda: self.row_titles()[0] == "周敏", 60)
        self.step("settings-pinned")

    def mute(self):
        self.menu_item("面料助手", "消息免打扰")
        asked = wait_for("the stand-ins to mute the room", lambda: self.settings_of("room-agent-fabric"), 60)
        if asked[-1]["muted"] is not True:
            raise AssertionError(f"not a mute: {asked[-1]!r}")
        # The menu now offers the way back.
        row = self.window.find("push button", ROW + "面料助手")
        self.window.right_click(row)
        self.window.find("menu item", "取消免打扰", timeout=30)
        self.step("settings-muted")
        self.window.press_key(0xFF1B)  # Escape
        self.window.wait_absent("menu item", "取消免打扰", timeout=30)

    def hide_and_find_again(self):
        self.menu_item("春季订货会", "不显示")
        asked = wait_for("the stand-ins to hide the room", lambda: self.settings_of("room-group-order"), 60)
        if asked[-1]["hidden"] is not True:
            raise AssertionError(f"not a hide: {asked[-1]!r}")
        self.window.wait_absent("push button", ROW + "春季订货会", timeout=60)
        self.step("settings-hidden")

        # The search finds a hidden room; choosing it shows the room and the list keeps it again.
        self.window.click(self.window.find("push button", "搜索会话", timeout=30))
        field = self.window.find("text", "搜索会话", timeout=30)
        wait_for("the search field to take the focus", lambda: self.window.is_focused(field), 30)
        self.type_checked(lambda: self.window.find("text", "搜索会话"), "订货")
        found = self.window.find("push button", ROW + "春季订货会", timeout=60)
        self.step("settings-hidden-found")
        self.window.click(found)
        self.window.find("heading", contains="春季订货会", timeout=60)
        wait_for("the stand-ins to show the room again",
                 lambda: any(r["hidden"] is False for r in self.settings_of("room-group-order")), 60)
        self.step("settings-shown-again")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.window.find("push button", ROW + "春季订货会", timeout=60)
        self.step("settings-list")
        self.pin()
        self.mute()
        self.hide_and_find_again()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(RoomSettingsScenario, "room settings"))
