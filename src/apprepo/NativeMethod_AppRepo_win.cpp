// The application repository sub-object of the service object.
#include "src/apprepo/KVAppRepo_win.h"
#include "src/bridge/NativeMethod_win.h"

TKVAppRepoMethods* TNativeMethod::AppRepo() {
  return SubObject(appRepo_, [] { return new TKVAppRepoMethods(); });
}
