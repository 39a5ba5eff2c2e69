"""End-to-end: the assistant sidebar's history against the local stand-in services. Signed in as
the demo account, a question asked in the assistant pane makes a conversation that the sidebar
lists under "今天"; its menu renames it through the rename dialog and archives it after the
confirmation (the toast shows and the tile leaves the history); the account menu's "已归档"
lists it and restores it, so it is back in the history; the account menu's "软件更新" opens the
update dialog; its information block opens the profile card, where a personal signature is
written and saved. Each step saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_assistant_history.py --build build/test --out build/test/e2e-history
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_assistant import FIRST_QUESTION, AssistantScenario  # noqa: E402
from e2e_desktop import point_at, wait_for  # noqa: E402
from e2e_sign_in import KEY_ESCAPE, KEY_RETURN, run_scenario  # noqa: E402

NEW_TITLE = "夏季面料选购"
SIGNATURE = "专做女装批发"


class AssistantHistoryScenario(AssistantScenario):
    def tile(self, title, timeout=60):
        return self.window.find("push button", "历史对话：" + title, timeout=timeout)

    def tile_menu(self, title, entry):
        """Brings up a tile's "more" button under the pointer and chooses `entry` of its menu."""
        tile = self.tile(title)
        point_at(self.window, tile)
        more = wait_for("the tile's more button under the pointer",
                        lambda: (point_at(self.window, tile), self.window.query("push button", "更多操作"))[1], 30)
        self.window.click(more[0])
        self.window.click(self.window.find("menu item", entry, timeout=30))

    def account_menu(self, entry):
        self.open_account_menu()
        self.window.click(self.window.find("menu item", contains=entry, timeout=30))

    def asked_conversation_listed(self):
        self.ask(FIRST_QUESTION)
        self.whole_answer(FIRST_QUESTION)
        title = wait_for("the asked conversation in the history",
                         lambda: [node.name for node in self.window.query("push button", contains="历史对话：")
                                  if FIRST_QUESTION in (node.name or "")], 60)[0]
        self.window.find("heading", "今天", timeout=30)
        self.step("history-listed")
        return title[len("历史对话："):]

    def rename(self, title):
        self.tile_menu(title, "重命名")
        self.window.find("dialog", "重命名会话", timeout=30)
        field = self.window.find("text", "会话标题", timeout=30)
        wait_for("the rename field to take the focus", lambda: self.window.is_focused(field), 30)
        if self.window.text_of(field) != title:
            raise AssertionError(f"the rename field holds {self.window.text_of(field)!r}, not {title!r}")
        # The whole title is selected: typing replaces it.
        for character in NEW_TITLE:
            before = self.window.text_of(field)
            self.window.type_text(character)
            wait_for(f"{character!r} in the rename field", lambda: self.window.text_of(field) != before, 30)
        if self.window.text_of(field) != NEW_TITLE:
            raise AssertionError(f"the rename field holds {self.window.text_of(field)!r}")
        self.step("history-rename-dialog")
        self.window.press_key(KEY_RETURN)
        self.window.wait_absent("dialog", "重命名会话", timeout=30)
        self.tile(NEW_TITLE)
        self.window.wait_absent("push button", "历史对话：" + title, timeout=30)
        self.step("history-renamed")

    def archive(self):
        self.tile_menu(NEW_TITLE, "归档")
        self.window.find("dialog", "归档这个会话？", timeout=30)
        self.step("history-archive-confirm")
        self.window.click(self.window.find("push button", "归档", timeout=30))
        self.window.find("alert", "任务已归档", timeout=30)
        self.window.wait_absent("push button", "历史对话：" + NEW_TITLE, timeout=30)
        self.step("history-archived")

    def restore(self):
        self.account_menu("已归档")
        self.window.find("dialog", "已归档", timeout=30)
        restore = self.window.find("push button", "恢复：" + NEW_TITLE, timeout=30)
        self.step("history-archived-dialog")
        self.window.click(restore)
        self.window.find("label", "暂无已归档会话", timeout=30)
        self.step("history-restored")
        self.window.click(self.window.find("push button", "关闭", timeout=30))
        self.window.wait_absent("dialog", "已归档", timeout=30)
        self.tile(NEW_TITLE)

    def update_dialog(self):
        self.account_menu("软件更新")
        self.window.find("dialog", "软件更新", timeout=30)
        self.step("history-update-dialog")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("dialog", "软件更新", timeout=30)

    def profile_signature(self):
        self.account_menu("查看个人资料")
        self.window.find("dialog", "个人资料", timeout=30)
        self.window.click(self.window.find("push button", "添加个性签名", timeout=30))
        field = self.window.find("text", "个性签名", timeout=30)
        wait_for("the signature field to take the focus", lambda: self.window.is_focused(field), 30)
        self.type_checked(lambda: self.window.find("text", "个性签名", timeout=30), SIGNATURE)
        self.step("profile-signature-editing")
        self.window.press_key(KEY_RETURN)
        self.window.find("push button", "个性签名：" + SIGNATURE + "，点击编辑", timeout=30)
        self.step("profile-signature-saved")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("dialog", "个人资料", timeout=30)

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_assistant()
        title = self.asked_conversation_listed()
        self.rename(title)
        self.archive()
        self.restore()
        self.update_dialog()
        self.profile_signature()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(AssistantHistoryScenario, "assistant history"))
