"""End-to-end: the real program, in a real X display, against the local stand-in services,
driven through its window as a user would. Each step saves a screenshot into the output folder.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_sign_in.py --build build/test --out build/test/e2e
"""

import argparse
import json
import os
import re
import shutil
import ssl
import sys
import time
import traceback
import urllib.parse
import urllib.request

# The helpers sit beside this file, in the source tree, which a test run leaves as it found it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from e2e_desktop import Desktop, StandinPorts, StartError, wait_for  # noqa: E402

# The stand-ins' one account (dev/standin/standin_account.h).
DEMO_PHONE = "13900000001"
DEMO_CODE = "246810"
DEMO_NAME = "林晓"
WRONG_CODE = "135790"

# X keysyms of the keys the shell's steps press.
KEY_B = 0x62
KEY_N = 0x6E
KEY_EQUAL = 0x3D
KEY_ZERO = 0x30
KEY_RIGHT = 0xFF53
KEY_RETURN = 0xFF0D
KEY_ESCAPE = 0xFF1B
KEY_BACKSPACE = 0xFF08
KEY_F4 = 0xFFC1


class Scenario:
    def __init__(self, build_dir, out_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.out_dir = os.path.abspath(out_dir)
        self.desktop = Desktop(self.out_dir)
        self.program = None
        self.window = None
        self.step_number = 0
        # The sidebar's width the shell steps leave, which a restart must keep.
        self.sidebar_after_restart = None

    # -- the parts -----------------------------------------------------------------------------

    def start(self):
        self.desktop.start()
        # pyatspi finds the accessibility bus through the session bus and the display it is on.
        os.environ["DISPLAY"] = self.desktop.display
        self.start_standin()

    def start_standin(self, options=()):
        """The stand-ins on ports of this scenario's own, which the program learns from
        VANDREL_STANDIN_PORT: other scenarios run beside this one. Should something take a port
        between the choice and the stand-ins' bind, they start again on another pair (three
        pairs at most: what fails on all three is no matter of ports)."""
        tried = []
        while True:
            self.standin_ports = StandinPorts(avoid=tried)
            port = self.standin_ports.port
            tried.append(port)
            standin = self.desktop.spawn("standin", [os.path.join(self.build_dir, "dev/standin/vandrel_standin"),
                                                     "--port", str(port), *options])
            wait_for("the stand-ins", lambda: "standin: ready" in standin.log_text() or not standin.running(), 120)
            if standin.running():
                break
            self.desktop.processes.remove(standin)
            standin.stop()
            self.standin_ports.release()
            if len(tried) >= 3:
                raise StartError("the stand-ins did not start:\n" + standin.log_text())
        self.standin_origin = re.search(r"standin: ready on (\S+)", standin.log_text()).group(1)
        self.desktop.env["VANDREL_STANDIN_PORT"] = str(port)

    def control(self, what):
        """Switches a fault of the stand-ins ("im/down", "im/up", "im/drop-sockets")."""
        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        request = urllib.request.Request(f"{self.standin_origin}/_standin/{what}", data=b"", method="POST")
        with urllib.request.urlopen(request, context=context, timeout=30) as reply:
            if reply.status != 204:
                raise AssertionError(f"the stand-ins refused {what}: {reply.status}")

    def control_json(self, what):
        """A control request of the stand-ins that answers what it did."""
        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        request = urllib.request.Request(f"{self.standin_origin}/_standin/{what}", data=b"", method="POST")
        with urllib.request.urlopen(request, context=context, timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def im_state(self):
        """What the stand-ins' IM service has seen: room list requests and open room sockets."""
        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        with urllib.request.urlopen(f"{self.standin_origin}/_standin/im/state", context=context,
                                    timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def im_messages(self, room_id):
        """The messages a room of the stand-ins' IM service holds, oldest first: msg_id, room_seq,
        msg_type, sender_principal, content and whether it was recalled."""
        context = ssl.create_default_context(cafile=os.path.join(self.build_dir, "standin", "ca.pem"))
        query = urllib.parse.urlencode({"room_id": room_id})
        with urllib.request.urlopen(f"{self.standin_origin}/_standin/im/messages?{query}", context=context,
                                    timeout=30) as reply:
            return json.loads(reply.read().decode("utf-8"))

    def start_program(self):
        import e2e_accessibility

        env = dict(self.desktop.env)
        # Memory errors still stop the program; leaks are the unit tests' business, and the
        # platform's plug-ins leave some at exit.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0"
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
        self.program = self.desktop.spawn("program", [os.path.join(self.build_dir, "host/VandrelAI")], env=env)
        self.window = e2e_accessibility.ProgramWindow("VandrelAI")

    def quit_program(self):
        """Ends the program as a session logout would (SIGTERM) and checks it went cleanly: its
        status, and its daily log, which must hold no crash and no warning of a view's binding."""
        status = self.program.stop(grace=60)
        self.desktop.processes.remove(self.program)
        if status != 0:
            raise AssertionError(f"the program exited with status {status}")
        self.program = None
        self.window = None
        faults = [line for line in self.program_log_lines() if " [crash] " in line or " [qml] " in line]
        if faults:
            raise AssertionError("the program logged crashes or view warnings:\n" + "\n".join(faults[:20]))

    def program_log_lines(self):
        """The lines of the program's daily log files so far."""
        lines = []
        for folder, _, files in os.walk(self.desktop.home):
            for name in files:
                if name.endswith(".log") and name[:4].isdigit():
                    with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as log:
                        lines.extend(log.read().splitlines())
        return lines

    def restart_program(self):
        self.quit_program()
        self.start_program()

    def step(self, name):
        self.step_number += 1
        label = f"{self.step_number:02d}-{name}"
        # Let the frame that shows the change reach the screen before it is saved.
        time.sleep(0.7)
        path = self.desktop.screenshot(label)
        print(f"step {label}: {path}", flush=True)

    # -- what the user does --------------------------------------------------------------------

    def expect_login_page(self):
        self.window.find("push button", "登录", timeout=180)
        self.window.find("text", "手机号")

    def choose_crm(self):
        tab = self.window.find("push button", "CRM登录")
        self.window.click(tab)
        wait_for("the CRM tab to be chosen", lambda: self.window.is_checked(self.window.find("push button", "CRM登录")))

    def type_into(self, field_name, text):
        field = self.window.find("text", field_name)
        self.window.click(field)
        wait_for(f"{field_name} to take the focus", lambda: self.window.is_focused(field))
        self.window.type_text(text)
        wait_for(f"{text!r} in {field_name}", lambda: self.window.text_of(field) == text)

    def agree_to_terms(self):
        box = self.window.find("check box", "我已阅读并同意用户协议和隐私政策")
        if not self.window.is_checked(box):
            self.window.click(box)
        wait_for("the agreement to be ticked", lambda: self.window.is_checked(
            self.window.find("check box", "我已阅读并同意用户协议和隐私政策")))

    def send_code(self):
        button = wait_for("the send-code button to be enabled",
                          lambda: next((b for b in self.window.query("push button", "发送验证码")
                                        if self.window.is_enabled(b)), None))
        self.window.click(button)
        # The button counts down until another code may be asked for ("60s后重试").
        countdown = self.window.find("push button", contains="s后重试", timeout=60)
        if not countdown.name[:1].isdigit():
            raise AssertionError(f"no countdown on the send-code button: {countdown.name!r}")
        return countdown.name

    def sign_in(self):
        button = wait_for("the sign-in button to be enabled",
                          lambda: next((b for b in self.window.query("push button", "登录")
                                        if self.window.is_enabled(b)), None))
        self.window.click(button)

    def expect_signed_in(self):
        # The account button at the sidebar's foot names who is signed in.
        return self.window.find("push button", "个人账号：" + DEMO_NAME, timeout=180)

    def open_account_menu(self):
        self.window.click(self.window.find("push button", contains="个人账号：", timeout=30))
        self.window.find("menu item", contains="已归档", timeout=30)

    def sign_out_from_account_menu(self):
        self.open_account_menu()
        self.window.click(self.window.find("menu item", "退出登录", timeout=30))

    def sign_in_with_demo_code(self):
        """Signs the stand-ins' one account in by its text-message code, as a user would."""
        self.expect_login_page()
        self.choose_crm()
        self.type_into("手机号", DEMO_PHONE)
        self.agree_to_terms()
        self.send_code()
        self.type_into("短信验证码", DEMO_CODE)
        self.sign_in()
        self.expect_signed_in()

    def open_messages_mode(self):
        """Switches to the messages mode once its segment takes presses (the session is still
        being set up right after signing in)."""
        messages = wait_for("the messages segment to take presses",
                            lambda: next((tab for tab in self.window.query("page tab", "消息")
                                          if self.window.is_enabled(tab)), None), 120)
        self.window.click(messages)

    def type_checked(self, field, text):
        """Types `text` one character at a time into what `field()` finds, each seen there before
        the next. A character beyond the keyboard's map is typed through a key the accessibility
        service maps for it a moment earlier; on a busy display that key can still carry its last
        mapping and type the character before, or nothing. That is the typing tool's slip, not the
        program's, so a slipped or lost character is taken back and typed again (a few times at
        most); the field must in the end hold exactly what was meant."""
        for character in text:
            before = self.window.text_of(field())
            wanted = before + character
            for attempt in range(4):
                self.window.type_text(character)
                try:
                    now = wait_for(f"{character!r} to reach {field().name!r}",
                                   lambda: (lambda t: (t,) if t != before else None)(self.window.text_of(field())),
                                   30)[0]
                except TimeoutError:
                    if attempt == 3:
                        raise
                    continue  # nothing came: the key was lost, type it again
                if now != wanted:
                    time.sleep(0.3)  # a slow second key of the same slip lands before the count below
                    now = self.window.text_of(field())
                if now == wanted:
                    break
                if not now.startswith(before) or attempt == 3:
                    raise AssertionError(f"typing {character!r} made {now!r} of {before!r}")
                for _ in range(len(now) - len(before)):
                    self.window.press_key(KEY_BACKSPACE)
                wait_for(f"the slipped characters taken back from {field().name!r}",
                         lambda: self.window.text_of(field()) == before, 30)

    def expect_shell(self):
        """The signed-in window: the sidebar's navigation beside the assistant pane."""
        for label in ("新对话", "AI分析", "AI报表", "定时任务"):
            self.window.find("push button", label, timeout=60)
        self.window.find("slider", "左侧栏宽度")

    def sidebar_width(self):
        return self.window.find("slider", "左侧栏宽度").description

    def shell_steps(self):
        """Modes by click and by shortcut, the sidebar's collapse, its width by the keyboard and
        the text scale; the last two are to survive the restart that follows."""
        self.expect_shell()
        self.step("shell-assistant")

        # The stand-ins' account has messaging: the header offers the messages mode.
        messages = wait_for("the messages segment to take presses",
                            lambda: next((tab for tab in self.window.query("page tab", "消息")
                                          if self.window.is_enabled(tab)), None), 120)
        self.window.click(messages)
        self.window.find("label", "选择一个会话开始聊天", timeout=30)
        self.window.wait_absent("push button", "AI分析", timeout=30)
        self.step("shell-messages-by-click")
        self.window.click(self.window.find("page tab", "AI 助手"))
        self.window.find("push button", "AI分析", timeout=30)

        self.window.click(self.window.find("push button", "AI报表"))
        self.window.find("label", "AI报表功能即将开放")
        self.step("shell-reports-by-click")

        self.window.press_shortcut(KEY_B)
        self.window.wait_absent("push button", "AI分析", timeout=30)
        self.window.find("label", "AI报表功能即将开放")
        self.step("shell-sidebar-collapsed")
        self.window.press_shortcut(KEY_B)
        self.window.find("push button", "AI分析", timeout=30)

        self.window.press_shortcut(KEY_N)
        self.window.find("heading", "VandrelAI", timeout=30)
        self.window.wait_absent("label", "AI报表功能即将开放", timeout=30)
        self.step("shell-new-conversation-by-shortcut")

        # Three steps of 10 pixels from the handle, each seen before the next; the width is saved
        # 320 ms after the last.
        width = int(self.sidebar_width().split()[0])
        handle = self.window.find("slider", "左侧栏宽度")
        self.window.click(handle)
        wait_for("the handle to take the focus",
                 lambda: self.window.is_focused(self.window.find("slider", "左侧栏宽度")), 30)
        for _ in range(3):
            width += 10
            self.window.press_key(KEY_RIGHT)
            wait_for(f"the sidebar at {width} logical px",
                     lambda: self.sidebar_width() == f"{width} logical px", 30)
        self.sidebar_after_restart = f"{width} logical px"

        self.window.press_shortcut(KEY_EQUAL)
        self.window.find("alert", "字体 110%", timeout=30)
        self.step("shell-wider-sidebar-larger-text")
        # Both kept in the program's files before the restart that is to find them there.
        wait_for(f"the sidebar width {width} stored",
                 lambda: self.stored_preference("desktop_sidebar_width.json", "preferred_width") == width, 30)
        wait_for("the text scale 110 % stored",
                 lambda: self.stored_preference("desktop_font_scale.json", "text_scale_percent") == 110, 30)

    def stored_preference(self, file_name, key):
        """The value `key` of the program's preference file `file_name`, or None while it has none."""
        for folder, _, files in os.walk(self.desktop.home):
            if file_name in files:
                with open(os.path.join(folder, file_name), encoding="utf-8") as stored:
                    return json.load(stored).get(key)
        return None

    @staticmethod
    def unread_in(tooltip):
        """The count the tray item's tooltip names ("VandrelAI，3 条未读消息"; none: 0)."""
        found = re.search(r"，(\d+) 条未读消息", tooltip or "")
        return int(found.group(1)) if found else 0

    def notification_steps(self):
        """With the window hidden, a message from the stand-ins shows as a desktop notification
        and in the tray item's count; opening the notification brings the window back, showing
        that room."""
        tooltip = wait_for("the tray item", self.desktop.tray_tooltip, 60)
        print(f"tray before: {tooltip!r}", flush=True)
        before = self.unread_in(tooltip)

        # Closed by the window manager (Alt+F4): the window hides, the program goes on.
        self.window.press_shortcut(KEY_F4, self.window.ALT_MASK)
        wait_for("the window to hide", lambda: not self.desktop.window_mapped("VandrelAI"), 30)
        seen = len(self.desktop.notifications())

        posted = self.control_json("im/peer-message")
        print(f"the stand-ins posted: {posted}", flush=True)
        # The library finds it at its next look at the room list (every 30 s).
        note = wait_for("the notification of the new message",
                        lambda: next((n for n in self.desktop.notifications()[seen:]
                                      if posted["content"] in n["body"]), None), 120)
        print(f"notification: {note}", flush=True)
        if note["summary"] != "周敏" or "default" not in note["actions"]:
            raise AssertionError(f"not the notification of 周敏's message: {note}")
        tooltip = wait_for("the tray count to take the message in",
                           lambda: (lambda t: t if self.unread_in(t) == before + 1 else None)(
                               self.desktop.tray_tooltip()), 120)
        print(f"tray after: {tooltip!r}", flush=True)
        print(f"tray picture: {self.desktop.save_tray_picture('tray-with-count')}", flush=True)
        self.step("window-hidden-notified")

        self.desktop.click_notification(note["id"])
        wait_for("the window to come back", lambda: self.desktop.window_mapped("VandrelAI"), 60)
        # The messages mode, with 周敏's room in its pane and the message in it.
        self.window.find("heading", contains="周敏", timeout=60)
        self.window.find("label", posted["content"], timeout=60)
        self.window.wait_absent("label", "选择一个会话开始聊天", timeout=30)
        self.window.wait_absent("push button", "AI分析", timeout=30)
        self.step("notification-opened-room")

    # -- messages mode: the conversation list and the room page ---------------------------------

    def open_room(self, title):
        row = self.window.find("push button", f"消息会话：{title}", timeout=60)
        self.window.click(row)
        self.window.find("heading", contains=title, timeout=60)
        self.window.wait_absent("label", "选择一个会话开始聊天", timeout=30)

    def send_in_room(self, text):
        field = self.window.find("text", "发消息…", timeout=60)
        self.window.click(field)
        wait_for("the composer to take the focus", lambda: self.window.is_focused(field), 30)
        # One character at a time, each seen before the next: a character beyond Latin-1 borrows
        # a spare key code, which a busy display may not have let go of by the next one, and then
        # the key press is lost. A character that never arrived is typed again; one that arrived
        # twice fails the wait.
        for end in range(1, len(text) + 1):
            for attempt in range(3):
                self.window.type_text(text[end - 1])
                try:
                    wait_for(f"{text[:end]!r} in the composer",
                             lambda: self.window.text_of(field) == text[:end], 10)
                    break
                except TimeoutError:
                    if attempt == 2 or self.window.text_of(field) != text[:end - 1]:
                        raise
        self.window.press_key(KEY_RETURN)

    def messages_mode_steps(self):
        """The messages mode lists the rooms: the group room opens with its history, a message
        sent there shows once, the agent answers a mention in its room, a lost room socket shows
        the connection bar until the room connects again, and switching rooms and back keeps
        what was shown."""
        messages = self.window.find("page tab", "消息", timeout=60)
        self.window.click(messages)
        self.window.find("push button", "消息会话：面料采购群", timeout=60)
        self.window.find("push button", "消息会话：周敏")
        self.step("messages-list")

        self.open_room("面料采购群")
        self.window.find("label", contains="这周的布料到货了", timeout=60)
        self.window.find("label", "好的，下午两点验货", timeout=30)
        self.step("messages-group-history")

        self.send_in_room("你好")
        wait_for("the sent message in the room, once",
                 lambda: len(self.window.query("label", "你好")) == 1, 60)
        # It stays one: the service's echo takes the place of the pending row. The service holds
        # it first, then a moment for the echo to come back.
        wait_for("the service to hold the message",
                 lambda: any(m["content"] == "你好" for m in self.im_messages("room-group-fabric")), 30)
        time.sleep(2)
        shown = len(self.window.query("label", "你好"))
        if shown != 1:
            raise AssertionError(f"the sent message shows {shown} times")
        self.step("messages-sent-once")

        self.open_room("面料助手")
        self.window.find("label", contains="夏季衬衫推荐", timeout=60)
        self.send_in_room("@面料助手 秋冬外套用什么面料")
        self.window.find("label", contains="关于「秋冬外套用什么面料」", timeout=60)
        self.step("messages-agent-answered")

        # The service goes away with the room's socket: after 5 s the bar says so; back up, the
        # room connects again and the bar goes.
        self.control("im/down")
        self.control("im/drop-sockets")
        self.window.find("alert", contains="连接已断开", timeout=60)
        self.step("messages-connection-lost")
        self.control("im/up")
        self.window.wait_absent("alert", contains="连接已断开", timeout=120)
        wait_for("the room socket to be open again", lambda: self.im_state()["open_room_sockets"] > 0, 60)
        self.step("messages-connection-back")

        # The list may have failed to refresh meanwhile; its retry brings the rows back.
        retry = self.window.query("push button", "重试")
        if retry:
            self.window.click(retry[0])
        self.open_room("面料采购群")
        self.window.find("label", "你好", timeout=60)
        if len(self.window.query("label", "你好")) != 1:
            raise AssertionError("the message sent before shows more than once after switching back")
        self.open_room("面料助手")
        self.window.find("label", contains="关于「秋冬外套用什么面料」", timeout=60)
        self.step("messages-switched-and-back")

    def shell_survives_restart(self):
        self.expect_shell()
        wait_for(f"the sidebar still at {self.sidebar_after_restart}",
                 lambda: self.sidebar_width() == self.sidebar_after_restart, 60)
        # The next step up from the kept 110 % is 120 %.
        self.window.press_shortcut(KEY_EQUAL)
        self.window.find("alert", "字体 120%", timeout=30)
        self.step("shell-width-and-scale-kept")
        self.window.press_shortcut(KEY_ZERO)
        self.window.find("alert", "字体 100%", timeout=30)

    # -- the scenario ----------------------------------------------------------------------------

    def run(self):
        self.start()
        self.start_program()

        self.expect_login_page()
        self.step("login-page")

        self.choose_crm()
        self.step("crm-tab")

        self.type_into("手机号", DEMO_PHONE)
        self.step("demo-phone")

        # The code goes out only once the terms are agreed to; the page says so.
        self.window.click(self.window.find("push button", "发送验证码"))
        reminder = self.window.find("alert", contains="同意", timeout=60)
        print(f"consent reminder: {reminder.name!r}", flush=True)
        self.step("consent-reminder")

        self.agree_to_terms()
        countdown = self.send_code()
        print(f"countdown shown: {countdown!r}", flush=True)
        self.step("code-sent-countdown")

        # A wrong code: the service refuses it, the page says so, and nothing is kept.
        self.type_into("短信验证码", WRONG_CODE)
        self.sign_in()
        error = self.window.find("alert", contains="验证码", timeout=120)
        print(f"wrong code: {error.name!r}", flush=True)
        self.step("wrong-code-error")

        self.restart_program()
        self.expect_login_page()
        self.step("after-wrong-code-restart-login-page")

        self.choose_crm()
        self.type_into("手机号", DEMO_PHONE)
        self.agree_to_terms()
        self.send_code()
        self.type_into("短信验证码", DEMO_CODE)
        self.step("consent-and-code")

        self.sign_in()
        self.expect_signed_in()
        self.window.wait_absent("push button", "登录", timeout=30)
        # The identity has messaging: its session starts and asks the IM service for the rooms.
        wait_for("the messaging session to ask for the room list",
                 lambda: self.im_state()["room_list_requests"] > 0, timeout=120)
        self.step("signed-in")
        self.shell_steps()
        self.notification_steps()
        self.messages_mode_steps()

        # The session is kept: a new start opens signed in, without the login page, even while
        # the IM service is down.
        self.control("im/down")
        self.restart_program()
        self.expect_signed_in()
        if self.window.query("push button", "登录") or self.window.query("text", "手机号"):
            raise AssertionError("the login page showed after a restart with a stored session")
        self.step("restart-restores-session-im-down")
        self.shell_survives_restart()
        self.control("im/up")

        self.sign_out_from_account_menu()
        dialog = self.window.find("dialog", "退出登录")
        confirm = self.window.find("push button", "退出")
        print(f"sign-out question: {dialog.description!r}", flush=True)
        self.step("sign-out-question")

        self.window.click(confirm)
        self.expect_login_page()
        self.step("signed-out-login-page")

        self.restart_program()
        self.expect_login_page()
        self.step("after-sign-out-restart-login-page")

        # The garment tab: the same phone and code at the user centre, whose one wholesale
        # tenant signs the Pellum identity in.
        self.window.click(self.window.find("push button", "Dovetta / Pellum登录"))
        wait_for("the garment tab to be chosen",
                 lambda: self.window.is_checked(self.window.find("push button", "Dovetta / Pellum登录")))
        self.type_into("手机号", DEMO_PHONE)
        self.agree_to_terms()
        self.send_code()
        self.type_into("短信验证码", DEMO_CODE)
        self.sign_in()
        self.expect_signed_in()
        # The account line of the account menu names the garment identity.
        self.open_account_menu()
        self.window.find("label", contains="Pellum")
        self.step("garment-signed-in")
        self.window.press_key(KEY_ESCAPE)
        self.window.wait_absent("menu item", contains="已归档", timeout=30)

        self.sign_out_from_account_menu()
        self.window.find("dialog", "退出登录")
        self.window.click(self.window.find("push button", "退出"))
        self.expect_login_page()
        self.step("garment-signed-out")

        self.quit_program()

    def report_failure(self):
        try:
            self.desktop.screenshot("failure")
        except Exception as error:
            print(f"no failure screenshot: {error}", file=sys.stderr)
        if self.window is not None:
            try:
                print("accessibility tree at the failure:\n" + self.window.describe(), file=sys.stderr)
            except Exception as error:
                print(f"no tree: {error}", file=sys.stderr)
        for process in list(self.desktop.processes):
            if process.name in ("program", "standin"):
                try:
                    print(f"--- {process.name} log (tail) ---\n" + process.log_text()[-6000:], file=sys.stderr)
                except Exception:
                    pass


# What a scenario answers when the machine cannot give it what it needs: ctest counts the run
# as skipped.
SKIPPED = 77


class ScenarioSkipped(Exception):
    """The machine cannot give the scenario what it needs (the reason is the message)."""


def run_scenario(scenario_class, title):
    """The command line of every scenario: runs it, prints the failure with the program's and the
    stand-ins' logs, and answers the exit code (SKIPPED when it raised ScenarioSkipped)."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder with host/ and dev/standin/")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    options = parser.parse_args()

    # Screens and logs of an earlier run would read as this one's.
    if os.path.isdir(options.out):
        shutil.rmtree(options.out)
    scenario = scenario_class(options.build, options.out)
    try:
        scenario.run()
        print(f"e2e {title}: passed", flush=True)
        return 0
    except ScenarioSkipped as reason:
        print(f"e2e {title}: skipped: {reason}", flush=True)
        return SKIPPED
    except Exception:
        traceback.print_exc()
        scenario.report_failure()
        return 1
    finally:
        scenario.desktop.stop()


if __name__ == "__main__":
    sys.exit(run_scenario(Scenario, "sign-in"))
