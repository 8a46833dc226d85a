// The account library double ("KVAccount.dll"): publishes itself through
// "kelvor.kvaccount.class" and keeps an application id and secret, a domain
// and the signed-in user. A user is made from JSON text; its identifying
// texts are the string members "id", "name" and "token". Changing the user
// calls the consumer's handler on a thread of the double's own, as does the
// export FireUserChanged, which stands for a change made by another
// program.
#include <string>

#include "tests/doubles/account/SiblingDouble_win.h"

using namespace doubles;

namespace {

// The string member `key` of flat JSON text (no escapes), or empty.
std::wstring Member(const std::wstring& json, const wchar_t* key) {
  const std::wstring quoted = L"\"" + std::wstring(key) + L"\"";
  size_t at = json.find(quoted);
  if (at == std::wstring::npos) return {};
  at = json.find(L'"', json.find(L':', at + quoted.size()));
  if (at == std::wstring::npos) return {};
  const size_t end = json.find(L'"', at + 1);
  return end == std::wstring::npos ? std::wstring() : json.substr(at + 1, end - at - 1);
}

class TUser final : public TDoubleObject<IKVAccountUser> {
 public:
  explicit TUser(std::wstring json) : json_(std::move(json)) {}
  const std::wstring& Json() const { return json_; }

  KV_DOUBLE_TRAP(IKVAccountUser, Reserved3)
  HRESULT STDMETHODCALLTYPE ToJson(BSTR* json) override {
    const HRESULT result = Call("User.ToJson", {}, S_OK);
    *json = Bstr(json_);
    return result;
  }
  KV_DOUBLE_TRAP(IKVAccountUser, Reserved5)
  HRESULT STDMETHODCALLTYPE GetIdentity1(BSTR* text) override { return Identity("User.GetIdentity1", L"id", text); }
  HRESULT STDMETHODCALLTYPE GetIdentity2(BSTR* text) override { return Identity("User.GetIdentity2", L"name", text); }
  KV_DOUBLE_TRAP(IKVAccountUser, Reserved8)
  HRESULT STDMETHODCALLTYPE GetIdentity3(BSTR* text) override { return Identity("User.GetIdentity3", L"token", text); }

 private:
  HRESULT Identity(const char* function, const wchar_t* key, BSTR* text) {
    const HRESULT result = Call(function, {}, S_OK);
    *text = Bstr(Member(json_, key));
    return result;
  }

  const std::wstring json_;
};

// The account state, shared by the service and its session.
struct TAccountState {
  std::mutex lock;
  std::wstring appId, secret, domain;
  TUser* user = nullptr;
  TKVUserChangedRoutine handler = nullptr;
  void* handlerData = nullptr;
};
TAccountState g_state;

// Calls the consumer's handler, if any, on a thread of the double's own.
bool Notify(const std::wstring& oldUser, const std::wstring& newUser, const std::wstring& appId, DWORD processId) {
  TKVUserChangedRoutine handler = nullptr;
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_state.lock);
    handler = g_state.handler;
    data = g_state.handlerData;
  }
  if (!handler) return false;
  OnOwnThread([&] { handler(oldUser.c_str(), newUser.c_str(), appId.c_str(), processId, data); });
  return true;
}

