"""End-to-end: room media against the local stand-in services. Signed in as the demo account, in
the direct room with 周敏, a voice message is recorded (from a private PulseAudio server whose
microphone hears a tone) and the window is closed meanwhile: the recording ends with it, its
files go, and nothing reaches the stand-ins, not even after the 60 s limit. Then a picture and
a shell script are chosen, one after the other, in the
file dialog the desktop shows (Qt's own: no portal runs here), the path typed into it as a user
does: each shows as sending, the document service takes them, and they come back as an image
bubble and a file card. The picture opens in the preview, from the document service, and its
"保存" saves it through the save dialog to a place on disk, where the same bytes are found; the
script's card downloads it and, as a file that could run, shows it in the file manager instead
of opening it. Then the room's oldest message, a 20 s video, opens in the player:
it plays to its end, and "播放" plays it again from the start (the button then says "暂停"),
three times over; its "下载" saves it through the save dialog, and the same bytes as the video
service serves are found on disk. Each step is checked in the
stand-ins' record of requests, in the file manager's record or on disk, and saves a screenshot
into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_room_media.py --build build/test --out build/test/e2e-room-media
"""

import glob
import json
import os
import re
import shutil
import ssl
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import StartError, wait_enabled, wait_for, write_png  # noqa: E402
from e2e_file_dialog import SAVE_TITLE, choose_file_in_dialog, save_file_in_dialog  # noqa: E402
from e2e_sign_in import KEY_ESCAPE, KEY_F4, Scenario, run_scenario  # noqa: E402

