// Web methods of the page HTTP options.
#include "src/bridge/WebMethodBind_win.h"

namespace {

const TWebMethodBinding kBindings[] = {
    Bind<u"HttpConfig", &TNativeMethod::HttpConfig>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
