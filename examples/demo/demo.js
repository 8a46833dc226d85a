// The demo page: each card calls the bridge through `kv` and shows what it
// got. A method whose service this build of KVNative does not have answers
// 404 ("[methods] not found [X] method!"): its card says so and the rest of
// the page works on.
(function () {
  "use strict";

  var $ = function (id) { return document.getElementById(id); };

  function el(tag, text, className) {
    var node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  function facts(list, pairs) {
    list.textContent = "";
    pairs.forEach(function (pair) {
      list.appendChild(el("dt", pair[0]));
      list.appendChild(el("dd", pair[1]));
    });
  }

  function size(bytes) {
    var units = ["B", "KB", "MB", "GB", "TB"];
    var i = 0;
    while (bytes >= 1024 && i < units.length - 1) { bytes /= 1024; i++; }
    return (i ? bytes.toFixed(1) : String(bytes)) + " " + units[i];
  }

  // Shows a failure in the card's note: a missing service as pending, any
  // other error as an error.
  function report(card, error) {
    var note = card.querySelector(".note");
    if (!note) return;
    if (error && error.status === 404) {
      note.className = "note pending";
      note.textContent = "Not in this build of KVNative yet: " + error.message;
    } else {
      note.className = "note error";
      note.textContent = String(error && error.message || error);
    }
  }

  function ok(card, text) {
    var note = card.querySelector(".note");
    note.className = "note ok";
    note.textContent = text;
  }

  function attempt(cardId, fn) {
    var card = $(cardId);
    try {
      var note = card.querySelector(".note");
      if (note) { note.className = "note"; note.textContent = ""; }
      return fn(card);
    } catch (error) {
      report(card, error);
      return undefined;
    }
  }

  // Page functions the library calls back: logged, then handled.
  var demo = window.demo = { events: [] };
  function callback(name, handler) {
    return function () {
      var args = Array.prototype.slice.call(arguments);
      demo.events.push({ name: name, args: args });
      var item = el("li");
      item.appendChild(el("code", name));
      item.appendChild(document.createTextNode(" " + args.map(function (a) { return JSON.stringify(a); }).join(", ")));
      $("event-log").appendChild(item);
      item.scrollIntoView({ block: "nearest" });
      if (handler) handler.apply(null, args);
    };
  }

  function system() {
    attempt("system", function () {
      var os = kv.getOSInfo();
      facts($("system-facts"), [
        ["Windows", os.name + " (" + os.version + (os.win64 ? ", 64-bit" : ", 32-bit") + ")"],
        ["User", os.username + " on " + os.hostname],
        ["Locale", os.language + "-" + os.country + ", area code " + kv.areacode],
        ["Process", kv.currentProcessFilename() + ", id " + kv.currentProcessId()]
      ]);
      var memory = kv.getMemoryStatus();
      $("memory-bar").style.width = memory.Usage + "%";
      $("memory-text").textContent = memory.Usage + "% of " + size(memory.totalPhys);
      var drives = $("drives");
      drives.textContent = "";
      kv.getAllDrivers().forEach(function (drive) {
        var free = drive.type === "fixed" ? ", " + size(kv.diskFree(drive.name)) + " free" : "";
        drives.appendChild(el("span", drive.name + " " + drive.type + free, "chip"));
      });
    });
  }

  function folder() {
    attempt("folder", function () {
      var dir = kv.currentProcessDir();
      $("folder-path").textContent = dir;
      var info = kv.getDirInfos(dir);
      $("folder-summary").textContent = info.filesCount + " files, " + info.filesSizeStr + ", " +
        info.dirsCount + " folders";
      var rows = $("folder-files");
      rows.textContent = "";
      var files = kv.getFilesOfDir(dir);
      files.sort(function (a, b) { return (a.type === b.type ? 0 : a.type === "dir" ? -1 : 1) || a.name.localeCompare(b.name); });
      files.slice(0, 9).forEach(function (f) {
        var row = el("tr");
        row.appendChild(el("td", f.name + (f.type === "dir" ? "\\" : "")));
        row.appendChild(el("td", f.type === "dir" ? "folder" : f.sizeStr, "num"));
        rows.appendChild(row);
      });
      if (files.length > 9) {
        var more = el("tr");
        more.appendChild(el("td", "… and " + (files.length - 9) + " more"));
        more.appendChild(el("td", "", "num"));
        rows.appendChild(more);
      }
    });
  }

  var storeSamples = [
    ["demo.flag", true], ["demo.count", 42], ["demo.ratio", 0.75],
    ["demo.greeting", "你好, KVNative"], ["demo.record", { id: 7, tags: ["a", "b"] }]
  ];

  function memStore() {
    attempt("memstore", function () {
      var rows = $("memstore-values");
      rows.textContent = "";
      storeSamples.concat([[$("memstore-path").value]]).forEach(function (sample) {
        if (sample.length > 1) kv.memStore.set(sample[0], sample[1]);
        var value = kv.memStore.get(sample[0]);
        if (value === undefined) return;
        var row = el("tr");
        row.appendChild(el("td", sample[0]));
        row.appendChild(el("td", typeof value === "object" ? JSON.stringify(value) : String(value)));
        var type = el("td");
        type.appendChild(el("span", Array.isArray(value) ? "array" : typeof value, "type"));
        row.appendChild(type);
        rows.appendChild(row);
      });
    });
  }

  function hashes() {
    attempt("hashes", function () {
      var text = $("hash-input").value;
      var key = "0123456789abcdef";
      var encrypted = kv.aesEncrypt(text, key);
      facts($("hash-results"), [
        ["MD5", kv.getStrMd5Code(text)],
        ["SHA-1", kv.getStrSha1Code(text)],
        ["Base64", kv.base64Encode(text)],
        ["AES", encrypted],
        ["decrypted", kv.aesDecrypt(encrypted, key)]
      ]);
    });
  }

  function sampleZip() { return deskShell.pageDir + "\\assets\\sample.zip"; }
  function workDir(name) { return kv.getEnvVar("TEMP") + "\\KVNativeDemo\\" + name; }

  function zip() {
    attempt("zip", function () {
      var target = workDir("zip");
      kv.removeDir(target);
      kv.forceDir(target);
      $("zip-target").textContent = target;
      var extracted = kv.extractZipFile(sampleZip(), target);
      var list = $("zip-files");
      list.textContent = "";
      var walk = function (dir, prefix) {
        kv.getFilesOfDir(dir).forEach(function (f) {
          list.appendChild(el("li", prefix + f.name + (f.type === "dir" ? "\\" : "  (" + f.sizeStr + ")")));
          if (f.type === "dir") walk(dir + "\\" + f.name, prefix + f.name + "\\");
        });
      };
      walk(target, "");
      $("zip-preview").textContent = kv.getFileStr(target + "\\hello.txt");
      ok($("zip"), extracted ? "Extracted with ExtractZipFile." : "ExtractZipFile reported false.");
    });
  }

  function dialog(type) {
    attempt("dialogs", function () {
      var titles = { open: "Open a file", openm: "Open files", save: "Save as", openfolder: "Choose a folder" };
      kv.runFileDialog(type, titles[type], type === "save" ? "report.txt" : "", ".txt,.json,.zip",
        callback("onChosen", function (paths) {
          var list = $("dialog-paths");
          list.textContent = "";
          if (!paths.length) list.appendChild(el("li", "(cancelled)"));
          paths.forEach(function (p) { list.appendChild(el("li", p)); });
        }));
    });
  }

  function download() {
    attempt("download", function () {
      var target = workDir("download") + "\\sample.zip";
      kv.forceDir(workDir("download"));
      kv.deleteFile(target);
      var started = kv.download(location.origin + "/assets/sample.zip", target, kv.getFileMd5Code(sampleZip()),
        callback("onProgress", function (p) {
          $("download-bar").style.width = (p.totalSize ? 100 * p.downloadedSize / p.totalSize : 0) + "%";
          $("download-text").textContent = size(p.downloadedSize) + " of " + size(p.totalSize);
          $("download-speed").textContent = p.speed || "";
        }),
        callback("onDone", function (done) {
          $("download-bar").style.width = done.success ? "100%" : "0";
          $("download-text").textContent = done.success ? "saved as " + done.filename : "failed";
          $("download-speed").textContent = "";
          if (done.success) ok($("download"), "Downloaded and checked.");
          else report($("download"), done.message);
        }));
      $("download-text").textContent = started ? "starting…" : "not started";
    });
  }

  function install() {
    attempt("install", function () {
      // The stand-in installer built beside DeskShell.exe: ten steps of progress.
      var started = kv.silentInstall(kv.currentProcessDir() + "\\DemoSetup.exe", "steps=10 pause=150",
        callback("onInstallProgress", function (p) {
          $("install-bar").style.width = (100 * p.progress / p.progressMax) + "%";
          $("install-text").textContent = p.progress + "%";
        }),
        callback("onInstallDone", function (done) {
          $("install-bar").style.width = done.success ? "100%" : "0";
          $("install-text").textContent = done.message;
          if (done.success) ok($("install"), "Installed.");
          else report($("install"), done.message);
        }));
      $("install-text").textContent = started ? "starting…" : "not started";
    });
  }

  function windowButtons() {
    var note = $("window-note");
    var run = function (command) {
      try {
        kv.window.command(command);
        note.hidden = true;
      } catch (error) {
        note.hidden = false;
        note.className = "note banner " + (error.status === 404 ? "pending" : "error");
        note.textContent = (error.status === 404 ? "The window methods are not in this build of KVNative yet: " : "") +
          error.message;
      }
    };
    Array.prototype.forEach.call(document.querySelectorAll("[data-command]"), function (button) {
      button.addEventListener("click", function () { run(button.getAttribute("data-command")); });
    });
    // The page draws its own caption: a press on it lets the system move the window.
    $("caption").addEventListener("mousedown", function (event) {
      if (event.button === 0 && !event.target.closest("button")) run("caption");
    });
  }

  if (typeof kv === "undefined") {
    $("bridge-status").textContent = "The bridge did not load: is this page served by DeskShell?";
    return;
  }
  $("bridge-status").textContent = "client script " + kv.version + " · served by DeskShell";
  $("footer").textContent = "Page folder " + deskShell.pageDir + " · page " + deskShell.pageId;

  system();
  folder();
  memStore();
  hashes();
  zip();
  windowButtons();
  $("hash-input").addEventListener("input", hashes);
  $("memstore-form").addEventListener("submit", function (event) {
    event.preventDefault();
    attempt("memstore", function () { kv.memStore.set($("memstore-path").value, $("memstore-value").value); });
    memStore();
  });
  $("zip-run").addEventListener("click", zip);
  $("download-run").addEventListener("click", download);
  $("install-run").addEventListener("click", install);
  Array.prototype.forEach.call(document.querySelectorAll("[data-dialog]"), function (button) {
    button.addEventListener("click", function () { dialog(button.getAttribute("data-dialog")); });
  });
})();
