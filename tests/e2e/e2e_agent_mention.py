"""End-to-end: mentioning an agent in a room against the local stand-in services. Signed in as
the demo account, in the agent's room "@" opens the member panel, the agent is chosen from it by
keyboard, the question goes out with the mention, and the agent's markdown answer renders as
markdown: its paragraph, its heading and its table read out on their own. Each step saves a
screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_agent_mention.py --build build/test --out build/test/e2e-agent
"""

import argparse
import os
import shutil
import sys
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import DEMO_CODE, DEMO_PHONE, KEY_RETURN, Scenario  # noqa: E402

AGENT = "面料助手"
QUESTION = "针织衫用什么面料"
KEY_DOWN = 0xFF54


def is_selected(node):
    import pyatspi

    try:
        return node.getState().contains(pyatspi.STATE_SELECTED)
    except Exception:
        return False


class AgentMentionScenario(Scenario):
    def sign_in_to_messages(self):
        self.expect_login_page()
        self.choose_crm()
        self.type_into("手机号", DEMO_PHONE)
        self.agree_to_terms()
        self.send_code()
        self.type_into("短信验证码", DEMO_CODE)
        self.sign_in()
        self.expect_signed_in()
        messages = wait_for("the messages segment to take presses",
                            lambda: next((tab for tab in self.window.query("page tab", "消息")
                                          if self.window.is_enabled(tab)), None), 120)
        self.window.click(messages)
        self.window.find("push button", f"消息会话：{AGENT}", timeout=60)

    def composer(self):
        return self.window.find("text", "发消息…", timeout=60)

    def type_checked(self, text):
        """Types `text` one character at a time, each seen in the composer before the next."""
        for character in text:
            before = self.window.text_of(self.composer())
            self.window.type_text(character)
            wait_for(f"{character!r} in the composer",
                     lambda: self.window.text_of(self.composer()) == before + character, 30)

    def mention_and_ask(self):
        self.open_room(AGENT)
        # The room's own history: the agent's earlier answer.
        self.window.find("label", contains="夏季衬衫推荐", timeout=60)
        field = self.composer()
        self.window.click(field)
        wait_for("the composer to take the focus", lambda: self.window.is_focused(self.composer()), 30)

        self.type_checked("@")
        self.window.find("list", "群成员", timeout=30)
        self.window.find("push button", AGENT, timeout=30)
        self.step("agent-mention-panel")

        # Narrowed to the agent, then chosen with the keys alone.
        self.type_checked("面料")
        wait_for("the panel to narrow to the agent",
                 lambda: self.window.query("push button", AGENT)
                 and not self.window.query("push button", contains="提醒群内"), 30)
        self.window.press_key(KEY_DOWN)
        wait_for("the agent's row to be highlighted",
                 lambda: any(is_selected(node) for node in self.window.query("push button", AGENT)), 30)
        self.window.press_key(KEY_RETURN)
        self.window.wait_absent("list", "群成员", timeout=30)
        wait_for("the agent's mention in the composer",
                 lambda: self.window.text_of(self.composer()) == f"@{AGENT} ", 30)
        self.step("agent-mention-chosen")

        self.type_checked(QUESTION)
        self.window.press_key(KEY_RETURN)
        wait_for("the composer to empty after the send", lambda: self.window.text_of(self.composer()) == "", 30)
        wait_for("the stand-ins to receive the mention",
                 lambda: self.im_state().get("agent_mentions", 0) > 0, 60)

    def answer_renders_as_markdown(self):
        # The markdown view reads out each block on its own: a plain paragraph, a heading, the
        # table and its cells; the raw markers never show.
        self.window.find("label", contains=f"关于「{QUESTION}」：建议先看现货面料", timeout=90)
        self.window.find("heading", "常用面料", timeout=30)
        self.window.find("table", "表格", timeout=30)
        self.window.find("table cell", "天丝", timeout=30)
        self.window.find("label", contains="详见面料手册", timeout=30)
        raw = self.window.query("label", contains="**现货面料**") + self.window.query("label", contains="| ---")
        if raw:
            raise AssertionError(f"the answer shows its markdown markers: {[node.name for node in raw]!r}")
        self.step("agent-markdown-answer")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_messages()
        self.mention_and_ask()
        self.answer_renders_as_markdown()
        self.quit_program()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder with host/ and dev/standin/")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    options = parser.parse_args()

    if os.path.isdir(options.out):
        shutil.rmtree(options.out)
    scenario = AgentMentionScenario(options.build, options.out)
    try:
        scenario.run()
        print("e2e agent mention: passed", flush=True)
        return 0
    except Exception:
        traceback.print_exc()
        scenario.report_failure()
        return 1
    finally:
        scenario.desktop.stop()


if __name__ == "__main__":
    sys.exit(main())
