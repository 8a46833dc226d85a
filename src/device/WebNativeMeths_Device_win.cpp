// Web methods of the device group.
#include "public/base/NativeError.h"
#include "src/bridge/WebMethodBind_win.h"
#include "src/device/RDKMethods_win.h"

// Looks up the device methods for a call; the std::type_identity tag picks this overload when the
// object type is TRDKMethods.
TRDKMethods& ServiceObject(TWebCall& call, std::type_identity<TRDKMethods>) {
  TRDKMethods* methods = call.Native().RDK();
  // When the native side of the call no longer has device methods, the call fails with this error
  // instead of dereferencing a null pointer.
  if (!methods) throw ENativeError(u"The device methods are gone");
  return *methods;
}

namespace {

using R = TRDKMethods;

// Each entry pairs a page-visible name with a TRDKMethods member. One member may serve several
// names, as GetTaxpayers does here.
const TWebMethodBinding kBindings[] = {
    Bind<u"RDKInserted", &R::GetInserted>(),
    Bind<u"RDKID", &R::GetID>(),
    Bind<u"RDKVersion", &R::GetVersion>(),
    Bind<u"RDKLocalMirrorPath", &R::GetLocalMirrorPath>(),
    Bind<u"RDKSN", &R::GetSN>(),
    Bind<u"RDKDriver", &R::GetDriver>(),
    Bind<u"RDKExistApp", &R::ExistApp>(),
    Bind<u"RDKUserDataPath", &R::UserDataPath>(),
    Bind<u"RDKLocalAppPath", &R::LocalAppPath>(),
    Bind<u"RDKAppInstallPath", &R::AppInstallPath>(),
    Bind<u"RDKAddApp", &R::AddApp>(),
    Bind<u"RDKInstallApp", &R::InstallApp>(),
    Bind<u"RDKGetAllAddApps", &R::GetAllAddApps>(),
    Bind<u"RDKGetAllInstallApps", &R::GetAllInstallApps>(),
    Bind<u"RDKAddTaxpayer", &R::AddTaxpayer>(),
    Bind<u"RDKDelTaxpayer", &R::DelTaxpayer>(),
    Bind<u"RDKGetTaxpayers", &R::GetTaxpayers>(),
    Bind<u"RDKModifyTaxpayer", &R::ModifyTaxpayer>(),
    Bind<u"RDKShowPanel", &R::ShowPanel>(),
    Bind<u"RDKPullOut", &R::PullOut>(),
    Bind<u"RDKOnPullOut", &R::OnPullOut>(),
    Bind<u"RDKOnPullIn", &R::OnPullIn>(),
    Bind<u"RDKRunBsSoft", &R::RunBsSoft>(),
    Bind<u"RDKAppInitToLocal", &R::AppInitToLocal>(),
    // The same question as RDKGetTaxpayers.
    Bind<u"RDKGetQbzInfo", &R::GetTaxpayers>(),
};
// Built from the table during static initialization; both objects have static storage and last as
// long as the module.
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
