"""End-to-end: a message's actions against the local stand-in services. Signed in as the demo
account, in the group room a message is sent; its context menu (opened from the keyboard on the
message) offers "放大阅读", which opens the message whole in the reader window, where a screen
reader reads it and Escape closes it, giving the keyboard back to the message; the menu (a
secondary click on the message's text) also offers "撤回", which
recalls the message at once; the recalled line offers "重新编辑", which puts the text
back into the composer, and the text goes out again. A draft left unsent, a quote of that message
with words under it, waits in its room while another room shows and comes back with it. Each step
is checked in what the stand-in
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
from e2e_keyboard import KEY_DOWN, KEY_ESCAPE, KEY_MENU, KEY_UP, KeyboardWalk, node_name, node_role  # noqa: E402
from e2e_sign_in import KEY_RETURN, run_scenario  # noqa: E402

ROOM = "面料采购群"
ROOM_ID = "room-group-fabric"
ME = "staff:1001"
TEXT = "色卡明天寄出"
DRAFT = "样衣周五前到"
OTHER_ROOM = "面料助手"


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

    def read_in_reader(self):
        """The message's menu, opened from the keyboard on the message, offers "放大阅读", which
        shows the message in the reader window: its text is one text a screen reader reads
        whole, with the keyboard on it; Escape closes the window, and the keyboard is back on the
        message."""
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("menu item", "撤回", timeout=30)
        walk = KeyboardWalk(self)
        # Tab into the list lands on its current row, whichever it is; the arrows go through the
        # messages from there, the newest last.
        walk.tab_to("list item", contains="")
        # The current row may be the newest, where Down has nowhere to go: one row up first,
        # then down to the message.
        row = walk.press(KEY_UP)
        for _ in range(40):
            if row is not None and node_role(row) == "list item" and TEXT in node_name(row):
                break
            row = walk.press(KEY_DOWN)
        if row is None or TEXT not in node_name(row):
            raise AssertionError("the keyboard never reached the message; it stands on "
                                 + (repr(node_name(row)) if row is not None else "nothing"))
        walk.press(KEY_MENU)
        self.window.find("menu item", "放大阅读", timeout=30)
        entry = walk.current_focus()
        for _ in range(10):
            if node_name(entry) == "放大阅读":
                break
            entry = walk.press(KEY_DOWN)
        if node_name(entry) != "放大阅读":
            raise AssertionError(f"the menu's keyboard never reached 放大阅读; it stands on {node_name(entry)!r}")
        self.window.press_key(KEY_RETURN)
        body = self.window.find("text", "放大阅读正文", timeout=60)
        wait_for("the message's text in the reader", lambda: self.window.text_of(body) == TEXT, 60)
        wait_for("the keyboard on the reader's text", lambda: self.window.is_focused(body), 30)
        if body.queryText().caretOffset != 0:
            raise AssertionError(f"the reader's cursor stands at {body.queryText().caretOffset}")
        self.step("message-actions-reader")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("text", "放大阅读正文", timeout=30)

        # The keyboard is back in the message list, on the message: the row above it is one Up
        # away, and Down comes back to it.
        walk.expect_focus("list item", contains=TEXT, timeout=30)
        above = walk.press(KEY_UP)
        if above is None or node_role(above) != "list item" or "好的，下午两点验货" not in node_name(above):
            raise AssertionError("Up after the reader went to "
                                 + (f"{node_role(above)} {node_name(above)!r}" if above is not None else "nothing"))
        back = walk.press(KEY_DOWN)
        if back is None or TEXT not in node_name(back):
            raise AssertionError("Down after the reader went to "
                                 + (f"{node_role(back)} {node_name(back)!r}" if back is not None else "nothing"))
        self.step("message-actions-reader-closed")
        self.window.right_click(self.window.find("label", TEXT, timeout=30))
        return self.window.find("menu item", "撤回", timeout=30)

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

    def draft_waits_for_its_room(self):
        """Quotes the message and writes under it without sending, opens another room (whose
        composer is empty) and comes back: the quote and the words are there."""
        self.window.right_click(self.window.find("label", TEXT, timeout=30))
        self.window.click(self.window.find("menu item", "引用", timeout=30))
        quote = self.window.find("label", contains="回复 ", timeout=30).name
        if TEXT not in quote:
            raise AssertionError(f"the quote reads {quote!r}")
        self.window.click(self.composer())
        wait_for("the composer to take the focus", lambda: self.window.is_focused(self.composer()), 30)
        self.type_checked(self.composer, DRAFT)
        self.step("message-actions-draft")

        self.open_room(OTHER_ROOM)
        self.window.find("label", contains="夏季衬衫推荐", timeout=60)
        wait_for("an empty composer in the other room", lambda: self.window.text_of(self.composer()) == "", 30)
        self.window.wait_absent("label", quote, timeout=30)
        self.step("message-actions-draft-elsewhere")

        self.open_room(ROOM)
        wait_for("the draft back in its room", lambda: self.window.text_of(self.composer()) == DRAFT, 60)
        self.window.find("label", quote, timeout=30)
        if [m for m in self.im_messages(ROOM_ID) if m["content"] == DRAFT]:
            raise AssertionError("the draft went out")
        self.step("message-actions-draft-back")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.send_and_open_menu()
        self.recall_and_edit_again(self.read_in_reader())
        self.draft_waits_for_its_room()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(MessageActionsScenario, "message actions"))
