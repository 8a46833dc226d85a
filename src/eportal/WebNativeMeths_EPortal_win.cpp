// Web methods of e-portal information.
#include "src/bridge/WebMethodBind_win.h"

namespace {

using N = TNativeMethod;

// Each pair gives pages a name and the TNativeMethod member it calls; FindCefLib has no entry.
const TWebMethodBinding kBindings[] = {
    Bind<u"GetEPortalAppInfo", &N::GetEPortalAppInfo>(),
    Bind<u"GetEPortalNsrInfos", &N::GetEPortalNsrInfos>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
