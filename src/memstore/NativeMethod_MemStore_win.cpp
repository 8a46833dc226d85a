// The memory store sub-object of the service object.
#include "src/memstore/MemStore.h"
#include "src/bridge/NativeMethod_win.h"

TMemStore* TNativeMethod::MemStore() {
  return SubObject(memStore_, [] { return new TMemStore(); });
}
