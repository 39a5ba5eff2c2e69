#!/usr/bin/env bash
# Fails when a C++ file differs from what the pinned clang-format makes of it.
# With --fix it rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "$formatter is missing: run scripts/install-deps.sh"; exit 1; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp')
else
  mapfile -t files < <(find app channels host tests bench fuzz dev -name '*.h' -o -name '*.cpp' 2>/dev/null)
fi
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" -i
  exit 0
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" --dry-run --Werror 2>/tmp/format-check.$$; then
  grep -E '^[^ ].*(warning|error):' /tmp/format-check.$$ | sed 's/:[0-9]*:[0-9]*: .*//' | sort -u | head -50
  rm -f /tmp/format-check.$$
  echo "formatting differs: run 'make format'"
  exit 1
fi
rm -f /tmp/format-check.$$
echo "${#files[@]} files formatted"
