"use strict";
// Round trip of a trivial page call through the browser (kv.debugMode,
// one synchronous request that DeskShell hands to KVNative.dll, which runs
// the method on the host's main thread) beside a bare synchronous request of
// the same shape to the same server that makes no bridge call. Prints calls
// per second, the median of several runs of each, run alternately, and the
// bridge's share of a call's time. Run by tools/bench-deskshell.sh.
const { winePath, startShell, launchBrowser, root } = require("../tests/e2e/harness");
const path = require("node:path");

const runs = Number(process.argv[2] || 7);
const calls = Number(process.argv[3] || 1000);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

(async () => {
  const shell = await startShell([`--root=${winePath(path.join(root, "examples/demo"))}`]);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(shell.url);
    await page.waitForFunction(() => window.kv && window.demo);
    const rates = { bridge: [], bare: [] };
    for (let run = 0; run <= runs; run++) {
      const r = await page.evaluate((n) => {
        const bare = () => {
          const xhr = new XMLHttpRequest();
          xhr.open("POST", "/KVNative/ping", false);
          xhr.setRequestHeader("Content-Type", "application/json");
          xhr.setRequestHeader("X-KV-Page", deskShell.pageId);
          xhr.send("{}");
          if (xhr.status !== 200) throw new Error("ping failed");
        };
        const time = (fn) => {
          const t0 = performance.now();
          for (let i = 0; i < n; i++) fn();
          return (n * 1000) / (performance.now() - t0);
        };
        return { bridge: time(() => kv.debugMode), bare: time(bare) };
      }, calls);
      if (run === 0) continue; // warm-up
      rates.bridge.push(r.bridge);
      rates.bare.push(r.bare);
    }
    const bridge = median(rates.bridge);
    const bare = median(rates.bare);
    // Of a bridged call's time, the part a bare request does not take.
    const share = 1 - bridge / bare;
    console.log(`${calls} calls per run, median of ${runs} runs`);
    console.log(`${"request".padEnd(40)} ${"calls/s".padStart(9)} ${"ms/call".padStart(9)}`);
    console.log(`${"kv.debugMode through the bridge".padEnd(40)} ${bridge.toFixed(0).padStart(9)} ${(1000 / bridge).toFixed(3).padStart(9)}`);
    console.log(`${"bare request, no bridge call".padEnd(40)} ${bare.toFixed(0).padStart(9)} ${(1000 / bare).toFixed(3).padStart(9)}`);
    console.log(`ratio bridge / bare: ${(bridge / bare).toFixed(2)}; the bridge's share of a call: ${(share * 100).toFixed(1)}%`);
    console.log(`runs (calls/s): bridge ${rates.bridge.map((x) => x.toFixed(0)).join(" ")}; bare ${rates.bare.map((x) => x.toFixed(0)).join(" ")}`);
  } finally {
    await browser.close();
    await shell.stop();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
