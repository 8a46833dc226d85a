/*
 * Turns a host's function object into a dispatch interface: it queries IAnonymousFunction and
 * hands it to the owner, clearing the out-pointer before any check.
 */
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

HRESULT TNativeMethodInterface::FunctionToDispatch(IUnknown* function, IDispatch** dispatch) {
  if (!dispatch) return E_POINTER;
  *dispatch = nullptr;
  if (!function) return E_POINTER;
  com_ptr<IAnonymousFunction> anonymous;
  const HRESULT hr = function->QueryInterface(__uuidof(IAnonymousFunction), reinterpret_cast<void**>(anonymous.put()));
  if (FAILED(hr) || !anonymous) return E_NOINTERFACE;
  return ComReturn(dispatch, [&] { return owner_.FunctionToDispatch(anonymous.get()).detach(); });
}
