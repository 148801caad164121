#!/usr/bin/env bash
# Builds the web interface (shipped and test build), then the native program (tovek, and tovek-e2e
# with the test build for the end-to-end tests) and the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

npm --prefix web run build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build build
