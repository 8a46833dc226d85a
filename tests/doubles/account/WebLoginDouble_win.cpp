// The web login library double ("KVWebLogin.dll"): publishes itself through
// "kelvor.kvweblogin.class"; its service offers the second interface (with
// the text-result modal form) unless [QueryInterface] second=0.
//
// A modal form is a real top-level window titled with the url it was given,
// closed by a click into it or WM_CLOSE (logged as "form closed" by=click or
// by=close); with window=0 in the operation's section it answers at once. The form's result is the control's answer
// when given, else the url's text after "#".
//
// The export FireWebLoginEvent calls a registered routine on a thread of the
// double's own: "addCompany", "updateUserInfo" (text1), "getMessage" (text1,
// text2) or "areaCode" (the answer is logged as "areaCode" value=...).
#include <string>

#include "tests/doubles/account/SiblingDouble_win.h"

using namespace doubles;

namespace {

// Each routine sits next to the data pointer it is called with. Register sets both under `lock`,
// and FireWebLoginEvent copies them under `lock`, so a routine and its data are always read as a
// pair.
struct TRoutines {
  std::mutex lock;
  TKVAreaCodeRoutine areaCode = nullptr;
  void* areaCodeData = nullptr;
  TKVTextRoutine addCompany = nullptr;
  void* addCompanyData = nullptr;
  TKVTextRoutine updateUserInfo = nullptr;
  void* updateUserInfoData = nullptr;
  TKVMessageRoutine getMessage = nullptr;
  void* getMessageData = nullptr;
};
// One set of slots for the whole library: every service object and the exported FireWebLoginEvent
// use these same slots.
TRoutines g_routines;
HINSTANCE g_instance = nullptr;

const wchar_t kFormClass[] = L"KVWebLoginDoubleForm";
// Counts the forms now running their message loop in RunForm; it is raised after a form is shown
// and lowered before it is destroyed.
int g_openForms = 0;

// RunForm stores the address of its `closedBy` variable in GWLP_USERDATA, and this writes "close"
// or "click" through it. Returning 0 for WM_CLOSE keeps DefWindowProcW from destroying the window,
// so RunForm's loop sees `closedBy` and destroys the form itself.
LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONUP || message == WM_CLOSE) {
    *reinterpret_cast<const char**>(GetWindowLongPtrW(window, GWLP_USERDATA)) =
        message == WM_CLOSE ? "close" : "click";
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Shows the form until a click closes it; its result text.
std::wstring RunForm(const char* function, LPCWSTR url, INT32 width, INT32 height) {
  const std::wstring address = WideOf(url);
  const std::string answer = Control(function, "answer");
  const size_t hash = address.find(L'#');
  std::wstring result = !answer.empty() ? std::wstring(answer.begin(), answer.end())
                                        : hash == std::wstring::npos ? std::wstring() : address.substr(hash + 1);
  // With window=0 the form is neither shown nor logged; the caller gets the result at once.
  if (Control(function, "window") == "0") return result;

  // The class is registered only once, on first use, with the module handle that DllMain saved. A
  // failed registration caches 0, so every later form returns its result without a window.
  static const ATOM formClass = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FormProc;
    wc.hInstance = g_instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kFormClass;
    return RegisterClassW(&wc);
  }();
  if (!formClass) return result;
  // Nested forms stand apart, so that each can be clicked.
  const int offset = 40 + 260 * g_openForms;
  // Stays null until FormProc writes into it; it is also the loop's exit condition.
  const char* closedBy = nullptr;
  // With no form open the form sits at (40,40); a form opened while one is open sits at (300,300).
  HWND form = CreateWindowExW(WS_EX_TOPMOST, kFormClass, address.c_str(), WS_POPUP | WS_BORDER | WS_VISIBLE, offset,
                              offset, width, height, nullptr, nullptr, g_instance, nullptr);
  if (!form) return result;
  SetWindowLongPtrW(form, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&closedBy));
  Log("form shown", {{"url", FromWide(address)}});
  ++g_openForms;
  MSG msg;
  // Passing no window handle pumps every message of the thread, so an outer form opened earlier
  // still gets its clicks. GetMessageW returns 0 on WM_QUIT: the quit is posted again so an outer
  // loop ends too. -1 just ends the loop. In both cases `closedBy` stays null and the close is
  // logged as by=quit.
  while (!closedBy) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  --g_openForms;
  DestroyWindow(form);
  Log("form closed", {{"url", FromWide(address)}, {"by", closedBy ? closedBy : "quit"}});
  return result;
}

