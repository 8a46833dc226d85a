// Web methods of the account (KVAccount*) and web form (WebForm*) bridges.
// The guarded ones refuse at once, before reading their parameters, while
// their library is not there.
#include "public/base/NativeError.h"
#include "src/account/KVAccountMeths_win.h"
#include "src/account/WebFormMethods_win.h"
#include "src/account/WebFormModal_win.h"
#include "src/bridge/WebMethodBind_win.h"

// Chosen by the std::type_identity tag, so GuardedHandler reaches the sub-object from its Service
// parameter alone. A missing sub-object throws instead of answering the refusal text.
TKVAccountMeths& ServiceObject(TWebCall& call, std::type_identity<TKVAccountMeths>) {
  TKVAccountMeths* account = call.Native().KVAccount();
  if (!account) throw ENativeError(u"The account methods are gone");
  return *account;
}

TWebFormMethods& ServiceObject(TWebCall& call, std::type_identity<TWebFormMethods>) {
  TWebFormMethods* forms = call.Native().WebForm();
  if (!forms) throw ENativeError(u"The web form methods are gone");
  return *forms;
}

namespace {

using A = TKVAccountMeths;
using F = TWebFormMethods;

// The handler `Bound`, refused with `Message` while the service's library is
// not there.
template <typename Service, const char16_t* Message, TWebMethodHandler Bound>
void GuardedHandler(TWebCall& call) {
  // Checked before Bound reads any parameter, so a refused call fails with Message alone.
  if (!ServiceObject(call, std::type_identity<Service>()).Enabled()) {
    call.Fail(Message);
    return;
  }
  Bound(call);
}

constexpr char16_t kAccountUnavailable[] = u"KVAccount不可用！";
constexpr char16_t kWebFormUnavailable[] = u"WebForm不可用！";

// Keeps the name Bind gives and wraps its handler; bound is constexpr, so its handler can serve as
// a template argument.
template <TRowName Name, auto Op>
constexpr TWebMethodBinding AccountGuarded() {
  constexpr TWebMethodBinding bound = Bind<Name, Op>();
  return {bound.name, &GuardedHandler<A, kAccountUnavailable, bound.handler>};
}

template <TRowName Name, auto Op>
constexpr TWebMethodBinding WebFormGuarded() {
  constexpr TWebMethodBinding bound = Bind<Name, Op>();
  return {bound.name, &GuardedHandler<F, kWebFormUnavailable, bound.handler>};
}

// Sizes below 1 show nothing.
int32_t Show(F& forms, const std::u16string& url, int32_t width, int32_t height, const std::u16string& styles) {
  // A width or height of 0 or less answers 0 without reaching the library; for example, 800 by 0
  // gives 0.
  return width < 1 || height < 1 ? 0 : forms.Show(url, width, height, styles);
}

// Not guarded: the call answers whether the worker started, and the form's result reaches onDone
// later.
void WebFormShowModal(TWebCall& call) {
  const int32_t width = call.Integer(u"width");
  const int32_t height = call.Integer(u"height");
  // Sizes are checked first, so a bad size answers false without reading url or onDone.
  if (width < 1 || height < 1) {
    call.Result(false);
    return;
  }
  const std::u16string url = call.Text(u"url");
  call.Result(StartModalWebForm(call.Context(), url, width, height, call.Callback(u"onDone")));
}

// The Enable, domain and company bind type rows, and the Show wrapper, are bound without the
// guard, so they answer even without the library; the sub-object's own empty results cover that
// case.
const TWebMethodBinding kBindings[] = {
    Bind<u"KVAccountEnable", &A::Enabled>(),
    AccountGuarded<u"KVAccountConfig", &A::Config>(),
    AccountGuarded<u"KVAccountAppID", &A::AppID>(),
    Bind<u"KVAccountGetDomain", &A::GetDomain>(),
    Bind<u"KVAccountSetDomain", &A::SetDomain>(),
    AccountGuarded<u"KVAccountSecret", &A::Secret>(),
    AccountGuarded<u"KVAccountLogined", &A::Logined>(),
    AccountGuarded<u"KVAccountGetLoginedUser", &A::GetLoginedUser>(),
    AccountGuarded<u"KVAccountSetLoginedUser", &A::SetLoginedUser>(),
    AccountGuarded<u"KVAccountOnLoginUserChanged", &A::OnLoginUserChanged>(),
    Bind<u"WebFormEnable", &F::Enabled>(),
    Bind<u"WebFormGetCompanyBindType", &F::GetCompanyBindType>(),
    Bind<u"WebFormSetCompanyBindType", &F::SetCompanyBindType>(),
    Bind<u"WebFormShow", &Show>(),
    {u"WebFormShowModal", WebFormShowModal},
    WebFormGuarded<u"WebFormOnUpdateUserInfo", &F::OnUpdateUserInfo>(),
    WebFormGuarded<u"WebFormOnAddCompany", &F::OnAddCompany>(),
    WebFormGuarded<u"WebFormOnGetMessage", &F::OnGetMessage>(),
};
// Built from the whole table during static initialisation of this file.
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
