"""Memory of the real program signed in with the stand-ins' large account: 1,000 rooms in the
list and a group of 10,000 messages, opened. Each run starts the stand-ins and the program on a
private desktop (tests/e2e: Xvfb, a window manager, the accessibility bus through which the
steps are taken, a Secret Service), and reads the program's resident and anonymous memory at
three points, a few seconds after each settled: the login page, the signed-in window, and the
group open. The steps are found through the program's accessibility bridge, which costs memory
of its own; so the program is started a second time with the bridge off, signed in by its stored
session, and the same steps are taken by pointer and keys at the places the first run found,
for the last two figures. Medians over the runs are printed last.

Besides the resident memory (VmRSS, its anonymous and file-backed parts) the proportional set
size is read (Pss, and PssAnon: what the program's own allocations hold), which counts the
libraries it shares with other programs only in part.

The figures are those of an optimised program: a Measure build (`make build-measure`), which
compiles as a Release build does and may point at the stand-ins, where a Release build may not.
A Debug build's figures are refused unless --allow-debug is given (they run some tens of MiB
higher and say little of what a user's program holds). Run inside a private session bus:
    make build-measure JOBS=2
    dbus-run-session -- /usr/bin/python3 bench/startup/bench_signed_in.py --build build/measure

With --callgrind FILE it takes the steps once, with the bridge, the program running under
callgrind, and writes the profile to FILE: which functions of the library run until the group
stands open; then it starts the program once more under callgrind, signed in by its stored
session, into FILE.stored (scripts/startup-symbol-order.sh lays the functions side by side).
Its memory figures are valgrind's, not the program's.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))

from e2e_desktop import StartError, wait_for  # noqa: E402
from e2e_sign_in import Scenario  # noqa: E402

GROUP = "面料采购群"


def memory_of(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "RssAnon", "RssFile", "Threads"):
                figures[name] = int(value.split()[0]) / 1024 if name != "Threads" else int(value)
    # The proportional figures, where the kernel gives them (since Linux 4.14).
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                name, _, value = line.partition(":")
                if name in ("Pss", "Pss_Anon"):
                    figures["PssAnon" if name == "Pss_Anon" else name] = int(value.split()[0]) / 1024
    except OSError:
        pass
    return figures


def mappings_of(pid, count=25):
    """The process's mappings grouped by what they map (a file, the heap, anonymous memory),
    the largest resident first: where the memory of a reading lies."""
    groups = {}
    name = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if fields and "-" in fields[0] and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else "[anonymous]"
                groups.setdefault(name, {"Rss": 0, "Anonymous": 0, "mappings": 0})["mappings"] += 1
            elif fields and fields[0] in ("Rss:", "Anonymous:") and name is not None:
                groups[name][fields[0][:-1]] += int(fields[1])
    ranked = sorted(groups.items(), key=lambda item: -item[1]["Rss"])[:count]
    return "\n".join(f"{figures['Rss'] / 1024:8.1f} MiB resident {figures['Anonymous'] / 1024:8.1f} MiB anonymous "
                     f"{figures['mappings']:5d} mappings  {name}" for name, figures in ranked)


def build_type_of(build_dir):
    """The build type the folder was configured with, from its CMake cache."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


