// INativeMethods: e-portal information.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// The file name passes through ComText, and the JSON comes back as a BSTR.
HRESULT TNativeMethodInterface::GetEPortalAppInfo(LPCWSTR fileName, BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetEPortalAppInfo(ComText(fileName)); });
}

// FindCefLib can be reached through this interface, though the e-portal web bindings list only
// GetEPortalAppInfo and GetEPortalNsrInfos.
HRESULT TNativeMethodInterface::FindCefLib(LPCWSTR version, BSTR* path) {
  return ComReturn(path, [&] { return owner_.FindCefLib(ComText(version)); });
}

HRESULT TNativeMethodInterface::GetEPortalNsrInfos(LPCWSTR epPath, BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetEPortalNsrInfos(ComText(epPath)); });
}
