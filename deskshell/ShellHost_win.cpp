/*
 * Connects KVNative to DeskShell's server through COM objects the library calls. TShellRequest
 * carries one call's URL, module, method and parameters; TShellResponse with TShellPostData
 * collects the value or the error; TPageContext queues the events a page receives from
 * CallFunction until StreamEvents writes them out. TShellHost keeps pages in a map by page id,
 * carries main-thread calls to a message-only window that the main thread's loop serves, and runs
 * each file dialog on a thread of its own. Load must run on the main thread before any call;
 * StopEvents and Unload detach every page and wait for open dialogs before freeing the library.
 */
#include "deskshell/ShellHost_win.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <thread>

#include "deskshell/ShellDialogs_win.h"
#include "deskshell/ShellText.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinComObject.h"
#include "public/win/WinText.h"

namespace {

// A private message whose lparam points at a TMarshalledCall on the waiting thread's stack.
constexpr UINT kRunMethodMessage = WM_APP + 1;
// A page that has not read its events for this long (closed, or never
// opened its stream) is let go when new pages come.
constexpr auto kPageIdle = std::chrono::seconds(60);
// Page refuses a new page id once this many remain after idle pages are dropped.
constexpr size_t kMaxPages = 256;
// A page whose stream falls this far behind is treated as closed.
constexpr size_t kMaxQueuedEvents = 10000;

// The slots the library never calls.
#define KV_RESERVED_SLOT(slot) \
  HRESULT STDMETHODCALLTYPE slot() override { return E_NOTIMPL; }

// Host operations must not let an exception reach the library.
template <typename Body>
HRESULT Guarded(Body&& body) noexcept {
  // Any exception becomes an HRESULT: std::bad_alloc gives E_OUTOFMEMORY, everything else E_FAIL.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A null BSTR counts as a failure only when the text was not empty.
HRESULT OutText(BSTR* out, std::u16string_view text) {
  if (!out) return E_POINTER;
  *out = AllocBstr(text);
  return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

// NaN and the infinities get their script spellings; to_chars gives the shortest text that reads
// back to the same double, so 0.1 becomes "0.1", and 40 chars hold any such text.
std::u16string FloatText(double value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
  char buffer[40];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return AsciiToUtf16(std::string_view(buffer, r.ptr - buffer));
}

// Each setter replaces the kind and value set before it, so the library's last call decides what
// the page gets.
class TShellPostData final : public TComObject<IWebPostData> {
 public:
  TPageResult result;

  KV_RESERVED_SLOT(BaseReserved)
  KV_RESERVED_SLOT(Reserved1)
  KV_RESERVED_SLOT(Reserved2)
  HRESULT STDMETHODCALLTYPE GetAsBoolean(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = result.kind == TPageResult::Kind::Boolean && result.boolean;
    return S_OK;
  }
  KV_RESERVED_SLOT(Reserved4)
  KV_RESERVED_SLOT(Reserved5)
  KV_RESERVED_SLOT(Reserved6)
  KV_RESERVED_SLOT(Reserved7)
  HRESULT STDMETHODCALLTYPE SetAsString(LPCWSTR value) override {
    return Set(TPageResult::Kind::String, as_u16view(value));
  }
  HRESULT STDMETHODCALLTYPE SetAsBoolean(BOOL value) override {
    result.kind = TPageResult::Kind::Boolean;
    result.boolean = value != FALSE;
    // Clears the text so that an earlier string or number does not remain beside the Boolean.
    result.value.clear();
    return S_OK;
  }
  KV_RESERVED_SLOT(Reserved10)
  HRESULT STDMETHODCALLTYPE SetAsInteger(INT32 value) override {
    // Integers and floats both become Number with decimal text, so 42 gives "42".
    return Set(TPageResult::Kind::Number, AsciiToUtf16(std::to_string(value)));
  }
  HRESULT STDMETHODCALLTYPE SetAsFloat(double value) override {
    return Set(TPageResult::Kind::Number, FloatText(value));
  }
  HRESULT STDMETHODCALLTYPE SetAsJson(LPCWSTR json) override { return Set(TPageResult::Kind::Json, as_u16view(json)); }
  KV_RESERVED_SLOT(Reserved14)
  KV_RESERVED_SLOT(Reserved15)
  KV_RESERVED_SLOT(Reserved16)
  KV_RESERVED_SLOT(Reserved17)
  KV_RESERVED_SLOT(Reserved18)

 private:
  HRESULT Set(TPageResult::Kind kind, std::u16string_view value) {
    return Guarded([&] {
      result.kind = kind;
      result.value = value;
      return S_OK;
    });
  }
};

class TShellResponse final : public TComObject<IWebResponse> {
 public:
  // The post data is shared: GetData hands the same object to the library, and Result reads what
  // the library put in it.
  TShellResponse() : data_(com_ptr<TShellPostData>::attach(new TShellPostData)) {}

  // The value and the ending, as the page receives them. A call that the
  // library neither ended nor reported as handled fails with `status` and
  // `reason`.
  TPageResult Result(bool handled, int status, std::u16string_view reason) const {
    // An error set by the library wins; SetError passes status 0, which becomes 500. Otherwise a
    // call that was neither finished nor reported as handled fails with the caller's status and
    // reason, and a call that was handled but not finished succeeds with whatever value was set.
    TPageResult r = data_->result;
    if (failed_) {
      r.failed = true;
      r.status = status_ ? status_ : 500;
      r.message = message_;
    } else if (!finished_ && !handled) {
      r.failed = true;
      r.status = status;
      r.message = reason;
    }
    return r;
  }

  KV_RESERVED_SLOT(BaseReserved)
  KV_RESERVED_SLOT(Reserved1)
  KV_RESERVED_SLOT(Reserved2)
  KV_RESERVED_SLOT(Reserved3)
  KV_RESERVED_SLOT(Reserved4)
  KV_RESERVED_SLOT(Reserved5)
  KV_RESERVED_SLOT(Reserved6)
  HRESULT STDMETHODCALLTYPE GetData(IWebPostData** data) override {
    if (!data) return E_POINTER;
    // The reference returned through an out-parameter belongs to the caller, hence the AddRef.
    data_->AddRef();
    *data = data_.get();
    return S_OK;
  }
  KV_RESERVED_SLOT(Reserved8)
  KV_RESERVED_SLOT(Reserved9)
  KV_RESERVED_SLOT(Reserved10)
  // DeskShell serves the client script as script whatever the type says.
  HRESULT STDMETHODCALLTYPE SetContentType(LPCWSTR) override { return S_OK; }
  KV_RESERVED_SLOT(Reserved12)
  KV_RESERVED_SLOT(Reserved13)
  HRESULT STDMETHODCALLTYPE Finish(INT32) override {
    // The code passed to Finish is ignored; only the fact that the call ended counts.
    finished_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetError(LPCWSTR message) override { return Fail(0, as_u16view(message)); }
  KV_RESERVED_SLOT(Reserved16)
  KV_RESERVED_SLOT(Reserved17)
  HRESULT STDMETHODCALLTYPE SetErrorCode(INT32 status, LPCWSTR message) override {
    return Fail(status, as_u16view(message));
  }
  HRESULT STDMETHODCALLTYPE SetErrorFmt(INT32 status, LPCWSTR format, const VARIANT* args, UINT count) override {
    return Guarded([&] {
      // Arguments that are not BSTR give empty text at their position, so the format's argument
      // numbers still match.
      std::vector<std::u16string> texts;
      for (UINT i = 0; args && i < count; ++i) {
        texts.emplace_back(args[i].vt == VT_BSTR ? as_u16view(args[i].bstrVal) : std::u16string_view());
      }
      return Fail(status, FormatStrings(as_u16view(format), texts));
    });
  }
  KV_RESERVED_SLOT(Reserved20)

 private:
  // A later error replaces an earlier one.
  HRESULT Fail(int status, std::u16string_view message) {
    return Guarded([&] {
      failed_ = true;
      status_ = status;
      message_ = message;
      return S_OK;
    });
  }

  com_ptr<TShellPostData> data_;
  bool finished_ = false;
  bool failed_ = false;
  int status_ = 0;
  std::u16string message_;
};

class TShellRequest final : public TComObject<IWebRequest> {
 public:
  TShellRequest(std::u16string url, std::u16string module, std::u16string method, TPageParams params)
      : url_(std::move(url)), module_(std::move(module)), method_(std::move(method)), params_(std::move(params)) {}

  KV_RESERVED_SLOT(BaseReserved)
  HRESULT STDMETHODCALLTYPE GetUrl(BSTR* url) override { return OutText(url, url_); }
  KV_RESERVED_SLOT(Reserved2)
  KV_RESERVED_SLOT(Reserved3)
  KV_RESERVED_SLOT(Reserved4)
  KV_RESERVED_SLOT(Reserved5)
  KV_RESERVED_SLOT(Reserved6)
  HRESULT STDMETHODCALLTYPE GetMethodName(BSTR* name) override { return OutText(name, method_); }
  HRESULT STDMETHODCALLTYPE GetModuleName(BSTR* name) override { return OutText(name, module_); }
  KV_RESERVED_SLOT(Reserved9)
  HRESULT STDMETHODCALLTYPE GetParam(LPCWSTR name, BSTR* value) override {
    return Guarded([&] {
      // A parameter that is missing gives empty text with S_OK, not an error.
      const auto it = params_.find(std::u16string(as_u16view(name)));
      return OutText(value, it == params_.end() ? std::u16string_view() : std::u16string_view(it->second));
    });
  }
  KV_RESERVED_SLOT(Reserved11)
  KV_RESERVED_SLOT(Reserved12)
  KV_RESERVED_SLOT(Reserved13)
  KV_RESERVED_SLOT(Reserved14)
  KV_RESERVED_SLOT(Reserved15)
  KV_RESERVED_SLOT(Reserved16)
  KV_RESERVED_SLOT(Reserved17)
  KV_RESERVED_SLOT(Reserved18)
  KV_RESERVED_SLOT(Reserved19)
  KV_RESERVED_SLOT(Reserved20)
  KV_RESERVED_SLOT(Reserved21)
  KV_RESERVED_SLOT(Reserved22)
  KV_RESERVED_SLOT(Reserved23)

 private:
  std::u16string url_, module_, method_;
  TPageParams params_;
};

// One CallFunction argument as the page's event carries it: {"v": value}
// for a Boolean or string, {"x": text} for script text that the page
// evaluates, {"v": null} for anything else.
void AppendArgument(std::string& out, const VARIANT& v) {
  // A BSTR "hi" gives {"v":"hi"} and a null BSTR gives {"v":""}; numeric variants such as VT_I4
  // fall through to {"v":null}.
  if (v.vt == VT_BOOL) {
    out += v.boolVal != VARIANT_FALSE ? "{\"v\":true}" : "{\"v\":false}";
    return;
  }
  if (v.vt == VT_BSTR) {
    out += "{\"v\":";
    AppendJsonString(out, v.bstrVal ? std::u16string_view(as_u16cstr(v.bstrVal), SysStringLen(v.bstrVal))
                                    : std::u16string_view());
    out += '}';
    return;
  }
  // Only an object that answers as IWebScript and yields its text becomes {"x":...}; any other
  // object is null.
  if (v.vt == VT_UNKNOWN && v.punkVal) {
    com_ptr<IWebScript> script;
    TBstr text;
    if (SUCCEEDED(v.punkVal->QueryInterface(__uuidof(IWebScript), reinterpret_cast<void**>(script.put()))) &&
        SUCCEEDED(script->GetScript(text.put()))) {
      out += "{\"x\":";
      AppendJsonString(out, text.view());
      out += '}';
      return;
    }
  }
  out += "{\"v\":null}";
}

}  // namespace

class TPageContext final : public TComObject<IWebContext> {
 public:
  // seen_ starts now, so a page that never opens a stream is kept for kPageIdle before Page may
  // drop it.
  explicit TPageContext(TShellHost& host) : host_(&host), seen_(std::chrono::steady_clock::now()) {}

  // The host lets go of the page: later calls do nothing.
  void Detach() {
    // Waking ready_ ends any Take waiting on this page, which ends its stream.
    std::lock_guard lock(mutex_);
    host_ = nullptr;
    closed_ = true;
    ready_.notify_all();
  }
  // Attached to no stream for a while.
  bool Idle(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    // A page whose last stream ended 61 seconds ago is idle; a page with a stream still open is
    // idle only once it has been closed.
    return closed_ || (streams_ == 0 && now - seen_ > kPageIdle);
  }

  // Waits up to `wait` for events and moves them to `out`; false when the
  // page was let go.
  bool Take(std::vector<std::string>& out, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // On timeout with nothing queued, Take still returns true with an empty out, which lets the
    // stream writer send a keep-alive.
    ready_.wait_for(lock, wait, [&] { return closed_ || !events_.empty(); });
    if (closed_) return false;
    out.assign(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.clear();
    return true;
  }
  // Puts back events that could not be written, ahead of newer ones.
  void Return(std::vector<std::string>& events) {
    std::lock_guard lock(mutex_);
    // Putting the batch back at the front keeps order: a failed batch [a, b] with c queued since
    // gives [a, b, c].
    events_.insert(events_.begin(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    events.clear();
  }
  // A stream of the page begins or ends (a reconnecting page may briefly
  // have two).
  void Attach(bool attached) {
    std::lock_guard lock(mutex_);
    // A count rather than a flag, since a reconnecting page may have two streams at once.
    streams_ += attached ? 1 : -1;
    seen_ = std::chrono::steady_clock::now();
  }

  KV_RESERVED_SLOT(BaseReserved)
  KV_RESERVED_SLOT(Reserved1)
  KV_RESERVED_SLOT(Reserved2)
  KV_RESERVED_SLOT(Reserved3)
  KV_RESERVED_SLOT(Reserved4)
  HRESULT STDMETHODCALLTYPE GetWindowHandle(HWND* window) override {
    if (!window) return E_POINTER;
    std::lock_guard lock(mutex_);
    *window = host_ ? host_->Window() : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RunMethod(BOOL mainThread, KVWebMethodProc proc, void* data) override {
    TShellHost* host = Host();
    // After Detach the page refuses calls with E_UNEXPECTED.
    return host ? host->RunMethod(mainThread, proc, data) : E_UNEXPECTED;
  }
  KV_RESERVED_SLOT(Reserved7)
  KV_RESERVED_SLOT(Reserved8)
  HRESULT STDMETHODCALLTYPE UrlDecode(LPCWSTR text, BSTR* decoded) override {
    return Guarded([&] { return OutText(decoded, PercentDecode(as_u16view(text))); });
  }
  KV_RESERVED_SLOT(Reserved10)
  HRESULT STDMETHODCALLTYPE CallFunction(LPCWSTR name, const VARIANT* args, UINT count) override {
    // The event text, such as {"fn":"onSave","args":[{"v":true}]}, is built before taking the
    // lock. At 10000 queued events the page is closed and its queue dropped, so its stream ends
    // and later calls fail.
    return Guarded([&] {
      std::string event = "{\"fn\":";
      AppendJsonString(event, as_u16view(name));
      event += ",\"args\":[";
      for (UINT i = 0; args && i < count; ++i) {
        if (i) event += ',';
        AppendArgument(event, args[i]);
      }
      event += "]}";
      std::lock_guard lock(mutex_);
      if (closed_) return E_FAIL;
      if (events_.size() >= kMaxQueuedEvents) {
        closed_ = true;
        events_.clear();
        ready_.notify_all();
        return E_FAIL;
      }
      events_.push_back(std::move(event));
      ready_.notify_all();
      return S_OK;
    });
  }
  KV_RESERVED_SLOT(Reserved12)
  KV_RESERVED_SLOT(Reserved13)
  KV_RESERVED_SLOT(Reserved14)
  HRESULT STDMETHODCALLTYPE OpenFileDialog(LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                           IWebRunFileDialogCallback* callback) override {
    return Dialog(EDialogKind::Open, title, def, accept, callback);
  }
  HRESULT STDMETHODCALLTYPE OpenFilesDialog(LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                            IWebRunFileDialogCallback* callback) override {
    return Dialog(EDialogKind::OpenMany, title, def, accept, callback);
  }
  HRESULT STDMETHODCALLTYPE SaveFileDialog(LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                           IWebRunFileDialogCallback* callback) override {
    return Dialog(EDialogKind::Save, title, def, accept, callback);
  }
  HRESULT STDMETHODCALLTYPE OpenFolderDialog(LPCWSTR title, LPCWSTR def, IWebRunFileDialogCallback* callback) override {
    return Dialog(EDialogKind::Folder, title, def, nullptr, callback);
  }

 private:
  TShellHost* Host() {
    std::lock_guard lock(mutex_);
    return host_;
  }
  HRESULT Dialog(EDialogKind kind, LPCWSTR title, LPCWSTR def, LPCWSTR accept, IWebRunFileDialogCallback* callback) {
    TShellHost* host = Host();
    return host ? host->ShowDialog(kind, title, def, accept, callback) : E_UNEXPECTED;
  }

  // The mutex guards every field below; ready_ is signalled when events arrive or the page closes.
  std::mutex mutex_;
  std::condition_variable ready_;
  TShellHost* host_;
  std::deque<std::string> events_;
  bool closed_ = false;
  int streams_ = 0;
  std::chrono::steady_clock::time_point seen_;
};

namespace {

// Lives on the stack of the thread that posts it; done is a manual-reset event that the main
// thread sets after proc returns.
struct TMarshalledCall {
  KVWebMethodProc proc;
  void* data;
  unique_handle done;
};

LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunMethodMessage) {
    // The pointer stays valid because the posting thread waits on done before returning.
    auto* call = reinterpret_cast<TMarshalledCall*>(lparam);
    call->proc(call->data);
    SetEvent(call->done.get());
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

const wchar_t kMessageWindowClass[] = L"DeskShellMessages";

}  // namespace

TShellHost::TShellHost() = default;

TShellHost::~TShellHost() = default;

// The thread that calls Load becomes the main thread that RunMethod compares against. HWND_MESSAGE
// makes a message-only window, never shown, that receives the posted calls.
std::u16string TShellHost::Load(const std::u16string& path) {
  mainThread_ = GetCurrentThreadId();
  WNDCLASSW wc{};
  wc.lpfnWndProc = MessageWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kMessageWindowClass;
  // The result is not checked; if the class already exists, CreateWindowExW below still finds it.
  RegisterClassW(&wc);
  messageWindow_.reset(CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr));
  if (!messageWindow_) return u"the message window could not be made: " + SystemErrorMessage(GetLastError());
  library_.reset(LoadLibraryW(as_wcstr(path)));
  if (!library_) return path + u" could not be loaded: " + SystemErrorMessage(GetLastError());
  // The cast through void* turns the FARPROC into the function type.
  require_ = reinterpret_cast<RequireFn>(reinterpret_cast<void*>(GetProcAddress(library_.get(), "NativeResourceRequire")));
  load_ = reinterpret_cast<LoadFn>(reinterpret_cast<void*>(GetProcAddress(library_.get(), "NativeLoadResource")));
  if (!require_ || !load_) {
    // Without both exports the library is freed at once; the message window is kept.
    library_.reset();
    return path + u" lacks NativeResourceRequire or NativeLoadResource";
  }
  return {};
}

void TShellHost::Unload() {
  StopEvents();
  // Open dialogs are cancelled; each thread then reports and lets go of its
  // callback, which the library must not outlive. Their windows may talk to
  // ours, so messages keep flowing meanwhile.
  {
    std::lock_guard lock(dialogsMutex_);
    for (DWORD thread : dialogThreads_) CloseThreadDialogs(thread);
  }
  // Waits up to 5 seconds while still dispatching messages, so that dialogs talking to our windows
  // can close.
  const bool closed = PumpMessagesUntil(
      [&] {
        std::lock_guard lock(dialogsMutex_);
        return dialogs_ == 0;
      },
      5000);
  // The map is emptied under the lock and its pages are detached outside it.
  std::map<std::string, com_ptr<TPageContext>> pages;
  {
    std::lock_guard lock(pagesMutex_);
    pages.swap(pages_);
  }
  for (auto& [id, page] : pages) page->Detach();
  pages.clear();
  // A dialog that would not close still holds a callback of the library:
  // the library stays loaded until the process ends.
  if (closed) library_.reset();
  else library_.release();
  require_ = nullptr;
  load_ = nullptr;
}

TPageResult TShellHost::RequireScript() {
  // A request with no module or method, passed with no page context, asks the library for its
  // client script.
  auto request = com_ptr<TShellRequest>::attach(new TShellRequest(baseUrl_, {}, {}, {}));
  auto response = com_ptr<TShellResponse>::attach(new TShellResponse);
  const BOOL delivered = require_ ? require_(nullptr, request.get(), response.get()) : FALSE;
  return response->Result(delivered, 500, u"the library did not deliver its client script");
}

TPageResult TShellHost::Call(const std::string& pageId, const std::u16string& module, const std::u16string& method,
                             TPageParams params) {
  // Counted before anything else, so refused calls show in CallCount too.
  ++calls_;
  com_ptr<TPageContext> page = Page(pageId);
  auto request = com_ptr<TShellRequest>::attach(new TShellRequest(baseUrl_, module, method, std::move(params)));
  auto response = com_ptr<TShellResponse>::attach(new TShellResponse);
  // Page gives nothing after StopEvents or when kMaxPages are still active, and the call fails
  // with 503.
  if (!page) return response->Result(false, 503, u"DeskShell takes no more pages (too many are open, or it is stopping)");
  BOOL flag = FALSE;
  // The flag the library fills in is not read afterwards.
  const BOOL handled = load_ ? load_(page.get(), request.get(), response.get(), &flag) : FALSE;
  return response->Result(handled, 500, u"the library did not answer the call");
}

// A known id is returned as it is; idle pages are dropped only when a new id arrives, and never
// once events are stopped.
com_ptr<TPageContext> TShellHost::Page(const std::string& pageId) {
  std::lock_guard lock(pagesMutex_);
  if (eventsStopped_) return {};
  const auto it = pages_.find(pageId);
  if (it != pages_.end()) return it->second;
  const auto now = std::chrono::steady_clock::now();
  // erase returns the next iterator, so the loop goes on without skipping an entry.
  for (auto i = pages_.begin(); i != pages_.end();) {
    if (i->second->Idle(now)) {
      i->second->Detach();
      i = pages_.erase(i);
    } else {
      ++i;
    }
  }
  if (pages_.size() >= kMaxPages) return {};
  auto page = com_ptr<TPageContext>::attach(new TPageContext(*this));
  pages_.emplace(pageId, page);
  return page;
}

// write returns false when the connection fails; the unsent events go back to the page for its
// next stream. Attach(false) stamps seen_, which starts the page's idle time.
void TShellHost::StreamEvents(const std::string& pageId, std::chrono::milliseconds keepAlive,
                              const std::function<bool(const std::vector<std::string>&)>& write) {
  com_ptr<TPageContext> page = Page(pageId);
  if (!page) return;
  page->Attach(true);
  std::vector<std::string> events;
  // Each pass waits up to keepAlive, so write may be called with no events.
  while (page->Take(events, keepAlive)) {
    if (!write(events)) {
      page->Return(events);
      break;
    }
    events.clear();
  }
  page->Attach(false);
}

// After this Page refuses every id, so new calls get 503 and new streams end at once; detaching
// wakes the streams still waiting.
void TShellHost::StopEvents() {
  std::lock_guard lock(pagesMutex_);
  eventsStopped_ = true;
  for (auto& [id, page] : pages_) page->Detach();
}

HRESULT TShellHost::RunMethod(BOOL mainThread, KVWebMethodProc proc, void* data) {
  if (!proc) return E_POINTER;
  // A call that does not need the main thread, or that is already on it, runs directly.
  if (!mainThread || GetCurrentThreadId() == mainThread_) {
    proc(data);
    return S_OK;
  }
  TMarshalledCall call{proc, data, unique_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
  if (!call.done) return HRESULT_FROM_WIN32(GetLastError());
  // If the post fails, no one will set done, so the call returns an error instead of waiting.
  if (!PostMessageW(messageWindow_.get(), kRunMethodMessage, 0, reinterpret_cast<LPARAM>(&call))) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  // The main thread runs posted calls until every connection has ended, so
  // this wait ends with the call.
  WaitForSingleObject(call.done.get(), INFINITE);
  return S_OK;
}

HRESULT TShellHost::ShowDialog(EDialogKind kind, LPCWSTR title, LPCWSTR defaultFileName, LPCWSTR acceptTypes,
                               IWebRunFileDialogCallback* callback) {
  if (!callback) return E_POINTER;
  return Guarded([&] {
    std::lock_guard lock(dialogsMutex_);
    // Each dialog runs on a thread of its own, so that the main thread keeps
    // serving page calls while it is open; its result reaches the page from
    // that thread.
    std::thread(&TShellHost::DialogThread, this, kind, std::u16string(as_u16view(title)),
                std::u16string(as_u16view(defaultFileName)), std::u16string(as_u16view(acceptTypes)),
                com_ptr<IWebRunFileDialogCallback>(callback))
        .detach();
    // The thread begins by taking this same lock, so the count always rises before the thread can
    // lower it.
    ++dialogs_;
    return S_OK;
  });
}

// The thread id is recorded so that Unload can cancel this thread's dialog.
void TShellHost::DialogThread(EDialogKind kind, std::u16string title, std::u16string defaultFileName,
                              std::u16string acceptTypes, com_ptr<IWebRunFileDialogCallback> callback) {
  {
    std::lock_guard lock(dialogsMutex_);
    dialogThreads_.push_back(GetCurrentThreadId());
  }
  std::u16string paths;
  // Exceptions are swallowed so that the callback still gets a result, empty as for a cancel.
  try {
    paths = RunCommonDialog(kind, window_, title, defaultFileName, acceptTypes);
  } catch (...) {
  }
  callback->OnResult(as_wcstr(paths.c_str()));
  // The callback is released before the count falls, so once Unload sees a count of 0 no thread
  // holds a callback of the library.
  callback.reset();
  std::lock_guard lock(dialogsMutex_);
  std::erase(dialogThreads_, GetCurrentThreadId());
  --dialogs_;
}

// Dispatches all waiting messages, tests done, then sleeps up to 20 ms or until a message arrives.
// With 5000 it returns false about 5 seconds after entry; with 0 it drains once and tests done
// once.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                              QS_ALLINPUT);
  }
}
