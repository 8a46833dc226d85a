/*
 * Implements a COM-style host for a native web library in which each host interface is a small
 * reference-counted object that writes what the library does into plain records that tests read
 * back. Invoke builds a fresh request and response for each call and hands them, with the host's
 * context, to an export looked up in the loaded DLL. It copies the response record out before
 * releasing both objects. The context shares the host's mutex-guarded call and dialog lists and
 * counters, and it runs main-thread RunMethod calls through a message-only window, so the host's
 * thread must pump messages while another thread waits. TTestFrame builds a hidden owner, a
 * frameless frame and a child browser window, and tracks frame messages in a state block that its
 * window procedure finds through GWLP_USERDATA.
 */
#include "tests/host/TestHost.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#ifdef KV_TESTHOST_GTEST
#include <gtest/gtest.h>
#endif

#include "public/base/TextConv.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

// Posted to the message window with a TMarshalledCall pointer in lParam.
constexpr UINT kRunMethodMessage = WM_APP + 1;

// A process-wide total over all hosts and threads that is never reset.
std::atomic<int> g_unexpectedSlotCalls{0};

// IUnknown for a host object: `Base` is the class it derives from (an
// interface, or a trap base of one); it answers IUnknown and `Ifaces`. The
// count is atomic.
template <typename Self, typename Base, typename... Ifaces>
class TComObject : public Base {
 public:
  // The fold expression compares iid with each listed interface, and any match returns the same
  // Base pointer, so one vtable answers IUnknown and every listed interface. The output is zeroed
  // first, so a failed query leaves null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || ((iid == __uuidof(Ifaces)) || ...)) {
      *object = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Deletes through Self so the most-derived destructor runs.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete static_cast<Self*>(this);
    return n;
  }
  virtual ~TComObject() = default;

 private:
  // Starts at 1: whoever calls new owns the first reference and must end with Release, as Invoke
  // does.
  std::atomic<ULONG> refs_{1};
};

// Any non-BSTR argument yields empty text, so FormatWithStrings substitutes nothing for it.
std::u16string VariantText(const VARIANT& v) {
  if (v.vt == VT_BSTR) return std::u16string(as_u16view(v.bstrVal));
  return {};
}

