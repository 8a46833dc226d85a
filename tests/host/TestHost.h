// A host for tests and examples: implements the host interfaces, loads the
// real KVNative.dll, records everything the library does through them, runs
// RunMethod on its main thread (the thread that created it) and pumps
// messages.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KVNativeMethods.h"

// What the library wrote into one response.
struct TResponseRecord {
  enum class Ending { None, Finish, Error, ErrorCode, ErrorFmt };
  enum class ResultKind { None, String, Boolean, Integer, Float, Json };

  Ending ending = Ending::None;
  int endings = 0;  // how many ending calls were made (a call ends once)
  int finishCode = -1;
  int status = 0;          // SetErrorCode and SetErrorFmt
  std::u16string message;  // the error text; for SetErrorFmt as formatted
  std::u16string contentType;
  ResultKind resultKind = ResultKind::None;
  std::u16string text;  // String and Json results
  bool boolean = false;
  int32_t integer = 0;
  double number = 0;

  bool Finished() const { return ending == Ending::Finish && endings == 1; }
  bool Failed() const { return ending != Ending::None && ending != Ending::Finish; }
};

// One argument of a CallFunction.
struct TCallArg {
  enum class Kind { Boolean, String, Script, Other };
  Kind kind = Kind::Other;
  bool boolean = false;
  std::u16string text;  // String, and the script text of Script
};

struct TFunctionCall {
  std::u16string name;
  std::vector<TCallArg> args;
  DWORD threadId = 0;
};

struct TDialogRequest {
  std::u16string kind;  // "open", "openm", "save", "openfolder"
  std::u16string title, defaultFileName, acceptTypes;
  IWebRunFileDialogCallback* callback = nullptr;  // counted reference, released by the host
};

struct TCallOutcome {
  BOOL returned = FALSE;
  BOOL flag = TRUE;
  TResponseRecord response;
};

using TParams = std::map<std::u16string, std::u16string>;

// The library never calls the reserved slots of the host interfaces. The
// test host implements each as a trap: a call is reported here (a failure
// of the running test where the host is linked with GoogleTest) and answers
// E_NOTIMPL.
void ReportUnexpectedSlot(const char* iface, const char* slot);
int UnexpectedSlotCalls();

