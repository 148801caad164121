#!/usr/bin/env bash
# Sets up, builds and runs the client against the development chat server (seeded with demo
# accounts), which it starts and stops with the client.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh

# The server's data (and its key) live on between runs; the demo data goes only into a new file.
data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tovek-devserver"
mkdir -p "$data_dir"
node tools/devserver --seed demo --data "$data_dir/data.db" --key "$data_dir/key.pem" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT

# Chromium's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
./build/src/main/tovek
