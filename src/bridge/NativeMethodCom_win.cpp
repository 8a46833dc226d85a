#include "src/bridge/NativeMethodCom_win.h"

#include "src/bridge/NativeMethod_win.h"
#include "public/win/WinHandle.h"

namespace {

// The answer of an operation whose service this build does not contain: its
// out-value cleared, E_NOTIMPL.
template <typename Out>
HRESULT NotInThisBuild(Out* out) {
  if (!out) return E_POINTER;
  *out = Out{};
  return E_NOTIMPL;
}

}  // namespace

void SetComErrorMessage(std::u16string_view message) noexcept {
  com_ptr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return;
  // A BSTR, not a string: out of memory it is empty instead of raising.
  const TBstr text(message);
  create->SetDescription(text.get() ? text.get() : const_cast<LPOLESTR>(L"Out of memory"));
  com_ptr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.put())))) {
    SetErrorInfo(0, info.get());
  }
}

HRESULT TNativeMethodInterface::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_INativeMethods || iid == IID_INativeMethodsAlt) {
    *object = static_cast<INativeMethods*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TNativeMethodInterface::AddRef() { return owner_.AddRef(); }
ULONG TNativeMethodInterface::Release() { return owner_.Release(); }

HRESULT TNativeMethodInterface::GetImplementor(void** object) {
  if (!object) return E_POINTER;
  *object = &owner_;
  return S_OK;
}

// Services this build does not contain yet; a capability that lands
// defines its operations in its own folder and drops them here.
HRESULT TNativeMethodInterface::GetDownloadDir(BSTR* value) { return NotInThisBuild(value); }
HRESULT TNativeMethodInterface::SetDownloadDir(LPCWSTR) { return E_NOTIMPL; }
HRESULT TNativeMethodInterface::Download(LPCWSTR, LPCWSTR, LPCWSTR, const VARIANT*, const VARIANT*, BOOL* result) {
  return NotInThisBuild(result);
}
HRESULT TNativeMethodInterface::IsDownloading(LPCWSTR, const VARIANT*, const VARIANT*, BOOL* result) {
  return NotInThisBuild(result);
}
HRESULT TNativeMethodInterface::StopDownload(LPCWSTR, BOOL, BOOL* result) { return NotInThisBuild(result); }
HRESULT TNativeMethodInterface::GetAllDownloadUrls(BSTR* json) { return NotInThisBuild(json); }
