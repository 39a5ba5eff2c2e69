"""End-to-end: the assistant's files through the real file dialogs, against the local stand-in
services. Signed in as the demo account, a question's answer carries a table, whose preview's "下载原件"
asks where to save it in the save dialog the desktop shows (Qt's own here, no portal running)
and writes it to the path typed into it (found on disk, with "文件已保存"); a second download
whose dialog is cancelled saves nothing and says "未保存文件". "添加附件" opens the open dialog,
and the path typed into it stages the file as an attachment of the unsent question. Each step saves a
screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_file_dialogs.py --build build/test --out build/test/e2e-file-dialogs
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_assistant import ARTIFACT_NAME, FIRST_QUESTION, AssistantScenario  # noqa: E402
from e2e_desktop import wait_enabled, wait_for  # noqa: E402
from e2e_file_dialog import SAVE_TITLE, cancel_file_dialog, choose_file_in_dialog, save_file_in_dialog  # noqa: E402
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

    def attach(self):
        folder = os.path.join(self.out_dir, "picked")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, ATTACHMENT_NAME)
        with open(path, "w", encoding="utf-8") as out:
            out.write("克重 160 g/m²\n")
        self.window.click(wait_enabled(self.window, "push button", "添加附件"))
        choose_file_in_dialog(self.window, path, shown=lambda: self.step("file-dialogs-open-dialog"))
        # The file waits beside the composer as the unsent question's attachment.
        wait_for("the attachment's chip", lambda: self.named(ATTACHMENT_NAME), 60)
        self.step("file-dialogs-attached")

    def save_artifact(self):
        self.window.click(self.window.find("push button", "预览 " + ARTIFACT_NAME, timeout=60))
        self.window.find("panel", "文件预览", timeout=30)
        self.window.find("text", "亚麻,160,夏", timeout=60)
        target = os.path.join(self.out_dir, "saved", "对比表.csv")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.window.click(wait_enabled(self.window, "push button", "下载原件"))
        save_file_in_dialog(self.window, target, shown=lambda: self.step("file-dialogs-save-dialog"))
        wait_for("the saved table on disk", lambda: os.path.isfile(target), 60)
        with open(target, encoding="utf-8") as saved:
            if "亚麻,160,夏" not in saved.read():
                raise AssertionError("the saved table is not the previewed one")
        wait_for("the saved notice", lambda: self.named("文件已保存"), 30)
        self.step("file-dialogs-artifact-saved")

        # A save the user cancels writes nothing and says so.
        before = sorted(os.listdir(os.path.dirname(target)))
        self.window.click(wait_enabled(self.window, "push button", "下载原件"))
        cancel_file_dialog(self.window, SAVE_TITLE)
        wait_for("the not-saved notice", lambda: self.named("未保存文件"), 30)
        if sorted(os.listdir(os.path.dirname(target))) != before:
            raise AssertionError("a cancelled save wrote a file")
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