class TSession final : public TDoubleObject<IKVAccountSession> {
 public:
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved3)
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved4)
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved5)
  HRESULT STDMETHODCALLTYPE GetDomain(BSTR* domain) override {
    return AnswerText("Session.GetDomain", g_state.lock, g_state.domain, domain);
  }
  BOOL STDMETHODCALLTYPE Logined() override {
    std::lock_guard<std::mutex> hold(g_state.lock);
    return Call("Session.Logined", {}, g_state.user != nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentUser(IKVAccountUser** user) override {
    const HRESULT result = Call("Session.GetCurrentUser", {}, S_OK);
    std::lock_guard<std::mutex> hold(g_state.lock);
    *user = g_state.user;
    if (*user) (*user)->AddRef();
    return result;
  }
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved9)
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved10)
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved11)
  KV_DOUBLE_TRAP(IKVAccountSession, Reserved12)
  HRESULT STDMETHODCALLTYPE SetDomain(LPCWSTR domain) override {
    const HRESULT result = Call("Session.SetDomain", {{"domain", Text(domain)}}, S_OK);
    std::lock_guard<std::mutex> hold(g_state.lock);
    g_state.domain = WideOf(domain);
    return result;
  }
  HRESULT STDMETHODCALLTYPE SetCurrentUser(IKVAccountUser* user) override {
    const std::wstring newUser = user ? static_cast<TUser*>(user)->Json() : std::wstring();
    const HRESULT result = Call("Session.SetCurrentUser", {{"user", FromWide(newUser)}}, S_OK);
    std::wstring oldUser, appId;
    {
      std::lock_guard<std::mutex> hold(g_state.lock);
      if (user) user->AddRef();
      if (g_state.user) {
        oldUser = g_state.user->Json();
        g_state.user->Release();
      }
      g_state.user = static_cast<TUser*>(user);
      appId = g_state.appId;
    }
    Notify(oldUser, newUser, appId, GetCurrentProcessId());
    return result;
  }
  HRESULT STDMETHODCALLTYPE SetUserChangedHandler(TKVUserChangedRoutine routine, void* data) override {
    const HRESULT result = Call("Session.SetUserChangedHandler", {{"routine", routine ? "set" : "none"}}, S_OK);
    std::lock_guard<std::mutex> hold(g_state.lock);
    g_state.handler = routine;
    g_state.handlerData = data;
    return result;
  }
};

class TAccountService final : public TDoubleObject<IKVAccountService> {
 public:
  KV_DOUBLE_TRAP(IKVAccountService, Reserved3)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved4)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved5)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved6)
  HRESULT STDMETHODCALLTYPE GetAppID(BSTR* appId) override {
    return AnswerText("GetAppID", g_state.lock, g_state.appId, appId);
  }
  HRESULT STDMETHODCALLTYPE GetSecret(BSTR* secret) override {
    return AnswerText("GetSecret", g_state.lock, g_state.secret, secret);
  }
  KV_DOUBLE_TRAP(IKVAccountService, Reserved9)
  HRESULT STDMETHODCALLTYPE GetSession(IKVAccountSession** session) override {
    const HRESULT result = Call("GetSession", {}, S_OK);
    *session = &session_;
    session_.AddRef();
    return result;
  }
  KV_DOUBLE_TRAP(IKVAccountService, Reserved11)
  HRESULT STDMETHODCALLTYPE Configure(LPCWSTR appId, LPCWSTR secret, INT_PTR reserved) override {
    const HRESULT result =
        Call("Configure", {{"appId", Text(appId)}, {"secret", Text(secret)}, {"reserved", Number(reserved)}}, S_OK);
    std::lock_guard<std::mutex> hold(g_state.lock);
    g_state.appId = WideOf(appId);
    g_state.secret = WideOf(secret);
    return result;
  }
  KV_DOUBLE_TRAP(IKVAccountService, Reserved13)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved14)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved15)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved16)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved17)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved18)
  KV_DOUBLE_TRAP(IKVAccountService, Reserved19)
  HRESULT STDMETHODCALLTYPE MakeUser(LPCWSTR json, IKVAccountUser** user) override {
    const HRESULT result = Call("MakeUser", {{"json", Text(json)}}, S_OK);
    *user = new TUser(WideOf(json));
    return result;
  }

 private:
  // Lives as long as the library: never released to nothing.
  TSession& session_ = *new TSession();
};

IUnknown* g_service = nullptr;
TSiblingPublisher g_publisher(kKVAccountClassName, &g_service);

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_service = new TAccountService();
    g_publisher.OnProcessAttach(instance);
  }
  if (reason == DLL_PROCESS_DETACH) g_publisher.OnProcessDetach(reserved != nullptr);
  return TRUE;
}

// A change of the signed-in user made by another program: the handler hears
// of it on a thread of the double's own. 1 when a handler was there.
extern "C" int WINAPI FireUserChanged(LPCWSTR oldUser, LPCWSTR newUser, LPCWSTR appId, DWORD processId) {
  Log("FireUserChanged", {{"pid", Number(processId)}});
  return Notify(WideOf(oldUser), WideOf(newUser), WideOf(appId), processId) ? 1 : 0;
}
