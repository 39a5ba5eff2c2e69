"""The program's file dialogs as a user answers them: choosing a file to send or attach, and the
place to save a file, in the dialog the desktop shows.

The test desktop has no desktop portal, so the program opens Qt's own file dialog inside its
window. A user answers it by typing the whole path: Ctrl+L opens its location field (showing the
current folder, selected), the typed path replaces it and Enter takes the file. The same works
for opening (the file must exist) and for saving (any path in an existing folder).

    from e2e_file_dialog import choose_file_in_dialog, save_file_in_dialog

    window.click(window.find("push button", "选择文件"))
    choose_file_in_dialog(window, "/tmp/x/样衣照片.png")

    window.click(window.find("push button", "保存"))
    save_file_in_dialog(window, os.path.join(folder, "周报.pdf"))
    wait_for("the saved copy", lambda: os.path.isfile(path))

A save onto a file that is there asks first ("替换文件"): answer_replace_question replaces it,
or keeps it with Enter, after which the save dialog asks again.

Each helper waits for the dialog, answers it with real key events through the X server (XTest)
and waits for it to go. `window` is an e2e_accessibility.ProgramWindow.
"""

import time

from e2e_desktop import wait_for

# X keysyms.
KEY_BACKSPACE = 0xFF08
KEY_L = 0x6C
KEY_RETURN = 0xFF0D
KEY_ESCAPE = 0xFF1B

# The titles the program gives its dialogs.
OPEN_TITLE = "选择文件"
SAVE_TITLE = "保存到电脑"
REPLACE_TITLE = "替换文件"


def _dialogs(window, title):
    return window.query("dialog", title)


def wait_file_dialog(window, title, timeout=60):
    """The dialog called `title` (OPEN_TITLE or SAVE_TITLE), once it shows."""
    return wait_for(f"the file dialog {title!r}", lambda: (_dialogs(window, title) or [None])[0], timeout)


def _focused_text_field(window):
    for node in window.query("text"):
        try:
            if window.is_focused(node):
                return node
        except Exception:
            continue  # gone meanwhile
    return None


def _type_path(window, field, path, start):
    """Types `path` one character at a time, each seen in the field before the next. A character
    beyond the keyboard's map reaches the X server through a key remapped for it, and a busy
    display now and then takes the one before: such a character is taken back and typed again."""
    for index in range(start, len(path)):
        character = path[index]
        expected = path[:index + 1]
        for _ in range(4):
            window.type_text(character)
            try:
                # Long enough that only a lost key runs past it, not a slow one.
                wait_for(f"{character!r} in the location field", lambda: window.text_of(field) == expected, 10)
                break
            except TimeoutError:
                typed = window.text_of(field)
                for _ in range(max(0, len(typed) - index)):
                    window.press_key(KEY_BACKSPACE)
                    time.sleep(0.05)
                wait_for("the wrong character taken back", lambda: window.text_of(field) == path[:index], 5)
        else:
            raise AssertionError(f"{character!r} could not be typed into the location field")


def _location_field(window):
    """Opens the dialog's location field with Ctrl+L and gives it back once it has the keyboard
    (it shows the current folder, a path). The dialog takes the keyboard when it opens, later on a
    busy machine, and a Ctrl+L before that goes nowhere (the window beneath has no such
    shortcut): until the field has it, Ctrl+L is pressed again every few seconds."""
    pressed = [None]

    def focused_field():
        field = _focused_text_field(window)
        if field is not None and window.text_of(field).startswith("/"):
            return field
        if pressed[0] is None or time.monotonic() - pressed[0] >= 3:
            window.press_shortcut(KEY_L)
            pressed[0] = time.monotonic()
        return None

    return wait_for("the file dialog's location field", focused_field, 60, interval=0.3)


def _answer_with_path(window, title, path, timeout, shown, wait_closed=True):
    wait_file_dialog(window, title, timeout)
    field = _location_field(window)
    # The field shows the current folder, selected: the first character replaces it.
    window.type_text(path[0])
    wait_for("the location field to take the typing", lambda: window.text_of(field) == path[0], 10)
    _type_path(window, field, path, 1)
    wait_for(f"{path!r} in the location field", lambda: window.text_of(field) == path, 30)
    if shown is not None:
        shown()
    window.press_key(KEY_RETURN)
    if wait_closed:
        window.wait_absent("dialog", title, timeout=30)


def choose_file_in_dialog(window, path, timeout=60, shown=None):
    """Answers the program's open dialog with the existing file at `path`. `shown`, when given, is
    called while the dialog stands with the path typed (a scenario's screenshot step)."""
    _answer_with_path(window, OPEN_TITLE, path, timeout, shown)


def save_file_in_dialog(window, path, timeout=60, shown=None, wait_closed=True):
    """Answers the program's save dialog with `path` (its folder must exist); `shown` as above.
    With `wait_closed` false it returns once Return is pressed: a caller that watches for what
    the save shows next (a notice that goes after a few seconds) must not spend that time on a
    walk of the whole tree first."""
    _answer_with_path(window, SAVE_TITLE, path, timeout, shown, wait_closed)


def cancel_file_dialog(window, title, timeout=60):
    """Closes the dialog called `title` with Escape, as a user who changed their mind."""
    wait_file_dialog(window, title, timeout)
    # Escape once the dialog has the keyboard, which its location field having it shows; the
    # first Escape may only close that field, the next the dialog.
    _location_field(window)
    for _ in range(3):
        window.press_key(KEY_ESCAPE)
        try:
            window.wait_absent("dialog", title, timeout=10)
            return
        except TimeoutError:
            continue
    window.wait_absent("dialog", title, timeout=30)


def answer_replace_question(window, replace, timeout=60, shown=None):
    """Answers the question a save onto an existing file asks: "替换" when `replace`, else Enter,
    which keeps the file. `shown`, when given, is called while the question stands."""
    question = wait_for("the question before replacing a file",
                        lambda: (window.query("dialog", REPLACE_TITLE) or [None])[0], timeout)
    time.sleep(0.3)
    if shown is not None:
        shown()
    if replace:
        window.click(wait_for("the 替换 button", lambda: (window.query("push button", "替换", root=question) or [None])[0]))
    else:
        window.press_key(KEY_RETURN)
    window.wait_absent("dialog", REPLACE_TITLE, timeout=30)


def focused_node(window):
    """The role and name of the node that holds the keyboard focus, or None."""
    for node in window.nodes():
        try:
            if window.is_focused(node):
                return node.getRoleName(), node.name or ""
        except Exception:
            continue  # gone meanwhile
    return None
