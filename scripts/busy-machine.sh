#!/usr/bin/env bash
# Keeps the processors busy beside `make test`, as the machines that run CI often are: the test
# suite must pass there, with no bound in it that only an idle machine meets.
#
#   scripts/busy-machine.sh [processes]          until Ctrl-C or SIGTERM
#   scripts/busy-machine.sh [processes] -- cmd…  around one command, whose status it returns
#
# By default twice as many processes as the machine has processors, each a shell loop that
# never sleeps, at the same priority as everything else (not niced): that is a load of about
# 2 × nproc on its own, and `make test` competes with it for every processor, as it does with
# the other jobs of a busy CI machine. A few of them touch memory now and then, so the caches
# do not stay warm for the tests either. Each minute it prints the load average to stderr, so
# a run's log tells the load it ran under. Every process it starts ends with it.
#
# Example, the wall time of a whole run on a fresh clone under that load:
#   scripts/busy-machine.sh -- bash -c 'time make test'
set -euo pipefail

count=$(( 2 * $(nproc) ))
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  count=$1
  shift
fi
if ! [[ "$count" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: busy-machine.sh [processes] [-- command…]" >&2
  exit 2
fi
command=()
if [ $# -gt 0 ] && [ "$1" = "--" ]; then
  shift
  command=("$@")
fi

workers=()
reporter=
stop() {
  trap - EXIT INT TERM
  for pid in "${workers[@]}" $reporter; do
    # The reporter's sleep, then the process itself.
    pkill -P "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for ((i = 0; i < count; ++i)); do
  if (( i % 4 == 3 )); then
    # Walks 64 MB over and over: the processor's caches and the memory bus stay busy too.
    ( exec python3 -c '
import array, signal
signal.signal(signal.SIGINT, signal.SIG_DFL)
block = array.array("b", bytes(64 << 20))
while True:
    for i in range(0, len(block), 4096):
        block[i] = (block[i] + 1) & 0x7f
' ) &
  else
    ( while :; do :; done ) &
  fi
  workers+=($!)
done

(
  while sleep 60; do
    echo "busy-machine: $count busy processes; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  done
) &
reporter=$!

echo "busy-machine: $count busy processes on $(nproc) processors" >&2
if [ ${#command[@]} -gt 0 ]; then
  status=0
  "${command[@]}" || status=$?
  echo "busy-machine: load average at the end $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  exit "$status"
fi
wait
