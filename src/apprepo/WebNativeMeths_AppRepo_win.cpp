// Web methods of the application repository and its extensions.
#include "public/base/NativeError.h"
#include "src/apprepo/KVAppRepo_win.h"
#include "src/bridge/WebMethodBind_win.h"

// Resolves the repository object a bound web method runs on; the native object makes it on first
// use, and a null answer becomes an ENativeError, so the page's call fails with a message instead
// of dereferencing null.
TKVAppRepoMethods& ServiceObject(TWebCall& call, std::type_identity<TKVAppRepoMethods>) {
  TKVAppRepoMethods* repo = call.Native().AppRepo();
  if (!repo) throw ENativeError(u"The application repository is gone");
  return *repo;
}

// Extension methods run on the repository's Ext() object, so they share its library and fail with
// the same message when the repository is gone.
TKVAppExt& ServiceObject(TWebCall& call, std::type_identity<TKVAppExt>) {
  return ServiceObject(call, std::type_identity<TKVAppRepoMethods>()).Ext();
}

namespace {

using R = TKVAppRepoMethods;
using E = TKVAppExt;

const TWebMethodBinding kBindings[] = {
    Bind<u"AppRepoEnable", &R::Enable>(),
    Bind<u"AppRepoRootPath", &R::RootPath>(),
    Bind<u"AppRepoLibFile", &R::LibFile>(),
    Bind<u"AppRepoPIDList", &R::PIDList>(),
    Bind<u"AppRepoAdd", &R::Add>(),
    Bind<u"AppRepoUpdate", &R::Update>(),
    Bind<u"AppRepoDelete", &R::Delete>(),
    Bind<u"AppRepoQuery", &R::Query>(),
    Bind<u"AppRepoKeeper", &R::Keeper>(),
    Bind<u"AppRepoExtCount", &E::Count>(),
    Bind<u"AppRepoExtGet", &E::Get>(),
    Bind<u"AppRepoExtSet", &E::Set>(),
    Bind<u"AppRepoExtDelete", &E::Delete>(),
    Bind<u"AppRepoExtEnum", &E::Enum>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
