#!/usr/bin/env bash
# Runs every fuzz target for a set time each, several at once, from its seed corpus in
# fuzz/corpus/<target> plus the generated shapes (deep nesting, many keys, and the large inputs
# of fuzz/large_seeds.sh) a fuzzer seldom reaches alone. Fails on any finding; the crashing
# input is kept in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
bin_dir=${1:-build/fuzz/fuzz}
seconds=${2:-60}
work=build/fuzz/run
rm -rf "$work"; mkdir -p "$work" build/fuzz/findings

# Shapes shared by every JSON decoder's corpus.
shapes=$work/shapes; mkdir -p "$shapes"
rep() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
{ rep '[' 70; rep ']' 70; } >"$shapes/deep_array"
{ rep '{"a":' 70; printf 1; rep '}' 70; } >"$shapes/deep_object"
{ printf '{'; for ((i = 0; i < 3000; i++)); do printf '"k%d":%d,' "$i" "$i"; done; printf '"end":0}'; } >"$shapes/many_keys"
printf '%s' '{"content":"\ud83d x","text":"a\udc00"}' >"$shapes/lone_surrogate"
# Each target's own large inputs (megabyte lines, hundreds of thousands of entries). Each is run
# once before the fuzzing: inputs that size would slow every mutation down to a few a second.
bash fuzz/large_seeds.sh "$work/large"

run_one() {
  local target=$1 seconds=$2 work=$3
  local name; name=$(basename "$target")
  local corpus=$work/$name; mkdir -p "$corpus"
  cp -r fuzz/corpus/"$name"/. "$corpus"/ 2>/dev/null || true
  case "$name" in fuzz_channel_*) ;; *) cp "$work"/shapes/* "$corpus"/ ;; esac
  local large=$work/large/$name
  if [ -d "$large" ] && ! "$target" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix=build/fuzz/findings/"$name"- "$large"/* >"$work/$name.large.log" 2>&1; then
    echo "FAIL  $name (large inputs)"; tail -40 "$work/$name.large.log"; return 1
  fi
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix=build/fuzz/findings/"$name"- "$corpus" >"$work/$name.log" 2>&1; then
    echo "ok    $name ($(grep -Eo '#[0-9]+' "$work/$name.log" | tail -1 | tr -d '#') runs)"
  else
    echo "FAIL  $name"; tail -40 "$work/$name.log"; return 1
  fi
}
export -f run_one
targets=$(find "$bin_dir" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz targets in $bin_dir"; exit 1; }
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$work"
