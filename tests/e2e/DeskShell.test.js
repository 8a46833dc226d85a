"use strict";
// DeskShell under Wine with the demo page, in Debian's Chromium: the page
// loads the bridge, calls of every result kind, callbacks from the dialog
// threads in order, errors with their status, and refusals of other origins,
// other host names and paths outside the page folder.
const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");
const path = require("node:path");
const { root, winePath, runWine, startShell, launchBrowser, screenshot } = require("./harness");

const demoDir = path.join(root, "examples/demo");

let shell;
let browser;
let page;
const pageErrors = [];

before(async () => {
  // Arguments DeskShell does not know (a launcher's) are ignored.
  shell = await startShell([`--root=${winePath(demoDir)}`, "--port=0", "runmode=qbz", "extra"]);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => pageErrors.push(e.message));
  await page.goto(shell.url);
  await page.waitForFunction(() => window.demo && document.querySelector("#zip-files li"));
});

after(async () => {
  if (browser) await browser.close();
  if (shell) await shell.stop();
});

// One request to DeskShell outside the browser: the answer's status, headers
// and body.
function raw(target, { method = "GET", headers = {}, body, host = "127.0.0.1", port = shell.port } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host, port, method, path: target, headers, setHost: !("Host" in headers) }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on("error", reject);
    req.setTimeout(20000, () => req.destroy(new Error("no answer to " + target)));
    req.end(body);
  });
}