// Replaces each "%s" in order with the next argument's text, and other characters are copied as
// they are. For "a %s b %s" with the single argument "x", the first %s gives "x" and the second
// finds next == count, so the result is "a x b ".
std::u16string FormatWithStrings(std::u16string_view format, const VARIANT* args, UINT count) {
  std::u16string out;
  UINT next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
      if (next < count) out += VariantText(args[next++]);
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// Writes through a reference into the owning response's record. String and Json share `text`, and
// each setter overwrites resultKind, so the last setter called decides the recorded result.
class TTestPostData final : public TComObject<TTestPostData, TPostDataTraps, IWebPostData, IWebBase> {
 public:
  explicit TTestPostData(TResponseRecord& record) : record_(record) {}
  // Reads back the record's boolean, which is false until SetAsBoolean runs.
  HRESULT STDMETHODCALLTYPE GetAsBoolean(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = record_.boolean ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAsString(LPCWSTR value) override {
    record_.resultKind = TResponseRecord::ResultKind::String;
    record_.text = as_u16view(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAsBoolean(BOOL value) override {
    record_.resultKind = TResponseRecord::ResultKind::Boolean;
    record_.boolean = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAsInteger(INT32 value) override {
    record_.resultKind = TResponseRecord::ResultKind::Integer;
    record_.integer = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAsFloat(double value) override {
    record_.resultKind = TResponseRecord::ResultKind::Float;
    record_.number = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAsJson(LPCWSTR json) override {
    record_.resultKind = TResponseRecord::ResultKind::Json;
    record_.text = as_u16view(json);
    return S_OK;
  }

 private:
  TResponseRecord& record_;
};

class TTestResponse final : public TComObject<TTestResponse, TResponseTraps, IWebResponse, IWebBase> {
 public:
  // The post data binds to record_, which is declared before data_ and so already exists. The
  // response owns the post data's first reference and drops it in its destructor.
  TTestResponse() : data_(new TTestPostData(record_)) {}
  ~TTestResponse() override { data_->Release(); }
  const TResponseRecord& Record() const { return record_; }

  // Hands out the same post data object every time, with one added reference for the caller.
  HRESULT STDMETHODCALLTYPE GetData(IWebPostData** data) override {
    if (!data) return E_POINTER;
    data_->AddRef();
    *data = data_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetContentType(LPCWSTR value) override {
    record_.contentType = as_u16view(value);
    return S_OK;
  }
  // Each ending call goes through End. For example, Finish followed by SetError leaves ending
  // Error and endings 2, so neither Finished() nor a single-ending check passes.
  HRESULT STDMETHODCALLTYPE Finish(INT32 code) override {
    End(TResponseRecord::Ending::Finish);
    record_.finishCode = code;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetError(LPCWSTR message) override {
    End(TResponseRecord::Ending::Error);
    record_.message = as_u16view(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetErrorCode(INT32 status, LPCWSTR message) override {
    End(TResponseRecord::Ending::ErrorCode);
    record_.status = status;
    record_.message = as_u16view(message);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetErrorFmt(INT32 status, LPCWSTR format, const VARIANT* args, UINT count) override {
    End(TResponseRecord::Ending::ErrorFmt);
    record_.status = status;
    record_.message = FormatWithStrings(as_u16view(format), args, count);
    return S_OK;
  }

 private:
  // Only the latest ending is kept, but fields set by earlier ending calls stay: SetErrorCode
  // followed by Finish still leaves status and message filled.
  void End(TResponseRecord::Ending ending) {
    record_.ending = ending;
    ++record_.endings;
  }
  TResponseRecord record_;
  TTestPostData* data_;
};

// Each getter returns a fresh BSTR made by AllocBstr from the values given at construction.
class TTestRequest final : public TComObject<TTestRequest, TRequestTraps, IWebRequest, IWebBase> {
 public:
  TTestRequest(std::u16string url, std::u16string module, std::u16string method, TParams params)
      : url_(std::move(url)), module_(std::move(module)), method_(std::move(method)), params_(std::move(params)) {}

  HRESULT STDMETHODCALLTYPE GetUrl(BSTR* url) override { return Out(url, url_); }
  HRESULT STDMETHODCALLTYPE GetMethodName(BSTR* name) override { return Out(name, method_); }
  HRESULT STDMETHODCALLTYPE GetModuleName(BSTR* name) override { return Out(name, module_); }
  // An unknown parameter name gives an empty string with S_OK, so the library cannot tell an
  // absent parameter from an empty one.
  HRESULT STDMETHODCALLTYPE GetParam(LPCWSTR name, BSTR* value) override {
    const auto it = params_.find(std::u16string(as_u16view(name)));
    return Out(value, it == params_.end() ? std::u16string() : it->second);
  }

 private:
  static HRESULT Out(BSTR* out, const std::u16string& text) {
    if (!out) return E_POINTER;
    *out = AllocBstr(text);
    return S_OK;
  }
  std::u16string url_, module_, method_;
  TParams params_;
};

// Lives on the stack of the waiting thread. It stays valid because that thread blocks on `done`
// until HostWindowProc has run `proc`.
struct TMarshalledCall {
  KVWebMethodProc proc;
  void* data;
  HANDLE done;
};

// Runs on the thread that created the message window, and only while that thread dispatches
// messages.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunMethodMessage) {
    auto* call = reinterpret_cast<TMarshalledCall*>(lparam);
    call->proc(call->data);
    SetEvent(call->done);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

const wchar_t kHostWindowClass[] = L"KVNativeTestHost";
const wchar_t kBrowserWindowClass[] = L"KVNativeTestBrowser";
// The class name by which the window methods recognise a shell's hidden
// application window.
const wchar_t kApplicationWindowClass[] = L"TApplication";
const wchar_t kFrameWindowClass[] = L"KVNativeTestFrame";
// Posted messages to one window are handled in order, so when this one arrives, everything posted
// to the frame before it has been handled.
constexpr UINT kSettleMessage = WM_APP + 2;

LRESULT CALLBACK FrameWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The function-local static makes registration run once per process for all hosts and frames. One
// WNDCLASSW is reused, so each class inherits the fields set for the class before it. The "+ 1"
// follows the Win32 rule for using a system colour index as a class brush.
void RegisterClasses() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostWindowClass;
    RegisterClassW(&wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = kApplicationWindowClass;
    RegisterClassW(&wc);
    // Painted, so that a screenshot shows the windows.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kBrowserWindowClass;
    RegisterClassW(&wc);
    wc.lpfnWndProc = FrameWindowProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_HIGHLIGHT + 1));
    wc.lpszClassName = kFrameWindowClass;
    RegisterClassW(&wc);
    return true;
  }();
  (void)registered;
}

}  // namespace

// Holds a raw host pointer that the host's destructor clears through Detach. A context the library
// still references afterwards then answers E_UNEXPECTED or a null window instead of touching a
// freed host.
class TTestContext final : public TComObject<TTestContext, TContextTraps, IWebContext, IWebBase> {
 public:
  explicit TTestContext(TTestHost& host) : host_(&host) {}
  void Detach() { host_ = nullptr; }

  HRESULT STDMETHODCALLTYPE GetWindowHandle(HWND* window) override {
    if (!window) return E_POINTER;
    *window = host_ ? host_->browserWindow_ : nullptr;
    return S_OK;
  }
  // The counter is bumped under the lock before dispatch. A call that may run on any thread, or
  // one already on the main thread, runs inline. Otherwise the call is posted to the message
  // window and this thread blocks with no timeout, so the main thread must be pumping messages,
  // for example in PumpUntil.
  HRESULT STDMETHODCALLTYPE RunMethod(BOOL mainThread, KVWebMethodProc proc, void* data) override {
    if (!host_ || !proc) return E_UNEXPECTED;
    {
      std::lock_guard lock(host_->mutex_);
      ++(mainThread ? host_->runMethodMain_ : host_->runMethodAny_);
    }
    if (!mainThread || GetCurrentThreadId() == host_->mainThread_) {
      proc(data);
      return S_OK;
    }
    // A manual-reset event that starts unsignalled and is set by HostWindowProc after `proc`
    // returns.
    TMarshalledCall call{proc, data, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // If posting fails, `proc` never runs and the caller gets E_FAIL.
    if (!PostMessageW(host_->messageWindow_, kRunMethodMessage, 0, reinterpret_cast<LPARAM>(&call))) {
      CloseHandle(call.done);
      return E_FAIL;
    }
    WaitForSingleObject(call.done, INFINITE);
    CloseHandle(call.done);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UrlDecode(LPCWSTR text, BSTR* decoded) override {
    if (!decoded) return E_POINTER;
    *decoded = AllocBstr(HostUrlDecode(as_u16view(text)));
    return S_OK;
  }
  // Each VARIANT is converted by type: VT_BOOL and VT_BSTR map directly, and an IUnknown that
  // answers IWebScript contributes its script text. Anything else, including a null punkVal, stays
  // Kind::Other with empty text. The calling thread's id is recorded so tests can check where the
  // library called from.
  HRESULT STDMETHODCALLTYPE CallFunction(LPCWSTR name, const VARIANT* args, UINT count) override {
    TFunctionCall call;
    call.name = as_u16view(name);
    call.threadId = GetCurrentThreadId();
    for (UINT i = 0; i < count; ++i) {
      TCallArg arg;
      const VARIANT& v = args[i];
      if (v.vt == VT_BOOL) {
        arg.kind = TCallArg::Kind::Boolean;
        arg.boolean = v.boolVal != VARIANT_FALSE;
      } else if (v.vt == VT_BSTR) {
        arg.kind = TCallArg::Kind::String;
        arg.text = as_u16view(v.bstrVal);
      } else if (v.vt == VT_UNKNOWN && v.punkVal) {
        com_ptr<IWebScript> script;
        if (SUCCEEDED(v.punkVal->QueryInterface(__uuidof(IWebScript), reinterpret_cast<void**>(script.put())))) {
          TBstr text;
          script->GetScript(text.put());
          arg.kind = TCallArg::Kind::Script;
          arg.text = text.str();
        }
      }
      call.args.push_back(std::move(arg));
    }
    // Arguments are converted before this check, but nothing is recorded once the host is gone.
    if (!host_) return E_UNEXPECTED;
    std::lock_guard lock(host_->mutex_);
    host_->calls_.push_back(std::move(call));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenFileDialog(LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                           IWebRunFileDialogCallback* callback) override {
    return Dialog(u"open", title, def, accept, callback);
  }
  HRESULT STDMETHODCALLTYPE OpenFilesDialog(LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                            IWebRunFileDialogCallback* callback) override {
    return Dialog(u"openm", title, def, accept, callback);
  }
  HRESULT STDMETHODCALLTYPE SaveFileDialog(LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                           IWebRunFileDialogCallback* callback) override {
    return Dialog(u"save", title, def, accept, callback);
  }
  HRESULT STDMETHODCALLTYPE OpenFolderDialog(LPCWSTR title, LPCWSTR def, IWebRunFileDialogCallback* callback) override {
    return Dialog(u"openfolder", title, def, nullptr, callback);
  }

 private:
  // Adds a reference to the callback so it outlives the library's own. Unload releases it.
  HRESULT Dialog(const char16_t* kind, LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                 IWebRunFileDialogCallback* callback) {
    if (!host_) return E_UNEXPECTED;
    TDialogRequest request{kind, std::u16string(as_u16view(title)), std::u16string(as_u16view(def)),
                           std::u16string(as_u16view(accept)), callback};
    if (callback) callback->AddRef();
    std::lock_guard lock(host_->mutex_);
    host_->dialogs_.push_back(std::move(request));
    return S_OK;
  }

  TTestHost* host_;
};

// The constructing thread becomes the main thread. HWND_MESSAGE makes the window message-only, so
// it receives the posted RunMethod calls on this thread and is never shown. A missing export stays
// null, and the callers then return FALSE or nullptr.
TTestHost::TTestHost(const std::wstring& dllPath, std::u16string url)
    : url_(std::move(url)), mainThread_(GetCurrentThreadId()) {
  RegisterClasses();
  messageWindow_ = CreateWindowExW(0, kHostWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  context_ = new TTestContext(*this);
  library_ = dllPath.empty() ? nullptr : LoadLibraryW(dllPath.c_str());
  if (library_) {
    require_ = reinterpret_cast<RequireFn>(reinterpret_cast<void*>(GetProcAddress(library_, "NativeResourceRequire")));
    load_ = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(library_, "NativeLoadResource")));
    method_ = reinterpret_cast<MethodFn>(reinterpret_cast<void*>(GetProcAddress(library_, "NativeMethod")));
  }
}

// Unload comes first so the dialog callbacks are released while the library's code is still
// mapped. Detach comes before Release in case the library still holds the context. Only a browser
// window that BrowserWindow created is destroyed.
TTestHost::~TTestHost() {
  Unload();
  context_->Detach();
  context_->Release();
  if (ownsBrowserWindow_) DestroyWindow(browserWindow_);
  DestroyWindow(messageWindow_);
}

// Callbacks are nulled after release, so a second Unload or the destructor does not release them
// again. DialogRequests still lists the requests afterwards, with null callbacks.
void TTestHost::Unload() {
  // The dialog callbacks are the library's objects: a host lets go of them
  // before it unloads the library.
  {
    std::lock_guard lock(mutex_);
    for (TDialogRequest& d : dialogs_) {
      if (d.callback) d.callback->Release();
      d.callback = nullptr;
    }
  }
  if (library_) FreeLibrary(library_);
  library_ = nullptr;
  require_ = nullptr;
  load_ = nullptr;
  method_ = nullptr;
}

// The record is copied out before the response is released, because that Release may delete it.
// outcome.flag starts TRUE and changes only if the export writes it. A non-null `context` replaces
// the host's own.
TCallOutcome TTestHost::Invoke(const TExportFn& fn, std::u16string_view method, const TParams& params,
                               std::u16string_view module, IWebContext* context) {
  TCallOutcome outcome;
  auto* request = new TTestRequest(url_, std::u16string(module), std::u16string(method), params);
  auto* response = new TTestResponse();
  outcome.returned = fn(context ? context : context_, request, response, &outcome.flag);
  outcome.response = response->Record();
  request->Release();
  response->Release();
  return outcome;
}

// With no library loaded, load_ is null and the outcome is FALSE with flag TRUE and an empty
// record.
TCallOutcome TTestHost::Call(std::u16string_view method, const TParams& params, std::u16string_view module) {
  return Invoke(
      [this](IWebContext* c, IWebRequest* q, IWebResponse* r, BOOL* flag) { return load_ ? load_(c, q, r, flag) : FALSE; },
      method, params, module);
}

// The require export takes no flag, so the wrapper writes FALSE into the outcome's flag itself.
// The request carries an empty method name and the module "methods".
TCallOutcome TTestHost::RequireScript() {
  TCallOutcome outcome = Invoke([this](IWebContext* c, IWebRequest* q, IWebResponse* r, BOOL* flag) {
    *flag = FALSE;
    return require_ ? require_(c, q, r) : FALSE;
  });
  return outcome;
}

// Calls the export every time. Native adds one dereference and yields null when the export is
// missing or returns null.
INativeMethods** TTestHost::NativeAddress() { return method_ ? method_() : nullptr; }

INativeMethods* TTestHost::Native() {
  INativeMethods** address = NativeAddress();
  return address ? *address : nullptr;
}

// Returns a copy taken under the lock, so tests can read while other threads append.
std::vector<TFunctionCall> TTestHost::FunctionCalls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TTestHost::ClearFunctionCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<TDialogRequest> TTestHost::DialogRequests() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

int TTestHost::RunMethodCalls(bool mainThread) const {
  std::lock_guard lock(mutex_);
  return mainThread ? runMethodMain_ : runMethodAny_;
}

// Drains every queued message for any window of this thread without blocking, which is where
// marshalled RunMethod calls run.
void TTestHost::PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Checks `done` after each pump, so it returns true even with a zero timeout if the condition
// already holds. Each wait is capped at 10 ms, so conditions set by other threads without any
// message are still polled. With timeoutMs 25, for example, the waits run about 10, 10 and 5 ms
// before it returns false.
bool TTestHost::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    PumpMessages();
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 10)),
                              QS_ALLINPUT);
  }
}

// Created once and never shown, since WS_VISIBLE is absent and nothing calls ShowWindow. If a
// frame has already set a window, none is created and the host does not own that window.
HWND TTestHost::BrowserWindow() {
  if (!browserWindow_) {
    browserWindow_ = CreateWindowExW(0, kBrowserWindowClass, L"KVNative test page", WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                     480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ownsBrowserWindow_ = browserWindow_ != nullptr;
  }
  return browserWindow_;
}

void TTestHost::SetBrowserWindow(HWND window) { browserWindow_ = window; }

IWebContext* TTestHost::Context() { return context_; }

// Shared by TTestFrame and FrameWindowProc. `alive` lets the frame notice that its window was
// destroyed by something else, such as a user or a script closing it.
struct TTestFrame::TState {
  HWND browser = nullptr;
  bool alive = true;
  bool settled = false;
  UINT lastPositionFlags = 0;
  int dragStarts = 0;
};

namespace {

// WM_NCCREATE is the first message that carries lpCreateParams. Storing the pointer there lets the
// later messages of creation, including WM_NCCALCSIZE, find the state. Messages sent before it see
// null state and go straight to DefWindowProcW.
LRESULT CALLBACK FrameWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  auto* state = reinterpret_cast<TTestFrame::TState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state) {
    switch (message) {
      case WM_NCCALCSIZE:
        // No visible frame: the client area is the whole window.
        if (wparam) return 0;
        break;
      case WM_WINDOWPOSCHANGING:
        state->lastPositionFlags = reinterpret_cast<const WINDOWPOS*>(lparam)->flags;
        break;
      case WM_SIZE:
        // Keeps the browser child filling the client area, whose width and height WM_SIZE packs
        // into lparam.
        if (state->browser) MoveWindow(state->browser, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        break;
      case WM_NCLBUTTONDOWN:
        ++state->dragStarts;
        break;
      case kSettleMessage:
        state->settled = true;
        return 0;
      // The state stays owned by TTestFrame after the window dies. Clearing `browser` stops any
      // later resize from touching the destroyed child.
      case WM_NCDESTROY:
        state->alive = false;
        state->browser = nullptr;
        break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// state_ is created before the frame so that WM_NCCREATE can store it. The frame is owned by the
// hidden application window rather than being its child. Neither window has WS_VISIBLE, so the
// frame first appears in Show.
TTestFrame::TTestFrame(TTestHost& host, const RECT& bounds, int showCmd) : host_(host), state_(new TState) {
  RegisterClasses();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  application_ = CreateWindowExW(0, kApplicationWindowClass, L"KVNative test application", WS_POPUP, 0, 0, 0, 0,
                                 nullptr, nullptr, instance, nullptr);
  frame_ = CreateWindowExW(0, kFrameWindowClass, L"KVNative test frame",
                           WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN,
                           bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                           application_, nullptr, instance, state_.get());
  browser_ = CreateWindowExW(0, kBrowserWindowClass, L"KVNative test page", WS_CHILD | WS_VISIBLE, 0, 0,
                             bounds.right - bounds.left, bounds.bottom - bounds.top, frame_, nullptr, instance, nullptr);
  state_->browser = browser_;
  host_.SetBrowserWindow(browser_);
  bounds_ = bounds;
  Show(showCmd);
}

// Does nothing once the frame is destroyed. It settles after each step, so a test sees the
// window's final placement.
void TTestFrame::Show(int showCmd) {
  if (!state_->alive) return;
  // Normal first, then into the state, as a user's window gets there: Wine 8
  // gives a window shown maximised at once only its own bounds less the
  // sizing border.
  ShowWindow(frame_, SW_SHOWNORMAL);
  SetWindowPos(frame_, nullptr, bounds_.left, bounds_.top, bounds_.right - bounds_.left, bounds_.bottom - bounds_.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Settle();
  if (showCmd != SW_SHOWNORMAL) ShowWindow(frame_, showCmd);
  Settle();
}

// Clears the host's browser window only if it is still this frame's, since another frame may have
// replaced it. Destroying the owner also destroys any owned window still alive.
TTestFrame::~TTestFrame() {
  if (host_.browserWindow_ == browser_) host_.SetBrowserWindow(nullptr);
  if (state_->alive) DestroyWindow(frame_);
  DestroyWindow(application_);
}

bool TTestFrame::Alive() const { return state_->alive; }

// Runs in two phases: it first waits up to 5 s for the settle message or the frame's death, then
// pumps until no input arrives for 100 ms or 2 s have passed. If the post fails, only the second
// phase runs.
void TTestFrame::Settle() {
  state_->settled = false;
  if (state_->alive && PostMessageW(frame_, kSettleMessage, 0, 0)) {
    host_.PumpUntil([this] { return state_->settled || !state_->alive; }, 5000);
  }
  // The display's answers to the window's changes (under Wine, X events that
  // may move the window again) can come after the posted messages: wait for
  // a quiet moment.
  const ULONGLONG deadline = GetTickCount64() + 2000;
  // With no handles, MsgWaitForMultipleObjects returns WAIT_TIMEOUT only after 100 ms with no new
  // input, which ends the loop.
  do {
    host_.PumpMessages();
  } while (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) != WAIT_TIMEOUT &&
           GetTickCount64() < deadline);
}

UINT TTestFrame::LastPositionFlags() const { return state_->lastPositionFlags; }

int TTestFrame::DragStarts() const { return state_->dragStarts; }

// Runs of escapes are collected as bytes and decoded as UTF-8 together, so a character split over
// escapes comes out whole: "%C3%A9x" gives "é" followed by "x". A malformed escape such as "%4g"
// keeps the "%" literally, and "+" is not turned into a space.
std::u16string HostUrlDecode(std::u16string_view text) {
  std::string bytes;
  std::u16string out;
  const auto flush = [&] {
    if (!bytes.empty()) out += Utf8ToUtf16(bytes);
    bytes.clear();
  };
  const auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the "%": in "a%4", i + 2 equals the size, so the "%" is copied as
    // it is.
    if (text[i] == u'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      flush();
      out.push_back(text[i]);
    }
  }
  flush();
  return out;
}

std::string ToUtf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Under GoogleTest the failure is non-fatal, so the running test continues and the slot answers
// E_NOTIMPL. Otherwise the call is only logged to stderr, and the counter is the record.
void ReportUnexpectedSlot(const char* iface, const char* slot) {
  ++g_unexpectedSlotCalls;
#ifdef KV_TESTHOST_GTEST
  ADD_FAILURE() << "the library called " << iface << "::" << slot << ", a slot it never calls";
#else
  std::fprintf(stderr, "the library called %s::%s, a slot it never calls\n", iface, slot);
#endif
}

// Lets tests without GoogleTest assert that no trap was hit.
int UnexpectedSlotCalls() { return g_unexpectedSlotCalls; }
