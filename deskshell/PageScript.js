// DeskShell's page script: the globals the KVNative client script needs from
// its host, served ahead of it at /KVNative/require.js, which then makes the
// module object `kv`.
//   Ajax(url).requestSync(method, "", params)  one synchronous page call
//   ajaxWrapFunc(fn)                            a page function as a global name
// Calls the library makes back into the page arrive over one event stream
// per page, in the order they were made.
(function () {
  "use strict";

  // Names this document towards the host: its calls and its event stream.
  var pageId = (window.crypto && crypto.randomUUID ? crypto.randomUUID() :
    String(Math.random()).slice(2) + String(Date.now())).replace(/[^A-Za-z0-9-]/g, "");

  // A failed page call: the library's message and status (404 for a method
  // the library does not have).
  function KVNativeError(message, status, method) {
    var error = new Error(message);
    error.name = "KVNativeError";
    error.status = status;
    error.method = method;
    return error;
  }

  // Page values become the text the library reads: objects as JSON,
  // everything else as String() does; undefined is left out (empty text).
  function paramTexts(params) {
    var out = {};
    for (var key in params) {
      if (!Object.prototype.hasOwnProperty.call(params, key)) continue;
      var value = params[key];
      if (value === undefined) continue;
      out[key] = value !== null && typeof value === "object" ? JSON.stringify(value) : String(value);
    }
    return out;
  }

  function result(xhr, method) {
    if (xhr.status === 0) throw KVNativeError("DeskShell is not reachable", 0, method);
    var answer;
    try {
      answer = JSON.parse(xhr.responseText);
    } catch (e) {
      throw KVNativeError(xhr.responseText || xhr.statusText, xhr.status, method);
    }
    if (xhr.status !== 200) throw KVNativeError(answer.error, answer.status || xhr.status, method);
    switch (answer.type) {
      case "string":
      case "boolean":
        return answer.value;
      case "number":
        return Number(answer.value);
      case "json":
        // Text that is not JSON (a plain value in the memory store) is a string.
        try {
          return answer.value === "" ? "" : JSON.parse(answer.value);
        } catch (e) {
          return answer.value;
        }
      default:
        return undefined;
    }
  }

  window.Ajax = function (url) {
    return {
      requestSync: function (method, body, params) {
        var xhr = new XMLHttpRequest();
        xhr.open("POST", url + "/" + encodeURIComponent(method), false);
        xhr.setRequestHeader("Content-Type", "application/json");
        xhr.setRequestHeader("X-KV-Page", pageId);
        try {
          xhr.send(JSON.stringify(paramTexts(params || {})));
        } catch (e) {
          throw KVNativeError("DeskShell is not reachable", 0, method);
        }
        return result(xhr, method);
      }
    };
  };

  // A function keeps its name, so that passing it again names it again.
  var names = new Map();
  var next = 0;
  window.ajaxWrapFunc = function (fn) {
    if (typeof fn !== "function") return "";
    var name = names.get(fn);
    if (!name) {
      name = "__kvCallback" + ++next;
      names.set(fn, name);
      window[name] = fn;
    }
    return name;
  };

  function pageFunction(name) {
    var target = window;
    var parts = String(name).split(".");
    for (var i = 0; i < parts.length && target != null; i++) target = target[parts[i]];
    return typeof target === "function" ? target : null;
  }

  // {"fn": name, "args": [{"v": value} | {"x": script text}]}
  function deliver(event) {
    var call = JSON.parse(event.data);
    var fn = pageFunction(call.fn);
    if (!fn) {
      console.warn("DeskShell: the page has no function " + call.fn);
      return;
    }
    var args = call.args.map(function (arg) {
      return "x" in arg ? (0, eval)("(" + arg.x + ")") : arg.v;
    });
    try {
      fn.apply(window, args);
    } catch (e) {
      // The stream goes on: later calls still reach the page.
      setTimeout(function () { throw e; });
    }
  }

  var events = new EventSource("/KVNative/events?page=" + encodeURIComponent(pageId));
  events.onmessage = deliver;

  window.deskShell = {
    pageId: pageId,
    events: events,
    KVNativeError: KVNativeError
  };
})();
