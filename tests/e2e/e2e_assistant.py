"""End-to-end: the assistant pane against the local stand-in services. Signed in as the demo
account, a question typed into the composer and sent with Enter shows as asked, waits for its
answer while the stand-in streams it in partial steps (the text shows as it grows) and gets it
whole, with the file card of the table it carries, whose preview shows the table's rows in the
file preview until it is closed; a second question that the stand-in answers slowly shows its
text so far before it is complete, and is stopped midway with the send button, which keeps that
text and then sends again. Each step saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_assistant.py --build build/test --out build/test/e2e-assistant
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import KEY_RETURN, Scenario, run_scenario  # noqa: E402

FIRST_QUESTION = "夏季面料怎么选"
# The stand-in answers a question with "慢慢" in it over about half a minute.
SLOW_QUESTION = "请慢慢讲讲面料克重"
# The end of every stand-in answer: seen only once the whole answer has come.
ANSWER_END = "附表列出三种面料的克重。"
# The table every stand-in answer carries.
ARTIFACT_NAME = "夏季面料对比.csv"


class AssistantScenario(Scenario):
    def sign_in_to_assistant(self):
        self.sign_in_with_demo_code()
        self.window.find("heading", "VandrelAI", timeout=60)

    def composer(self):
        return self.window.find("text", "向VandrelAI提问", timeout=60)

    def ask(self, question):
        field = self.composer()
        wait_for("the composer to take input once the history is loaded",
                 lambda: self.window.is_enabled(self.composer()), 60)
        self.window.click(field)
        wait_for("the composer to take the focus", lambda: self.window.is_focused(self.composer()), 30)
        self.type_checked(self.composer, question)
        # Rows of the question made before (an earlier turn), showing or scrolled away.
        before = len(self.window.query("paragraph", question, showing=False))
        self.window.press_key(KEY_RETURN)
        # Enter sends and empties the composer.
        wait_for("the composer to empty after the send", lambda: self.window.text_of(self.composer()) == "", 30)
        # The question comes as a row of its own, named by its text. A long answer that streams in
        # meanwhile (the stand-ins send it within two seconds) may push the row out of view as the
        # list follows its end, so the row is looked for whether it shows or not.
        wait_for(f"a row of the question {question!r}",
                 lambda: len(self.window.query("paragraph", question, showing=False)) > before, 60)

    def whole_answer(self, question, timeout=120):
        """Waits for the answer to `question` and returns it. The stand-in streams each answer in
        growing partial steps before the whole message, and the answer shows them as they come."""
        opening = f"关于「{question}」"

        def whole():
            for label in self.window.query("label", contains=opening):
                if ANSWER_END in (label.name or ""):
                    return label
            return None

        return wait_for(f"the whole answer to {question!r}", whole, timeout)

    def first_answer(self):
        self.ask(FIRST_QUESTION)
        self.step("assistant-question-asked")
        self.whole_answer(FIRST_QUESTION)
        self.window.find("push button", "发送（Enter）", timeout=30)
        # The header names the conversation after its question.
        self.window.find("heading", contains=FIRST_QUESTION, timeout=30)
        self.step("assistant-answered")

    def artifact_card(self):
        """The answer's table stands under it as its file card: name, size and status."""
        self.window.find("panel", contains="文件 " + ARTIFACT_NAME + "，78 B，", timeout=30)
        self.step("assistant-artifact-card")

    def artifact_preview(self):
        """The card's preview opens the table in the file preview at the window's right edge,
        and the preview's close button takes it away again."""
        self.window.click(self.window.find("push button", "预览 " + ARTIFACT_NAME, timeout=60))
        self.window.find("panel", "文件预览", timeout=30)
        self.window.find("heading", ARTIFACT_NAME, timeout=30)
        self.window.find("text", "亚麻,160,夏", timeout=60)
        self.step("assistant-artifact-preview")
        self.window.click(self.window.find("push button", "关闭文件预览", timeout=30))
        self.window.wait_absent("panel", "文件预览", timeout=30)

    def stopped_answer(self):
        self.ask(SLOW_QUESTION)
        stop = self.window.find("push button", "停止生成", timeout=30)
        # Streaming answers: the slow answer's text so far shows while it is still coming (the
        # stop button still stands and the answer's end has not come), and stays when stopped.
        def streamed_so_far():
            if not self.window.query("push button", "停止生成"):
                raise AssertionError("the slow answer ended before its text so far was seen")
            for label in self.window.query("label", contains="关于「"):
                text = label.name or ""
                if SLOW_QUESTION[:2] in text and ANSWER_END not in text:
                    return text
            return None

        so_far = wait_for("the slow answer's text so far", streamed_so_far, 20)
        self.step("assistant-slow-answer-running")
        self.window.click(stop)
        kept = wait_for(
            "the stopped answer's text so far",
            lambda: next((label.name for label in self.window.query("label", contains=so_far)
                          if ANSWER_END not in (label.name or "")), None),
            30,
        )
        if not kept.startswith(so_far):
            raise AssertionError(f"the stopped answer lost its text: {so_far!r} became {kept!r}")
        # The stopped answer is a failed row saying so.
        self.window.find("alert", "VandrelAI 回答失败", timeout=30)
        self.window.find("label", "已停止生成", timeout=30)
        self.window.find("push button", "发送（Enter）", timeout=30)
        self.step("assistant-answer-stopped")
        # The rest of the slow answer arrives at the stand-in's pace and is not shown.
        time.sleep(30.0)
        answers = self.window.query("label", contains=ANSWER_END)
        if len(answers) != 1:
            raise AssertionError(f"the stopped answer came in after all: {[a.name for a in answers]!r}")
        self.window.find("label", "已停止生成")
        self.window.find("label", contains=kept, timeout=5)

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_assistant()
        self.step("assistant-landing")
        self.first_answer()
        self.artifact_card()
        self.artifact_preview()
        self.stopped_answer()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(AssistantScenario, "assistant"))
