// INativeMethods slots of the settings and the trace.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// Each getter's value is passed out through ComReturn and the out-parameter.
HRESULT TNativeMethodInterface::GetAreaCode(BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetAreaCode(); });
}

HRESULT TNativeMethodInterface::GetDebugMode(BOOL* value) {
  return ComReturn(value, [&] { return owner_.GetDebugMode(); });
}

// Setters return nothing, so they use ComCall instead of ComReturn.
HRESULT TNativeMethodInterface::SetAreaCode(LPCWSTR value) {
  return ComCall([&] { owner_.SetAreaCode(ComText(value)); });
}

// Any non-zero BOOL counts as true.
HRESULT TNativeMethodInterface::SetDebugMode(BOOL value) {
  return ComCall([&] { owner_.SetDebugMode(value != FALSE); });
}

HRESULT TNativeMethodInterface::Log(LPCWSTR text) {
  return ComCall([&] { owner_.Log(ComText(text)); });
}