#define KV_TRAP_SLOT(iface, slot)                   \
  HRESULT STDMETHODCALLTYPE slot() override {       \
    ReportUnexpectedSlot(#iface, #slot);            \
    return E_NOTIMPL;                               \
  }

// Bases of host objects: every reserved slot of the interface is a trap.
class TRequestTraps : public IWebRequest {
 public:
  KV_TRAP_SLOT(IWebRequest, BaseReserved)
  KV_TRAP_SLOT(IWebRequest, Reserved2)
  KV_TRAP_SLOT(IWebRequest, Reserved3)
  KV_TRAP_SLOT(IWebRequest, Reserved4)
  KV_TRAP_SLOT(IWebRequest, Reserved5)
  KV_TRAP_SLOT(IWebRequest, Reserved6)
  KV_TRAP_SLOT(IWebRequest, Reserved9)
  KV_TRAP_SLOT(IWebRequest, Reserved11)
  KV_TRAP_SLOT(IWebRequest, Reserved12)
  KV_TRAP_SLOT(IWebRequest, Reserved13)
  KV_TRAP_SLOT(IWebRequest, Reserved14)
  KV_TRAP_SLOT(IWebRequest, Reserved15)
  KV_TRAP_SLOT(IWebRequest, Reserved16)
  KV_TRAP_SLOT(IWebRequest, Reserved17)
  KV_TRAP_SLOT(IWebRequest, Reserved18)
  KV_TRAP_SLOT(IWebRequest, Reserved19)
  KV_TRAP_SLOT(IWebRequest, Reserved20)
  KV_TRAP_SLOT(IWebRequest, Reserved21)
  KV_TRAP_SLOT(IWebRequest, Reserved22)
  KV_TRAP_SLOT(IWebRequest, Reserved23)
};

class TPostDataTraps : public IWebPostData {
 public:
  KV_TRAP_SLOT(IWebPostData, BaseReserved)
  KV_TRAP_SLOT(IWebPostData, Reserved1)
  KV_TRAP_SLOT(IWebPostData, Reserved2)
  KV_TRAP_SLOT(IWebPostData, Reserved4)
  KV_TRAP_SLOT(IWebPostData, Reserved5)
  KV_TRAP_SLOT(IWebPostData, Reserved6)
  KV_TRAP_SLOT(IWebPostData, Reserved7)
  KV_TRAP_SLOT(IWebPostData, Reserved10)
  KV_TRAP_SLOT(IWebPostData, Reserved14)
  KV_TRAP_SLOT(IWebPostData, Reserved15)
  KV_TRAP_SLOT(IWebPostData, Reserved16)
  KV_TRAP_SLOT(IWebPostData, Reserved17)
  KV_TRAP_SLOT(IWebPostData, Reserved18)
};

class TResponseTraps : public IWebResponse {
 public:
  KV_TRAP_SLOT(IWebResponse, BaseReserved)
  KV_TRAP_SLOT(IWebResponse, Reserved1)
  KV_TRAP_SLOT(IWebResponse, Reserved2)
  KV_TRAP_SLOT(IWebResponse, Reserved3)
  KV_TRAP_SLOT(IWebResponse, Reserved4)
  KV_TRAP_SLOT(IWebResponse, Reserved5)
  KV_TRAP_SLOT(IWebResponse, Reserved6)
  KV_TRAP_SLOT(IWebResponse, Reserved8)
  KV_TRAP_SLOT(IWebResponse, Reserved9)
  KV_TRAP_SLOT(IWebResponse, Reserved10)
  KV_TRAP_SLOT(IWebResponse, Reserved12)
  KV_TRAP_SLOT(IWebResponse, Reserved13)
  KV_TRAP_SLOT(IWebResponse, Reserved16)
  KV_TRAP_SLOT(IWebResponse, Reserved17)
  KV_TRAP_SLOT(IWebResponse, Reserved20)
};

class TContextTraps : public IWebContext {
 public:
  KV_TRAP_SLOT(IWebContext, BaseReserved)
  KV_TRAP_SLOT(IWebContext, Reserved1)
  KV_TRAP_SLOT(IWebContext, Reserved2)
  KV_TRAP_SLOT(IWebContext, Reserved3)
  KV_TRAP_SLOT(IWebContext, Reserved4)
  KV_TRAP_SLOT(IWebContext, Reserved7)
  KV_TRAP_SLOT(IWebContext, Reserved8)
  KV_TRAP_SLOT(IWebContext, Reserved10)
  KV_TRAP_SLOT(IWebContext, Reserved12)
  KV_TRAP_SLOT(IWebContext, Reserved13)
  KV_TRAP_SLOT(IWebContext, Reserved14)
};

class TTestContext;
class TTestFrame;

class TTestHost {
 public:
  // An empty `dllPath` loads nothing (for tests that link the library's
  // objects and call them through Invoke).
  explicit TTestHost(const std::wstring& dllPath = L"KVNative.dll", std::u16string url = u"http://kvnative.test");
  ~TTestHost();
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  bool Loaded() const { return library_ != nullptr; }
  HMODULE Library() const { return library_; }
  const std::u16string& Url() const { return url_; }

  // One page call through NativeLoadResource.
  TCallOutcome Call(std::u16string_view method, const TParams& params = {}, std::u16string_view module = u"methods");
  // The client script through NativeResourceRequire.
  TCallOutcome RequireScript();
  // Calls `fn` as a host calls an export: with this host's context (or
  // `context`) and a fresh request and response. For tests of internals.
  using TExportFn = std::function<BOOL(IWebContext*, IWebRequest*, IWebResponse*, BOOL* flag)>;
  TCallOutcome Invoke(const TExportFn& fn, std::u16string_view method = u"", const TParams& params = {},
                      std::u16string_view module = u"methods", IWebContext* context = nullptr);
  // The service object through NativeMethod (nullptr when unavailable).
  INativeMethods* Native();
  INativeMethods** NativeAddress();

  // Page-side record.
  std::vector<TFunctionCall> FunctionCalls() const;
  void ClearFunctionCalls();
  std::vector<TDialogRequest> DialogRequests() const;
  int RunMethodCalls(bool mainThread) const;

  // Message loop of the host's main thread.
  void PumpMessages();
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

  // A real top-level window for GetWindowHandle, created hidden on first use
  // (needs a display).
  HWND BrowserWindow();
  void SetBrowserWindow(HWND window);

  IWebContext* Context();
  DWORD MainThread() const { return mainThread_; }

  // Releases the dialog callbacks and unloads the library (FreeLibrary);
  // later calls go nowhere.
  void Unload();

 private:
  friend class TTestContext;
  friend class TTestFrame;

  using RequireFn = BOOL(STDMETHODCALLTYPE*)(IWebContext*, IWebRequest*, IWebResponse*);
  using LoadFn = BOOL(STDMETHODCALLTYPE*)(IWebContext*, IWebRequest*, IWebResponse*, BOOL*);
  using MethodFn = INativeMethods**(STDMETHODCALLTYPE*)();

  HMODULE library_ = nullptr;
  RequireFn require_ = nullptr;
  LoadFn load_ = nullptr;
  MethodFn method_ = nullptr;
  std::u16string url_;
  DWORD mainThread_;
  HWND messageWindow_ = nullptr;
  HWND browserWindow_ = nullptr;
  bool ownsBrowserWindow_ = false;
  TTestContext* context_ = nullptr;

  mutable std::mutex mutex_;
  std::vector<TFunctionCall> calls_;
  std::vector<TDialogRequest> dialogs_;
  int runMethodMain_ = 0;
  int runMethodAny_ = 0;
};

// The windows of a shell around one page: a hidden "TApplication" window
// owns the frame window, a frameless top-level window (a sizing border but
// no caption and no visible border, as a page that draws its own has), and
// the browser window the page runs in is the frame's child and fills it.
// While the frame lives, the host reports its browser window to the library.
// Needs a display.
class TTestFrame {
 public:
  TTestFrame(TTestHost& host, const RECT& bounds, int showCmd = SW_SHOWNORMAL);
  ~TTestFrame();
  TTestFrame(const TTestFrame&) = delete;
  TTestFrame& operator=(const TTestFrame&) = delete;

  HWND Application() const { return application_; }
  HWND Frame() const { return frame_; }
  HWND Browser() const { return browser_; }
  bool Alive() const;

  // Normal at the bounds it was made with, then shown with `showCmd`
  // (SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED...).
  void Show(int showCmd);
  // Pumps the host's thread until the messages posted to the frame so far
  // have been handled (or the frame is gone).
  void Settle();
  // The flags of the frame's last WM_WINDOWPOSCHANGING.
  UINT LastPositionFlags() const;
  // How many WM_NCLBUTTONDOWN messages the frame has received.
  int DragStarts() const;

  struct TState;

 private:
  TTestHost& host_;
  std::unique_ptr<TState> state_;
  HWND application_ = nullptr;
  HWND frame_ = nullptr;
  HWND browser_ = nullptr;
  RECT bounds_{};
};

// Percent-decoding of one URL component as the host does it: "%XX" escapes
// give bytes, read as UTF-8; malformed escapes stay as they are.
std::u16string HostUrlDecode(std::u16string_view text);

// Narrow helpers for test output.
std::string ToUtf8(std::u16string_view text);
