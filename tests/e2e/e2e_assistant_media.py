"""End-to-end: the CRM assistant's media files and document cards against the local stand-in
services. An answer with a picture, a movie and a recording previews each in the file preview and
saves each through the real save dialog, found on disk. An answer with two document files of the
document service shows their download cards: the first is downloaded, saved through the save
dialog and then opened (the desktop is asked to open the saved copy); the second is downloaded and
its save dialog cancelled, which discards the copy and leaves the card to be downloaded again.
Each step is checked in the stand-ins' record and saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_assistant_media.py --build build/test --out build/test/e2e-media
"""

import os
import stat
import sys
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_assistant_answers import AnswersScenario  # noqa: E402
from e2e_desktop import wait_for  # noqa: E402
from e2e_file_dialog import SAVE_TITLE, cancel_file_dialog, save_file_in_dialog  # noqa: E402
from e2e_sign_in import run_scenario  # noqa: E402

MEDIA_QUESTION = "发我面料素材"
DOCUMENTS_QUESTION = "生成季度文档"
REPORT_DOC = "季度经营报告.pdf"
CUSTOMERS_DOC = "客户清单.csv"


class MediaScenario(AnswersScenario):
    def start_program(self):
        # The desktop's opener: what the program asks to open is written down instead.
        tools = os.path.join(self.out_dir, "tools")
        os.makedirs(tools, exist_ok=True)
        self.opened_log = os.path.join(self.out_dir, "opened.txt")
        opener = os.path.join(tools, "xdg-open")
        with open(opener, "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\nprintf "%s\\n" "$@" >> "{self.opened_log}"\n')
        os.chmod(opener, os.stat(opener).st_mode | stat.S_IXUSR)
        self.desktop.env["PATH"] = tools + os.pathsep + self.desktop.env.get("PATH", "")
        super().start_program()

    def opened(self):
        """The paths the desktop was asked to open (file URLs decoded)."""
        if not os.path.isfile(self.opened_log):
            return []
        with open(self.opened_log, encoding="utf-8") as log:
            entries = log.read().split()
        return [urllib.parse.unquote(entry[len("file://"):] if entry.startswith("file://") else entry)
                for entry in entries]

    def media(self):
        self.ask(MEDIA_QUESTION)
        for name in ("面料色卡.png", "面料展示.mov", "讲解录音.wav"):
            self.window.find("panel", contains="文件 " + name, timeout=120)
        self.step("media-cards")
        self.preview_and_save("面料色卡.png", None, b"\x89PNG", "media")
        self.preview_and_save("面料展示.mov", None, b"\x00\x00\x00\x14ftyp", "media")
        self.preview_and_save("讲解录音.wav", None, b"RIFF", "media")

    def card(self, name):
        return self.wait_named("：" + name, 60)

    def card_status(self, name, status):
        return wait_for(f"{name} {status!r}",
                        lambda: next((n for n in self.named("：" + name) if status in (n.name or "")), None), 120)

    def documents(self):
        self.window.press_shortcut(0x6E)  # Ctrl+N
        self.ask(DOCUMENTS_QUESTION)
        self.card_status(REPORT_DOC, "点击下载")
        self.card_status(CUSTOMERS_DOC, "点击下载")
        self.step("media-document-cards")

        # Downloaded, then saved where the user says, then opened from there.
        target = self.saved_copy(REPORT_DOC, "documents")
        self.window.click(self.card(REPORT_DOC))
        save_file_in_dialog(self.window, target)
        self.check_saved(target, b"%PDF-")
        if "assistant-doc-quarter" not in self.im_state()["served_documents"]:
            raise AssertionError("the document service did not serve the report")
        ready = self.card_status(REPORT_DOC, "已保存，点击打开")
        self.step("media-document-saved")
        self.window.click(ready)
        wait_for("the desktop to be asked to open the saved copy",
                 lambda: target in self.opened(), 60)
        self.step("media-document-opened")

        # Downloaded, and the save dialog cancelled: the copy is discarded.
        self.window.click(self.card(CUSTOMERS_DOC))
        cancel_file_dialog(self.window, SAVE_TITLE)
        if "assistant-doc-customers" not in self.im_state()["served_documents"]:
            raise AssertionError("the document service did not serve the list")
        self.card_status(CUSTOMERS_DOC, "点击下载")
        if os.path.exists(self.saved_copy(CUSTOMERS_DOC, "documents")):
            raise AssertionError("a cancelled save wrote the document")
        self.step("media-document-discarded")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_assistant()
        self.media()
        self.documents()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(MediaScenario, "assistant media"))
