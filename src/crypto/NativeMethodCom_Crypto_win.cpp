// INativeMethods: hashes, encodings, keys and ciphers.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// Each method here hands its LPCWSTR arguments to owner_ as UTF-16 views, in the order received,
// and lets ComReturn take the lambda's text together with the out parameter `value`.
HRESULT TNativeMethodInterface::CreateTimeStamp(BSTR* value) {
  return ComReturn(value, [&] { return owner_.CreateTimeStamp(); });
}

HRESULT TNativeMethodInterface::CreateAppKey(LPCWSTR appId, LPCWSTR appSecret, LPCWSTR timeStamp, BSTR* value) {
  return ComReturn(value, [&] { return owner_.CreateAppKey(as_u16view(appId), as_u16view(appSecret), as_u16view(timeStamp)); });
}

HRESULT TNativeMethodInterface::GetStrMd5Code(LPCWSTR str, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetStrMd5Code(as_u16view(str)); });
}

HRESULT TNativeMethodInterface::GetStrSHA1Code(LPCWSTR str, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetStrSHA1Code(as_u16view(str)); });
}

HRESULT TNativeMethodInterface::CreateGUID(BSTR* value) {
  return ComReturn(value, [&] { return owner_.CreateGUID(); });
}

// The file name goes to owner_ unchanged, so any path resolution is owner_'s.
HRESULT TNativeMethodInterface::GetFileMd5Code(LPCWSTR fileName, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetFileMd5Code(as_u16view(fileName)); });
}

HRESULT TNativeMethodInterface::GetFileSHA1Code(LPCWSTR fileName, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetFileSHA1Code(as_u16view(fileName)); });
}

HRESULT TNativeMethodInterface::AESEncrypt(LPCWSTR data, LPCWSTR key, BSTR* value) {
  return ComReturn(value, [&] { return owner_.AESEncrypt(as_u16view(data), as_u16view(key)); });
}

// This variant passes no key: it calls the one-argument AESEncrypt of owner_, and the key used is
// whatever that overload chooses.
HRESULT TNativeMethodInterface::AESEncrypt1(LPCWSTR data, BSTR* value) {
  return ComReturn(value, [&] { return owner_.AESEncrypt(as_u16view(data)); });
}

HRESULT TNativeMethodInterface::AESDecrypt(LPCWSTR data, LPCWSTR key, BSTR* value) {
  return ComReturn(value, [&] { return owner_.AESDecrypt(as_u16view(data), as_u16view(key)); });
}

// This variant also passes no key: it calls the one-argument AESDecrypt of owner_.
HRESULT TNativeMethodInterface::AESDecrypt1(LPCWSTR data, BSTR* value) {
  return ComReturn(value, [&] { return owner_.AESDecrypt(as_u16view(data)); });
}

// Encoding and decoding are done by owner_; this method only moves the texts across the interface.
HRESULT TNativeMethodInterface::Base64Encode(LPCWSTR str, BSTR* value) {
  return ComReturn(value, [&] { return owner_.Base64Encode(as_u16view(str)); });
}

HRESULT TNativeMethodInterface::Base64Decode(LPCWSTR str, BSTR* value) {
  return ComReturn(value, [&] { return owner_.Base64Decode(as_u16view(str)); });
}
