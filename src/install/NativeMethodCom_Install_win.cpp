// INativeMethods slots of the installs.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// The wrapped text and callback arguments are passed to the owner. The owner's answer comes back
// through the lambda, which ComReturn is given together with the out-parameter `result`.
HRESULT TNativeMethodInterface::Install(LPCWSTR installFile, LPCWSTR cmdline, const VARIANT* onDone, BOOL* result) {
  return ComReturn(result, [&] { return owner_.Install(ComText(installFile), ComText(cmdline), ComCallable(onDone)); });
}

HRESULT TNativeMethodInterface::IsInstalling(LPCWSTR cmdline, const VARIANT* onDone, BOOL* result) {
  return ComReturn(result, [&] { return owner_.IsInstalling(ComText(cmdline), ComCallable(onDone)); });
}

// The two callbacks are converted separately and passed in the owner's order, progress first and
// then done.
HRESULT TNativeMethodInterface::SilentInstall(LPCWSTR installFile, LPCWSTR cmdline, const VARIANT* onProgress,
                                              const VARIANT* onDone, BOOL* result) {
  return ComReturn(result, [&] {
    return owner_.SilentInstall(ComText(installFile), ComText(cmdline), ComCallable(onProgress), ComCallable(onDone));
  });
}

// The install list comes back as JSON text through the BSTR.
HRESULT TNativeMethodInterface::GetAllInstallInfos(BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetAllInstallInfos(); });
}
