#!/usr/bin/env bash
# Writes app/startup_symbol_order.txt: the functions of the application library that run from
# the program's start until its login page stands, which the library's link places side by side
# (see app/CMakeLists.txt). Run it after changes to what a start does; a stale list only costs
# memory (functions missing from it land elsewhere), never correctness.
#
# Usage: scripts/startup-symbol-order.sh [build folder]   (default build/bench, a Release build)
# Needs valgrind, Xvfb and the built host program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/bench}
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

# A fresh home, as bench_startup starts it; QML runs interpreted (valgrind and a JIT do not mix,
# and the interpreter runs the same C++ of ours).
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY="$display" HOME="$work" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
  VANDREL_REPORT_FIRST_FRAME=1 QV4_FORCE_INTERPRETER=1 \
  valgrind --tool=callgrind --demangle=no --dump-instr=no --callgrind-out-file="$work/callgrind.out" \
  "$program" >"$work/program.log" 2>&1 &
program_pid=$!
for _ in $(seq 1 600); do grep -q "vandrel: screen login" "$work/program.log" && break; sleep 0.5; done
grep -q "vandrel: screen login" "$work/program.log" || { cat "$work/program.log" >&2; echo "no login page" >&2; exit 1; }
sleep 3
kill -TERM "$program_pid"
wait "$program_pid" || true
program_pid=

python3 - "$work/callgrind.out" "$library" app/startup_symbol_order.txt <<'PY'
import re, subprocess, sys
profile, library, out = sys.argv[1:]
name = library.rsplit("/", 1)[-1]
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
defined = set()
for entry in subprocess.run(["nm", "--defined-only", library], capture_output=True, text=True).stdout.splitlines():
    parts = entry.split()
    if len(parts) == 3 and parts[1] in "tTwW":
        defined.add(parts[2])
ordered = sorted(ran & defined)
with open(out, "w") as file:
    file.write("\n".join(ordered) + "\n")
print(f"{len(ordered)} functions written to {out}")
PY
