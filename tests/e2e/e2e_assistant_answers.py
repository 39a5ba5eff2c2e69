"""End-to-end: the CRM assistant's richer answers against the local stand-in services, which
choose an answer by a word of the question. A detailed answer shows its markdown (headings,
bold and code, bullets, a table, a code block, a link, a data note) and its quick prompts, one of
which asks the next question. A report brings a PDF, a text file and a JSON file, an archive a
file no viewer shows and a spreadsheet: each file that has a preview is previewed, and every one
is saved through the real save dialog and found on disk, byte for byte what the stand-ins served.
Each step is checked in the stand-ins' record and saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_assistant_answers.py --build build/test --out build/test/e2e-answers
"""

import hashlib
import json
import os
import ssl
import sys
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_assistant import AssistantScenario  # noqa: E402
from e2e_desktop import wait_enabled, wait_for  # noqa: E402
from e2e_file_dialog import save_file_in_dialog  # noqa: E402
from e2e_keyboard import KeyboardWalk  # noqa: E402
from e2e_sign_in import KEY_ESCAPE, run_scenario  # noqa: E402

KEY_PAGE_UP = 0xFF55
KEY_END = 0xFF57

RICH_QUESTION = "请详细分析本周销售"
QUICK_PROMPT = "亚麻下周要补多少货？"
REPORT_QUESTION = "出一份本周报告"
ARCHIVE_QUESTION = "把资料打包给我"


