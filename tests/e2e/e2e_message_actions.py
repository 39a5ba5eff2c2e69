"""End-to-end: a message's actions against the local stand-in services. Signed in as the demo
account, in the group room a message is sent, its context menu (a secondary click on its text)
offers "撤回", which recalls it at once; the recalled line offers "重新编辑", which puts the text
back into the composer, and the text goes out again. Each step is checked in what the stand-in
IM service holds (the room's messages, the recall requests it took) and saves a screenshot into
the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_message_actions.py --build build/test --out build/test/e2e-actions
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_agent_mention import AgentMentionScenario  # noqa: E402
from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import KEY_ESCAPE, KEY_RETURN, run_scenario  # noqa: E402

ROOM = "面料采购群"
ROOM_ID = "room-group-fabric"
ME = "staff:1001"
TEXT = "色卡明天寄出"


class MessageActionsScenario(AgentMentionScenario):
    def shown_count(self):
        return len(self.window.query("label", TEXT))

    def held_texts(self):
        """The messages of TEXT the stand-in holds in the room, oldest first."""
        return [m for m in self.im_messages(ROOM_ID) if m["content"] == TEXT and m["msg_type"] == "text"]

    def send_and_open_menu(self):
        self.open_room(ROOM)
        self.window.find("label", "好的，下午两点验货", timeout=60)
        self.send_in_room(TEXT)
        wait_for("the sent message in the room, once", lambda: self.shown_count() == 1, 60)
        held = wait_for("the service to hold the message", lambda: self.held_texts() or None, 30)
        if len(held) != 1 or held[0]["sender_principal"] != ME or held[0]["recalled"]:
            raise AssertionError(f"the service holds {held}")
        self.sent_id = held[0]["msg_id"]
        self.step("message-actions-sent")
        # The service's echo takes the place of the pending row, whose menu has no "撤回" yet: the
        # menu is opened on the message until it offers it (closed again meanwhile).
        recall = wait_for("the sent message's menu to offer 撤回", self.menu_with_recall, 60, interval=1.0)
        self.window.find("menu item", "复制", timeout=10)
        self.window.find("menu item", "引用", timeout=10)
        self.step("message-actions-menu")
        return recall

    def menu_with_recall(self):
        self.window.right_click(self.window.find("label", TEXT, timeout=30))
        self.window.find("menu item", "复制", timeout=30)
        offered = self.window.query("menu item", "撤回")
        if offered:
            return offered[0]
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("menu item", "复制", timeout=30)
        return None

    def recall_and_edit_again(self, recall):
        # No confirmation: the recall goes at once and the message gives way to its line.
        self.window.click(recall)
        self.window.wait_absent("menu item", "撤回", timeout=30)
        wait_for("the message to give way to the recalled line", lambda: self.shown_count() == 0, 60)
        again = self.window.find("push button", "重新编辑", timeout=60)
        recalls = self.im_state()["recall_requests"]
        if ([(r["room_id"], r["message_id"], r["status"]) for r in recalls] != [(ROOM_ID, self.sent_id, 200)]
                or not recalls[0]["request_id"].startswith("mobile-recall-")):
            raise AssertionError(f"the service took these recalls: {recalls}")
        if [m["recalled"] for m in self.held_texts()] != [True]:
            raise AssertionError(f"the message is not recalled at the service: {self.held_texts()}")
        self.step("message-actions-recalled")

        self.window.click(again)
        composer = self.window.find("text", "发消息…", timeout=30)
        wait_for("the recalled text back in the composer", lambda: self.window.text_of(composer) == TEXT, 30)
        self.window.wait_absent("push button", "重新编辑", timeout=30)
        self.step("message-actions-re-edit")

        wait_for("the composer to take the focus", lambda: self.window.is_focused(composer), 30)
        self.window.press_key(KEY_RETURN)
        wait_for("the composer to empty after the send", lambda: self.window.text_of(composer) == "", 30)
        wait_for("the message sent again, once", lambda: self.shown_count() == 1, 60)
        held = wait_for("the service to hold the message again",
                        lambda: (lambda h: h if len(h) == 2 else None)(self.held_texts()), 30)
        if [m["recalled"] for m in held] != [True, False] or held[1]["msg_id"] == self.sent_id:
            raise AssertionError(f"the service holds {held}")
        if len(self.im_state()["recall_requests"]) != 1:
            raise AssertionError("the send went out as another recall")
        self.step("message-actions-sent-again")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.recall_and_edit_again(self.send_and_open_menu())
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(MessageActionsScenario, "message actions"))
