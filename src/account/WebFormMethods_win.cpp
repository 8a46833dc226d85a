/*
 * Drives the web login library's service for the page. The constructor initialises it and
 * registers four static routines with this object as their data; the destructor takes them back
 * and then waits on gate_ for routine calls still running. Page operations fetch the service
 * afresh through the sibling binding on each call and answer an empty result when it is absent.
 * Routines arrive on the library's threads: each passes the gate, copies the stored page callback
 * under lock_ and calls it outside the lock.
 */
#include "src/account/WebFormMethods_win.h"

#include <algorithm>

#include "public/base/NativeStrings.h"
#include "public/json/JsonValue.h"
#include "public/win/WinText.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/ScriptCallbacks_win.h"

namespace {

// How long unload waits for routine calls that are running.
constexpr DWORD kRoutineDrainMs = 2000;

// True only for a JSON object whose "stayOnTop" is the boolean true. A parse failure, a missing
// member or another kind, such as the string "true", gives false.
bool StayOnTop(const std::u16string& styles) {
  try {
    IJsonObjectPtr object = ParseJsonObject(styles);
    if (!object) return false;
    IJsonValuePtr member = object->GetValue(u"stayOnTop");
    return member && member->GetKind() == jvBoolean && member->GetAsBoolean();
  } catch (const EJsonException&) {
    return false;
  }
}

}  // namespace

// Only backslashes change; for example, "C:\forms\login.html" becomes "C:/forms/login.html".
std::u16string FormUrl(std::u16string url) {
  std::replace(url.begin(), url.end(), u'\\', u'/');
  return url;
}

TWebFormMethods::TWebFormMethods(TNativeMethod& owner) : owner_(owner) {
  IKVWebLoginService* service = Service();
  if (!service) return;
  // Marks that the routines were registered, so the destructor takes back only what was set up.
  setUp_ = true;
  // Only the exact text "1" turns debug on; "true" or an empty value leaves it off.
  const bool debug = owner_.GetIniValue(u"config.ini", u"system", u"debug") == u"1";
  CallForeign([&] {
    service->Initialize();
    service->SetAreaCodeRoutine(&TWebFormMethods::AreaCodeRoutine, this);
    service->SetAddCompanyRoutine(&TWebFormMethods::AddCompanyRoutine, this);
    service->SetUpdateUserInfoRoutine(&TWebFormMethods::UpdateUserInfoRoutine, this);
    service->SetGetMessageRoutine(&TWebFormMethods::GetMessageRoutine, this);
    service->SetDebugMode(debug ? TRUE : FALSE);
  });
}

TWebFormMethods::~TWebFormMethods() {
  // At process exit the library may already be gone, so none of its routines is called; the gate
  // is still closed.
  if (setUp_ && !ProcessExiting()) {
    if (IKVWebLoginService* service = Service()) {
      CallForeign([&] {
        service->SetAreaCodeRoutine(nullptr, nullptr);
        service->SetAddCompanyRoutine(nullptr, nullptr);
        service->SetUpdateUserInfoRoutine(nullptr, nullptr);
        service->SetGetMessageRoutine(nullptr, nullptr);
      });
    }
  }
  // Runs after the routines are unregistered, so no new call should start. Calls still running get
  // up to 2000 ms before the members go.
  gate_.CloseAndWait(kRoutineDrainMs);
}

bool TWebFormMethods::Enabled() { return KVWebLoginLibrary().Enabled(); }

IKVWebLoginService* TWebFormMethods::Service() {
  return static_cast<IKVWebLoginService*>(KVWebLoginLibrary().Service());
}

std::u16string TWebFormMethods::GetCompanyBindType() {
  IKVWebLoginService* service = Service();
  // Empty when the library is absent or the operation failed.
  return service ? ForeignBstrText([&](BSTR* out) { return service->GetCompanyBindType(out); }) : std::u16string();
}

void TWebFormMethods::SetCompanyBindType(const std::u16string& bindType) {
  if (IKVWebLoginService* service = Service()) {
    const TBstr text(bindType);
    CallForeign([&] { service->SetCompanyBindType(text.get()); });
  }
}

int32_t TWebFormMethods::Show(const std::u16string& url, int32_t width, int32_t height, const std::u16string& styles) {
  return Show(url, width, height, StayOnTop(styles));
}

