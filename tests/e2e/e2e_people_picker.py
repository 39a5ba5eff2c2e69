"""End-to-end: the people picker against the local stand-in services. Signed in as the demo
account, the messages mode's compose button starts a direct chat with a colleague found by the
search, then a group of the three people of one department, each ending with its room selected
in the messages pane. Each step saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_people_picker.py --build build/test --out build/test/e2e-picker
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import Scenario, run_scenario  # noqa: E402

# The stand-ins' company (dev/standin/standin_directory.h): 赵婷 of 设计中心 has this phone, and
# 设计中心 has three people.
ZHAO_PHONE = "13900000006"
DESIGN_PEOPLE = ["staff:1006", "staff:1007", "staff:1008"]
DESIGN_TITLE = "赵婷、孙磊、吴芳"


class PeoplePickerScenario(Scenario):
    def sign_in_to_messages(self):
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        self.window.find("label", "选择一个会话开始聊天", timeout=60)

    def compose(self, item):
        button = wait_for("the compose button to take presses",
                          lambda: next((b for b in self.window.query("push button", "发起会话")
                                        if self.window.is_enabled(b)), None), 60)
        self.window.click(button)
        self.window.click(self.window.find("menu item", item, timeout=30))

    def direct_chat_by_search(self):
        self.compose("发起单聊")
        self.window.find("dialog", "发起单聊", timeout=30)
        self.window.find("push button", "按部门选择")
        self.window.find("push button", "选择 Shared Agent")
        self.step("picker-direct")

        field = self.window.find("text", "搜索姓名或手机号")
        self.window.click(field)
        wait_for("the search field to take the focus", lambda: self.window.is_focused(field), 30)
        self.window.type_text(ZHAO_PHONE)
        person = self.window.find("push button", "赵婷", timeout=60)
        self.step("picker-direct-search")

        self.window.click(person)
        self.window.wait_absent("dialog", "发起单聊", timeout=60)
        wait_for("the stand-ins to ensure the direct room",
                 lambda: "staff:1006" in self.im_state()["direct_targets"], 60)
        # The room's page heads the messages pane.
        self.window.find("heading", contains="赵婷", timeout=60)
        self.step("picker-direct-room-selected")

    def group_from_department(self):
        self.compose("发起群聊")
        self.window.find("dialog", "发起群聊", timeout=30)
        self.window.find("label", "从左侧选择群成员")
        self.step("picker-group")

        self.window.click(self.window.find("push button", "按部门选择"))
        self.window.click(self.window.find("push button", "进入演示服装行", timeout=60))
        select = self.window.find("push button", "选择部门设计中心", timeout=60)
        self.step("picker-group-department")

        self.window.click(select)
        self.window.find("push button", "取消选择部门设计中心", timeout=30)
        create = wait_for("the create action to take presses once the department is resolved",
                          lambda: next((b for b in self.window.query("push button", "创建群聊")
                                        if self.window.is_enabled(b)), None), 60)
        self.window.find("heading", "已选 3 人")
        self.step("picker-group-resolved")

        self.window.click(create)
        self.window.wait_absent("dialog", "发起群聊", timeout=60)
        groups = wait_for("the stand-ins to create the group", lambda: self.im_state()["created_groups"], 60)
        if groups[-1]["title"] != DESIGN_TITLE or sorted(groups[-1]["members"]) != DESIGN_PEOPLE:
            raise AssertionError(f"the group created is not the department's: {groups[-1]!r}")
        self.window.find("heading", contains=DESIGN_TITLE, timeout=60)
        self.step("picker-group-room-selected")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.step("messages")
        self.direct_chat_by_search()
        self.group_from_department()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(PeoplePickerScenario, "people picker"))