describe("the demo page", () => {
  it("loads the bridge and shows the host through it", async () => {
    assert.match(shell.output(), /ignoring the argument runmode=qbz/);
    // Its frameless window exists for the window methods.
    assert.doesNotMatch(shell.output(), /no desktop/);
    assert.equal(await page.evaluate(() => kv.version), "1.0.004");
    assert.equal(await page.evaluate(() => deskShell.pageDir), winePath(demoDir));
    assert.match(await page.textContent("#system-facts"), /DeskShell\.exe, id \d+/);
    assert.match(await page.textContent("#folder-path"), /\\bin$/);
    // The memory store keeps each value's type.
    const types = await page.$$eval("#memstore-values tr", (rows) =>
      rows.map((r) => [...r.cells].map((c) => c.textContent)));
    assert.deepEqual(types, [
      ["demo.flag", "true", "boolean"], ["demo.count", "42", "number"], ["demo.ratio", "0.75", "number"],
      ["demo.greeting", "你好, KVNative", "string"], ["demo.record", '{"id":7,"tags":["a","b"]}', "object"],
    ]);
    const md5 = crypto.createHash("md5").update("KVNative 你好", "utf8").digest("hex");
    assert.match(await page.textContent("#hash-results"), new RegExp("MD5" + md5));
    assert.match(await page.textContent("#hash-results"), /decryptedKVNative 你好/);
    // The archive came out whole, Chinese text included.
    assert.deepEqual(await page.$$eval("#zip-files li", (items) => items.map((i) => i.textContent)), [
      "config.ini  (40.00B)", "docs\\", "docs\\manifest.json  (28.00B)", "docs\\notes.md  (45.00B)", "hello.txt  (91.00B)",
    ]);
    assert.match(await page.textContent("#zip-preview"), /你好，这是压缩包里的文件。/);
    await screenshot(page, "demo.png");
  });

  it("delivers every kind of result, with page values sent as text", async () => {
    const r = await page.evaluate(() => {
      const dir = deskShell.pageDir;
      return {
        string: kv.getStrMd5Code("abc"),
        yes: kv.fileExists(dir + "\\index.html"),
        no: kv.dirExists(dir + "\\no such folder"),
        integer: kv.getFileSize(dir + "\\assets\\sample.zip"),
        float: kv.getFileLastModified(dir + "\\assets\\sample.zip"),
        object: kv.getOSInfo(),
        array: kv.getAllDrivers(),
        nothing: kv.memStore.get("e2e.never.set"),
        // A number parameter travels as decimal text.
        samePath: kv.getProcessFile(kv.currentProcessId()) === kv.currentProcessFile(),
        controls: kv.base64Decode(btoa(unescape(encodeURIComponent("a\u0001b\nc\u001fd\u2028e")))),
        chinese: kv.base64Encode("你好"),
        decoded: kv.getUrlParams("http://x/?q=%E4%BD%A0%E5%A5%BD&plus=1+2&bad=%zz&cut=%E4%BD"),
      };
    });
    assert.equal(r.string, "900150983cd24fb0d6963f7d28e17f72");
    assert.equal(r.yes, true);
    assert.equal(r.no, false);
    assert.equal(r.integer, fs.statSync(path.join(demoDir, "assets/sample.zip")).size);
    const days = fs.statSync(path.join(demoDir, "assets/sample.zip")).mtimeMs / 86400000 + 25569;
    assert.ok(typeof r.float === "number" && Math.abs(r.float - days) < 1, `date-time ${r.float}, file ${days}`);
    assert.equal(typeof r.object.name, "string");
    assert.ok(Array.isArray(r.array) && r.array.some((d) => d.name === "C:"));
    assert.equal(r.nothing, undefined);
    assert.equal(r.samePath, true);
    // Control characters and line separators survive the JSON answer.
    assert.equal(r.controls, "a\u0001b\nc\u001fd\u2028e");
    assert.equal(r.chinese, Buffer.from("你好").toString("base64"));
    // The host's UrlDecode: UTF-8 escapes, "+" kept, malformed ones as they are.
    assert.deepEqual(r.decoded, { q: "你好", plus: "1+2", bad: "%zz", cut: "\ufffd" });
  });

  it("answers the sibling-library groups with their empty results when the libraries are not installed", async () => {
    // The groups reach their services through the client script and the
    // real library; this machine has none of the maker's libraries.
    const r = await page.evaluate(() => ({
      repoEnabled: kv.appRepo.enable,
      repoRoot: kv.appRepo.rootPath,
      pids: kv.appRepo.pidList,
      query: kv.appRepo.query("P1"),
      added: kv.appRepo.add("P1", "1.0", "C:\\a.exe", { name: "a" }),
      extCount: kv.appRepo.ext.count,
      extEnum: kv.appRepo.ext["enum"]("P1", 0),
      tracking: kv.hotGather.enable,
      tracked: kv.hotGather.track("theme", { a: 1 }, "u", "p"),
      taxpayers: kv.getEPortalNsrInfos(),
      appInfo: kv.getEPortalAppInfo(deskShell.pageDir + "\\index.html"),
    }));
    assert.deepEqual(r, {
      repoEnabled: false, repoRoot: r.repoRoot, pids: [], query: null, added: false, extCount: 0, extEnum: null,
      tracking: false, tracked: undefined, taxpayers: [], appInfo: null,
    });
    assert.match(r.repoRoot, /^[A-Z]:\\Kelvor\\EnvRefresh\\$/);
  });

  it("answers the account and web form groups without their libraries: empty results, refused handlers", async () => {
    const r = await page.evaluate(() => {
      const grab = (fn) => {
        try {
          return { returned: fn() };
        } catch (e) {
          return { status: e.status, message: e.message };
        }
      };
      return {
        accountEnabled: kv.account.enable,
        domain: kv.KVAccount.domain,
        logined: grab(() => kv.KVAccount.logined),
        userChanged: grab(() => kv.account.onLoginUserChanged(() => {})),
        formEnabled: kv.webform.enable,
        bindType: kv.webform.companyBindType,
        shown: kv.webform.show("https://forms.example\\login", 400, 300, { stayOnTop: true }),
        modalWithoutSize: kv.webform.modal("https://forms.example/login", 0, 300, () => {}),
        addCompany: grab(() => kv.webform.onAddCompany(() => {})),
      };
    });
    assert.deepEqual(r, {
      accountEnabled: false, domain: "",
      logined: { status: 500, message: "KVAccount不可用！" },
      userChanged: { status: 500, message: "KVAccount不可用！" },
      formEnabled: false, bindType: "", shown: 0, modalWithoutSize: false,
      addCompany: { status: 500, message: "WebForm不可用！" },
    });
  });

  it("throws failed calls as errors with their status and shows missing services as not yet there", async () => {
    const errors = await page.evaluate(() => {
      const grab = (fn) => {
        try {
          return { returned: fn() };
        } catch (e) {
          return { name: e.name, status: e.status, message: e.message };
        }
      };
      return {
        method: grab(() => Ajax(location.origin + "/KVNative/methods").requestSync("NoSuchMethod", "", {})),
        module: grab(() => Ajax(location.origin + "/KVNative/gadgets").requestSync("GetDebugMode", "", {})),
        failed: grab(() => kv.runFileDialog("sideways", "", "", "", null)),
      };
    });
    assert.deepEqual(errors.method, { name: "KVNativeError", status: 404, message: "[methods] not found [NoSuchMethod] method!" });
    assert.deepEqual(errors.module, { name: "KVNativeError", status: 404, message: "[gadgets] not found!" });
    assert.deepEqual(errors.failed, { name: "KVNativeError", status: 500, message: "不支持的类型:sideways!" });

    // The cards of services this build may lack: a 404 is shown as pending,
    // never as a failure of the page.
    await page.click("#download-run");
    await page.click("#install-run");
    // The window buttons act on DeskShell's own window: maximised, then put
    // back for the dialogs of the tests that follow.
    await page.click("#window-buttons [data-command=max]");
    await page.click("#window-buttons [data-command=restore]");
    for (const note of ["#download .note", "#install .note", "#window-note"]) {
      const { className, text } = await page.$eval(note, (n) => ({ className: n.className, text: n.textContent }));
      if (/pending/.test(className)) assert.match(text, /not found \[\w+\] method!/, note);
      else assert.doesNotMatch(className, /error/, `${note}: ${text}`);
    }
    // The download goes on in the background and reports its end, the file
    // checked against the page's MD5, before the callbacks below begin.
    await page.waitForFunction(() => /ok|error/.test(document.querySelector("#download .note").className), null,
      { timeout: 30000 });
    assert.equal(await page.textContent("#download .note"), "Downloaded and checked.");
    assert.match(await page.textContent("#download-text"), /^saved as .*\\sample\.zip$/);
    const downloadEvents = await page.evaluate(() => demo.events.filter((e) => /^on(Progress|Done)$/.test(e.name)));
    assert.ok(downloadEvents.some((e) => e.name === "onProgress" && e.args[0].step === "downloading"));
    assert.deepEqual(downloadEvents.filter((e) => e.name === "onDone").map((e) => e.args[0].success), [true]);
    // The install runs the stand-in installer beside DeskShell.exe to its end,
    // its progress shown on the way.
    await page.waitForFunction(() => /ok|error/.test(document.querySelector("#install .note").className), null,
      { timeout: 30000 });
    assert.equal(await page.textContent("#install .note"), "Installed.");
    const installEvents = await page.evaluate(() => demo.events.filter((e) => /^onInstall/.test(e.name)));
    assert.ok(installEvents.some((e) => e.name === "onInstallProgress"));
    assert.deepEqual(installEvents.filter((e) => e.name === "onInstallDone").map((e) => e.args[0].success), [true]);
    assert.deepEqual(pageErrors, []);
  });
});

