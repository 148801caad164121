#!/usr/bin/env bash
# Runs the end-to-end suite, four files at a time. A file that fails there runs once more, alone:
# real programs under a loaded machine now and then miss a timing that holds when they have the
# machine to themselves. It is reported by name either way, and fails the run if it fails again.
set -uo pipefail
cd "$(dirname "$0")/../tests/e2e"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
node --test --test-concurrency=4 --test-timeout=300000 --test-reporter=tap ./*.test.mjs 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] && exit 0

# The files of the failed top-level tests: from their location, or a file that failed to load at all.
mapfile -t failed < <(awk '
  /^not ok / { pending = 1; if (match($0, /[^ \/]+\.test\.mjs/)) { print substr($0, RSTART, RLENGTH); pending = 0 } next }
  pending && /^  location:/ { if (match($0, /[^\/]+\.test\.mjs/)) print substr($0, RSTART, RLENGTH); pending = 0 }
' "$log" | sort -u)
if [ "${#failed[@]}" -eq 0 ]; then
  echo "!! end-to-end suite failed (exit $status) and no failed file could be named"
  exit "$status"
fi

echo "== end-to-end files that failed, run again alone: ${failed[*]}"
for file in "${failed[@]}"; do
  if node --test --test-timeout=300000 --test-reporter=spec "$file"; then
    echo "!! flaky: $file failed beside other files and passed alone"
  else
    echo "!! failed again alone: $file"
    again=1
  fi
done
[ "${again:-0}" -eq 1 ] && exit 1
exit 0
