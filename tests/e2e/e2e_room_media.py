"""End-to-end: room media against the local stand-in services. Signed in as the demo account, in
the direct room with 周敏, a picture and a shell script are chosen, one after the other, in the
file dialog the desktop shows (Qt's own: no portal runs here), the path typed into it as a user
does: each shows as sending, the document service takes them, and they come back as an image
bubble and a file card. The picture opens in the preview, from the document service, and its
"保存" saves it through the save dialog to a place on disk, where the same bytes are found; the
script's card downloads it and, as a file that could run, shows it in the file manager instead
of opening it. Each step is checked in the stand-ins' record of requests, in the file manager's
record or on disk, and saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_room_media.py --build build/test --out build/test/e2e-room-media
"""

import json
import os
import sys
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import wait_enabled, wait_for, write_png  # noqa: E402
from e2e_file_dialog import choose_file_in_dialog, save_file_in_dialog  # noqa: E402
from e2e_sign_in import KEY_ESCAPE, Scenario, run_scenario  # noqa: E402

ROOM_TITLE = "周敏"
ROOM_ID = "room-direct-zhou"
PICTURE_NAME = "样衣照片.png"
SCRIPT_NAME = "装箱单.sh"


class RoomMediaScenario(Scenario):
    def make_files(self):
        """A 400 × 300 picture and a small shell script, in a folder of their own."""
        folder = os.path.join(self.out_dir, "picked")
        os.makedirs(folder, exist_ok=True)
        picture = os.path.join(folder, PICTURE_NAME)
        rows = [b"".join(bytes((x * 255 // 399, y * 255 // 299, 160)) for x in range(400)) for y in range(300)]
        write_png(picture, 400, 300, rows)
        script = os.path.join(folder, SCRIPT_NAME)
        with open(script, "w", encoding="utf-8") as out:
            out.write("#!/bin/sh\necho packing list\n")
        return picture, script

    def state(self, key):
        return self.im_state().get(key, [])

    def upload_of(self, name):
        return next((upload for upload in self.state("uploads") if upload["name"] == name), None)

    def sent_file_of(self, doc_id):
        for sent in self.state("sent_files"):
            content = json.loads(sent["content"])
            if sent["room_id"] == ROOM_ID and content.get("doc_id") == doc_id:
                return content
        return None

    def newest(self, role, name):
        """Of the nodes `role` named `name`, the one lowest in the window: the newest row."""
        return max(self.window.query(role, name), key=lambda node: self.window.center(node)[1])

    def pick(self, path, shown=None):
        """"选择文件", and the file chosen in the dialog by typing its path."""
        self.window.click(wait_enabled(self.window, "push button", "选择文件"))
        choose_file_in_dialog(self.window, path, shown=shown)

    def send_from_picker(self):
        self.open_room(ROOM_TITLE)
        self.window.find("push button", contains="文件 春季报价单.pdf", timeout=60)

        self.pick(self.picture_path, shown=lambda: self.step("media-file-dialog"))
        self.pick(self.script_path)
        # The script's card shows its upload; the picture shows as sending or has gone up already.
        def sending():
            names = []
            for node in self.window.query("push button"):
                try:
                    names.append(node.name or "")
                except Exception:
                    continue  # gone meanwhile
            picture = any(name == "图片发送中" or f"{PICTURE_NAME} 上传中" in name for name in names)
            script = [name for name in names if name.startswith(f"文件 {SCRIPT_NAME} 上传中")]
            return script if script and (picture or self.upload_of(PICTURE_NAME)) else None

        print(f"sending: {wait_for('the files to show as sending', sending, 60)}", flush=True)
        self.step("media-sending")

        picture = wait_for("the document service to take the picture", lambda: self.upload_of(PICTURE_NAME), 60)
        script = wait_for("the document service to take the script", lambda: self.upload_of(SCRIPT_NAME), 60)
        if picture["mime"] != "image/png" or picture["size"] != os.path.getsize(self.picture_path):
            raise AssertionError(f"the picture went up changed: {picture!r}")
        if script["size"] != os.path.getsize(self.script_path):
            raise AssertionError(f"the script went up changed: {script!r}")
        sent_picture = wait_for("the picture's message", lambda: self.sent_file_of(picture["doc_id"]), 60)
        wait_for("the script's message", lambda: self.sent_file_of(script["doc_id"]), 60)
        if not sent_picture["url"].endswith("/doc/files/" + picture["doc_id"]):
            raise AssertionError(f"the picture's message names another address: {sent_picture!r}")
        if sent_picture["mime"] != "image/png" or sent_picture["name"] != PICTURE_NAME:
            raise AssertionError(f"the picture's message names another file: {sent_picture!r}")

        self.window.wait_absent("push button", "图片发送中", timeout=60)
        # Mine, sent: the row says whose picture it is, the bubble offers the preview.
        self.window.find("list item", "我：图片消息", timeout=60)
        self.window.find("push button", "查看图片", timeout=60)
        self.window.find("push button", f"文件 {SCRIPT_NAME} 已发送", timeout=60)
        self.step("media-sent")
        return picture["doc_id"], script["doc_id"]

    def open_preview_and_save(self, picture_id):
        self.window.click(self.newest("push button", "查看图片"))
        self.window.find("dialog", "图片预览", timeout=60)
        wait_for("the preview to fetch the picture", lambda: picture_id in self.state("served_documents"), 60)
        self.window.wait_absent("label", "加载中", timeout=60)
        self.window.find("push button", "关闭预览", timeout=30)
        self.step("media-preview")
        # "保存" asks where, in the save dialog, and copies the picture there.
        saved = os.path.join(self.out_dir, "saved", "存档-" + PICTURE_NAME)
        os.makedirs(os.path.dirname(saved), exist_ok=True)
        self.window.click(wait_enabled(self.window, "push button", "保存"))
        save_file_in_dialog(self.window, saved, shown=lambda: self.step("media-save-dialog"))
        wait_for("the saved picture on disk", lambda: os.path.isfile(saved), 60)
        with open(saved, "rb") as copy, open(self.picture_path, "rb") as picked:
            if copy.read() != picked.read():
                raise AssertionError("the saved picture is not the one sent")
        self.step("media-preview-saved")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("dialog", "图片预览", timeout=30)

    def download_and_reveal(self, script_id):
        served_before = self.state("served_documents").count(script_id)
        print(f"uploads: {self.state('uploads')}", flush=True)
        print(f"served before the tap: {self.state('served_documents')}", flush=True)
        self.window.click(self.window.find("push button", f"文件 {SCRIPT_NAME} 已发送", timeout=30))
        wait_for("the script's download",
                 lambda: self.state("served_documents").count(script_id) > served_before, 60)
        self.window.find("push button", f"文件 {SCRIPT_NAME} 点击打开", timeout=60)
        shown = wait_for("the file manager to be asked", lambda: self.desktop.revealed(), 60)
        print(f"file manager: {shown}", flush=True)
        uri = shown[-1]["uris"][0]
        path = urllib.parse.unquote(urllib.parse.urlparse(uri).path)
        if shown[-1]["method"] != "ShowItems" or not os.path.isfile(path):
            raise AssertionError(f"the file manager was not shown the downloaded file: {shown!r}")
        with open(path, encoding="utf-8") as downloaded, open(self.script_path, encoding="utf-8") as picked:
            if downloaded.read() != picked.read():
                raise AssertionError("the file shown in the file manager is not the one sent")
        self.step("media-file-revealed")

    def run(self):
        self.start()
        self.picture_path, self.script_path = self.make_files()
        self.start_program()
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        picture_id, script_id = self.send_from_picker()
        self.open_preview_and_save(picture_id)
        self.download_and_reveal(script_id)
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(RoomMediaScenario, "room media"))
