"""End-to-end: mentioning an agent in a room against the local stand-in services. Signed in as
the demo account, in the agent's room "@" opens the member panel, the agent is chosen from it by
keyboard, the question goes out with the mention, and the agent's markdown answer renders as
markdown: its paragraph, its heading and its table read out on their own. Each step saves a
screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_agent_mention.py --build build/test --out build/test/e2e-agent
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import KEY_RETURN, Scenario, run_scenario  # noqa: E402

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
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        self.window.find("push button", f"消息会话：{AGENT}", timeout=60)

    def composer(self):
        return self.window.find("text", "发消息…", timeout=60)

    def mention_and_ask(self):
        self.open_room(AGENT)
        # The room's own history: the agent's earlier answer.
        self.window.find("label", contains="夏季衬衫推荐", timeout=60)
        field = self.composer()
        self.window.click(field)
        wait_for("the composer to take the focus", lambda: self.window.is_focused(self.composer()), 30)

        self.type_checked(self.composer, "@")
        self.window.find("list", "群成员", timeout=30)
        self.window.find("push button", AGENT, timeout=30)
        self.step("agent-mention-panel")

        # Narrowed to the agent, then chosen with the keys alone.
        self.type_checked(self.composer, "面料")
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

        self.type_checked(self.composer, QUESTION)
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


if __name__ == "__main__":
    sys.exit(run_scenario(AgentMentionScenario, "agent mention"))
