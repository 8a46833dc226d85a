// INativeMethods: downloads.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// useHead arrives as a COM BOOL; any nonzero value is passed on as true.
HRESULT TNativeMethodInterface::DownloadFile(LPCWSTR url, LPCWSTR fileName, BOOL useHead, INT32* result) {
  return ComReturn(result, [&] { return owner_.DownloadFile(ComText(url), ComText(fileName), useHead != FALSE); });
}
