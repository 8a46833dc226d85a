#!/usr/bin/env bash
# Page call round trip through DeskShell in Chromium against a bare request
# to the same server (bench/DeskShellRoundTrip.js). Not part of the tests.
#   tools/bench-deskshell.sh [runs] [calls per run]   (default 7 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
"$root/tools/setup.sh"
"$root/tools/build.sh" win32 >/dev/null
e2e=$root/tests/e2e
stamp=$e2e/node_modules/.kv-lock
if ! cmp -s "$e2e/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$e2e/package-lock.json" "$stamp"
fi
build=$root/build/win32
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
"$root/tools/wine-prefix.sh" "$WINEPREFIX"
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
KV_E2E_BUILD=$build node "$root/bench/DeskShellRoundTrip.js" "$@"
