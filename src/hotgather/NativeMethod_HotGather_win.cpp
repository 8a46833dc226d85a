// The usage tracking sub-object of the service object.
#include "src/bridge/NativeMethod_win.h"
#include "src/hotgather/HotGatherMethods_win.h"

THotGatherMethods* TNativeMethod::HotGather() {
  return SubObject(hotGather_, [] { return new THotGatherMethods(); });
}
