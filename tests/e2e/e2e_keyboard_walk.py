"""End-to-end: every screen the scenarios reach, walked by the keyboard alone (e2e_keyboard.py):
the login page, the shell in each mode, the assistant pane with an answer and its file preview,
the account menu with the profile card and the update dialog, the messaging sidebar and its long
room list (the arrows, PageDown and End keep the focused row in view), a room with
its composer, the emoji panel and the message menu, the forwarded-record viewer, the room's
information and its pages, the room picker and the people picker. Popups are opened with Enter
or Space from their control and closed with Escape, which gives the focus back. Each screen
writes its table (keyboard-<screen>.md) into the output folder; keyboard-summary.md gives, per
screen, the controls reached by Tab against the controls it shows.

Run inside a private session bus:
    dbus-run-session -- /usr/bin/python3 tests/e2e/e2e_keyboard_walk.py --build build/test --out build/test/e2e-keyboard
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyatspi  # noqa: E402

from e2e_assistant import ARTIFACT_NAME, FIRST_QUESTION, AssistantScenario  # noqa: E402
from e2e_desktop import wait_enabled, wait_for  # noqa: E402
from e2e_keyboard import (ACTING_ROLES, KEY_DOWN, KEY_LEFT, KEY_RETURN, KEY_RIGHT, KEY_SPACE,  # noqa: E402
                          KEY_UP, KeyboardWalk,
                          area_around, has_state, node_name, node_rect, node_role, subtree)
from e2e_sign_in import DEMO_CODE, DEMO_PHONE, KEY_N, run_scenario  # noqa: E402

ROOM = "面料采购群"
ROOM_ROW = "消息会话："
# What the text blocks of an answer, which the keyboard stops at, are told as.
ANSWER_TEXT_ROLES = {"label", "heading"}
KEY_B = 0x62
KEY_HOME = 0xFF50
KEY_PAGE_DOWN = 0xFF56
KEY_END = 0xFF57
# The account has this many rooms beside the demo's own, more than the sidebar shows many times
# over.
EXTRA_ROOMS = 40
# The group's history runs this many messages before the demo's own, more than a screen holds
# many times over.
LONG_HISTORY = 150


def in_message_list(scenario):
    """Rows of the message list run from its bottom up: their controls are exempt from the
    top-to-bottom order (the list's own order is checked in its view test)."""
    listing = scenario.window.query("list", "消息列表")
    if not listing:
        return lambda a, b: False
    lx, ly, lw, lh = node_rect(listing[0])

    def inside(key):
        x, y, w, h = key[2]
        return x >= lx and y >= ly and x + w <= lx + lw and y + h <= ly + lh

    return lambda a, b: inside(a) and inside(b)


def row_controls(scenario):
    """The controls of the message list's rows: Tab reaches those of the row the list's arrows
    stand on; the others are reached by moving the list onto their row."""
    listing = scenario.window.query("list", "消息列表")
    if not listing:
        return {}
    return {node_name(node): "the list's arrows, then Tab" for node in subtree(listing[0])
            if node is not listing[0] and node_role(node) in ACTING_ROLES}


def inside_of(node, holder):
    """Whether `node` stands under `holder` in the accessibility tree."""
    at = node
    for _ in range(60):
        if at is None:
            return False
        if at == holder:
            return True
        try:
            at = at.parent
        except Exception:
            return False
    return False


def within(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return w > 0 and h > 0 and x >= ax - 1 and y >= ay - 1 and x + w <= ax + aw + 1 and y + h <= ay + ah + 1


class KeyboardWalkScenario(AssistantScenario):
    # -- the signed-out and the assistant side ----------------------------------------------------

    def login(self):
        self.expect_login_page()
        self.choose_crm()
        self.step("keyboard-login")
        self.keys.walk("login")
        self.type_into("手机号", DEMO_PHONE)
        self.agree_to_terms()
        # The code is asked for by the keyboard: Enter on the focused button acts.
        self.keys.tab_to("push button", "发送验证码")
        self.window.press_key(KEY_RETURN)
        self.window.find("push button", contains="s后重试", timeout=60)
        self.type_into("短信验证码", DEMO_CODE)
        sign_in = self.keys.tab_to("push button", "登录")
        self.window.press_key(KEY_RETURN)
        self.expect_signed_in()
        self.window.wait_absent("push button", "登录", timeout=60)
        del sign_in

    def shell_modes(self):
        self.window.find("heading", "VandrelAI", timeout=60)
        self.step("keyboard-shell-assistant")
        self.keys.walk("shell-assistant")
        # A new conversation puts the keyboard in its composer.
        self.window.press_shortcut(KEY_N)
        self.keys.expect_focus("text", "向VandrelAI提问", timeout=30)
        for mode, shows in (("AI分析", ("heading", "AI分析")), ("AI报表", ("label", "AI报表功能即将开放")),
                            ("定时任务", ("label", "定时任务功能即将开放"))):
            self.keys.tab_to("push button", mode)
            self.window.press_key(KEY_SPACE)
            self.window.find(*shows, timeout=30)
            self.step(f"keyboard-shell-{mode}")
            self.keys.walk(f"shell-{mode}")
        self.window.press_shortcut(KEY_N)
        self.keys.expect_focus("text", "向VandrelAI提问", timeout=30)

    def assistant_pane(self):
        self.ask(FIRST_QUESTION)
        self.whole_answer(FIRST_QUESTION)
        self.window.find("push button", "预览 " + ARTIFACT_NAME, timeout=60)
        self.step("keyboard-assistant-pane")
        # An answer's text blocks are stops to select and copy in, told as what they are.
        self.keys.walk("assistant-pane", reading_roles=ANSWER_TEXT_ROLES)
        # The artifact's preview opens by the keyboard and walks as a pane of its own.
        self.keys.tab_to("push button", "预览 " + ARTIFACT_NAME)
        self.window.press_key(KEY_RETURN)
        pane = self.window.find("panel", "文件预览", timeout=30)
        self.window.find("text", "亚麻,160,夏", timeout=60)
        self.step("keyboard-preview-pane")
        self.keys.walk("preview-pane", reading_roles=ANSWER_TEXT_ROLES)
        self.keys.tab_to("push button", "关闭文件预览")
        self.window.press_key(KEY_RETURN)
        wait_for("the preview pane to close", lambda: not has_state(pane, pyatspi.STATE_SHOWING), 30)

    def menu_scope(self):
        """The open menu: its node where the tree has one, else the area its entries take."""
        for role in ("popup menu", "menu"):
            menus = self.window.query(role)
            if menus:
                return menus[-1]
        return area_around(self.window.query("menu item"))

    def open_account_menu_by_keyboard(self):
        self.keys.tab_to("push button", contains="个人账号：")
        self.window.press_key(KEY_RETURN)
        self.window.find("menu item", contains="已归档", timeout=30)
        return self.menu_scope()

    def account_menu_and_dialogs(self):
        menu = self.open_account_menu_by_keyboard()
        self.step("keyboard-account-menu")
        self.keys.walk("account-menu", scope=menu)
        self.keys.escape_returns_to("account-menu", "push button", contains="个人账号：")
        self.window.wait_absent("menu item", contains="已归档", timeout=30)

        # The update dialog, from its entry.
        self.open_account_menu_by_keyboard()
        self.keys.tab_to("menu item", "软件更新")
        self.window.press_key(KEY_RETURN)
        dialog = self.window.find("dialog", contains="软件更新", timeout=30)
        self.step("keyboard-update-dialog")
        self.keys.walk("update-dialog", scope=dialog)
        self.keys.escape_returns_to("update-dialog", "push button", contains="个人账号：", gone=dialog)

        # The profile card, from the menu's information block.
        self.open_account_menu_by_keyboard()
        self.keys.tab_to("menu item", "查看个人资料")
        self.window.press_key(KEY_RETURN)
        card = self.window.find("dialog", contains="个人资料", timeout=30)
        self.step("keyboard-profile-card")
        self.keys.walk("profile-card", scope=card)
        self.keys.escape_returns_to("profile-card", "push button", contains="个人账号：", gone=card)

    # -- messaging ---------------------------------------------------------------------------------

    def room_row_names(self):
        return [node_name(node) for node in self.window.query("push button")
                if node_name(node).startswith(ROOM_ROW)]

    def room_list_area(self):
        return node_rect(self.window.find("list", "会话列表", timeout=30))

    def room_rows_in_view(self):
        """The rows of the room list that stand inside it (rows made beyond its edges do not)."""
        area = self.room_list_area()
        return [node_name(node) for node in self.window.query("push button")
                if node_name(node).startswith(ROOM_ROW) and within(node_rect(node), area)]

    def focused_row_in_view(self, node, key, before=None):
        """`node`, what `key` left the focus on, is a row of the room list, focused, inside the
        list, and (given the row before) another row than that."""
        what = f"{node_role(node)} {node_name(node)!r}" if node is not None else "nothing"
        if node is None or node_role(node) != "push button" or not node_name(node).startswith(ROOM_ROW):
            raise AssertionError(f"{key} left the focus on {what}, not on a row of the room list")
        if not has_state(node, pyatspi.STATE_FOCUSED):
            raise AssertionError(f"{key}: the row {node_name(node)!r} is not told as focused")
        area = self.room_list_area()
        if not within(node_rect(node), area):
            raise AssertionError(f"{key} focused {node_name(node)!r} at {node_rect(node)}, outside the list at {area}")
        if before is not None and node_name(node) == before:
            raise AssertionError(f"{key} left the focus on {before!r}")
        return node_name(node)

    def long_room_list(self):
        """A long account's room list by the keyboard: one Tab stop whose Home, Down, PageDown and
        End move the focus from row to row, each row it reaches shown inside the list (End's far
        beyond what showed at first); Enter opens the room the focus stands on, and Tab comes back
        to its row."""
        shown_at_first = set(self.room_rows_in_view())
        self.keys.tab_to("push button", contains=ROOM_ROW)
        first = self.focused_row_in_view(self.keys.press(KEY_HOME), "Home")
        name = first
        for key, label, times in ((KEY_DOWN, "Down", 3), (KEY_PAGE_DOWN, "PageDown", 2)):
            for press in range(times):
                name = self.focused_row_in_view(self.keys.press(key), f"{label} {press + 1}", before=name)
        last = self.focused_row_in_view(self.keys.press(KEY_END), "End", before=name)
        if last in shown_at_first:
            raise AssertionError(f"End stopped at {last!r}, a row the list showed before it scrolled")
        self.step("keyboard-long-room-list")
        # Down on the last row keeps it.
        self.focused_row_in_view(self.keys.press(KEY_DOWN), "Down on the last row")
        if node_name(self.keys.current_focus(0.5)) != last:
            raise AssertionError("Down on the last row of the room list moved the focus")
        self.window.press_key(KEY_RETURN)
        title = last[len(ROOM_ROW):]
        self.window.find("heading", contains=title, timeout=60)
        self.keys.expect_focus("text", "发消息…", timeout=30)
        # Back into the list by Tab: the row of the room open, in view; Home goes up to the first.
        back = self.keys.tab_to("push button", contains=ROOM_ROW)
        if node_name(back) != last:
            raise AssertionError(f"Tab came back into the room list on {node_name(back)!r}, not {last!r}")
        self.focused_row_in_view(back, "Tab back into the list")
        if self.focused_row_in_view(self.keys.press(KEY_HOME), "Home again") != first:
            raise AssertionError("Home did not go back to the first row of the room list")

    def walk_rows_to(self, name, limit=60):
        """From the focused row of the room list, Down until the row `name` has the focus."""
        for _ in range(limit):
            node = self.keys.current_focus(0.5)
            if node is not None and node_name(node) == name:
                return node
            self.keys.press(KEY_DOWN)
        raise AssertionError(f"Down never reached the row {name!r}")

    def messaging(self):
        self.keys.tab_to("page tab", "消息")
        self.window.press_key(KEY_SPACE)
        self.window.find("label", "选择一个会话开始聊天", timeout=60)
        # The group may stand below the rows shown: the account's newer rooms come first.
        self.window.find("push button", contains=ROOM_ROW, timeout=60)
        self.step("keyboard-messaging-sidebar")
        # The list is one Tab stop; its other rows are reached by the arrows.
        self.keys.walk("messaging-sidebar", unreachable={name: "the arrows" for name in self.room_row_names()})
        self.long_room_list()

        # Enter on a row opens the room and puts the keyboard in its composer. The list stands on
        # its first row; the group lies below the account's newer rooms.
        self.walk_rows_to(ROOM_ROW + ROOM, limit=EXTRA_ROOMS + 20)
        self.window.press_key(KEY_RETURN)
        self.window.find("heading", contains=ROOM, timeout=60)
        self.keys.expect_focus("text", "发消息…", timeout=30)
        # With nothing typed the send button is told as disabled; a draft enables it.
        send = self.window.find("push button", "发送", timeout=30)
        if has_state(send, pyatspi.STATE_ENABLED):
            raise AssertionError("the send button of an empty draft is told as enabled")
        self.window.type_text("a")
        wait_enabled(self.window, "push button", "发送", timeout=30)
        self.window.press_key(0xFF08)  # BackSpace
        wait_for("the send button to be told disabled again",
                 lambda: not has_state(self.window.find("push button", "发送"), pyatspi.STATE_ENABLED), 30)
        self.window.find("push button", "聊天记录，4 条消息 · 点击查看", timeout=60)
        self.step("keyboard-room")
        unreachable = {name: "the arrows" for name in self.room_row_names()}
        unreachable.update(row_controls(self))
        self.keys.walk("room", order_exempt=in_message_list(self), unreachable=unreachable)

    def tab_into_message_list(self):
        """Tab until the keyboard is in the room's message list: it lands on the row the list
        stands on (told as that row, not as the list around it), shown inside the list."""
        listing = self.window.find("list", "消息列表", timeout=30)
        seen = []
        for _ in range(120):
            node = self.keys.press(0xFF09)  # Tab
            if node is not None and node_role(node) == "list" and node_name(node) == "消息列表":
                raise AssertionError("Tab into the message list was told as the list, not as its row")
            if node is not None and node_role(node) == "list item" and inside_of(node, listing):
                if not within(node_rect(node), node_rect(listing)):
                    raise AssertionError(f"Tab into the message list landed on {node_name(node)!r} at "
                                         f"{node_rect(node)}, outside the list at {node_rect(listing)}")
                return listing, node
            seen.append(f"{node_role(node)} {node_name(node)!r}" if node is not None else "nowhere")
        raise AssertionError("Tab never reached the message list; it went to: " + ", ".join(seen[:40]))

    def emoji_panel(self):
        self.keys.tab_to("push button", "选择表情")
        self.window.press_key(KEY_SPACE)
        panel = self.window.find("panel", "表情选择面板", timeout=30)
        first = self.keys.expect_focus("push button", "😀", timeout=30)
        # The arrows move through the cells; Tab stays on the cell.
        self.window.press_key(KEY_RIGHT)
        self.keys.expect_focus("push button", "😃")
        self.window.press_key(KEY_DOWN)
        self.keys.expect_focus("push button", "😇")
        self.step("keyboard-emoji-panel")
        cells = [node for node in self.keys.shown_controls(panel)]
        self.keys.walk("emoji-panel", scope=panel, away=(KEY_RIGHT, KEY_LEFT),
                       unreachable={node_name(node): "the arrows" for node in cells if node_name(node) != "😇"})
        self.keys.escape_returns_to("emoji-panel", "push button", "选择表情", gone=panel)
        del first

    def bundle_viewer(self):
        # The record's card may have scrolled away: the message list takes the keyboard and its
        # Up arrow goes back through the older messages until the card shows again.
        # Tab reaches the controls of the row the arrows stand on: they go up to the card's row.
        card = "聊天记录，4 条消息 · 点击查看"
        self.tab_into_message_list()
        found = False
        for key in (KEY_UP, KEY_DOWN):
            for _ in range(20):
                row = self.keys.press(key)
                shown = self.window.query("push button", card)
                if shown and row is not None and within(node_rect(shown[0]), node_rect(row)):
                    found = True
                    break
            if found:
                break
        if not found:
            raise AssertionError("the list's arrows never reached the row of the record's card")
        self.keys.tab_to("push button", card)
        self.window.press_key(KEY_RETURN)
        dialog = self.window.find("dialog", contains="聊天记录", timeout=30)
        self.window.find("label", "春季面料样品已寄出", timeout=60)
        self.step("keyboard-bundle-viewer")
        self.keys.walk("bundle-viewer", scope=dialog)
        self.keys.escape_returns_to("bundle-viewer", "push button", "聊天记录，4 条消息 · 点击查看", gone=dialog)

    def message_menu_and_room_picker(self):
        self.window.right_click(self.window.find("label", "好的，下午两点验货", timeout=30))
        self.window.find("menu item", "复制", timeout=30)
        menu = self.window.find("popup menu", "消息操作", timeout=30)
        # The menu opens under the pointer, whose hover would look like the focus on its first
        # entry: the pointer goes beside the menu before the keyboard walks it.
        box = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(max(box.x - 60, 0), box.y + box.height // 2, pyatspi.MOUSE_ABS)
        self.step("keyboard-message-menu")
        self.keys.walk("message-menu", scope=menu)
        self.keys.tab_to("menu item", "转发")
        self.window.press_key(KEY_RETURN)
        picker = self.window.find("dialog", contains="选择一个会话", timeout=30)
        self.step("keyboard-room-picker")
        # The rooms are one Tab stop, as a group of radio buttons is; the others are reached by
        # the arrows (the picker's view test walks them).
        rooms = {node_name(node): "the arrows" for node in self.keys.shown_controls(picker)
                 if node_role(node) == "radio button"}
        self.keys.walk("room-picker", scope=picker, unreachable=rooms)
        self.window.press_key(0xFF1B)
        wait_for("the room picker to close", lambda: not has_state(picker, pyatspi.STATE_SHOWING), 30)

    def room_information(self):
        self.keys.tab_to("push button", "聊天信息")
        self.window.press_key(KEY_RETURN)
        self.window.find("heading", contains="聊天信息(", timeout=60)
        self.window.find("push button", contains="全部群成员", timeout=60)
        self.step("keyboard-room-info")
        # Tab goes round inside the panel, as in a dialog: Escape is always there to close it.
        panel = self.info_panel()
        self.keys.walk("room-info", scope=panel)
        self.keys.tab_to("push button", contains="全部群成员")
        self.window.press_key(KEY_RETURN)
        self.window.find("text", "搜索群成员", timeout=30)
        self.step("keyboard-room-info-all-members")
        # The same panel, on its members' page (which has its back button instead of the close).
        self.keys.walk("room-info-all-members", scope=panel)
        # Escape closes the panel, and the focus goes back to the button that opened it.
        self.keys.escape_returns_to("room-info", "push button", "聊天信息")
        self.window.wait_absent("push button", "关闭聊天信息", timeout=30)

    def info_panel(self):
        """The information panel: the named pane that holds its close button."""
        node = self.window.find("push button", "关闭聊天信息", timeout=30)
        while node is not None and not (node_role(node) == "panel" and node_name(node)):
            node = node.parent
        if node is None:
            raise AssertionError("the close button stands in no named panel")
        return node

    def long_history(self):
        """A group far longer than its list: the arrows go up through its messages and each row
        they reach is in view; Tab from the list reaches only controls of that row, shown whole
        inside the list, and then leaves the list; Shift+Tab comes back to the list."""
        listing, _ = self.tab_into_message_list()
        area = node_rect(listing)
        row = None
        for press in range(40):
            row = self.keys.press(KEY_UP)
            if row is None or node_role(row) != "list item":
                raise AssertionError(f"Up {press + 1} left the focus on "
                                     + (f"{node_role(row)} {node_name(row)!r}" if row is not None else "nothing"))
            # A row taller than the list shows its part; any other shows whole.
            x, y, w, h = node_rect(row)
            if not (within(node_rect(row), area) or (h > area[3] and y <= area[1] + 1)):
                raise AssertionError(f"Up {press + 1} reached {node_name(row)!r} at {node_rect(row)}, "
                                     f"outside the list at {area}")
        # On someone else's message, whose avatar opens their card: my own have no control.
        for _ in range(3):
            if not node_name(row).startswith("我："):
                break
            row = self.keys.press(KEY_UP)
        if "第 " not in node_name(row) or node_name(row).startswith("我："):
            raise AssertionError(f"40 rows up the group's history the list stands on {node_name(row)!r}")
        self.step("keyboard-long-history")
        row_area = node_rect(row)
        reached = []
        for _ in range(12):
            node = self.keys.press(0xFF09)  # Tab
            if node is None or not inside_of(node, listing):
                break
            if node_role(node) == "list item":
                raise AssertionError(f"Tab went back to the row {node_name(node)!r}")
            if not within(node_rect(node), row_area):
                raise AssertionError(f"Tab reached {node_role(node)} {node_name(node)!r} at {node_rect(node)}, "
                                     f"outside the row the list stands on ({node_name(row)!r} at {row_area})")
            reached.append(node_name(node))
        else:
            raise AssertionError("Tab did not leave the list within 12 presses: " + ", ".join(reached))
        for name in reversed(reached):
            back = self.keys.press_shift_tab()
            if back is None or node_name(back) != name:
                raise AssertionError(f"Shift+Tab went to {node_name(back)!r}, not back to {name!r}")
        back = self.keys.press_shift_tab()
        on_list = back is not None and (node_name(back) == node_name(row)
                                        or (node_role(back) == "list" and node_name(back) == "消息列表"))
        if not on_list:
            raise AssertionError("Shift+Tab from the row's first control went to "
                                 + (f"{node_role(back)} {node_name(back)!r}" if back is not None else "nothing"))
        self.step("keyboard-long-history-back")

    def people_picker(self):
        self.keys.tab_to("push button", "发起会话")
        self.window.press_key(KEY_RETURN)
        self.window.find("menu item", "发起单聊", timeout=30)
        self.step("keyboard-compose-menu")
        self.keys.walk("compose-menu", scope=self.menu_scope())
        self.keys.escape_returns_to("compose-menu", "push button", "发起会话")
        self.window.wait_absent("menu item", "发起单聊", timeout=30)
        self.window.press_key(KEY_RETURN)
        self.window.find("menu item", "发起单聊", timeout=30)
        self.keys.tab_to("menu item", "发起单聊")
        self.window.press_key(KEY_RETURN)
        dialog = self.window.find("dialog", "发起单聊", timeout=30)
        # The search takes the keyboard as the dialog opens.
        self.keys.expect_focus("text", "搜索姓名或手机号", timeout=30)
        self.step("keyboard-people-picker")
        self.keys.walk("people-picker", scope=dialog)
        self.keys.escape_returns_to("people-picker", "push button", "发起会话", gone=dialog)

    def start(self):
        self.desktop.start()
        os.environ["DISPLAY"] = self.desktop.display
        # Both from the start: a stand-in started again with other options mid-run left messaging
        # without its service.
        self.start_standin(("--messages", str(LONG_HISTORY), "--rooms", str(EXTRA_ROOMS)))

    def run(self):
        self.start()
        self.start_program()
        self.keys = KeyboardWalk(self)
        self.login()
        sections = [self.shell_modes, self.assistant_pane, self.account_menu_and_dialogs, self.messaging,
                    self.emoji_panel, self.bundle_viewer, self.message_menu_and_room_picker,
                    self.room_information, self.long_history, self.people_picker]
        # A development run may begin at a later section (the sections after messaging need it).
        first = os.environ.get("VANDREL_E2E_KEYBOARD_FROM", "")
        names = [section.__name__ for section in sections]
        start = names.index(first) if first in names else 0
        if start > names.index("messaging"):
            start_at = names.index("messaging")
            self.messaging()
            sections = sections[:start_at + 1] + sections[start:]
            start = start_at + 1
        for section in sections[start:]:
            section()
        self.quit_program()
        self.keys.finish()


if __name__ == "__main__":
    sys.exit(run_scenario(KeyboardWalkScenario, "keyboard walk"))
