// Web methods of the installs.
#include "src/bridge/WebMethodBind_win.h"

namespace {

using N = TNativeMethod;

// Each entry pairs the name pages call with a TNativeMethod member. kRegistration registers the
// table when the module's statics are initialised.
const TWebMethodBinding kBindings[] = {
    Bind<u"Install", &N::Install>(),
    Bind<u"SilentInstall", &N::SilentInstall>(),
    Bind<u"IsInstalling", &N::IsInstalling>(),
    Bind<u"GetAllInstallInfos", &N::GetAllInstallInfos>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