class TWebLoginService final : public TDoubleObject<IKVWebLoginService2> {
 public:
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved3)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved4)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved5)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved6)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved7)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved8)
  HRESULT STDMETHODCALLTYPE GetCompanyBindType(BSTR* bindType) override {
    // Answers with `bindType_`, the value SetCompanyBindType last stored, passed together with the
    // lock that guards it.
    return AnswerText("GetCompanyBindType", lock_, bindType_, bindType);
  }
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved10)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved11)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved12)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved13)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved14)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved15)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved16)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved17)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved18)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved19)
  HRESULT STDMETHODCALLTYPE SetDebugMode(BOOL debug) override {
    return Call("SetDebugMode", {{"debug", debug ? "1" : "0"}}, S_OK);
  }
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved21)
  HRESULT STDMETHODCALLTYPE SetCompanyBindType(LPCWSTR bindType) override {
    // The call is logged and the control applied first. The bind type is then stored whatever
    // result the control gives.
    const HRESULT result = Call("SetCompanyBindType", {{"bindType", Text(bindType)}}, S_OK);
    std::lock_guard<std::mutex> hold(lock_);
    bindType_ = WideOf(bindType);
    return result;
  }
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved23)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved24)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved25)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved26)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved27)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved28)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved29)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved30)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved31)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved32)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved33)
  HRESULT STDMETHODCALLTYPE Initialize() override { return Call("Initialize", {}, S_OK); }
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved35)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved36)
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved37)
  INT32 STDMETHODCALLTYPE Show(LPCWSTR url, INT32 width, INT32 height, BOOL stayOnTop) override {
    // Only logs and answers: no window is made, and the default result is 1.
    return Call("Show", {{"url", Text(url)}, {"width", Number(width)}, {"height", Number(height)},
                         {"stayOnTop", stayOnTop ? "1" : "0"}},
                1);
  }
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved39)
  INT32 STDMETHODCALLTYPE ShowModal(LPCWSTR url, INT32 width, INT32 height) override {
    // Call's result is thrown away, so the control's result key does not change what ShowModal
    // returns. The return value is the form's text read by _wtoi: text that is empty or not a
    // number, e.g. "abc", gives 0.
    Call("ShowModal", {{"url", Text(url)}, {"width", Number(width)}, {"height", Number(height)}}, 0);
    return _wtoi(RunForm("ShowModal", url, width, height).c_str());
  }
  KV_DOUBLE_TRAP(IKVWebLoginService, Reserved41)
  HRESULT STDMETHODCALLTYPE SetAreaCodeRoutine(TKVAreaCodeRoutine routine, void* data) override {
    return Register("SetAreaCodeRoutine", g_routines.areaCode, g_routines.areaCodeData, routine, data);
  }
  HRESULT STDMETHODCALLTYPE SetAddCompanyRoutine(TKVTextRoutine routine, void* data) override {
    return Register("SetAddCompanyRoutine", g_routines.addCompany, g_routines.addCompanyData, routine, data);
  }
  HRESULT STDMETHODCALLTYPE SetUpdateUserInfoRoutine(TKVTextRoutine routine, void* data) override {
    return Register("SetUpdateUserInfoRoutine", g_routines.updateUserInfo, g_routines.updateUserInfoData, routine,
                    data);
  }
  HRESULT STDMETHODCALLTYPE SetGetMessageRoutine(TKVMessageRoutine routine, void* data) override {
    return Register("SetGetMessageRoutine", g_routines.getMessage, g_routines.getMessageData, routine, data);
  }
  HRESULT STDMETHODCALLTYPE ShowModalText(BSTR* result, LPCWSTR url, INT32 width, INT32 height) override {
    // The status comes only from the control. The form's text is written to `*result` even when
    // the status is a failure.
    const HRESULT status =
        Call("ShowModalText", {{"url", Text(url)}, {"width", Number(width)}, {"height", Number(height)}}, S_OK);
    *result = Bstr(RunForm("ShowModalText", url, width, height));
    return status;
  }

 protected:
  bool Answers(REFIID iid) override {
    // The second interface is answered unless the QueryInterface section of the control sets
    // second=0.
    return iid == IID_IKVWebLoginService2 && Control("QueryInterface", "second") != "0";
  }

 private:
  template <typename R>
  static HRESULT Register(const char* function, R& slot, void*& slotData, R routine, void* data) {
    const HRESULT result = Call(function, {{"routine", routine ? "set" : "none"}}, S_OK);
    std::lock_guard<std::mutex> hold(g_routines.lock);
    slot = routine;
    slotData = data;
    return result;
  }

  std::mutex lock_;
  std::wstring bindType_;
};