describe("callbacks", () => {
  it("reach the page from the dialog threads in the order they were made, while calls go on", async () => {
    await page.evaluate(() => (demo.events.length = 0));
    // Each dialog runs on a thread of its own; the page keeps calling while
    // one is open. (Two common dialogs created at the same moment on one
    // owner from two threads can leave the first deaf to its buttons under
    // Wine, so they are opened one after the other.)
    // A first dialog loads the shell's namespace: generous bounds for a busy machine.
    const answer = (title, button) => runWine(["DialogDriver.exe", title, button, "60000"], 90000);
    await page.click("[data-dialog=save]");
    assert.equal(await page.evaluate(() => kv.getStrMd5Code("still serving")), crypto.createHash("md5").update("still serving").digest("hex"));
    const saved = await answer("Save as", "ok");
    assert.equal(saved.code, 0, saved.output + shell.output());
    await page.waitForFunction(() => demo.events.length === 1, null, { timeout: 20000 });
    await page.click("[data-dialog=open]");
    assert.equal(await page.evaluate(() => kv.base64Encode("still serving")), Buffer.from("still serving").toString("base64"));
    const cancelled = await answer("Open a file", "cancel");
    assert.equal(cancelled.code, 0, cancelled.output + shell.output());
    await page.waitForFunction(() => demo.events.length === 2, null, { timeout: 20000 });
    const events = await page.evaluate(() => demo.events);
    assert.equal(events[0].name, "onChosen");
    assert.equal(events[0].args.length, 1);
    assert.match(events[0].args[0][0], /^[A-Z]:\\.*\\report\.txt$/);
    assert.deepEqual(events[1].args, [[]]);
    assert.equal(await page.textContent("#dialog-paths"), "(cancelled)");
    await screenshot(page, "demo-callbacks.png");
  });
});

