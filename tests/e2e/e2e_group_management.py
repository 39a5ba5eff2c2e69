"""End-to-end: managing groups against the local stand-in services, through the room information
panel. In 面料采购群, which the demo account owns, a member's card shows her picture; 陈刚 is
removed, 周敏 made an administrator, an agent added and removed again, and the group handed over
to 周敏, after which the panel offers leaving instead of disbanding. In 春季订货会, a group of
周敏's, the account leaves: the room goes from the list and from the pane at once, and after a
restart the search finds it and shows it ended, the leave once in its history. In 样衣打版群,
the account's own, the group is disbanded. Each step is checked in the stand-ins' record of the
management requests and saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_group_management.py --build build/test --out build/test/e2e-groups
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_enabled, wait_for  # noqa: E402
from e2e_people_picker import PeoplePickerScenario  # noqa: E402
from e2e_sign_in import run_scenario  # noqa: E402

FABRIC = ("面料采购群", "room-group-fabric")
ORDER = ("春季订货会", "room-group-order")
SAMPLE = ("样衣打版群", "room-group-sample")
ZHOU = "staff:1002"
CHEN = "staff:1003"


class GroupManagementScenario(PeoplePickerScenario):
    def requests(self, endpoint, room_id):
        return [request for request in self.im_state().get("management_requests", [])
                if request["endpoint"] == endpoint and request["room_id"] == room_id]

    def wait_request(self, endpoint, room_id, what):
        done = wait_for(f"the stand-ins to {what}",
                        lambda: [r for r in self.requests(endpoint, room_id) if r["status"] == 200], 60)
        return done[-1]

    def open_information(self, group):
        title, _ = group
        self.open_room(title)
        self.window.click(wait_enabled(self.window, "push button", "聊天信息"))
        self.window.find("heading", contains="聊天信息(", timeout=60)

    def close_information(self):
        self.window.click(wait_enabled(self.window, "push button", "关闭聊天信息"))
        self.window.wait_absent("push button", "关闭聊天信息", timeout=30)

    def confirm(self, yes_text):
        """Answers the open question with its action button: the last of that name, since a page's
        own button may carry the same words under the question."""
        button = wait_for(f"{yes_text!r} in the question",
                          lambda: ([b for b in self.window.query("push button", yes_text) if self.window.is_enabled(b)]
                                   or [None])[-1], 30)
        self.window.click(button)

    # -- 面料采购群, the account's own ---------------------------------------------------------------

    def member_card_shows_her_picture(self):
        self.window.click(wait_enabled(self.window, "push button", "周敏，查看个人资料"))
        self.window.find("panel", contains="成员个人资料：周敏", timeout=30)
        # The picture loaded: the card offers it large.
        self.window.find("push button", "查看头像大图", timeout=60)
        self.step("groups-member-card-picture")

    def promote_from_the_card(self):
        self.window.click(wait_enabled(self.window, "push button", "设为群管理员"))
        self.window.find("dialog", contains="管理员", timeout=30)
        self.step("groups-promote-question")
        self.confirm("确认设置")
        promoted = self.wait_request("/member.role.set", FABRIC[1], "promote 周敏")
        if promoted["target"] != ZHOU or promoted["role"] != "admin":
            raise AssertionError(f"not 周敏 promoted: {promoted!r}")
        # Her tile carries the administrator's mark once the roster is read again.
        self.window.find("push button", "周敏，查看个人资料", timeout=60)
        self.step("groups-promoted")

    def remove_a_member(self):
        self.window.click(wait_enabled(self.window, "push button", "移出成员"))
        self.window.find("heading", "移出成员", timeout=30)
        self.window.click(self.window.find("check box", "陈刚", timeout=30))
        self.window.click(wait_enabled(self.window, "push button", "移出"))
        self.window.find("dialog", "移出群成员", timeout=30)
        self.step("groups-remove-question")
        self.confirm("确认移出")
        removed = self.wait_request("/member.batch.remove", FABRIC[1], "remove 陈刚")
        if removed["principals"] != [CHEN]:
            raise AssertionError(f"the members removed are not the one picked: {removed!r}")
        self.window.wait_absent("push button", "陈刚，查看个人资料", timeout=60)
        self.step("groups-member-removed")
        # The success line leaves by itself and moves the rows below it: nothing is aimed at
        # while it stands.
        self.window.wait_absent("label", contains="已成功移出", timeout=60)
        # The transcript's event row: the conversation is out of the accessibility tree while the
        # panel covers it, so it is read with the panel closed.
        self.close_information()
        self.window.find("label", contains="移出群聊", timeout=60)
        self.window.click(wait_enabled(self.window, "push button", "聊天信息"))
        self.window.find("heading", contains="聊天信息(", timeout=60)

    def add_and_remove_an_agent(self):
        self.window.click(wait_enabled(self.window, "push button", "添加 Agent"))
        self.window.click(wait_enabled(self.window, "push button", "报价助手", timeout=60))
        added = self.wait_request("/agent.room.add", FABRIC[1], "add the agent")
        if added["agent_id"] != "quote-helper":
            raise AssertionError(f"another agent was added: {added!r}")
        self.window.find("push button", "报价助手，查看个人资料", timeout=60)
        self.step("groups-agent-added")

        self.window.click(wait_enabled(self.window, "push button", "移除 报价助手", timeout=60))
        self.window.find("dialog", "移除 Agent？", timeout=30)
        self.confirm("移除")
        self.wait_request("/agent.room.remove", FABRIC[1], "remove the agent")
        self.window.wait_absent("push button", "报价助手，查看个人资料", timeout=60)
        self.step("groups-agent-removed")

    def transfer_ownership(self):
        self.window.click(wait_enabled(self.window, "push button", "转让群主"))
        self.window.find("heading", "转让群主", timeout=30)
        # One new owner: the members are told as radio buttons.
        self.window.click(self.window.find("radio button", contains="周敏", timeout=30))
        self.window.click(wait_enabled(self.window, "push button", "确认转让"))
        self.window.find("dialog", contains="转让群主给 周敏", timeout=30)
        self.step("groups-transfer-question")
        self.confirm("确认转让")
        transferred = self.wait_request("/room.owner.transfer", FABRIC[1], "transfer the ownership")
        if transferred["target"] != ZHOU:
            raise AssertionError(f"the group went to someone else: {transferred!r}")
        # No longer the owner: leaving is offered, disbanding no more.
        self.window.find("push button", "退出群聊", timeout=60)
        self.window.wait_absent("push button", "解散群聊", timeout=30)
        self.step("groups-ownership-transferred")

    # -- 春季订货会, where the account is a member -------------------------------------------------

    def leave_a_group(self):
        self.open_information(ORDER)
        self.window.wait_absent("push button", "解散群聊", timeout=10)
        self.window.click(wait_enabled(self.window, "push button", "退出群聊", timeout=60))
        self.window.find("dialog", "退出群聊？", timeout=30)
        self.step("groups-leave-question")
        self.confirm("退出群聊")
        self.wait_request("/member.leave", ORDER[1], "let the account leave")
        # At once, not at the list's next look at the service: the room goes from the list and
        # the pane shows no room.
        self.window.find("label", "选择一个会话开始聊天", timeout=15)
        self.window.wait_absent("push button", "消息会话：" + ORDER[0], timeout=15)
        self.step("groups-left")

    def find_the_left_room_again(self):
        """The search finds the group the account left; choosing it shows it again as ended: the
        leave once in its history (not twice) and the bar in the composer's place, with no failure
        notice."""
        title, room_id = ORDER
        self.window.click(self.window.find("push button", "搜索会话", timeout=30))
        field = self.window.find("text", "搜索会话", timeout=30)
        wait_for("the search field to take the focus", lambda: self.window.is_focused(field), 30)
        self.type_checked(lambda: self.window.find("text", "搜索会话"), "订货")
        self.window.click(self.window.find("push button", "消息会话：" + title, timeout=60))
        wait_for("the stand-ins to show the room again",
                 lambda: [r for r in self.im_state().get("setting_requests", [])
                          if r["room_id"] == room_id and r["hidden"] is False and r["status"] == 200], 60)

        def ended():
            # Its history (the seed's last message) and its end (the bar) have both come.
            shown = self.window.query("label", "你已退出群聊")
            history = self.window.query("list item", contains="场地已经订好")
            return shown if len(shown) >= 2 and history else None

        shown = wait_for("the left room with its history and its end", ended, 60)
        self.step("groups-left-found-again")
        if len(shown) != 2:
            raise AssertionError(f"the leave shows {len(shown)} times, not once in the history and once in the bar")
        if self.window.query("label", contains="操作失败"):
            raise AssertionError("opening the left room reported a failure")

    # -- 样衣打版群, the account's own, disbanded -----------------------------------------------------

    def disband_a_group(self):
        self.open_information(SAMPLE)
        self.window.click(wait_enabled(self.window, "push button", "解散群聊", timeout=60))
        self.window.find("dialog", "解散群聊？", timeout=30)
        self.step("groups-disband-question")
        self.confirm("解散群聊")
        self.wait_request("/room.disband", SAMPLE[1], "disband the group")
        self.window.wait_absent("push button", "关闭聊天信息", timeout=60)
        self.step("groups-disbanded")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.open_information(FABRIC)
        self.step("groups-information")
        self.member_card_shows_her_picture()
        self.promote_from_the_card()
        self.remove_a_member()
        self.add_and_remove_an_agent()
        self.transfer_ownership()
        self.close_information()
        self.leave_a_group()
        self.disband_a_group()
        self.quit_program()
        # Started again, the program keeps its session; the group it left is listed again,
        # hidden, where the search finds it.
        self.start_program()
        self.open_messages_mode()
        self.find_the_left_room_again()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(GroupManagementScenario, "group management"))
