// The host side of DeskShell: binds KVNative.dll, implements the host
// interfaces for pages served over HTTP, runs RunMethod(TRUE) on the main
// thread and queues each page's CallFunction events for its event stream.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KVNativeHost.h"
#include "public/win/WinHandle.h"

// What one call through an export produced, as the page receives it.
struct TPageResult {
  enum class Kind { None, String, Boolean, Number, Json };
  bool failed = false;
  int status = 0;  // of a failure: the library's status, 500 where it gave none
  std::u16string message;
  Kind kind = Kind::None;
  std::u16string value;  // String and Json; Number as its decimal text
  bool boolean = false;
};

using TPageParams = std::map<std::u16string, std::u16string>;

class TShellHost;

// One page (one loaded document, named by the id its script made up). The
// library keeps it in its callbacks beyond a call; CallFunction queues an
// event that the page's event stream delivers, in the order of the calls.
class TPageContext;

enum class EDialogKind { Open, OpenMany, Save, Folder };

class TShellHost {
 public:
  TShellHost();
  ~TShellHost();
  TShellHost(const TShellHost&) = delete;
  TShellHost& operator=(const TShellHost&) = delete;

  // Loads the library from `path` on the calling thread, which becomes the
  // main thread. Empty text on success, else the reason.
  std::u16string Load(const std::u16string& path);
  // Called on the main thread after the server stopped: closes open dialogs,
  // lets go of their callbacks, detaches the pages and unloads the library.
  void Unload();

  // Set before pages are served.
  void SetBaseUrl(std::u16string url) { baseUrl_ = std::move(url); }
  const std::u16string& BaseUrl() const { return baseUrl_; }
  // Set before pages are served.
  void SetWindow(HWND window) { window_ = window; }
  HWND Window() const { return window_; }

  // The client script through NativeResourceRequire.
  TPageResult RequireScript();
  // One page call through NativeLoadResource, on the calling thread.
  TPageResult Call(const std::string& pageId, const std::u16string& module, const std::u16string& method,
                   TPageParams params);
  // Runs the event stream of a page (made on first use): hands each batch
  // of its events (JSON texts, in the order of the calls) to `write`, and an
  // empty batch when nothing came for `keepAlive`, until `write` fails, the
  // page is let go or the host stops. Events that `write` failed to send
  // stay queued for the page's next stream.
  void StreamEvents(const std::string& pageId, std::chrono::milliseconds keepAlive,
                    const std::function<bool(const std::vector<std::string>&)>& write);
  // Every event stream ends.
  void StopEvents();

  // Calls made so far (for the status window).
  uint64_t CallCount() const { return calls_; }

  // IWebContext's operations that do not depend on the page.
  HRESULT RunMethod(BOOL mainThread, KVWebMethodProc proc, void* data);
  HRESULT ShowDialog(EDialogKind kind, LPCWSTR title, LPCWSTR defaultFileName, LPCWSTR acceptTypes,
                     IWebRunFileDialogCallback* callback);

 private:
  com_ptr<TPageContext> Page(const std::string& pageId);
  void DialogThread(EDialogKind kind, std::u16string title, std::u16string defaultFileName,
                    std::u16string acceptTypes, com_ptr<IWebRunFileDialogCallback> callback);

  using RequireFn = BOOL(STDMETHODCALLTYPE*)(IWebContext*, IWebRequest*, IWebResponse*);
  using LoadFn = BOOL(STDMETHODCALLTYPE*)(IWebContext*, IWebRequest*, IWebResponse*, BOOL*);

  unique_hmodule library_;
  RequireFn require_ = nullptr;
  LoadFn load_ = nullptr;
  DWORD mainThread_ = 0;
  unique_hwnd messageWindow_;
  HWND window_ = nullptr;
  std::u16string baseUrl_;
  std::atomic<uint64_t> calls_{0};

  std::mutex pagesMutex_;
  std::map<std::string, com_ptr<TPageContext>> pages_;
  bool eventsStopped_ = false;

  std::mutex dialogsMutex_;
  std::vector<DWORD> dialogThreads_;
  int dialogs_ = 0;
};

// Dispatches the calling thread's messages until `done` answers true (true)
// or `timeoutMs` has passed (false).
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);
