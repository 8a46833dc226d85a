// Late-bound callables for native code outside the library.
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/ScriptCallbacks_win.h"

com_ptr<IDispatch> TNativeMethod::FunctionToDispatch(IAnonymousFunction* function) {
  return ::FunctionToDispatch(function);
}
