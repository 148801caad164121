#!/usr/bin/env bash
# Installs everything the client, its tests and the development server need on Debian 12.
# Idempotent: safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-websockets-dev qt6-webchannel-dev
  libqt6webenginecore6-bin libgl-dev libxcb1-dev libxcb-xfixes0-dev libx11-xcb-dev libxcb-keysyms1-dev libxcb-shm0-dev zlib1g-dev
  libbrotli-dev libgtest-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # The plugin sets a desktop with multimedia has, so that the tests meet what users run (and
  # the sound formats users have play).
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  qt6-translations-l10n
  # The end-to-end tests start a session bus of their own (desktop notifications).
  dbus-daemon
  # xcompmgr: a compositing manager that tests start and stop under the running program.
  xvfb openbox xcompmgr xdotool x11-utils xclip trayer imagemagick fonts-noto-cjk
  fonts-noto-color-emoji desktop-file-utils
  iproute2 clang libclang-rt-14-dev llvm
  nodejs
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Debian's nodejs comes without npm; other builds of nodejs (NodeSource) bundle it and
# conflict with Debian's npm package.
command -v npm >/dev/null 2>&1 || missing+=(npm)
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

for dir in web tools/devserver tests/e2e; do
  [ -f "$dir/package-lock.json" ] || continue
  # npm records what it installed; reinstall only when the lock file changed since.
  if [ ! "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund
  fi
done
