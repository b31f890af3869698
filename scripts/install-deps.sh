#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and running Zorvel needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3 lld
  # UI
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-5compat-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qt5compat-graphicaleffects qml6-module-qtqml qml6-module-qtquick-tooling
  # Qt's own file dialog (used where the desktop offers none) lists folders with this module
  qml6-module-qt-labs-folderlistmodel
  # Qt's own words ("Open", "Cancel") in the Chinese interface
  qt6-translations-l10n
  libgl-dev libvulkan-dev libxkbcommon-dev
  # libraries
  libboost1.81-dev libboost-url1.81-dev libssl-dev libcubeb-dev libpulse-dev
  libtomlplusplus-dev nlohmann-json3-dev libicu-dev libfmt-dev libx11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libsoxr-dev protobuf-compiler libprotobuf-dev
  pulseaudio pulseaudio-utils xvfb xauth fonts-noto-cjk espeak-ng sox tinyproxy openssl
  ca-certificates procps
  # the one-copy claim tried on btrfs (its top level and a subvolume) as a home may lie on it
  btrfs-progs
  # the same tests and journeys on PipeWire, the sound server of a stock Debian 12 desktop
  # (scripts/pulse-session.sh with ZORVEL_SOUND_SERVER=pipewire)
  pipewire pipewire-pulse wireplumber
  # the scripts of the language list beyond Chinese, Japanese and Korean (Arabic and Urdu,
  # Devanagari, Bengali, Thai, Khmer, Ethiopic, Sinhala, ...): without them their names are
  # drawn as boxes and each drawing writes "OpenType support missing" to standard error
  fonts-noto-core
  # what a screen reader reads (AT-SPI over a private session bus)
  at-spi2-core python3-pyatspi dbus-daemon
  # the screen reader the screen_reader journey listens to, and its speech server
  # (it runs in a PID namespace of its own: util-linux's unshare)
  orca speech-dispatcher util-linux
  # the journeys: a window manager, and the keyboard, mouse and screen through XTest
  openbox python3-xlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${#missing[@]} package(s): ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
