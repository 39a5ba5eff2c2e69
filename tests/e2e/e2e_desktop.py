"""A private desktop for the end-to-end test: an X display (Xvfb) with a window manager, the
accessibility bus, a Secret Service, a notification server and a tray (e2e_desktop_services.py),
the local stand-in services and the program, each started here and each stopped here, whatever
way the test ends.

The test runs inside `dbus-run-session`, so the session bus is its own. Every process started
here dies with this one (PR_SET_PDEATHSIG), so a test killed by its time-out leaves nothing.
"""

import ctypes
import errno
import fcntl
import json
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


class StartError(RuntimeError):
    """Something the desktop needs did not start; the message says what."""


def _time_scale():
    raw = os.environ.get("VANDREL_TEST_TIME_SCALE", "").strip()
    if not raw:
        return 1.0
    try:
        value = float(raw)
    except ValueError:
        value = 0.0
    if not 0 < value <= 1000:
        print(f"VANDREL_TEST_TIME_SCALE={raw} is not a positive number; the bounds stay as written",
              file=sys.stderr)
        return 1.0
    return value


# The setting that stretches every bound of the tests (tests/fakes/wait_bounds.h): a bound only
# keeps a hanging scenario from hanging the run, and a busy machine may need them longer still.
TIME_SCALE = _time_scale()


def scaled(seconds):
    """A bound of `seconds` stretched by VANDREL_TEST_TIME_SCALE."""
    return seconds * TIME_SCALE


def wait_for(what, predicate, timeout=60.0, interval=0.2):
    """Polls `predicate` until it gives a true value, which it returns. The bounds are generous
    (and scaled): the scenarios run side by side on machines busy with other work, and waiting
    is not what they measure."""
    timeout = scaled(timeout)
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the tree changes under us while the program works
            last_error = error
        time.sleep(interval)
    detail = f" (last error: {last_error})" if last_error else ""
    raise TimeoutError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")


def wait_enabled(window, role, name, timeout=60.0):
    """The first node of `role` called `name` that takes presses, once one does."""
    return wait_for(f"{name!r} to take presses",
                    lambda: next((node for node in window.query(role, name) if window.is_enabled(node)), None),
                    timeout)


class StandinPorts:
    """Two loopback ports (an even one and the next) for one scenario's stand-ins, the second
    for the Praxen Hub socket, held while the scenario runs. Scenarios run side by side, of this
    checkout and of others: a lock file for each pair keeps two of them from taking the same
    pair, and a trial bind passes over ports something else holds. The ports lie below Linux's
    ephemeral range, so no outgoing connection and no port-0 server of the unit tests takes one
    between the trial and the stand-ins' own bind."""

    FIRST, LAST = 20000, 32000

    def __init__(self, avoid=()):
        chooser = random.SystemRandom()
        for _ in range(500):
            port = chooser.randrange(self.FIRST, self.LAST, 2)
            if port in avoid:
                continue
            lock = open(os.path.join(tempfile.gettempdir(), f"vandrel-e2e-ports-{port}.lock"), "a")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError as error:
                lock.close()
                if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                    continue
                raise
            if self._free(port) and self._free(port + 1):
                self.port = port
                self._lock = lock
                return
            lock.close()
        raise StartError("found no two free loopback ports for the stand-ins")

    @staticmethod
    def _free(port):
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            probe.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False
        finally:
            probe.close()

    def release(self):
        if self._lock is not None:
            self._lock.close()
            self._lock = None


