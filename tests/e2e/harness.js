"use strict";
// DeskShell under Wine and Debian's Chromium for the browser tests: starts
// DeskShell.exe of a build tree, launches the system browser off the
// network, answers file dialogs, saves screenshots.
const { spawn, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const { chromium } = require("playwright-core");

const root = path.resolve(__dirname, "../..");
const build = path.resolve(process.env.KV_E2E_BUILD || path.join(root, "build/win32"));
const bin = path.join(build, "bin");
const artifacts = path.resolve(process.env.KV_E2E_ARTIFACTS || path.join(root, "build/e2e-artifacts"));
const wineEnv = { ...process.env, WINEPREFIX: path.join(build, "wineprefix"), WINEDEBUG: "-all", LC_ALL: "zh_CN.UTF-8" };

function winePath(unixPath) {
  return execFileSync("winepath", ["-w", unixPath], { env: wineEnv, encoding: "utf8" }).trim();
}

// Runs a program of the build tree under Wine; resolves with its exit code
// and output.
function runWine(args, timeoutMs = 30000) {
  return new Promise((resolve) => {
    const child = spawn(path.join(build, "wine-run"), args, { cwd: bin, env: wineEnv, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (d) => (output += d));
    child.stderr.on("data", (d) => (output += d));
    const timer = setTimeout(() => child.kill("SIGKILL"), timeoutMs);
    child.on("exit", (code) => {
      clearTimeout(timer);
      // A Wine service the program started may hold its pipes open.
      child.stdout.destroy();
      child.stderr.destroy();
      resolve({ code, output });
    });
  });
}

// Starts DeskShell.exe with `args` and waits for the address it prints.
async function startShell(args) {
  const child = spawn(path.join(build, "wine-run"), ["DeskShell.exe", ...args], {
    cwd: bin,
    env: wineEnv,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("DeskShell printed no address:\n" + output)), 60000);
    const read = (data) => {
      output += data;
      const m = /Open (http:\/\/127\.0\.0\.1:(\d+)\/)/.exec(output);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error("DeskShell ended with " + code + ":\n" + output));
    });
  });
  child.stdout.on("data", (d) => (output += d));
  return {
    url: address,
    port: Number(new URL(address).port),
    output: () => output,
    stop: () =>
      new Promise((resolve) => {
        const done = () => {
          child.stdout.destroy();
          child.stderr.destroy();
          resolve();
        };
        if (child.exitCode !== null) return done();
        child.on("exit", done);
        child.kill("SIGKILL");
      }),
  };
}

// Debian's Chromium, kept off every network but this machine's loopback:
// names resolve to nothing except rebind.test, which stands for a name an
// attacker points at 127.0.0.1.
function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.KV_CHROMIUM || "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--no-proxy-server",
      "--host-resolver-rules=MAP rebind.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-domain-reliability",
      "--disable-sync",
      "--no-first-run",
      "--no-pings",
      "--disable-features=OptimizationHints,MediaRouter,Translate,AutofillServerCommunication",
    ],
  });
}

async function screenshot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, name);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

module.exports = { root, build, bin, artifacts, winePath, runWine, startShell, launchBrowser, screenshot };