int32_t TWebFormMethods::Show(const std::u16string& url, int32_t width, int32_t height, bool stayOnTop) {
  IKVWebLoginService* service = Service();
  if (!service) return 0;
  const TBstr text(FormUrl(url));
  return CallForeignOr(0, [&] { return service->Show(text.get(), width, height, stayOnTop ? TRUE : FALSE); });
}

std::u16string TWebFormMethods::Modal(const std::u16string& url, int32_t width, int32_t height) {
  IKVWebLoginService* service = Service();
  if (!service) return {};
  const TBstr text(FormUrl(url));
  TForeignRef<IKVWebLoginService2> withText;
  // Prefers the newer interface, which answers text, and uses the older ShowModal integer only
  // when that interface is not offered. A failing ShowModalText gives empty text without falling
  // back.
  if (ForeignInterface(withText, [&](IKVWebLoginService2** out) {
        return service->QueryInterface(IID_IKVWebLoginService2, reinterpret_cast<void**>(out));
      })) {
    return ForeignBstrText([&](BSTR* out) { return withText->ShowModalText(out, text.get(), width, height); });
  }
  int32_t result = 0;
  if (!CallForeign([&] { result = service->ShowModal(text.get(), width, height); })) return {};
  // The integer as decimal text; for example, 1 becomes "1". A crashed call gives empty text.
  return IntToStr(result);
}

bool TWebFormMethods::Store(TVariant TWebFormMethods::*slot, const TVariant& callback) {
  std::lock_guard<std::mutex> hold(lock_);
  // Written under lock_ because the routines read the slots on the library's threads; always
  // answers true.
  this->*slot = callback;
  return true;
}

bool TWebFormMethods::OnAddCompany(const TVariant& callback) { return Store(&TWebFormMethods::onAddCompany_, callback); }

bool TWebFormMethods::OnUpdateUserInfo(const TVariant& callback) {
  return Store(&TWebFormMethods::onUpdateUserInfo_, callback);
}

bool TWebFormMethods::OnGetMessage(const TVariant& callback) { return Store(&TWebFormMethods::onGetMessage_, callback); }

void TWebFormMethods::CallStored(void* data, TVariant TWebFormMethods::*slot, std::initializer_list<TVariant> args) {
  auto* self = static_cast<TWebFormMethods*>(data);
  if (!self) return;
  // The pass counts this call before CloseAndWait can finish; when the gate is closed, the event
  // is dropped.
  const TRoutineGate::TPass pass(self->gate_);
  if (!pass) return;
  // The callback is copied under the lock and called outside it, so a callback that stores a new
  // callback through Store does not block on the non-recursive mutex this thread would hold.
  TVariant callback;
  {
    std::lock_guard<std::mutex> hold(self->lock_);
    callback = self->*slot;
  }
  CallCallback(callback, args);
}

void STDMETHODCALLTYPE TWebFormMethods::AreaCodeRoutine(BSTR* areaCode, void* data) {
  RunRoutine(u"[TWebFormMethods.AreaCode]", [&] {
    auto* self = static_cast<TWebFormMethods*>(data);
    // A null out parameter or data pointer leaves the library's value untouched.
    if (!areaCode || !self) return;
    const TRoutineGate::TPass pass(self->gate_);
    if (!pass) return;
    *areaCode = AllocBstr(self->owner_.GetAreaCode());
  });
}

void STDMETHODCALLTYPE TWebFormMethods::AddCompanyRoutine(LPCWSTR text, void* data) {
  RunRoutine(u"[TWebFormMethods.OnAddCompany]",
             [&] { CallStored(data, &TWebFormMethods::onAddCompany_, {TVariant(as_u16view(text))}); });
}

void STDMETHODCALLTYPE TWebFormMethods::UpdateUserInfoRoutine(LPCWSTR text, void* data) {
  RunRoutine(u"[TWebFormMethods.OnUpdateUserInfo]",
             [&] { CallStored(data, &TWebFormMethods::onUpdateUserInfo_, {TVariant(as_u16view(text))}); });
}

// The two INT_PTR arguments are ignored; the page callback receives text1 and then text2.
void STDMETHODCALLTYPE TWebFormMethods::GetMessageRoutine(INT_PTR, LPCWSTR text1, LPCWSTR text2, INT_PTR, void* data) {
  RunRoutine(u"[TWebFormMethods.OnGetMessage]", [&] {
    CallStored(data, &TWebFormMethods::onGetMessage_, {TVariant(as_u16view(text1)), TVariant(as_u16view(text2))});
  });
}