class Process:
    """A child process whose output goes to a log file in the output folder."""

    def __init__(self, name, argv, env, log_dir, stdin=None):
        self.name = name
        self.log_path = os.path.join(log_dir, f"{name}.log")
        self._log = open(self.log_path, "ab")
        self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                      stdout=self._log, stderr=subprocess.STDOUT, preexec_fn=_die_with_parent)
        if stdin is not None:
            self.popen.stdin.write(stdin)
            self.popen.stdin.close()

    def running(self):
        return self.popen.poll() is None

    def log_text(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def stop(self, grace=10.0):
        """SIGTERM to the process group, then SIGKILL after `grace` seconds."""
        if self.running():
            try:
                os.killpg(self.popen.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(self.popen.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.popen.wait(grace)
        self._log.close()
        return self.popen.returncode


class Desktop:
    """Xvfb, the accessibility bus, a Secret Service and a private home folder."""

    WIDTH, HEIGHT = 1280, 860

    def __init__(self, out_dir):
        self.out_dir = out_dir
        os.makedirs(out_dir, exist_ok=True)
        self._tmp = tempfile.TemporaryDirectory(prefix="vandrel-e2e-")
        self.home = os.path.join(self._tmp.name, "home")
        self.runtime = os.path.join(self._tmp.name, "runtime")
        self.temporary = os.path.join(self._tmp.name, "tmp")
        self.fbdir = os.path.join(self._tmp.name, "fb")
        for folder in (self.home, self.runtime, self.temporary, self.fbdir):
            os.makedirs(folder, mode=0o700)
        self.processes = []
        self.display = None
        self.env = None

    # -- start and stop ----------------------------------------------------------------------

    def start(self):
        if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
            raise StartError("no session bus: run the test inside dbus-run-session")
        self._start_xvfb()
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "QT_LOGGING_RULES"):
            env.pop(name, None)
        env.update({
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # Other scenarios run beside this one: nothing of this desktop shares /tmp with them.
            "TMPDIR": self.temporary,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
            "LANG": "C.UTF-8",
        })
        self.env = env
        self._start_window_manager()
        self._start_accessibility_bus()
        self._start_secret_service()
        self._start_notifications_and_tray()

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        argv = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.WIDTH}x{self.HEIGHT}x24",
                "-fbdir", self.fbdir, "-nolisten", "tcp", "+extension", "XTEST", "-noreset"]
        log = open(os.path.join(self.out_dir, "xvfb.log"), "ab")
        popen = subprocess.Popen(argv, pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
            if number.endswith(b"\n"):
                break
        os.close(read_end)
        if not number.strip().isdigit():
            popen.kill()
            raise StartError("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number.decode().strip()
        holder = Process.__new__(Process)
        holder.name, holder.popen, holder._log = "xvfb", popen, log
        holder.log_path = os.path.join(self.out_dir, "xvfb.log")
        self.processes.append(holder)

    def _start_window_manager(self):
        # On Linux the window manager draws the program's frame; the screens show it as people
        # see it, and the window is placed and focused the way a desktop does it.
        if shutil.which("openbox") is None or shutil.which("xprop") is None:
            raise StartError("openbox or xprop is missing (scripts/install-deps.sh installs them)")
        self.spawn("openbox", ["openbox", "--sm-disable"])
        wait_for("the window manager", self._window_manager_ready, timeout=60)

    def _window_manager_ready(self):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                                text=True, timeout=10)
        return "window id" in result.stdout

    def _start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.path.exists(launcher):
            raise StartError(f"{launcher} is missing (at-spi2-core)")
        self.spawn("at-spi-bus-launcher", [launcher, "--launch-immediately"])
        # The launcher announces the accessibility bus on the session bus, where pyatspi looks for
        # it. Asking for its address before that would have the session bus start a second one.
        wait_for("the accessibility bus", lambda: self._has_bus_name("org.a11y.Bus"), timeout=60)

    def _start_secret_service(self):
        # A login keyring made and unlocked with a throwaway password, so nothing asks for one:
        # the program keeps its signed-in session in the Secret Service, and without one it
        # keeps nothing across a restart.
        self.spawn("gnome-keyring", ["gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"],
                   stdin=b"e2e")
        wait_for("the Secret Service", lambda: self._has_bus_name("org.freedesktop.secrets"), timeout=60)

    def _start_notifications_and_tray(self):
        # Before the program: Qt looks for a tray once, when the program first shows its item.
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_desktop_services.py")
        services = self.spawn("desktop-services", ["/usr/bin/python3", "-B", script])
        wait_for("the notification server, the tray and the file manager",
                 lambda: "desktop services: ready" in services.log_text() or not services.running(), 60)
        if not services.running():
            raise StartError("the desktop services did not start:\n" + services.log_text())

    # -- what the desktop shows besides the window ----------------------------------------------

    @staticmethod
    def _session_call(destination, path, interface, method, parameters=None, reply_type=None):
        from gi.repository import Gio, GLib

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync(destination, path, interface, method, parameters,
                              GLib.VariantType(reply_type) if reply_type else None,
                              Gio.DBusCallFlags.NONE, 10000, None)
        return reply.unpack() if reply is not None else None

    def notifications(self):
        """What the program asked the notification server to show, oldest first: dicts with
        "id", "summary", "body", "actions" and "hints"."""
        (shown,) = self._session_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                      "org.vandrel.E2E", "Shown", None, "(s)")
        return json.loads(shown)

    def revealed(self):
        """What the program asked the file manager to show, oldest first: dicts with "method"
        ("ShowItems", ...) and "uris"."""
        (revealed,) = self._session_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                         "org.vandrel.E2E", "Revealed", None, "(s)")
        return json.loads(revealed)

    def click_notification(self, ident):
        from gi.repository import GLib

        self._session_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.vandrel.E2E", "Click", GLib.Variant("(u)", (ident,)))

    def _tray_item_property(self, name):
        from gi.repository import GLib

        (items,) = self._session_call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                      "org.freedesktop.DBus.Properties", "Get",
                                      GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher",
                                                            "RegisteredStatusNotifierItems")), "(v)")
        if not items:
            return None
        (value,) = self._session_call(items[-1], "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")
        return value

    def tray_tooltip(self):
        """The title of the tray item's tooltip, or None without an item."""
        tip = self._tray_item_property("ToolTip")
        return tip[2] if tip else None

    def save_tray_picture(self, name, scale=4):
        """Saves the tray item's largest picture, enlarged `scale` times over a light panel, as
        <out_dir>/<name>.png and returns the path."""
        pictures = self._tray_item_property("IconPixmap") or []
        width, height, data = max(pictures, key=lambda picture: picture[0])
        data = bytes(data)
        panel = (0xF2, 0xF2, 0xF2)
        rows = []
        for y in range(height * scale):
            row = bytearray()
            for x in range(width * scale):
                offset = ((y // scale) * width + (x // scale)) * 4
                alpha, red, green, blue = data[offset:offset + 4]
                for channel, back in zip((red, green, blue), panel):
                    row.append((channel * alpha + back * (255 - alpha)) // 255)
            rows.append(bytes(row))
        path = os.path.join(self.out_dir, f"{name}.png")
        write_png(path, width * scale, height * scale, rows)
        return path

    def window_mapped(self, title):
        """Whether the window manager manages a window called `title` (a hidden window it does
        not)."""
        listed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env, capture_output=True,
                                text=True, timeout=10).stdout
        for ident in listed.split("#")[-1].replace(",", " ").split():
            name = subprocess.run(["xprop", "-id", ident, "_NET_WM_NAME"], env=self.env, capture_output=True,
                                  text=True, timeout=10).stdout
            if f'"{title}"' in name:
                return True
        return False

    def _has_bus_name(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                                env=self.env, capture_output=True, text=True, timeout=10)
        return f'"{name}"' in result.stdout

    def spawn(self, name, argv, env=None, stdin=None):
        process = Process(name, argv, env or self.env, self.out_dir, stdin=stdin)
        self.processes.append(process)
        return process

    def stop(self):
        errors = []
        for process in reversed(self.processes):
            try:
                process.stop()
            except Exception as error:
                errors.append(f"{process.name}: {error}")
        self.processes.clear()
        self._keep_program_logs()
        self._tmp.cleanup()
        if errors:
            print("stopping: " + "; ".join(errors), file=sys.stderr)

    def _keep_program_logs(self):
        # The program's own daily logs say what it did; they go with the screenshots.
        target = os.path.join(self.out_dir, "program-logs")
        for folder, _, files in os.walk(self.home):
            for name in files:
                if name.endswith(".log"):
                    os.makedirs(target, exist_ok=True)
                    shutil.copy(os.path.join(folder, name), os.path.join(target, name))

    # -- screenshots -------------------------------------------------------------------------

    def screenshot(self, name):
        """Saves the whole screen as <out_dir>/<name>.png and returns the path."""
        path = os.path.join(self.out_dir, f"{name}.png")
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as frame:
            xwd = frame.read()
        write_png(path, *xwd_to_rgb(xwd))
        return path


def xwd_to_rgb(xwd):
    """The pixels of Xvfb's frame buffer file (XWD, 24-bit depth in 32-bit pixels) as RGB rows."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise ValueError(f"unexpected {bits_per_pixel} bits per pixel")
    start = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = xwd[start + y * bytes_per_line: start + y * bytes_per_line + width * 4]
        if byte_order == 0:  # least significant byte first: B, G, R, X
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:  # X, R, G, B
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(bytes(rgb))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


def point_at(window, node):
    """Moves the pointer over `node` of `window` (an e2e_accessibility.ProgramWindow) without
    pressing, as a user does to bring up the controls that show only under the pointer."""
    import pyatspi

    x, y = window.center(node)
    pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
    time.sleep(0.2)


def mouse_drag(start, end, steps=10, pause=0.05):
    """Drags with the primary button held from `start` to `end` (screen points), through `steps`
    moves, as a hand would: a press, a few moves, a release. Needs the accessibility bus."""
    import pyatspi

    x0, y0 = start
    x1, y1 = end
    pyatspi.Registry.generateMouseEvent(x0, y0, pyatspi.MOUSE_ABS)
    time.sleep(pause)
    pyatspi.Registry.generateMouseEvent(x0, y0, pyatspi.MOUSE_B1P)
    time.sleep(pause)
    for step in range(1, steps + 1):
        x = x0 + (x1 - x0) * step // steps
        y = y0 + (y1 - y0) * step // steps
        pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
        time.sleep(pause)
    pyatspi.Registry.generateMouseEvent(x1, y1, pyatspi.MOUSE_B1R)
