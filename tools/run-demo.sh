#!/usr/bin/env bash
# The main job: builds the product (32-bit) with its development host, starts
# DeskShell.exe under Wine serving the demo page (or another page folder) and
# prints the address to open in a browser. Ctrl+C stops it.
#   tools/run-demo.sh [page folder] [DeskShell options, e.g. --port=8080]
set -euo pipefail
# DeskShell's frameless window wants a display; without one it gets Xvfb
# (before the first Wine process of the prefix, which ties it to a display).
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
# The first argument is the page folder unless it is already an option.
folder=$root/examples/demo
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  folder=$1
  shift
fi
pages=$(cd "$folder" && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" win32 >/dev/null
build=$root/build/win32
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
"$root/tools/wine-prefix.sh" "$WINEPREFIX"
cd "$build/bin"
exec "$build/wine-run" DeskShell.exe "--root=$(winepath -w "$pages")" "$@"
