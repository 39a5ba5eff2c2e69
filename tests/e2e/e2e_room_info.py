"""End-to-end: the room information panel against the local stand-in services. Signed in as the
demo account, the group 面料采购群 shows its information beside the conversation; a colleague
found by the search is added to the group, the group is renamed, and the new member's card
opens the direct chat with her ("发消息"). Each step is checked in
the stand-ins' record of the management requests and saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_room_info.py --build build/test --out build/test/e2e-room-info
"""

import os
import sys

import pyatspi

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_enabled, wait_for  # noqa: E402
from e2e_people_picker import ZHAO_PHONE, PeoplePickerScenario  # noqa: E402
from e2e_sign_in import run_scenario  # noqa: E402

GROUP_TITLE = "面料采购群"
GROUP_ROOM = "room-group-fabric"
ZHAO = "staff:1006"
# As long as a title may be (80 characters) and one unbroken run: the transcript's line of the
# rename must wrap within the pane rather than run past it.
NEW_TITLE = "FabricTeam" + "W" * 66 + "2026"


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class RoomInfoScenario(PeoplePickerScenario):
    def management_requests(self, endpoint):
        return [request for request in self.im_state().get("management_requests", [])
                if request["endpoint"] == endpoint and request["room_id"] == GROUP_ROOM]

    def open_information(self):
        self.open_room(GROUP_TITLE)
        self.window.click(wait_enabled(self.window, "push button", "聊天信息"))
        self.window.find("heading", contains="聊天信息(", timeout=60)
        # The management view came: the tiles it allows are there.
        self.window.find("push button", "添加成员", timeout=60)
        self.window.find("push button", contains="全部群成员", timeout=30)
        self.step("room-info-panel")

    def add_member(self):
        self.window.click(wait_enabled(self.window, "push button", "添加成员"))
        self.window.find("dialog", "添加成员", timeout=30)
        field = self.window.find("text", "搜索姓名或手机号")
        self.window.click(field)
        wait_for("the search field to take the focus", lambda: self.window.is_focused(field), 30)
        self.window.type_text(ZHAO_PHONE)
        self.window.click(self.window.find("push button", "赵婷", timeout=60))
        self.step("room-info-add-picked")

        self.window.click(wait_enabled(self.window, "push button", "添加所选成员"))
        added = wait_for("the stand-ins to add the member", lambda: self.management_requests("/member.batch.add"), 60)
        if added[-1]["principals"] != [ZHAO]:
            raise AssertionError(f"the members added are not the one picked: {added[-1]!r}")
        self.window.wait_absent("dialog", "添加成员", timeout=60)
        # The roster refreshes: the new member's tile shows (the transcript's event row is read
        # once the panel has closed, see transcript_rows).
        self.window.find("push button", "赵婷，查看个人资料", timeout=60)
        self.step("room-info-member-added")
        # The success line above the settings card leaves by itself and the rows below move up
        # by its height: aimed at while it stands, a click lands on the row under the one meant.
        self.window.wait_absent("label", contains="已成功加入", timeout=60)

    def rename_group(self):
        self.window.click(wait_enabled(self.window, "push button", f"群聊名称，{GROUP_TITLE}"))
        self.window.find("dialog", "修改群聊名称", timeout=30)
        field = self.window.find("text", "群聊名称")
        wait_for("the title field to take the focus", lambda: self.window.is_focused(field), 30)
        # The whole title is selected on opening: typing replaces it.
        self.window.type_text(NEW_TITLE)
        self.step("room-info-rename-typed")

        self.window.click(wait_enabled(self.window, "push button", "保存"))
        renamed = wait_for("the stand-ins to rename the group", lambda: self.management_requests("/room.rename"), 60)
        if renamed[-1]["title"] != NEW_TITLE:
            raise AssertionError(f"the group was renamed to another title: {renamed[-1]!r}")
        self.window.wait_absent("dialog", "修改群聊名称", timeout=60)
        self.window.find("push button", f"群聊名称，{NEW_TITLE}", timeout=60)
        self.step("room-info-renamed")

    def transcript_rows(self):
        # While the panel covers the conversation, the conversation is out of the accessibility
        # tree: the event rows of the add and the rename are read with the panel closed.
        self.window.click(wait_enabled(self.window, "push button", "关闭聊天信息"))
        self.window.wait_absent("push button", "关闭聊天信息", timeout=60)
        self.window.find("label", contains="邀请赵婷加入群聊", timeout=60)
        renamed = self.window.find("label", contains=f"将群聊名称修改为“{NEW_TITLE}”", timeout=60)
        listing = self.window.find("list", "消息列表", timeout=60)
        lx, _, lw, _ = extents(listing)
        rx, _, rw, _ = extents(renamed)
        if rx < lx or rx + rw > lx + lw:
            raise AssertionError(f"the rename's line runs past the pane: {rx}..{rx + rw} in {lx}..{lx + lw}")
        self.step("room-info-transcript-rows")
        self.window.click(wait_enabled(self.window, "push button", "聊天信息"))
        self.window.find("push button", "赵婷，查看个人资料", timeout=60)

    def message_from_profile(self):
        # The new member's card opens from the panel over the whole window.
        self.window.click(wait_enabled(self.window, "push button", "赵婷，查看个人资料"))
        self.window.find("label", "员工编号 1006", timeout=30)
        self.window.find("label", contains="部门 ", timeout=60)
        self.step("room-info-member-profile")

        self.window.click(wait_enabled(self.window, "push button", "发消息"))
        wait_for("the stand-ins to ensure the direct room", lambda: ZHAO in self.im_state()["direct_targets"], 60)
        # The panel closed and the direct chat took the group's place.
        self.window.wait_absent("push button", "关闭聊天信息", timeout=60)
        self.window.find("heading", contains="赵婷", timeout=60)
        self.step("room-info-direct-chat")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.open_information()
        self.add_member()
        self.rename_group()
        self.transcript_rows()
        self.message_from_profile()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(RoomInfoScenario, "room info"))
