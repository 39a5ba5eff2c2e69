"""Starts the program, and the Secret Service it keeps its sign-in in, on a full disk: the home
folder as it stands, copied onto a small file system of their own that is then filled to the last
byte, so every write under the home folder fails with ENOSPC as on a disk that has filled up. The
file system lives in a user and mount namespace of this process alone (no privileges needed), so
nothing outside sees it. The program's logs stay on the real disk (their folder is mounted
through), so the test reads what the program logged. When the program has ended, the home
folder's configuration is copied out to `--keep` for the test to look at.

    e2e_full_disk_launcher.py --home HOME --logs LOGS --keep KEEP -- PROGRAM [ARGS...]

Exits 77 when the machine does not let a user make the namespace; otherwise with the program's
status.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
MS_NOSUID = 2
MS_NODEV = 4
MS_BIND = 4096
MS_REC = 16384
MS_PRIVATE = 1 << 18
UNAVAILABLE = 77

_libc = ctypes.CDLL(None, use_errno=True)


def _write(path, text):
    with open(path, "w") as out:
        out.write(text)


def _mount(source, target, kind, flags, options):
    def raw(value):
        return value.encode() if isinstance(value, str) else value

    if _libc.mount(raw(source), raw(target), raw(kind), flags, raw(options)) != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"mount {target}: {os.strerror(error)}")


def _size_of(folder):
    total = 0
    for root, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(root, name)).st_size
            except OSError:
                pass
    return total


def _fill(folder):
    """Writes a file until the file system takes no more, down to the last byte."""
    with open(os.path.join(folder, ".filler"), "wb", buffering=0) as filler:
        block = b"x" * 65536
        while True:
            try:
                filler.write(block)
            except OSError:
                break
        while True:
            try:
                if filler.write(b"x") != 1:
                    break
            except OSError:
                break


def enter_full_disk(home, logs):
    uid, gid = os.getuid(), os.getgid()
    if _libc.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0:
        return False
    try:
        _write("/proc/self/setgroups", "deny")
    except OSError:
        pass
    _write("/proc/self/uid_map", f"{uid} {uid} 1")
    _write("/proc/self/gid_map", f"{gid} {gid} 1")
    _mount(None, "/", None, MS_REC | MS_PRIVATE, None)

    # The logs' folder, reachable after the home folder is covered.
    kept_logs = tempfile.mkdtemp(prefix="vandrel-logs-")
    _mount(logs, kept_logs, None, MS_BIND, None)

    stage = tempfile.mkdtemp(prefix="vandrel-full-")
    size = _size_of(home) + 4 * 1024 * 1024
    _mount("vandrel-full", stage, "tmpfs", MS_NOSUID | MS_NODEV, f"size={size},mode=0700")
    shutil.copytree(home, stage, symlinks=True, dirs_exist_ok=True)
    _mount(stage, home, None, MS_BIND, None)
    os.makedirs(logs, exist_ok=True)
    _mount(kept_logs, logs, None, MS_BIND, None)
    _fill(home)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--home", required=True)
    parser.add_argument("--logs", required=True, help="the program's log folder, kept on the real disk")
    parser.add_argument("--keep", required=True, help="where the home folder's configuration goes at the end")
    parser.add_argument("--keyring-password", default="e2e")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    program = [part for part in options.program if part != "--"]

    try:
        if not enter_full_disk(options.home, options.logs):
            print("full disk: no user namespace on this machine", flush=True)
            return UNAVAILABLE
    except OSError as error:
        print(f"full disk: {error}", flush=True)
        return UNAVAILABLE
    print("full disk: ready", flush=True)

    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"],
                               stdin=subprocess.PIPE, stdout=sys.stdout, stderr=sys.stderr)
    keyring.stdin.write(options.keyring_password.encode())
    keyring.stdin.close()
    # The program asks the Secret Service for its sign-in at once; give it time to take its name.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        names = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                               capture_output=True, text=True, timeout=10).stdout
        if '"org.freedesktop.secrets"' in names:
            break
        time.sleep(0.2)

    child = subprocess.Popen(program)
    # The test ends the program's process group; this process waits for the program to end
    # before it keeps what the program left.
    signal.signal(signal.SIGTERM, lambda *_: None)
    status = child.wait()
    config = os.path.join(options.home, ".config")
    if os.path.isdir(config):
        shutil.copytree(config, os.path.join(options.keep, ".config"), symlinks=True, dirs_exist_ok=True)
    keyring.terminate()
    try:
        keyring.wait(10)
    except subprocess.TimeoutExpired:
        keyring.kill()
    return status


if __name__ == "__main__":
    sys.exit(main())
