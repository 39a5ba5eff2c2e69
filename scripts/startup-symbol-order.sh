#!/usr/bin/env bash
# Writes app/startup_symbol_order.txt: the functions of the application library that run from
# the program's start until its login page stands, then those that run from there until it is
# signed in with the stand-ins' large account and a big group open (and those a start signed in
# by its stored session adds), which the library's link places side by side in that order (see
# app/CMakeLists.txt). Run it after changes to what a start or a sign-in does; a stale list only
# costs memory (functions missing from it land elsewhere), never correctness.
#
# Usage: scripts/startup-symbol-order.sh [build folder]   (default build/measure, `make build-measure`)
# Needs valgrind, Xvfb and the built host program; the signed-in part needs the stand-ins of a
# Measure build and the end-to-end desktop (tests/e2e), and is left out, with a note, without them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/measure}
program="$build/host/VandrelAI"
library="$build/app/libApp.so"
[ -x "$program" ] && [ -f "$library" ] || { echo "build $program first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{data,config,cache,runtime}
chmod 700 "$work/runtime"

Xvfb -displayfd 1 -screen 0 1280x860x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"

# A fresh home, as bench_startup starts it. V4's JIT never starts (valgrind cannot follow it),
# but the views' compiled functions, which are code of the library, run as they always do:
# forcing the interpreter would leave them out of the list.
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY="$display" HOME="$work" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
  VANDREL_REPORT_FIRST_FRAME=1 QV4_JIT_CALL_THRESHOLD=1000000000 \
  valgrind --tool=callgrind --demangle=no --dump-instr=no --smc-check=all-non-file --callgrind-out-file="$work/callgrind.out" \
  "$program" >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 1 600); do grep -q "vandrel: screen login" "$work/program.log" && break; sleep 0.5; done
grep -q "vandrel: screen login" "$work/program.log" || { cat "$work/program.log" >&2; echo "no login page" >&2; exit 1; }
sleep 3
kill -TERM "$program_pid"
wait "$program_pid" || true
program_pid=

signed_in=
if [ -x "$build/dev/standin/vandrel_standin" ]; then
  dbus-run-session -- /usr/bin/python3 bench/startup/bench_signed_in.py --build "$build" \
    --out "$work/signed-in" --callgrind "$work/signed-in.out" >"$work/signed-in.log" 2>&1 \
    || { tail -40 "$work/signed-in.log" >&2; echo "the signed-in run failed" >&2; exit 1; }
  signed_in="$work/signed-in.out $work/signed-in.out.stored"
else
  echo "note: $build has no stand-ins; only the login page's functions are ordered" >&2
fi

python3 - "$library" app/startup_symbol_order.txt "$work/callgrind.out" $signed_in <<'PY'
import re, subprocess, sys
library, out, *profiles = sys.argv[1:]
name = library.rsplit("/", 1)[-1]


def ran_in(profile):
    """The functions of the library that the profile saw run."""
    objects, functions, ran = {}, {}, set()
    current = callee = None
    for line in open(profile, errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^(c?)ob=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3):
                objects[m.group(2)] = m.group(3)
            if m.group(1):
                callee = objects.get(m.group(2))
            else:
                current = objects.get(m.group(2))
            continue
        m = re.match(r"^(c?)fn=\((\d+)\)(?: (.*))?$", line)
        if m:
            if m.group(3):
                functions[m.group(2)] = m.group(3)
            where = callee if m.group(1) else current
            if where and where.endswith(name) and functions.get(m.group(2)):
                ran.add(functions[m.group(2)])
            if not m.group(1):
                callee = None
    return ran


defined = set()
for entry in subprocess.run(["nm", "--defined-only", library], capture_output=True, text=True).stdout.splitlines():
    parts = entry.split()
    if len(parts) == 3 and parts[1] in "tTwW":
        defined.add(parts[2])
# The login page's functions first, then what only the signed-in run added: a start that stops
# at the login page keeps to the front of the library.
ordered, placed = [], set()
for profile in profiles:
    added = sorted((ran_in(profile) & defined) - placed)
    ordered += added
    placed.update(added)
with open(out, "w") as file:
    file.write("\n".join(ordered) + "\n")
print(f"{len(ordered)} functions written to {out}")
PY
