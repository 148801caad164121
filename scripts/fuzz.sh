#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for a bounded time, all at once, one core each,
# each from its checked-in corpus (tests/fuzz/<target>/corpus) and its past crashes
# (tests/fuzz/<target>/regressions). New inputs found along the way go to a scratch folder, not
# into the repository.
#
#   scripts/fuzz.sh [seconds]   default 60 (or $TOVEK_FUZZ_SECONDS)
#
# A crash, leak, timeout or broken property fails the run; the input that caused it is kept as
# build-asan/fuzz/<target>/crash-* : copy it into tests/fuzz/<target>/regressions/, mend the
# fault, and the replay test (ctest -R fuzz_) keeps it mended.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${TOVEK_ASAN_BUILD_DIR:-build-asan}"
SECONDS_EACH="${1:-${TOVEK_FUZZ_SECONDS:-60}}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"

targets=()
for dir in tests/fuzz/*/; do
  name="$(basename "$dir")"
  [ -x "$BUILD_DIR/tests/fuzz/fuzz_$name" ] || { echo "fuzz_$name is not built: scripts/sanitizers.sh build" >&2; exit 1; }
  targets+=("$name")
done

pids=()
for name in "${targets[@]}"; do
  work="$BUILD_DIR/fuzz/$name"
  rm -rf "$work/new"
  mkdir -p "$work/new"
  inputs=("$work/new" "tests/fuzz/$name/corpus")
  [ -d "tests/fuzz/$name/regressions" ] && inputs+=("tests/fuzz/$name/regressions")
  # The first folder takes what the run finds; the others are read only.
  "$BUILD_DIR/tests/fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$work/" "${inputs[@]}" \
    >"$work/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  name="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD_DIR/fuzz/$name/log" | grep -o '[0-9]*$' || true)"
    echo "fuzz_$name: ${runs:-?} inputs in ${SECONDS_EACH} s, no fault"
  else
    status=1
    echo "!! fuzz_$name found a fault; its log ($BUILD_DIR/fuzz/$name/log) ends:"
    tail -n 40 "$BUILD_DIR/fuzz/$name/log"
    ls "$BUILD_DIR/fuzz/$name"/crash-* "$BUILD_DIR/fuzz/$name"/leak-* "$BUILD_DIR/fuzz/$name"/timeout-* 2>/dev/null || true
  fi
done
exit $status
