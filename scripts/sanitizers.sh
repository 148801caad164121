#!/usr/bin/env bash
# The host under AddressSanitizer and UndefinedBehaviorSanitizer (clang), in a build folder of its
# own (build-asan, or $TOVEK_ASAN_BUILD_DIR), next to the fuzz targets that need the same compiler.
#
#   scripts/sanitizers.sh build   host libraries, C++ tests, the test program, fuzz targets
#   scripts/sanitizers.sh unit    the C++ tests
#   scripts/sanitizers.sh e2e     the bridge and services end-to-end files against the test program
#   scripts/sanitizers.sh         all three
#
# Expects the web builds (web/dist, web/dist-e2e) from scripts/build.sh: the asset tables embed them.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${TOVEK_ASAN_BUILD_DIR:-build-asan}"
# Any sanitizer report ends the process with a failure; UBSan does not go on after its first.
SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The libraries carry coverage instrumentation for the fuzz targets (harmless elsewhere).
COVERAGE_FLAGS="-fsanitize=fuzzer-no-link"

# The test program's allocation-failure test asks for 2^50 bytes and expects its own report: ASan
# must hand back null instead of ending the process itself. Full stacks for leaks, so that the
# suppressions can name the library a leak comes from.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:fast_unwind_on_malloc=0:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"

build() {
  cmake -S . -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_CXX_FLAGS="$SAN_FLAGS $COVERAGE_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$SAN_FLAGS" \
    -DTOVEK_FUZZ=ON
  cmake --build "$BUILD_DIR" --target \
    host_tests host_window_tests native_tests native_x11_tests services_tests services_x11_tests tovek-e2e tovek_foreign_pages \
    tovek_fuzz_targets
}

# The GStreamer plugins the audio tests use. They meet only these, in a registry of their own:
# with a desktop's full plugin set (bad, libav, ...) loaded, GLib registers so many names that it
# outgrows its first quark table and keeps it unfreed on purpose (gquark.c), which LeakSanitizer
# reports at the tests' exit. The plain unit run plays through every installed plugin.
GST_TEST_PLUGINS=(coreelements typefindfunctions app playback audioconvert audioresample
  audiotestsrc wavparse flac lame taglib audioparsers mpg123 ogg vorbis opus)

private_gst_registry() {
  local system dir p
  system="$(pkg-config --variable=pluginsdir gstreamer-1.0)"
  dir="$(realpath -m "$BUILD_DIR/gst-plugins")"
  rm -rf "$dir"
  mkdir -p "$dir"
  for p in "${GST_TEST_PLUGINS[@]}"; do
    if [ ! -f "$system/libgst$p.so" ]; then
      echo "GStreamer plugin $p is not in $system (scripts/setup.sh installs it)" >&2
      return 1
    fi
    ln -s "$system/libgst$p.so" "$dir/"
  done
  unset GST_PLUGIN_PATH GST_PLUGIN_PATH_1_0
  export GST_PLUGIN_SYSTEM_PATH_1_0="$dir" GST_REGISTRY_1_0="$dir/registry.bin"
}

unit() {
  private_gst_registry || return 1
  # The instrumented code runs a few times slower: a test whose timing bound a busy machine
  # overshoots gets one more try (a sanitizer report still shows in the log). The 3 s cut of a
  # long sound is timed by the plain build only: here decoding alone overshoots it by a second.
  # Handing the free heap back and keeping large blocks in it are glibc's malloc at work, which the
  # sanitizer's allocator replaces.
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --repeat until-pass:2 \
    -E '^(AudioPlay\.LongSoundIsCutAtThreeSeconds|FreeHeapWatch\..*|LargeBlocks\..*|HostWindow\..*)$' &&
    # A real web view: Qt WebEngine's profile and Chromium keep some memory to the end, as in the
    # end-to-end run below; everything else the sanitizers check stays on.
    ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --test-dir "$BUILD_DIR" --output-on-failure \
      --repeat until-pass:2 -R '^HostWindow\.'
}

e2e() {
  # At a normal exit LSan reports some 5 KB that Qt WebEngine's profile and Chromium keep to the
  # end; most runs end by a signal, where it says nothing. Leaks of our own are the C++ tests'
  # business (they run with leak detection on). One file at a time: two instrumented programs
  # starting together on a busy machine can miss the harness's wait for remote debugging.
  # The slow unwinder on every allocation would hold Chromium's start-up past the harness's wait.
  # The instrumented start takes a few seconds but has been seen past the plain build's 30 s on a
  # loaded desktop: it gets a bound of its own, short enough that a program that never starts
  # still fails.
  ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0:fast_unwind_on_malloc=1" TOVEK_BUILD_DIR="$BUILD_DIR" \
    TOVEK_E2E_START_MS=90000 \
    node --test --test-concurrency=1 --test-timeout=300000 \
    tests/e2e/host-bridge.test.mjs tests/e2e/services.test.mjs
}

case "${1:-all}" in
  build) build ;;
  unit) unit ;;
  e2e) e2e ;;
  all) build && unit && e2e ;;
  *) echo "usage: $0 [build|unit|e2e]" >&2; exit 2 ;;
esac
