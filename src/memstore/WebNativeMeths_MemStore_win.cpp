// Web methods of the memory store.
#include "public/base/NativeError.h"
#include "src/bridge/WebMethodBind_win.h"
#include "src/memstore/MemStore.h"

// Bindings of TMemStore members pick this overload through std::type_identity. It returns the
// call's store, or throws ENativeError when there is none.
TMemStore& ServiceObject(TWebCall& call, std::type_identity<TMemStore>) {
  TMemStore* store = call.Native().MemStore();
  if (!store) throw ENativeError(u"The memory store is gone");
  return *store;
}

namespace {

// Pages reach TMemStore::Set_ under the name "SetMemStore".
const TWebMethodBinding kBindings[] = {
    Bind<u"GetMemStore", &TMemStore::Get>(),
    Bind<u"SetMemStore", &TMemStore::Set_>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