class SignedInMeasurement(Scenario):
    def __init__(self, build_dir, out_dir, rooms, messages, settle, mappings=False, callgrind=None):
        super().__init__(build_dir, out_dir)
        self.mappings = mappings
        self.callgrind = callgrind
        self.rooms = rooms
        self.messages = messages
        self.settle = settle
        self.figures = {}

    def start(self):
        self.desktop.start()
        os.environ["DISPLAY"] = self.desktop.display
        standin = self.desktop.spawn("standin", [os.path.join(self.build_dir, "dev/standin/vandrel_standin"),
                                                 "--rooms", str(self.rooms), "--messages", str(self.messages)])
        wait_for("the stand-ins", lambda: "standin: ready" in standin.log_text() or not standin.running(), 300)
        if not standin.running():
            raise StartError("the stand-ins did not start:\n" + standin.log_text())
        self.standin_origin = standin.log_text().split("standin: ready on ", 1)[1].split()[0]

    def callgrind_argv(self, out, argv):
        """`argv` run under callgrind, its profile written to `out`."""
        return ["valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=no", "--smc-check=all-non-file",
                f"--callgrind-out-file={os.path.abspath(out)}", *argv]

    def callgrind_env(self, env):
        env = dict(env)
        # The views' compiled functions must run as they do outside valgrind (forcing the
        # interpreter would skip them), and V4's JIT, which valgrind cannot follow, never starts.
        env["QV4_JIT_CALL_THRESHOLD"] = "1000000000"
        return env

    def start_program(self):
        if not self.callgrind:
            super().start_program()
            return
        spawn = self.desktop.spawn

        def under_callgrind(name, argv, env=None, stdin=None):
            return spawn(name, self.callgrind_argv(self.callgrind, argv), self.callgrind_env(env or self.desktop.env),
                         stdin)

        self.desktop.spawn = under_callgrind
        try:
            super().start_program()
        finally:
            self.desktop.spawn = spawn

    def read(self, point):
        time.sleep(self.settle)
        self.figures[point] = memory_of(self.program.popen.pid)
        if self.mappings:
            with open(os.path.join(self.out_dir, point.replace(" ", "-").replace(",", "") + ".mappings.txt"),
                      "w") as out:
                out.write(mappings_of(self.program.popen.pid) + "\n")
        print(f"  {point:<22} " + "   ".join(f"{k} {v:7.1f}" if k != "Threads" else f"{k} {v}"
                                             for k, v in self.figures[point].items()), flush=True)

    def find_room(self, title):
        """The group is far down a list of 1,000 rooms: found through the list's search."""
        self.window.click(self.window.find("push button", "搜索会话", timeout=60))
        field = self.window.find("text", "搜索会话", timeout=60)
        self.window.click(field)
        wait_for("the search field to take the focus", lambda: self.window.is_focused(field), 30)
        for end in range(1, len(title) + 1):
            for attempt in range(3):
                self.window.type_text(title[end - 1])
                try:
                    wait_for(f"{title[:end]!r} in the search field",
                             lambda: self.window.text_of(field) == title[:end], 10)
                    break
                except TimeoutError:
                    if attempt == 2 or self.window.text_of(field) != title[:end - 1]:
                        raise

    def run(self):
        self.start()
        self.start_program()
        self.expect_login_page()
        self.read("login page")
        self.sign_in_with_demo_code()
        self.read("signed in")
        # Where the steps to the group are on the screen, for the run without the bridge.
        messages = next(tab for tab in self.window.query("page tab", "消息"))
        self.places = {"messages": self.window.center(messages)}
        self.open_messages_mode()
        self.places["search"] = self.window.center(self.window.find("push button", "搜索会话", timeout=60))
        self.find_room(GROUP)
        row = self.window.find("push button", f"消息会话：{GROUP}", timeout=60)
        self.places["row"] = self.window.center(row)
        self.open_room(GROUP)
        self.read("group open")
        self.quit_program()
        if self.callgrind:
            self.restore_under_callgrind()
        else:
            self.run_without_bridge()

    def bare_env(self):
        """The program's environment with its accessibility bridge off."""
        env = dict(self.desktop.env)
        for name in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY"):
            env.pop(name, None)
        env["QT_ACCESSIBILITY"] = "0"
        env["NO_AT_BRIDGE"] = "1"
        env["VANDREL_REPORT_FIRST_FRAME"] = "1"
        return env

    def wait_for_stored_session(self):
        wait_for("the stored session to sign in",
                 lambda: "vandrel: screen signedIn" in self.program.log_text() or not self.program.running(), 180)
        if not self.program.running():
            raise StartError("the program ended:\n" + self.program.log_text())

    def restore_under_callgrind(self):
        """The program again under callgrind, with the bridge off, signed in by its stored session
        as most starts are (its profile beside the first, with ".stored" added): that path runs
        code the sign-in by code does not."""
        argv = self.callgrind_argv(self.callgrind + ".stored", [os.path.join(self.build_dir, "host/VandrelAI")])
        self.program = self.desktop.spawn("program-stored", argv, env=self.callgrind_env(self.bare_env()))
        self.wait_for_stored_session()
        self.read("signed in, stored session")
        self.quit_program()

    def run_without_bridge(self):
        """The program again, with its accessibility bridge off: the stored session signs it in,
        and the same steps are taken as pointer and key events at the places the first run
        found."""
        import pyatspi

        self.program = self.desktop.spawn("program-bare", [os.path.join(self.build_dir, "host/VandrelAI")],
                                          env=self.bare_env())
        self.wait_for_stored_session()
        self.read("signed in, no bridge")

        def press(place):
            x, y = place
            pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_ABS)
            time.sleep(0.1)
            pyatspi.Registry.generateMouseEvent(x, y, pyatspi.MOUSE_B1C)
            time.sleep(1.5)

        standin = next(process for process in self.desktop.processes if process.name == "standin")
        histories = standin.log_text().count("/history.paginate")
        press(self.places["messages"])
        time.sleep(2)
        press(self.places["search"])
        press(self.places["search"])
        for character in GROUP:
            pyatspi.Registry.generateKeyboardEvent(0x1000000 | ord(character), None, pyatspi.KEY_SYM)
            time.sleep(0.2)
        time.sleep(1.5)
        press(self.places["row"])
        wait_for("the group's history to be asked for",
                 lambda: standin.log_text().count("/history.paginate") > histories, 60)
        self.read("group open, no bridge")
        self.quit_program()


