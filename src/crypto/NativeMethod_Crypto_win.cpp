// Hashes, encodings, keys and ciphers of the service object.
#include <objbase.h>

#include "public/base/Base64.h"
#include "public/crypto/Cipher_win.h"
#include "public/crypto/Hash_win.h"
#include "public/base/NativeError.h"
#include "src/bridge/NativeMethod_win.h"
#include "public/win/NativePublic_win.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/base/TimeStamp.h"
#include "public/win/WinText.h"

std::u16string TNativeMethod::CreateTimeStamp() { return IntToStr(CreateTimeStampInt()); }

// The fields of local wall-clock time, not UTC, are fed to MillisecondsSince1970, so the count
// depends on the machine's time zone.
int64_t TNativeMethod::CreateTimeStampInt() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return MillisecondsSince1970({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                now.wMilliseconds});
}

std::u16string TNativeMethod::CreateAppKey(std::u16string_view appId, std::u16string_view appSecret,
                                           std::u16string_view timeStamp) {
  // The three texts are joined with no separator, for example "a", "b" and "1" give "ab1". The
  // result is converted to the ANSI code page before hashing, not to UTF-8 as GetStrSHA1Code does,
  // so non-ASCII input can hash differently in the two methods.
  const std::u16string joined = std::u16string(appId) + std::u16string(appSecret) + std::u16string(timeStamp);
  return Sha1Text(Utf16ToAnsi(joined));
}

// The UTF-8 bytes of the text are hashed, so the digest does not depend on the machine's code
// page.
std::u16string TNativeMethod::GetStrMd5Code(std::u16string_view str) { return Md5Text(Utf16ToUtf8(str)); }

std::u16string TNativeMethod::GetStrSHA1Code(std::u16string_view str) { return Sha1Text(Utf16ToUtf8(str)); }

std::u16string TNativeMethod::CreateGUID() {
  GUID guid;
  const HRESULT hr = CoCreateGuid(&guid);
  // A failed GUID creation raises ENativeError with the system message for the HRESULT.
  if (FAILED(hr)) throw ENativeError(SystemErrorMessage(static_cast<DWORD>(hr)));
  wchar_t text[40];
  const int n = StringFromGUID2(guid, text, 40);
  // StringFromGUID2 counts the terminator, so the 38-character braced form returns 39 and n - 1
  // drops that terminator. A return of 0, meaning the buffer was too small, gives empty text.
  return std::u16string(as_u16cstr(text), n > 0 ? n - 1 : 0);
}

std::u16string TNativeMethod::GetFileMd5Code(std::u16string_view fileName) {
  // The name is resolved against the application's location before hashing, and the digest is
  // formatted by the same algorithm that made it.
  return HashText(THashAlgorithm::Md5, HashFile(THashAlgorithm::Md5, ResolveAppRelativePath(fileName)));
}

std::u16string TNativeMethod::GetFileSHA1Code(std::u16string_view fileName) {
  return HashText(THashAlgorithm::Sha1, HashFile(THashAlgorithm::Sha1, ResolveAppRelativePath(fileName)));
}

std::u16string TNativeMethod::AESEncrypt(std::u16string_view data, std::u16string_view key) {
  return AesEncryptText(data, key);
}

std::u16string TNativeMethod::AESDecrypt(std::u16string_view data, std::u16string_view key) {
  return AesDecryptText(data, key);
}

std::u16string TNativeMethod::Base64Encode(std::u16string_view str) {
  // The UTF-8 bytes are encoded; the Base64 output is ASCII, so it is widened directly.
  return AsciiToUtf16(::Base64Encode(Utf16ToUtf8(str)));
}

std::u16string TNativeMethod::Base64Decode(std::u16string_view str) {
  std::u16string text;
  // The input goes through ANSI because the Base64 alphabet is ASCII, and the decoded bytes are
  // read as UTF-8. The success flag is not checked, so the result is whatever TryUtf8ToUtf16 left
  // in `text`, which starts empty.
  TryUtf8ToUtf16(::Base64Decode(Utf16ToAnsi(str)), text);
  return text;
}
