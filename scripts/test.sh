#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ unit tests, web unit tests, development-server tests
# and end-to-end tests of the real program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

status=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "!! failed: $*"; status=1; }
}

step "C++ unit tests" ctest --test-dir build --output-on-failure -j"$(nproc)"
step "web unit tests" npm --prefix web test
if [ -f tools/devserver/package.json ]; then
  step "development server tests" npm --prefix tools/devserver test
fi
if [ -f tests/e2e/package.json ]; then
  step "end-to-end tests" scripts/e2e.sh
fi
step "sanitizer build (ASan, UBSan)" scripts/sanitizers.sh build
step "C++ unit tests under the sanitizers" scripts/sanitizers.sh unit
step "end-to-end bridge and services tests under the sanitizers" scripts/sanitizers.sh e2e
step "fuzzing" scripts/fuzz.sh
exit $status