def measure_once(options):
    """One run in this process (pyatspi keeps to the first accessibility bus it meets, so each
    run has a process of its own); prints its figures as JSON on the last line."""
    measurement = SignedInMeasurement(options.build, options.out, options.rooms, options.messages,
                                      options.settle, options.mappings, options.callgrind)
    try:
        measurement.run()
    except Exception:
        measurement.report_failure()
        raise
    finally:
        measurement.desktop.stop()
    print(json.dumps(measurement.figures), flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/measure",
                        help="a build folder with host/ and dev/standin/ (`make build-measure`)")
    parser.add_argument("--allow-debug", action="store_true",
                        help="measure a build that is not optimised (its figures are not the program's)")
    parser.add_argument("--out", default="/tmp/vandrel-bench-signed-in", help="where the logs go")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rooms", type=int, default=1000)
    parser.add_argument("--messages", type=int, default=10000)
    parser.add_argument("--settle", type=float, default=4.0, help="seconds before each reading")
    parser.add_argument("--mappings", action="store_true",
                        help="write the largest mappings of each reading beside the logs (<point>.mappings.txt)")
    parser.add_argument("--callgrind", metavar="FILE",
                        help="one run with the bridge, the program under callgrind, its profile written to FILE")
    parser.add_argument("--one", action="store_true", help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.one:
        return measure_once(options)
    if options.callgrind:
        # Valgrind runs the program some fifty times slower: the steps' bounds grow with it.
        env = dict(os.environ)
        env.setdefault("VANDREL_TEST_TIME_SCALE", "25")
        if os.path.isdir(options.out):
            shutil.rmtree(options.out)
        return subprocess.run([sys.executable, "-B", os.path.abspath(__file__), "--one", "--build", options.build,
                               "--out", options.out, "--rooms", str(options.rooms), "--messages",
                               str(options.messages), "--settle", str(options.settle), "--callgrind",
                               os.path.abspath(options.callgrind)], env=env).returncode

    build_type = build_type_of(options.build)
    if build_type.upper() not in ("MEASURE", "RELEASE") and not options.allow_debug:
        print(f"{options.build} is a {build_type or 'untyped'} build: its figures are not those of the optimised "
              "program (make build-measure, or --allow-debug)", file=sys.stderr)
        return 2

    # Logs of an earlier measurement would read as this one's ("standin: ready" among them).
    if os.path.isdir(options.out):
        shutil.rmtree(options.out)
    runs = []
    for run in range(1, options.runs + 1):
        print(f"run {run}", flush=True)
        argv = [sys.executable, "-B", os.path.abspath(__file__), "--one", "--build", options.build,
                "--out", os.path.join(options.out, f"run-{run}"), "--rooms", str(options.rooms),
                "--messages", str(options.messages), "--settle", str(options.settle)]
        if options.mappings:
            argv.append("--mappings")
        result = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
        lines = result.stdout.strip().splitlines()
        print("\n".join(line for line in lines[:-1] if not line.startswith("standin:")), flush=True)
        if result.returncode != 0 or not lines:
            print(f"run {run} failed", flush=True)
            return 1
        runs.append(json.loads(lines[-1]))

    print(f"\nmedians of {len(runs)} runs ({options.rooms} rooms, a group of {options.messages} messages, "
          f"a {build_type or 'untyped'} build):")
    for point in ("login page", "signed in", "group open", "signed in, no bridge", "group open, no bridge"):
        keys = [key for key in ("VmRSS", "RssAnon", "RssFile", "Pss", "PssAnon")
                if all(key in figures[point] for figures in runs)]
        values = {key: statistics.median(figures[point][key] for figures in runs) for key in keys}
        print(f"  {point:<22} " + "   ".join(f"{key} {values[key]:7.1f} MiB" for key in keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
