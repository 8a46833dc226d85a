// INativeMethods: the shared HTTP client's options, the form requests and the
// URL cracker.
#include "public/http/HttpClientImpl.h"
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

HRESULT TNativeMethodInterface::HttpConfig(LPCWSTR config, BOOL* result) {
  // The bool from the owner's HttpConfig is reported through ComReturn into `result`.
  return ComReturn(result, [&] { return owner_.HttpConfig(ComText(config)); });
}

HRESULT TNativeMethodInterface::CrackUrl(LPCWSTR url, KVURLParts* parts, BOOL* result) {
  // Null `parts` is refused before anything is written. Otherwise it is cleared first, so a failed
  // crack leaves every field empty rather than holding stale values.
  if (!parts) return E_POINTER;
  *parts = KVURLParts{};
  return ComReturn(result, [&] {
    TURLParts cracked;
    if (!owner_.CrackUrl(ComText(url), cracked)) return false;
    // All six BSTRs are allocated before `parts` is touched. If any allocation comes back null,
    // the throw leaves `parts` still cleared, and the texts already made stay owned by their
    // TBstr.
    TBstr texts[] = {TBstr(cracked.SchemeName), TBstr(cracked.HostName), TBstr(cracked.UserName),
                     TBstr(cracked.Password),   TBstr(cracked.UrlPath),  TBstr(cracked.ExtraInfo)};
    for (const TBstr& text : texts) {
      if (!text.get()) throw std::bad_alloc();
    }
    parts->Scheme = cracked.Scheme;
    parts->Port = cracked.Port;
    // release hands each string's ownership to the caller through `parts`, so the caller must free
    // them.
    parts->SchemeName = texts[0].release();
    parts->HostName = texts[1].release();
    parts->UserName = texts[2].release();
    parts->Password = texts[3].release();
    parts->UrlPath = texts[4].release();
    parts->ExtraInfo = texts[5].release();
    return true;
  });
}

HRESULT TNativeMethodInterface::PostMultipartFormData(LPCWSTR url, LPCWSTR header, const VARIANT* onDone, LPCWSTR data,
                                                      BOOL* result) {
  return ComReturn(result, [&] {
    // The onDone VARIANT is wrapped by ComCallable before being passed to the owner's request.
    return owner_.PostMultipartFormData(ComText(url), ComText(header), ComCallable(onDone), ComText(data));
  });
}

HRESULT TNativeMethodInterface::GetMultipartFormData(LPCWSTR url, LPCWSTR header, const VARIANT* onDone,
                                                     BOOL* result) {
  return ComReturn(result, [&] { return owner_.GetMultipartFormData(ComText(url), ComText(header), ComCallable(onDone)); });
}
