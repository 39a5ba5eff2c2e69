"""End-to-end: the program on a full disk. Signed in as the demo account on a disk with room, the
program is quit and started again with its home folder (the Secret Service's keyring included) on
a disk with no byte left. It opens signed in and its messages segment takes presses; the file
preview of an answer's table says the disk is full instead of blaming the network; another
conversation is started without a crash; and quitting keeps the window's frame file as it was.
Each step saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_full_disk.py --build build/test --out build/test/e2e-full-disk
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_assistant import ARTIFACT_NAME, FIRST_QUESTION, AssistantScenario  # noqa: E402
from e2e_desktop import wait_for  # noqa: E402
from e2e_sign_in import ScenarioSkipped, run_scenario  # noqa: E402

NO_SPACE_PREVIEW = "磁盘空间不足，无法保存预览文件"


class FullDiskScenario(AssistantScenario):
    def log_folder(self):
        """The program's log folder: where its daily logs are."""
        for folder, _, files in os.walk(self.desktop.home):
            if any(name.endswith(".log") and name[:4].isdigit() for name in files):
                return folder
        raise AssertionError("the program wrote no daily log")

    def window_frame_file(self, home):
        for folder, _, files in os.walk(os.path.join(home, ".config")):
            if "window.ini" in files:
                return os.path.join(folder, "window.ini")
        return None

    def start_program_on_full_disk(self):
        import e2e_accessibility

        # The Secret Service moves onto the full disk with the program.
        keyring = next(process for process in self.desktop.processes if process.name == "gnome-keyring")
        keyring.stop()
        self.desktop.processes.remove(keyring)
        wait_for("the Secret Service to go", lambda: not self.desktop._has_bus_name("org.freedesktop.secrets"), 60)

        self.kept = os.path.join(self.out_dir, "full-disk-kept")
        launcher = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_full_disk_launcher.py")
        env = dict(self.desktop.env)
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0"
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        argv = ["/usr/bin/python3", "-B", launcher, "--home", self.desktop.home, "--logs", self.log_folder(),
                "--keep", self.kept, "--", os.path.join(self.build_dir, "host/VandrelAI")]
        self.program = self.desktop.spawn("program", argv, env=env)
        wait_for("the full disk", lambda: "full disk:" in self.program.log_text() or not self.program.running(), 60)
        if "full disk: ready" not in self.program.log_text():
            return False
        self.window = e2e_accessibility.ProgramWindow("VandrelAI")
        return True

    def run(self):
        self.start()
        self.start_program()
        self.sign_in_to_assistant()
        self.open_messages_mode()
        self.window.click(self.window.find("page tab", "AI 助手", timeout=30))
        self.step("room-signed-in")
        frame_before = self.window_frame_file(self.desktop.home)
        self.quit_program()
        frame_file = self.window_frame_file(self.desktop.home)
        with open(frame_file, "rb") as frame:
            frame_text = frame.read()
        if b"frame=@Rect(" not in frame_text:
            raise AssertionError(f"no frame was kept at quitting: {frame_text!r} ({frame_before})")

        if not self.start_program_on_full_disk():
            raise ScenarioSkipped("this machine does not let a user make a file system of their own")

        # Signed in from the stored session, and messaging set up although nothing can be saved.
        self.expect_signed_in()
        self.open_messages_mode()
        self.window.find("push button", "消息会话：面料采购群", timeout=120)
        self.step("full-disk-messages")
        self.window.click(self.window.find("page tab", "AI 助手", timeout=30))

        # The answer's table cannot be kept for its preview: the preview says the disk is full.
        self.first_answer()
        self.window.click(self.window.find("push button", "预览 " + ARTIFACT_NAME, timeout=60))
        self.window.find("panel", "文件预览", timeout=30)
        self.window.find("label", NO_SPACE_PREVIEW, timeout=120)
        self.step("full-disk-preview")
        self.window.click(self.window.find("push button", "关闭文件预览", timeout=30))

        # Another conversation lets the previous one's preview files go, which the disk refuses.
        self.window.click(self.window.find("push button", "新对话", timeout=30))
        self.window.wait_absent("heading", contains=FIRST_QUESTION, timeout=60)
        self.step("full-disk-new-conversation")

        # Quitting cannot write the frame: the file written on the roomy disk stays whole.
        self.quit_program()
        kept_frame = self.window_frame_file(self.kept)
        if kept_frame is None:
            raise AssertionError("the window's frame file is gone after quitting on a full disk")
        with open(kept_frame, "rb") as frame:
            kept_text = frame.read()
        if kept_text != frame_text:
            raise AssertionError(f"quitting on a full disk changed the frame file: {kept_text!r}")


if __name__ == "__main__":
    # Skipped where the machine does not let a user make a file system of their own.
    sys.exit(run_scenario(FullDiskScenario, "full disk"))
