#!/usr/bin/env bash
# Download speed of the HTTP client (Download in HEAD mode, no reports, the
# resume state written once a second) over loopback from nginx, side by side
# in each round with a bare WinHTTP read loop of the same buffer size (no
# reports, no flush) and with curl -o; then, on a 32 MiB file, Download
# writing the state after every chunk instead (much slower, so measured
# small); then the time of a page-sized request (GetText of a 2 KB JSON body)
# beside the bare loop. Best of several rounds; prints the ratios. Not part
# of CI.
#   tools/bench-http.sh [runs] [MiB]   (default 3 rounds of a 1024 MiB file)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
mib=${2:-1024}
work=$root/build/httpbench
mkdir -p "$work/www" "$work/out"

"$root/tools/build.sh" win32 >/dev/null

if [ "$(stat -c %s "$work/www/big.bin" 2>/dev/null || echo 0)" != $((mib * 1048576)) ]; then
  echo "making a $mib MiB file (once)"
  head -c $((mib * 1048576)) /dev/urandom >"$work/www/big.bin"
fi
[ -f "$work/www/small.bin" ] || head -c $((32 * 1048576)) /dev/urandom >"$work/www/small.bin"
python3 -c "
import json
print(json.dumps({'items': [{'id': i, 'name': 'item %d' % i, 'value': 'x' * 20} for i in range(38)]}))" \
  >"$work/www/small.json"

# nginx on a free loopback port, in the foreground of a background job.
port=$(python3 -c "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])")
cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  types { application/octet-stream bin; application/json json; }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
build=$root/build/win32
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all LC_ALL=zh_CN.UTF-8
"$root/tools/wine-prefix.sh" "$WINEPREFIX"
wineserver -p
trap 'kill $nginx_pid 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 50); do curl -sf -o /dev/null "http://127.0.0.1:$port/small.json" && break; sleep 0.1; done

url=http://127.0.0.1:$port/big.bin
target=$(winepath -w "$work/out/big.bin")
bench="wine $build/bin/bench_HttpBench.exe"
python3 - "$runs" "$mib" "$url" "$work/out/big.bin" "$target" "$bench" "http://127.0.0.1:$port/small.json" <<'PY'
import os, subprocess, sys, time
runs, mib, url, unix_target, target, bench, small = sys.argv[1:]
runs, mib = int(runs), int(mib)
bench = bench.split()

def run(cmd):
    t0 = time.perf_counter()
    out = subprocess.run(cmd, capture_output=True, text=True)
    wall = time.perf_counter() - t0
    if out.returncode != 0:
        sys.exit('%s failed: %s %s' % (cmd, out.stdout, out.stderr))
    return wall, out.stdout.strip()

tools = {
    'curl -o': lambda: (run(['curl', '-s', '-o', unix_target, url])[0], None),
    'bare WinHTTP loop': lambda: (None, float(run(bench + ['file', url, target, 'bare'])[1])),
    'Download (HEAD mode)': lambda: (None, float(run(bench + ['file', url, target, 'download'])[1])),
    'Download with reports': lambda: (None, float(run(bench + ['file', url, target, 'download-reports'])[1])),
}
best = {name: None for name in tools}
for round in range(runs + 1):  # the first round warms the caches
    for name, tool in tools.items():
        wall, inner = tool()
        seconds = inner if inner is not None else wall
        if round and (best[name] is None or seconds < best[name]):
            best[name] = seconds
        try:
            os.remove(unix_target)
        except OSError:
            pass
curl, bare = best['curl -o'], best['bare WinHTTP loop']
print('%-30s %9s %9s %10s %10s' % ('%d MiB over loopback' % mib, 'seconds', 'MiB/s', 'vs bare', 'vs curl'))
for name, seconds in best.items():
    print('%-30s %9.2f %9.1f %9.2fx %9.2fx' % (name, seconds, mib / seconds, bare / seconds, curl / seconds))
print('(inside the process for the Windows programs; speed ratios, above 1 is faster)')

small_url = url.replace('big.bin', 'small.bin')
policy = {mode: min(float(run(bench + ['file', small_url, target, mode])[1]) for _ in range(runs))
          for mode in ('download', 'download-every-chunk')}
print('32 MiB: state once a second %.2f s, state after every chunk %.2f s (%.2fx the time)' %
      (policy['download'], policy['download-every-chunk'], policy['download-every-chunk'] / policy['download']))

count = 200
text = {mode: min(float(run(bench + ['text', small, str(count), mode])[1]) for _ in range(runs)) for mode in ('bare', 'client')}
print('GetText of a 2 KB JSON body: %.2f ms per request, the bare loop %.2f ms (%.2fx its time)' %
      (text['client'], text['bare'], text['client'] / text['bare']))
PY
