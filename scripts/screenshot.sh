#!/usr/bin/env bash
# Renders the main window under Xvfb with a pinned CJK font and saves it as a PNG.
#
#   scripts/screenshot.sh OUTPUT.png [--dark] [--english] [--page N] [--set NAME=VALUE] [--root NAME=VALUE] [--call FUNCTION[:ARG,...]]
#
# Builds zorvel_ui_screenshot in the release configuration (ZORVEL_BUILD_DIR names another
# configured build folder to use instead). Only the Noto fonts (CJK and the other scripts of the
# language list) are visible to the renderer, so a screenshot looks the same on every machine.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if (($# < 1)); then
  echo "usage: scripts/screenshot.sh OUTPUT.png [--dark] [--english] [--page N]" >&2
  exit 2
fi
output=$(realpath -m "$1")
shift

if [[ -n ${ZORVEL_BUILD_DIR:-} ]]; then
  build=$ZORVEL_BUILD_DIR
  cmake --build "$build" --target zorvel_ui_screenshot >/dev/null
else
  scripts/install-deps.sh
  build=$root/build/release
  cmake --preset release >/dev/null
  cmake --build --preset release --target zorvel_ui_screenshot >/dev/null
fi

font_dir=/usr/share/fonts/opentype/noto
if ! ls "$font_dir"/NotoSansCJK-*.ttc >/dev/null 2>&1; then
  echo "screenshot: the Noto CJK fonts are missing (fonts-noto-cjk)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$font_dir</dir>
  <dir>/usr/share/fonts/truetype/noto</dir>
  <cachedir>$work/cache</cachedir>
  <alias binding="strong"><family>sans-serif</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="strong"><family>monospace</family><prefer><family>Noto Sans Mono CJK SC</family></prefer></alias>
  <alias binding="strong"><family>Segoe UI</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
  <alias binding="strong"><family>PingFang SC</family><prefer><family>Noto Sans CJK SC</family></prefer></alias>
</fontconfig>
CONF

mkdir -p "$(dirname "$output")"
FONTCONFIG_FILE=$work/fonts.conf QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  XDG_RUNTIME_DIR=$work \
  xvfb-run -a -s "-screen 0 1280x900x24" \
  "$build/libs/ui/zorvel_ui_screenshot" --output "$output" --font-family "Noto Sans CJK SC" "$@"
echo "screenshot: $output"
