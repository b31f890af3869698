#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and starts Zorvel.
# Arguments are passed to the program (for example --list-audio-devices).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$(nproc)" --target zorvel zorvel_audio_host
export ZORVEL_AUDIO_HOST=${ZORVEL_AUDIO_HOST:-$root/build/release/helpers/audio-host/zorvel_audio_host}
exec build/release/apps/zorvel/zorvel "$@"
