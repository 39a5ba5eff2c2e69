#!/usr/bin/env bash
# Starts the local stand-in services of a development build, then the program, and stops the
# stand-ins when the program quits (or this script is interrupted), so nothing is left running.
# What the user makes (messages, rooms, assistant conversations, files) is kept in the build
# folder's "standin/state" unless the options name another folder with --state, so the program,
# which keeps its session, finds it again at the next start.
# Usage: scripts/run-with-standin.sh <build folder> [stand-in options…]
set -euo pipefail
build=${1:?usage: run-with-standin.sh <build folder> [stand-in options]}
shift

standin="$build/dev/standin/vandrel_standin"
program="$build/host/VandrelAI"
log=$(mktemp -t vandrel-standin.XXXXXX.log)
standin_pid=
stop_standin() {
  if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap stop_standin EXIT
trap 'exit 130' INT TERM

state=()
case " $* " in
  *" --state "* | *" --state="*) ;;
  *) state=(--state "$build/standin/state") ;;
esac
"$standin" "${state[@]}" "$@" >"$log" 2>&1 &
standin_pid=$!
for _ in $(seq 1 600); do
  grep -q '^standin: ready' "$log" && break
  if ! kill -0 "$standin_pid" 2>/dev/null; then
    cat "$log" >&2
    echo "the stand-ins did not start" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^standin: ready' "$log" || { cat "$log" >&2; echo "the stand-ins did not get ready" >&2; exit 1; }
sed -n 's/^standin: ready on /stand-ins on /p' "$log"
echo "sign in on the CRM tab with phone 13900000001 and code 246810"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display found: starting without a visible window (QT_QPA_PLATFORM=offscreen)"
  export QT_QPA_PLATFORM=offscreen
fi
status=0
"$program" || status=$?
exit "$status"
