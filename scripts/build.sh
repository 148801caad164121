#!/usr/bin/env bash
# Builds the web interface, then the native program (which embeds it) and the unit tests.
set -euo pipefail
cd "$(dirname "$0")/.."

npm --prefix web run build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build build