describe("security", () => {
  it("refuses the bridge to a page of another origin", async () => {
    // Same machine, another port: another origin (and the same site).
    const attacker = http.createServer((req, res) => {
      res.setHeader("Content-Type", "text/html");
      res.end("<!doctype html><title>elsewhere</title>");
    });
    await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
    try {
      const other = await browser.newPage();
      await other.goto(`http://127.0.0.1:${attacker.address().port}/`);
      const outcome = await other.evaluate(async (target) => {
        const attempt = async (fn) => {
          try {
            return "read " + (await fn());
          } catch (e) {
            return "refused";
          }
        };
        const body = JSON.stringify({ path: "e2e.attack", value: "owned" });
        return {
          fetch: await attempt(() =>
            fetch(target + "KVNative/methods/SetMemStore", {
              method: "POST", headers: { "Content-Type": "application/json", "X-KV-Page": "evil" }, body,
            }).then((r) => r.text())),
          // A simple request goes out without a preflight: the host must not act on it.
          simple: await attempt(() =>
            fetch(target + "KVNative/methods/SetMemStore", { method: "POST", mode: "no-cors", body }).then(() => "opaque")),
          script: await attempt(() => fetch(target + "KVNative/require.js").then((r) => r.text())),
          events: await new Promise((resolve) => {
            const source = new EventSource(target + "KVNative/events?page=evil");
            source.onopen = () => resolve("open");
            source.onerror = () => { source.close(); resolve("refused"); };
          }),
        };
      }, shell.url);
      // The simple request's answer is the browser's business; that it went
      // out and was refused is the host's.
      assert.deepEqual({ ...outcome, simple: undefined }, { fetch: "refused", script: "refused", events: "refused", simple: undefined });
      assert.match(shell.output(), /refused POST \/KVNative\/methods\/SetMemStore: the Origin is not/);
      await other.close();
    } finally {
      attacker.close();
    }
    // Nothing reached the library.
    assert.equal(await page.evaluate(() => kv.memStore.get("e2e.attack")), undefined);
    const direct = await raw("/KVNative/methods/GetDebugMode", {
      method: "POST", headers: { "Content-Type": "application/json", "X-KV-Page": "p", Origin: "http://evil.test" }, body: "{}",
    });
    assert.equal(direct.status, 403);
  });

  it("refuses host names other than 127.0.0.1 and its port (DNS rebinding)", async () => {
    const other = await browser.newPage();
    const response = await other.goto(`http://rebind.test:${shell.port}/`);
    assert.equal(response.status(), 403);
    assert.match(await other.textContent("body"), /the Host is not 127\.0\.0\.1:\d+/);
    await other.close();
    for (const host of ["localhost:" + shell.port, "127.0.0.1", "127.0.0.1:1"]) {
      assert.equal((await raw("/", { headers: { Host: host } })).status, 403, host);
    }
  });

  it("listens on 127.0.0.1 only", async () => {
    const refused = await new Promise((resolve) => {
      const socket = net.connect({ host: "127.0.0.2", port: shell.port });
      socket.on("connect", () => { socket.destroy(); resolve(false); });
      socket.on("error", () => resolve(true));
    });
    assert.equal(refused, true);
  });

  it("serves only files inside the page folder", async () => {
    // The whole set of refused names is checked where the path is made
    // (tests/deskshell); here the server applies it.
    const cases = [
      ["/assets/sample.zip", 200],
      ["/demo.css?v=1", 200],
      ["/", 200],
      ["/%2e%2e/KVNative.dll", 404],
      ["/assets/..%5c..%5cindex.html", 404],
      ["/CON", 404],
      ["/no-such-file.html", 404],
    ];
    for (const [target, status] of cases) {
      assert.equal((await raw(target)).status, status, target);
    }
    const folder = await raw("/assets?x");
    assert.equal(folder.status, 301);
    assert.equal(folder.headers.location, "/assets/");
    const zip = await raw("/assets/sample.zip");
    assert.equal(zip.headers["content-type"], "application/zip");
    assert.equal(zip.headers["x-content-type-options"], "nosniff");
    // Page calls are POST requests that name their page and carry JSON.
    const call = (headers, body = "{}") => raw("/KVNative/methods/GetDebugMode", { method: "POST", headers, body });
    assert.equal((await call({ "Content-Type": "application/json" })).status, 400);
    assert.equal((await call({ "Content-Type": "text/plain", "X-KV-Page": "p" })).status, 400);
    assert.equal((await call({ "Content-Type": "application/json", "X-KV-Page": "p" }, "[1]")).status, 400);
    assert.equal((await call({ "Content-Type": "application/json", "X-KV-Page": "p" })).status, 200);
  });
});
