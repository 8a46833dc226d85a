#!/usr/bin/env bash
# The browser tests: DeskShell.exe of the 32-bit build under Wine serving the
# demo page, driven in Debian's Chromium by the playwright-core pinned in
# tests/e2e/package-lock.json (no browser download). Screenshots of the demo
# page go to build/e2e-artifacts/. Runs alone too: sets up and builds what it
# needs, and makes its own display when there is none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
e2e=$root/tests/e2e
build=$root/build/win32

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

"$root/tools/setup.sh"
"$root/tools/build.sh" win32 >/dev/null

# The pinned driver, installed again only when the lockfile changed.
stamp=$e2e/node_modules/.kv-lock
if ! cmp -s "$e2e/package-lock.json" "$stamp" 2>/dev/null; then
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  cp "$e2e/package-lock.json" "$stamp"
fi

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
"$root/tools/wine-prefix.sh" "$WINEPREFIX"
wineserver -p 2>/dev/null || true  # one may be running for the prefix already
trap 'wineserver -k 2>/dev/null || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1

rm -rf "$root/build/e2e-artifacts"
cd "$e2e"
KV_E2E_BUILD=$build KV_E2E_ARTIFACTS=$root/build/e2e-artifacts \
  timeout 600 node --test --test-reporter=spec --test-timeout=120000 ./*.test.js
echo "screenshots: $(ls "$root"/build/e2e-artifacts/*.png | tr '\n' ' ')"