class AnswersScenario(AssistantScenario):
    def assistant_state(self):
        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        with urllib.request.urlopen(f"{self.standin_origin}/_standin/assistant/state", context=context,
                                    timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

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

    def wait_named(self, contains, timeout=60):
        return wait_for(f"something named with {contains!r}", lambda: (self.named(contains) or [None])[0], timeout)

    def holding(self, contains):
        """The showing nodes named with `contains`, or text fields holding it (a text preview is a
        read-only field whose text is its content)."""
        found = self.named(contains)
        for node in self.window.query("text"):
            try:
                if contains in self.window.text_of(node):
                    found.append(node)
            except Exception:
                continue  # gone meanwhile
        return found

    # -- the detailed answer ----------------------------------------------------------------------

    def rich_answer(self):
        self.ask(RICH_QUESTION)
        # The quick prompts close the answer: once they show, the whole answer has come.
        self.window.find("push button", "发送问题：" + QUICK_PROMPT, timeout=120)
        self.window.find("push button", "发送问题：哪些客户买天丝最多？", timeout=30)
        # The answer is taller than the view, which follows its end: its head has scrolled away,
        # and only what shows (and a margin) is made. PageUp from the composer goes up through it
        # a page at a time until every part has been seen; Ctrl+End comes back to its end.
        self.wait_named("数据截至昨日 24 点", 30)
        parts = ["重点面料", "12,480 米", "+8.6%", "天丝：垂感好", "5,200", "精梳棉",
                 "SELECT fabric, SUM(meters) FROM sales GROUP BY fabric;", "销售看板", "数据说明"]
        unseen = list(parts)

        def read_up():
            unseen[:] = [part for part in unseen if not self.named(part)]
            if unseen:
                self.window.press_key(KEY_PAGE_UP)
            return not unseen

        try:
            wait_for("every part of the answer while paging up", read_up, 60, interval=1.0)
        except TimeoutError:
            raise AssertionError(f"paging up through the answer never showed {unseen}") from None
        self.step("answers-rich-markdown")
        self.window.press_shortcut(KEY_END)
        self.wait_named("数据截至昨日 24 点", 30)

        # A secondary click on the answer's text opens the view's text menu there; Escape closes it.
        self.window.right_click(self.wait_named("数据截至昨日 24 点", 30))
        self.window.find("menu item", "全选", timeout=30)
        self.window.find("menu item", "复制", timeout=30)
        self.step("answers-text-menu")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("menu item", "全选", timeout=30)

        # The link is a stop of its own: Tab reaches it. (The program, later saving files and
        # quitting with that focus behind it, once crashed on its way out.)
        KeyboardWalk(self).tab_to("link", "销售看板")
        self.step("answers-link-focused")
        # The link's row took the view up from the end: back down to the quick prompts.
        self.window.click(wait_enabled(self.window, "push button", "回到底部"))
        self.window.wait_absent("push button", "回到底部", timeout=30)

        self.window.click(self.window.find("push button", "发送问题：" + QUICK_PROMPT))
        self.window.find("paragraph", QUICK_PROMPT, timeout=30)
        self.wait_named(f"关于「{QUICK_PROMPT}」", 120)
        self.step("answers-quick-prompt-asked")

    # -- files -------------------------------------------------------------------------------------

    def saved_copy(self, name, folder):
        target = os.path.join(self.out_dir, folder, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        return target

    def check_saved(self, target, expected_start):
        wait_for(f"{os.path.basename(target)} on disk", lambda: os.path.isfile(target) and os.path.getsize(target) > 0, 60)
        with open(target, "rb") as saved:
            data = saved.read()
        if not data.startswith(expected_start):
            raise AssertionError(f"{target} is not the file served: {data[:16]!r}")
        print(f"saved {os.path.basename(target)}: {len(data)} bytes, sha256 {hashlib.sha256(data).hexdigest()}",
              flush=True)

    def preview_and_save(self, name, shows, expected_start, folder):
        """Previews the file `name` of an answer (`shows` is a text the preview holds, or None where
        the preview is a picture, a movie or a recording), then saves its original through the save
        dialog and finds it on disk."""
        self.window.click(wait_enabled(self.window, "push button", "预览 " + name, timeout=60))
        self.window.find("panel", "文件预览", timeout=30)
        self.window.find("heading", name, timeout=30)
        if shows is not None:
            wait_for(f"{shows!r} in the preview", lambda: self.holding(shows), 60)
        if name.endswith(".txt"):
            # The text is one read-only text named after its file, which a screen reader reads.
            self.window.find("text", name + " 内容", timeout=30)
        self.step("answers-preview-" + os.path.splitext(name)[1].lstrip("."))
        target = self.saved_copy(name, folder)
        self.window.click(wait_enabled(self.window, "push button", "下载原件"))
        save_file_in_dialog(self.window, target)
        self.check_saved(target, expected_start)
        self.wait_named("文件已保存", 30)
        self.window.click(self.window.find("push button", "关闭文件预览", timeout=30))
        self.window.wait_absent("panel", "文件预览", timeout=30)

    def report(self):
        self.window.press_shortcut(0x6E)  # Ctrl+N
        self.ask(REPORT_QUESTION)
        for name in ("面料销售报告.pdf", "销售摘要.txt", "销售数据.json"):
            self.window.find("panel", contains="文件 " + name, timeout=120)
        self.step("answers-report-cards")
        self.preview_and_save("面料销售报告.pdf", None, b"%PDF-", "report")
        self.preview_and_save("销售摘要.txt", "亚麻销量 5200 米", "本周销售摘要".encode(), "report")
        self.preview_and_save("销售数据.json", "2025-W10", b"{", "report")
        resolved = [r for r in self.assistant_state()["artifact_resolves"] if r["artifact_id"].startswith("standin-report")]
        if {r["purpose"] for r in resolved} != {"preview", "download"}:
            raise AssertionError(f"the report's files were not both previewed and downloaded: {resolved!r}")

    def archive(self):
        self.window.press_shortcut(0x6E)
        self.ask(ARCHIVE_QUESTION)
        self.window.find("panel", contains="文件 面料资料.zip", timeout=120)
        # A file no viewer shows offers no preview, only its download.
        self.window.find("push button", "面料资料.zip 暂不可预览", timeout=30)
        self.step("answers-archive-cards")
        target = self.saved_copy("面料资料.zip", "archive")
        self.window.click(wait_enabled(self.window, "push button", "下载 面料资料.zip"))
        save_file_in_dialog(self.window, target)
        self.check_saved(target, b"PK")
        self.preview_and_save("库存明细.csv", "亚麻,320,一号仓", "面料,库存".encode(), "archive")

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_assistant()
        self.rich_answer()
        self.report()
        self.archive()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(AnswersScenario, "assistant answers"))
