// INativeMethods: downloads and the download directory.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

HRESULT TNativeMethodInterface::GetDownloadDir(BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetDownloadDir(); });
}

HRESULT TNativeMethodInterface::SetDownloadDir(LPCWSTR value) {
  return ComCall([&] { owner_.SetDownloadDir(ComText(value)); });
}

HRESULT TNativeMethodInterface::DownloadFile(LPCWSTR url, LPCWSTR fileName, BOOL useHead, INT32* result) {
  return ComReturn(result, [&] { return owner_.DownloadFile(ComText(url), ComText(fileName), useHead != FALSE); });
}

HRESULT TNativeMethodInterface::Download(LPCWSTR url, LPCWSTR fileName, LPCWSTR md5, const VARIANT* onProgress,
                                         const VARIANT* onDone, BOOL* result) {
  return ComReturn(result, [&] {
    return owner_.Download(ComText(url), ComText(fileName), ComText(md5), ComCallable(onProgress),
                           ComCallable(onDone));
  });
}

HRESULT TNativeMethodInterface::IsDownloading(LPCWSTR url, const VARIANT* onProgress, const VARIANT* onDone,
                                              BOOL* result) {
  return ComReturn(result,
                   [&] { return owner_.IsDownloading(ComText(url), ComCallable(onProgress), ComCallable(onDone)); });
}

HRESULT TNativeMethodInterface::StopDownload(LPCWSTR url, BOOL abort, BOOL* result) {
  return ComReturn(result, [&] { return owner_.StopDownload(ComText(url), abort != FALSE); });
}

HRESULT TNativeMethodInterface::GetAllDownloadUrls(BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetAllDownloadUrls(); });
}
