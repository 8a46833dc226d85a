// Web methods of the service object's settings and the trace.
#include "src/bridge/WebMethodBind_win.h"

namespace {

using N = TNativeMethod;

const TWebMethodBinding kBindings[] = {
    Bind<u"GetDebugMode", &N::GetDebugMode>(),
    Bind<u"SetDebugMode", &N::SetDebugMode>(),
    Bind<u"Log", &N::Log>(),
    Bind<u"GetAreaCode", &N::GetAreaCode>(),
    Bind<u"SetAreaCode", &N::SetAreaCode>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
