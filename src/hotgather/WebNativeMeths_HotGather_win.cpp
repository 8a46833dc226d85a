// Web methods of usage tracking.
#include "public/base/NativeError.h"
#include "src/bridge/WebMethodBind_win.h"
#include "src/hotgather/HotGatherMethods_win.h"

THotGatherMethods& ServiceObject(TWebCall& call, std::type_identity<THotGatherMethods>) {
  THotGatherMethods* tracking = call.Native().HotGather();
  if (!tracking) throw ENativeError(u"The usage tracking is gone");
  return *tracking;
}

namespace {

using H = THotGatherMethods;

const TWebMethodBinding kBindings[] = {
    Bind<u"HotGatherEnable", &H::Enable>(),
    // The page names the ids first; the service takes them last.
    Bind<u"HotGatherTrack", [](H& tracking, const std::u16string& uid, const std::u16string& pid,
                               const std::u16string& theme, const std::u16string& data) {
      return tracking.Track(theme, data, pid, uid);
    }>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
