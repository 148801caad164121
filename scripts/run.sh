#!/usr/bin/env bash
# Sets up, builds and runs the client against the development chat server (seeded with demo
# accounts), which it starts and stops with the client.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

node tools/devserver --seed demo &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT

# Chromium's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
./build/src/main/tovek