ROOM_TITLE = "周敏"
ROOM_ID = "room-direct-zhou"
PICTURE_NAME = "样衣照片.png"
SCRIPT_NAME = "装箱单.sh"
# The room's video (dev/standin/standin_im_rules.h): 20 s, from the video service's address.
VIDEO_ID = "vod-sample-video"
VIDEO_NAME = "新款走秀.mov"
VIDEO_MS = 20000
REPLAYS = 3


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

    def start_audio(self):
        """A PulseAudio server of the desktop's own whose one input hears a 440 Hz tone (a sine
        played into a silent output, its monitor made an ordinary source): the program's
        microphone."""
        if shutil.which("pulseaudio") is None:
            raise StartError("pulseaudio is missing (scripts/install-deps.sh installs it)")
        folder = os.path.join(self.desktop.runtime, "pulse-e2e")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        socket = os.path.join(folder, "native")
        env = dict(self.desktop.env, HOME=folder, XDG_RUNTIME_DIR=folder)
        self.desktop.spawn("pulseaudio", [
            "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
            "-L", "module-null-sink sink_name=e2e_sink",
            "-L", "module-sine sink=e2e_sink frequency=440",
            "-L", "module-remap-source master=e2e_sink.monitor source_name=e2e_microphone",
        ], env=env)
        wait_for("the PulseAudio server", lambda: os.path.exists(socket), 60)
        self.desktop.env["PULSE_SERVER"] = f"unix:{socket}"

    def voice_files(self):
        """The recording files the program has in its private temporary folders."""
        return sorted(glob.glob(os.path.join(self.temporary, "vandrel-*", "voice-*")))

    def voice_uploads(self):
        return [upload for upload in self.state("uploads") if upload["name"].startswith("voice-")]

    def activate_tray_item(self):
        """A click on the tray item, as the tray host reports it (StatusNotifierItem.Activate)."""
        from gi.repository import GLib

        (items,) = self.desktop._session_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                              "org.freedesktop.DBus.Properties", "Get",
                                              GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                                    "RegisteredStatusNotifierItems")), "(v)")
        self.desktop._session_call(items[-1], "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                                   GLib.Variant("(ii)", (0, 0)))

    def recording_ends_with_the_window(self):
        """A voice message being recorded when the window is closed: the recording stops and its
        files go at once; long past the 60 s limit nothing has been sent."""
        self.open_room(ROOM_TITLE)
        self.window.find("push button", contains="文件 春季报价单.pdf", timeout=60)
        messages_before = len(self.im_messages(ROOM_ID))
        self.window.click(wait_enabled(self.window, "push button", "录制语音消息"))
        self.window.find("push button", "取消录音", timeout=60)
        wait_for("the recording to be written", lambda: any(os.path.getsize(f) > 0 for f in self.voice_files()), 60)
        print(f"recording: {self.voice_files()}", flush=True)
        time.sleep(1.5)
        self.step("voice-recording")

        # Closed by the window manager (Alt+F4): the window hides to the tray, the program goes on.
        self.window.press_shortcut(KEY_F4, self.window.ALT_MASK)
        wait_for("the window to hide", lambda: not self.desktop.window_mapped("VandrelAI"), 30)
        wait_for("the recording's files to go", lambda: not self.voice_files(), 30)
        # Past the limit at which a recording stops and is handed over by itself.
        time.sleep(65)
        if self.voice_files():
            raise AssertionError(f"a recording was left behind: {self.voice_files()}")
        if self.voice_uploads():
            raise AssertionError(f"a recording was uploaded: {self.voice_uploads()}")
        messages_after = self.im_messages(ROOM_ID)
        if len(messages_after) != messages_before:
            raise AssertionError(f"the room got a message while nobody was there: {messages_after[messages_before:]}")

        self.activate_tray_item()
        wait_for("the window to come back", lambda: self.desktop.window_mapped("VandrelAI"), 60)
        self.window.wait_absent("push button", "取消录音", timeout=30)
        self.window.find("push button", "录制语音消息", timeout=30)
        self.step("voice-cancelled-with-the-window")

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

    def notice_over_the_layer(self, text, save_button):
        """The page's notice `text` shows inside the open preview or player, above its save
        button (the page's own notice bar stands under their veil, level with the button).

        The notice goes after 4 s, and a walk of the whole program's tree can take longer than
        that on a loaded machine, so only the layer holding the button is searched."""
        import pyatspi

        top = save_button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y
        # The layer is the nearest of the button's holders that holds the notice too: a preview
        # is told as a dialog, the player as its own named pane. The small holders are searched
        # first, the window's frame never.
        holders = []
        holder = save_button.parent
        while holder is not None and holder.getRoleName() not in ("frame", "application"):
            holders.append(holder)
            holder = holder.parent
        if not holders:
            raise AssertionError("the save button stands in nothing")

        def above():
            for layer in holders:
                for node in self.window.query("alert", text, root=layer):
                    try:
                        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    except Exception:
                        continue
                    if box.height > 0 and box.y + box.height <= top:
                        return node
            return None

        wait_for(f"the notice {text!r} above the save button", above, 60, interval=0.05)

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
        save_button = wait_enabled(self.window, "push button", "保存")
        self.window.click(save_button)
        save_file_in_dialog(self.window, saved, shown=lambda: self.step("media-save-dialog"), wait_closed=False)
        # The notice first: it tells the save is done, and it goes after a few seconds.
        self.notice_over_the_layer("文件已保存", save_button)
        self.step("media-preview-saved")
        wait_for("the saved picture on disk", lambda: os.path.isfile(saved), 60)
        self.window.wait_absent("dialog", SAVE_TITLE, timeout=30)
        with open(saved, "rb") as copy, open(self.picture_path, "rb") as picked:
            if copy.read() != picked.read():
                raise AssertionError("the saved picture is not the one sent")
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

    # -- the room's video ----------------------------------------------------------------------

    def video_message(self):
        """The room's video message as the stand-ins hold it: its file content."""
        for message in self.im_messages(ROOM_ID):
            if message["msg_type"] == "file" and VIDEO_ID in (message.get("content") or ""):
                return json.loads(message["content"])
        raise AssertionError(f"the room holds no video: {self.im_messages(ROOM_ID)!r}")

    def video_bytes(self, url):
        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        with urllib.request.urlopen(url, context=context, timeout=60) as reply:
            return reply.read()

    def scroll_to(self, role, name, anchor):
        """Turns the mouse wheel up over `anchor` (a node in the message list) until a node
        `role` named `name` shows whole below the room's heading: the room opens at its newest
        messages, and a row above them is in the tree before it is in view. `anchor` says the
        room's rows are there before the wheel turns."""
        import pyatspi

        heading = self.window.find("heading", contains=ROOM_TITLE, timeout=30)
        box = heading.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        top = box.y + box.height
        for _ in range(80):
            for node in self.window.query(role, name):
                try:
                    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                except Exception:
                    continue
                if box.y >= top and box.height > 0:
                    return node
            # Over the list itself: the anchor row scrolls away with the first turns.
            x, y = self.window.center(self.window.find("list", "消息列表", timeout=10))
            pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
            time.sleep(0.1)
            pyatspi.Registry.generateMouseEvent(x, y, "b4c")
            time.sleep(0.4)
        raise AssertionError(f"no {role} {name!r} scrolled into view")

    def player(self):
        """The video preview's panel: the player's controls are looked for in it alone, which a
        busy machine walks far sooner than the whole window."""
        return self.window.find("panel", "视频预览", timeout=30)

    def player_position(self, panel=None):
        """Where the player stands, in milliseconds: its slider's value, else its time text."""
        for slider in self.window.query("slider", "视频进度", root=panel):
            try:
                return int(slider.queryValue().currentValue)
            except Exception:
                break
        for label in self.window.query("label", root=panel):
            try:
                found = re.fullmatch(r"(\d+):(\d\d) / \d+:\d\d", label.name or "")
            except Exception:
                continue
            if found:
                return (int(found.group(1)) * 60 + int(found.group(2))) * 1000
        return None

    def play_button(self, panel=None):
        """The player's play/pause button, by the name it has now."""
        for name in ("播放", "暂停"):
            found = self.window.query("push button", name, root=panel)
            if found:
                return found[0], name
        return None, None

    def player_state(self, panel):
        """The player's button name and position, read together: what holds while it plays is
        checked in one reading, not in two between which the video may have ended."""
        _, name = self.play_button(panel)
        return name, self.player_position(panel)

    def wait_for_the_end(self, round_name):
        """The video plays to its end: the button offers "播放" again, at the end."""
        panel = self.player()

        def ended():
            name, position = self.player_state(panel)
            return position if name == "播放" and position is not None and position >= VIDEO_MS - 1500 else None

        position = wait_for(f"the video to reach its end ({round_name})", ended, VIDEO_MS / 1000 + 60)
        print(f"{round_name}: ended at {position} ms", flush=True)

    def replay_from_the_end(self, round_number):
        """"播放" at the end: the video starts again from the beginning and goes on, and the
        button says "暂停" while it plays. The video runs on its own clock, so each check reads
        the player once for both its button and its position."""
        panel = self.player()
        button, name = self.play_button(panel)
        if name != "播放":
            raise AssertionError(f"at the end the button says {name!r}")
        self.window.click(button)

        def restarted():
            name, position = self.player_state(panel)
            return (position,) if name == "暂停" and position is not None and position < VIDEO_MS / 2 else None

        (back,) = wait_for(f"replay {round_number} to play from the beginning, the button saying 暂停", restarted, 30)

        def went_on():
            name, position = self.player_state(panel)
            if position is None or position <= back:
                return None
            # Still playing a little later, or already at its end again: either way it went on.
            if name == "暂停" or (name == "播放" and position >= VIDEO_MS - 1500):
                return (position, name)
            return None

        (later, now) = wait_for(f"replay {round_number} to go on", went_on, VIDEO_MS / 1000 + 30)
        print(f"replay {round_number}: back to {back} ms with 暂停, then {later} ms ({now})", flush=True)
        self.step(f"video-replay-{round_number}")

    def play_and_save_the_video(self):
        self.open_room(ROOM_TITLE)
        # A file card on screen, over which the wheel turns the list.
        anchor = self.window.find("push button", contains="文件 ", timeout=60)
        content = self.video_message()
        served = self.video_bytes(content["url"])
        if len(served) != content["size"]:
            raise AssertionError(f"the video service serves {len(served)} bytes of {content['size']}")

        card = self.scroll_to("push button", "打开视频预览", anchor)
        self.step("video-card")
        fetched_before = self.state("served_documents").count(VIDEO_ID)
        self.window.click(card)
        self.window.find("panel", "视频预览", timeout=30)
        wait_for("the player to fetch the video",
                 lambda: self.state("served_documents").count(VIDEO_ID) > fetched_before, 60)
        # It plays at once: the button says "暂停" while the position moves on (or, where the
        # machine was too busy to look in time, the video has played to its end already).
        panel = self.player()

        def playing():
            name, position = self.player_state(panel)
            if position is not None and (name == "暂停" and position > 1000
                                         or name == "播放" and position >= VIDEO_MS - 1500):
                return (name, position)
            return None

        print("first play: %s at %d ms" % wait_for("the video to play", playing, 60), flush=True)
        self.step("video-playing")

        self.wait_for_the_end("first play")
        self.step("video-ended")
        for round_number in range(1, REPLAYS + 1):
            self.replay_from_the_end(round_number)
            if round_number < REPLAYS:
                self.wait_for_the_end(f"replay {round_number}")

        # "下载" asks where, in the save dialog, and copies the video there.
        saved = os.path.join(self.out_dir, "saved", "存档-" + VIDEO_NAME)
        os.makedirs(os.path.dirname(saved), exist_ok=True)
        download = wait_enabled(self.window, "push button", "下载")
        self.window.click(download)
        save_file_in_dialog(self.window, saved, shown=lambda: self.step("video-save-dialog"), wait_closed=False)
        self.notice_over_the_layer("文件已保存", download)
        self.step("video-saved")
        wait_for("the saved video on disk", lambda: os.path.isfile(saved) and os.path.getsize(saved) == len(served),
                 60)
        self.window.wait_absent("dialog", SAVE_TITLE, timeout=30)
        with open(saved, "rb") as copy:
            if copy.read() != served:
                raise AssertionError("the saved video is not the one the video service serves")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("panel", "视频预览", timeout=30)

    def run(self):
        self.start()
        # The document service holds each upload a while, so the sends can be seen under way.
        self.control("im/slow-uploads")
        self.picture_path, self.script_path = self.make_files()
        # The program's temporary files where the test can see them.
        self.temporary = os.path.join(self.out_dir, "tmp")
        shutil.rmtree(self.temporary, ignore_errors=True)
        os.makedirs(self.temporary, mode=0o700)
        self.desktop.env["TMPDIR"] = self.temporary
        self.start_audio()
        self.start_program()
        self.sign_in_with_demo_code()
        self.open_messages_mode()
        self.recording_ends_with_the_window()
        picture_id, script_id = self.send_from_picker()
        self.open_preview_and_save(picture_id)
        self.download_and_reveal(script_id)
        # Last: it scrolls the room up to its oldest message, away from where rows are sent.
        self.play_and_save_the_video()
        self.quit_program()


if __name__ == "__main__":
    sys.exit(run_scenario(RoomMediaScenario, "room media"))
