// Web methods of the page HTTP options and form requests.
#include "src/bridge/WebMethodBind_win.h"

namespace {

using N = TNativeMethod;

const TWebMethodBinding kBindings[] = {
    Bind<u"HttpConfig", &N::HttpConfig>(),
    // The page passes the fields before the callback.
    Bind<u"PostMultipartFormData",
         [](N& n, const std::u16string& url, const std::u16string& header, const std::u16string& data,
            const TVariant& onDone) { return n.PostMultipartFormData(url, header, onDone, data); }>(),
    Bind<u"GetMultipartFormData", &N::GetMultipartFormData>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