IUnknown* g_service = nullptr;
// The publisher is handed the address of `g_service`, which DllMain fills in before it calls
// OnProcessAttach.
TSiblingPublisher g_publisher(kKVWebLoginClassName, &g_service);

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_instance = instance;
    // The one service object of the process is made at attach, before the publisher is told of the
    // attach.
    g_service = static_cast<IKVWebLoginService*>(new TWebLoginService());
    g_publisher.OnProcessAttach(instance);
  }
  if (reason == DLL_PROCESS_DETACH) {
    // A non-null `reserved` at detach means the process is ending. The form class is unregistered
    // only when the library is unloaded while the process goes on.
    if (reserved == nullptr) UnregisterClassW(kFormClass, instance);
    g_publisher.OnProcessDetach(reserved != nullptr);
  }
  return TRUE;
}

// Calls the routine registered for `event` on a thread of the double's own;
// 1 when one was registered.
extern "C" int WINAPI FireWebLoginEvent(LPCWSTR event, LPCWSTR text1, LPCWSTR text2) {
  const std::wstring name = WideOf(event);
  Log("FireWebLoginEvent", {{"event", FromWide(name)}});
  // The slots are copied under the lock and the lock is let go before any routine runs. A routine
  // may therefore call the Set…Routine methods, which take the same lock, without waiting on this
  // call.
  std::unique_lock<std::mutex> hold(g_routines.lock);
  TKVAreaCodeRoutine areaCode = g_routines.areaCode;
  void* areaCodeData = g_routines.areaCodeData;
  // "addCompany" picks the addCompany slot and any other name picks updateUserInfo. The text slot
  // is used only after the name check further down.
  TKVTextRoutine text = name == L"addCompany" ? g_routines.addCompany : g_routines.updateUserInfo;
  void* textData = name == L"addCompany" ? g_routines.addCompanyData : g_routines.updateUserInfoData;
  TKVMessageRoutine message = g_routines.getMessage;
  void* messageData = g_routines.getMessageData;
  hold.unlock();
  if (name == L"areaCode") {
    if (!areaCode) return 0;
    OnOwnThread([&] {
      // Starting from null means that a routine which writes nothing is logged as "(null)";
      // SysFreeString accepts null.
      BSTR code = nullptr;
      areaCode(&code, areaCodeData);
      Log("areaCode", {{"value", code ? FromWide(code) : "(null)"}});
      SysFreeString(code);
    });
    return 1;
  }
  if (name == L"getMessage") {
    if (!message) return 0;
    OnOwnThread([&] { message(7, text1, text2, 9, messageData); });
    return 1;
  }
  // Any other event name calls nothing and returns 0.
  if (name != L"addCompany" && name != L"updateUserInfo") return 0;
  if (!text) return 0;
  OnOwnThread([&] { text(text1, textData); });
  return 1;
}
