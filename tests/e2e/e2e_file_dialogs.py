"""End-to-end: the assistant's files through the real file dialogs, against the local stand-in
services. Signed in as the demo account, a question's answer carries a table, whose preview's "下载原件"
asks where to save it in the save dialog the desktop shows (Qt's own here, no portal running).
A file of that name is there already: the program asks before replacing it, and Enter keeps it
(the save dialog asks again; cancelled, nothing is written and it says "未保存文件"); the next
download replaces it with "替换" (the table found on disk, with "文件已保存"); a download whose
dialog is cancelled saves nothing and says "未保存文件". "添加附件" opens the open dialog, and the
path typed into it stages the file as an attachment of the unsent question. After every dialog
the keyboard focus is where it was before it opened. Each step saves a screenshot into the
output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_file_dialogs.py --build build/test --out build/test/e2e-file-dialogs
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_assistant import ARTIFACT_NAME, FIRST_QUESTION, AssistantScenario  # noqa: E402
from e2e_desktop import wait_enabled, wait_for  # noqa: E402
from e2e_file_dialog import (SAVE_TITLE, answer_replace_question, cancel_file_dialog,  # noqa: E402
                             choose_file_in_dialog, focused_node, save_file_in_dialog)
from e2e_sign_in import run_scenario  # noqa: E402

ATTACHMENT_NAME = "面料规格.txt"


class FileDialogsScenario(AssistantScenario):
    def named(self, contains):
        """The showing nodes, of any role, whose name holds `contains`."""
        found = []
        for node in self.window.nodes():
            try:
                if contains in (node.name or ""):
                    found.append(node)
            except Exception:
                continue  # gone meanwhile
        return found

    def focus_holder(self):
        """Where the keyboard focus is, which a dialog must give back when it goes."""
        holder = wait_for("a node with the keyboard focus", lambda: focused_node(self.window), 30)
        print(f"keyboard focus before the dialog: {holder}", flush=True)
        return holder

    def expect_focus_back(self, holder, after):
        wait_for(f"the keyboard focus back on {holder} after {after}",
                 lambda: focused_node(self.window) == holder, 30)

    def attach(self):
        folder = os.path.join(self.out_dir, "picked")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, ATTACHMENT_NAME)
        with open(path, "w", encoding="utf-8") as out:
            out.write("克重 160 g/m²\n")
        holder = self.focus_holder()
        self.window.click(wait_enabled(self.window, "push button", "添加附件"))
        choose_file_in_dialog(self.window, path, shown=lambda: self.step("file-dialogs-open-dialog"))
        # The file waits beside the composer as the unsent question's attachment.
        wait_for("the attachment's chip", lambda: self.named(ATTACHMENT_NAME), 60)
        self.expect_focus_back(holder, "the open dialog")
        self.step("file-dialogs-attached")

    def save_artifact(self):
        self.window.click(self.window.find("push button", "预览 " + ARTIFACT_NAME, timeout=60))
        self.window.find("panel", "文件预览", timeout=30)
        self.window.find("text", "亚麻,160,夏", timeout=60)
        target = os.path.join(self.out_dir, "saved", "对比表.csv")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        old_table = "面料,克重\n旧表,0\n"
        with open(target, "w", encoding="utf-8") as out:
            out.write(old_table)

        def target_text():
            with open(target, encoding="utf-8") as saved:
                return saved.read()

        # A file of that name is there: the program asks, and Enter keeps it. The save dialog
        # asks again; cancelled, nothing is written.
        holder = self.focus_holder()
        self.window.click(wait_enabled(self.window, "push button", "下载原件"))
        save_file_in_dialog(self.window, target, shown=lambda: self.step("file-dialogs-save-dialog"))
        answer_replace_question(self.window, False, shown=lambda: self.step("file-dialogs-replace-question"))
        cancel_file_dialog(self.window, SAVE_TITLE)
        wait_for("the not-saved notice", lambda: self.named("未保存文件"), 30)
        if target_text() != old_table:
            raise AssertionError("a save the user declined replaced the file there")
        self.expect_focus_back(holder, "the save dialog")
        self.step("file-dialogs-replace-declined")

        # "替换" replaces it with the previewed table.
        self.window.click(wait_enabled(self.window, "push button", "下载原件"))
        save_file_in_dialog(self.window, target)
        answer_replace_question(self.window, True)
        wait_for("the saved table on disk", lambda: "亚麻,160,夏" in target_text(), 60)
        wait_for("the saved notice", lambda: self.named("文件已保存"), 30)
        self.expect_focus_back(holder, "the replacing save")
        self.step("file-dialogs-artifact-saved")

        # A save the user cancels writes nothing and says so.
        before = sorted(os.listdir(os.path.dirname(target)))
        saved_table = target_text()
        self.window.click(wait_enabled(self.window, "push button", "下载原件"))
        cancel_file_dialog(self.window, SAVE_TITLE)
        wait_for("the not-saved notice", lambda: self.named("未保存文件"), 30)
        if sorted(os.listdir(os.path.dirname(target))) != before or target_text() != saved_table:
            raise AssertionError("a cancelled save wrote a file")
        self.expect_focus_back(holder, "the cancelled save dialog")
        self.step("file-dialogs-save-cancelled")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_assistant()
        self.ask(FIRST_QUESTION)
        self.whole_answer(FIRST_QUESTION)
        self.save_artifact()
        self.attach()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(FileDialogsScenario, "file dialogs"))
