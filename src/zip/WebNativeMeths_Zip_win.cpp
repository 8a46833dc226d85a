// Web methods of the archive services.
#include "src/bridge/WebMethodBind_win.h"

namespace {

const TWebMethodBinding kBindings[] = {
    Bind<u"ExtractZipFile", &TNativeMethod::ExtractZipFile>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
