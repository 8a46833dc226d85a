/*
 * Implements the account sub-object by calling into the account library's service and its session.
 * Each operation fetches the service from KVAccountLibrary and, for session work, a fresh session
 * reference. It answers an empty or false result when either is missing or the foreign call fails.
 * The user-changed handler is a static routine whose data value is this object. It reads the page
 * callback under lock_ and runs only while it holds a pass through gate_. The destructor closes
 * the gate after taking the handler back, and waits up to kHandlerDrainMs for calls already
 * running.
 */
#include "src/account/KVAccountMeths_win.h"

#include "public/base/NativeError.h"
#include "public/win/WinText.h"
#include "src/account/AccountRecords.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/bridge/ScriptCallbacks_win.h"
#include "src/bridge/WebParams.h"

namespace {

// How long unload waits for handler calls that are running.
constexpr DWORD kHandlerDrainMs = 2000;

}  // namespace

TKVAccountMeths::~TKVAccountMeths() {
  // During process exit the library is not called, but the gate below is still closed.
  if (handlerInstalled_ && !ProcessExiting()) {
    if (TForeignRef<IKVAccountSession> session = Session()) {
      CallForeign([&] { session->SetUserChangedHandler(nullptr, nullptr); });
    }
  }
  // From here on, new handler calls find the gate closed and return at once; running ones get up
  // to 2000 ms to finish.
  gate_.CloseAndWait(kHandlerDrainMs);
}

bool TKVAccountMeths::Enabled() { return KVAccountLibrary().Enabled(); }

IKVAccountService* TKVAccountMeths::Service() {
  return static_cast<IKVAccountService*>(KVAccountLibrary().Service());
}

TForeignRef<IKVAccountSession> TKVAccountMeths::Session() {
  TForeignRef<IKVAccountSession> session;
  if (IKVAccountService* service = Service()) {
    ForeignInterface(session, [&](IKVAccountSession** out) { return service->GetSession(out); });
  }
  return session;
}

bool TKVAccountMeths::Config(const std::u16string& appId, const std::u16string& appSecret) {
  if (appId.empty() || appSecret.empty() || appId == u"undefined" || appSecret == u"undefined") return false;
  IKVAccountService* service = Service();
  if (!service) return false;
  // The TBstr copies are destroyed only when the method returns, so they outlive the library call.
  const TBstr id(appId), secret(appSecret);
  return CallForeign([&] { service->Configure(id.get(), secret.get(), 0); });
}

std::u16string TKVAccountMeths::AppID() {
  IKVAccountService* service = Service();
  return service ? ForeignBstrText([&](BSTR* out) { return service->GetAppID(out); }) : std::u16string();
}

std::u16string TKVAccountMeths::Secret() {
  IKVAccountService* service = Service();
  return service ? ForeignBstrText([&](BSTR* out) { return service->GetSecret(out); }) : std::u16string();
}

std::u16string TKVAccountMeths::GetDomain() {
  TForeignRef<IKVAccountSession> session = Session();
  return session ? ForeignBstrText([&](BSTR* out) { return session->GetDomain(out); }) : std::u16string();
}

void TKVAccountMeths::SetDomain(const std::u16string& domain) {
  if (TForeignRef<IKVAccountSession> session = Session()) {
    const TBstr text(domain);
    CallForeign([&] { session->SetDomain(text.get()); });
  }
}

bool TKVAccountMeths::Logined() {
  TForeignRef<IKVAccountSession> session = Session();
  // A failed call counts as FALSE, so the answer is true only when a session exists and reports a
  // signed-in user.
  return session && CallForeignOr(FALSE, [&] { return session->Logined(); }) != FALSE;
}

std::u16string TKVAccountMeths::GetLoginedUser() {
  TForeignRef<IKVAccountSession> session = Session();
  TForeignRef<IKVAccountUser> user;
  // When there is no session or the user cannot be fetched, the answer is empty text.
  if (!session || !ForeignInterface(user, [&](IKVAccountUser** out) { return session->GetCurrentUser(out); })) {
    return {};
  }
  return ForeignBstrText([&](BSTR* out) { return user->ToJson(out); });
}

bool TKVAccountMeths::SetLoginedUser(const std::u16string& data) {
  TForeignRef<IKVAccountSession> session = Session();
  if (!session) return false;
  if (IsNullishText(data)) {
    return CallForeign([&] { session->SetCurrentUser(nullptr); });
  }
  IKVAccountService* service = Service();
  TForeignRef<IKVAccountUser> user;
  const TBstr text(data);
  if (!service ||
      !ForeignInterface(user, [&](IKVAccountUser** out) { return service->MakeUser(text.get(), out); })) {
    return false;
  }
  // A user without any one of its identifying texts is not taken.
  for (auto get : {&IKVAccountUser::GetIdentity1, &IKVAccountUser::GetIdentity2, &IKVAccountUser::GetIdentity3}) {
    if (ForeignBstrText([&](BSTR* out) { return (user.get()->*get)(out); }).empty()) return false;
  }
  return CallForeign([&] { session->SetCurrentUser(user.get()); });
}

bool TKVAccountMeths::OnLoginUserChanged(const TVariant& callback) {
  {
    // The callback is stored under lock_ because UserChanged reads it on the library's threads.
    std::lock_guard<std::mutex> hold(lock_);
    onLoginUserChanged_ = callback;
  }
  if (TForeignRef<IKVAccountSession> session = Session()) {
    // The flag is set before installing, so the destructor takes the handler back whenever an
    // install was tried.
    handlerInstalled_ = true;
    // Installing again with the same routine and data replaces the earlier registration. The
    // callback is read on each call, so a new callback needs no new handler.
    CallForeign([&] { session->SetUserChangedHandler(&TKVAccountMeths::UserChanged, this); });
  }
  return true;
}

void STDMETHODCALLTYPE TKVAccountMeths::UserChanged(LPCWSTR oldUser, LPCWSTR newUser, LPCWSTR appId, DWORD processId,
                                                    void* data) {
  RunRoutine(u"[TKVAccountMeths.OnLoginUserChanged]", [&] {
    auto* self = static_cast<TKVAccountMeths*>(data);
    if (!self) return;
    // The pass is held for the whole body, so the destructor's CloseAndWait waits for this call,
    // for at most kHandlerDrainMs.
    const TRoutineGate::TPass pass(self->gate_);
    if (!pass) return;
    TVariant callback;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      // The callback is copied out, so the page callback runs without holding lock_, and a
      // concurrent OnLoginUserChanged does not wait on it.
      callback = self->onLoginUserChanged_;
    }
    if (callback.Empty()) return;
    // GetCurrentProcessId lets the record mark changes made by this process. For example, a
    // processId equal to this process's id gives isCurrentProcess true.
    CallCallback(callback, {TVariant(UserChangedRecord(as_u16view(oldUser), as_u16view(newUser), as_u16view(appId), processId,
                                                       GetCurrentProcessId()))});
  });
}
