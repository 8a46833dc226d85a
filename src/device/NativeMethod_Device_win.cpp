// The device methods sub-object of the service object.
#include "src/bridge/NativeMethod_win.h"
#include "src/device/RDKMethods_win.h"

TRDKMethods* TNativeMethod::RDK() {
  return SubObject(rdk_, [] { return new TRDKMethods(); });
}
