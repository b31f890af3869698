#!/usr/bin/env bash
# Creates Zorvel's two virtual audio devices on the running PulseAudio or PipeWire (pulse) server
# of this desktop session, as Zorvel's own "Create virtual devices" does. Zorvel finds them by
# itself (at start, on a device refresh, or a moment after they appear) and writes their ids into
# [windows_audio] of settings.toml while that table names no other device.
# No root needed and no system file is written; the devices last until the audio server restarts.
#
#   scripts/setup-virtual-cables.sh           create (what exists already is kept)
#   scripts/setup-virtual-cables.sh --remove  remove them again
#
# ZorvelVirtualMic  Zorvel plays your translated speech into this sink; its monitor is remapped
#                   as the source "ZorvelVirtualMicSource", which the meeting program lists as
#                   the microphone "ZorvelVirtualMic" (its description).
# ZorvelMeetingBus  the meeting program plays into this sink as its speaker; Zorvel records
#                   "ZorvelMeetingBus.monitor".
set -euo pipefail

command -v pactl >/dev/null || { echo "setup-virtual-cables: pactl not found (Debian: pulseaudio-utils)" >&2; exit 1; }
pactl info >/dev/null 2>&1 || { echo "setup-virtual-cables: no PulseAudio/PipeWire server is reachable" >&2; exit 1; }

has() { pactl list short "$1" | awk '{print $2}' | grep -qx "$2"; }

if [[ ${1:-} == --remove ]]; then
  pactl list short modules | awk '/sink_name=ZorvelVirtualMic|sink_name=ZorvelMeetingBus|source_name=ZorvelVirtualMicSource/ {print $1}' |
    sort -rn | while read -r id; do pactl unload-module "$id"; done
  echo "setup-virtual-cables: removed"
  exit 0
fi

# The modules that made ZorvelVirtualMicSource from ZorvelVirtualMic's monitor (this script's,
# Zorvel's own or the test session's), whatever options follow.
own_sources() {
  pactl list short modules | awk -F'\t' '$2 == "module-remap-source" {
    n = split($3, word, " "); named = 0; mastered = 0
    for (i = 1; i <= n; i++) {
      if (word[i] == "source_name=ZorvelVirtualMicSource") named = 1
      if (word[i] == "master=ZorvelVirtualMic.monitor") mastered = 1
    }
    if (named && mastered) print $1 }'
}

# A source left without its sink (PipeWire keeps it, and links it to the speakers' monitor) is
# made anew with the sink.
if ! has sinks ZorvelVirtualMic; then
  for id in $(own_sources); do pactl unload-module "$id"; done
fi
for sink in ZorvelVirtualMic ZorvelMeetingBus; do
  has sinks "$sink" || pactl load-module module-null-sink sink_name="$sink" \
    sink_properties=device.description="$sink" rate=48000 channels=2 >/dev/null
done
has sources ZorvelVirtualMicSource || pactl load-module module-remap-source \
  source_name=ZorvelVirtualMicSource master=ZorvelVirtualMic.monitor \
  source_properties=device.description=ZorvelVirtualMic >/dev/null

echo "setup-virtual-cables: ZorvelVirtualMic and ZorvelMeetingBus are ready; Zorvel uses them by itself"
