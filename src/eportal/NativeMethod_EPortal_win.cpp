// E-portal information: a sub-application's protected description, the
// registered taxpayers that the registry library knows, and the browser
// engine library of an installed environment.
#include <windows.h>

#include "public/base/NativeError.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/crypto/CipherText.h"
#include "public/crypto/Cipher_win.h"
#include "public/json/JsonValue.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/NativePublic_win.h"
#include "src/apprepo/KVAppRepo_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/eportal/EPortalRecord.h"

namespace {

// GetNsrRegList(EpPath, address of the result buffer variable, address of
// the error buffer variable): a one-byte Boolean, stdcall.
using TGetNsrRegList = unsigned char(WINAPI*)(const char* epPath, char** result, char** error);
constexpr size_t kNsrResultSize = 1048576;
constexpr size_t kNsrErrorSize = 1024;
constexpr char16_t kNsrInfosPrefix[] = u"[TNativeMethod.GetEPortalNsrInfos]";
constexpr char16_t kEmptyList[] = u"[]";

// A library loaded for one call, unloaded when the call ends.
struct TCallLibrary {
  unique_hmodule module;
  ~TCallLibrary() { FreeForeignLibrary(module); }
};

// "CefLib\libcef.dll" in the folder of `program`, when both exist.
std::u16string CefLibBeside(const std::u16string& program) {
  const std::u16string dir = ExtractFilePath(program);
  if (dir.empty() || !IsDirectory(dir)) return {};
  const std::u16string library = dir + u"CefLib\\libcef.dll";
  return IsFile(library) ? library : std::u16string();
}

}  // namespace

std::u16string TNativeMethod::GetEPortalAppInfo(const std::u16string& fileName) {
  std::string description;
  if (ReadProtectedConfig(fileName, kProtectedConfigKeyText, description) != kProtectedConfigOk) return {};
  return EPortalAppRecord(AnsiToUtf16(description));
}

std::u16string TNativeMethod::GetEPortalNsrInfos(const std::u16string& epPath) {
  const std::u16string path = HostExecutableDir() + u"\\TaxIdRegistry.dll";
  if (!IsFile(path)) return kEmptyList;
  TCallLibrary library{LoadForeignLibrary(path)};
  if (!library.module) {
    const DWORD error = GetLastError();
    Log(u"加载[" + path + u"]失败：" + SystemErrorMessage(error));
    return kEmptyList;
  }
  const auto getList = ForeignEntry<TGetNsrRegList>(library.module.get(), "GetNsrRegList");
  if (!getList) {
    Log(u"[TaxIdRegistry.dll]没有导出GetNsrRegList接口！");
    return kEmptyList;
  }
  TForeignBuffer<char> result(kNsrResultSize);
  TForeignBuffer<char> error(kNsrErrorSize);
  const std::string epPathText = Utf16ToAnsi(epPath);
  unsigned char listed = 0;
  DWORD code = 0;
  if (!CallForeign([&] { listed = getList(epPathText.c_str(), result.Address(), error.Address()); }, &code)) {
    Log(kNsrInfosPrefix + StrFormat(u"调用GetNsrRegList接口时发生异常（0x%08X）！", {static_cast<unsigned>(code)}));
    return kEmptyList;
  }
  // Texts are taken whole or not at all: one cut at the buffer's end could
  // split a character.
  const auto answer = listed ? result.Text() : error.Text();
  if (!answer) {
    Log(kNsrInfosPrefix + std::u16string(u"GetNsrRegList接口返回的信息超出了缓冲区！"));
    return kEmptyList;
  }
  if (!listed) {
    Log(kNsrInfosPrefix + AnsiToUtf16(*answer));
    return kEmptyList;
  }
  if (answer->empty()) {
    Log(kNsrInfosPrefix + std::u16string(u"调用GetNsrRegList接口接口返回的信息为空！"));
    return kEmptyList;
  }
  return AnsiToUtf16(*answer);
}

std::u16string TNativeMethod::FindCefLib(const std::u16string& version) {
  const std::u16string drive = SystemDrive();
  if (drive.empty()) return {};
  const std::u16string shared = drive + u"\\KelVor\\CommonFiles\\Ceflib\\" + version + u"\\libcef.dll";
  if (IsFile(shared)) return shared;
  // Environments of this engine version carry the library beside their
  // programs.
  if (version != u"3.1650") return {};
  const std::u16string keeper = KeeperFilePath();
  if (IsFile(keeper)) {
    try {
      IJsonArrayPtr products = LoadJsonArrayFile(keeper);
      for (int32_t i = 0; i < products->GetCount(); ++i) {
        if (products->GetItem(i)->GetKind() != jvObject) continue;
        const std::u16string found = CefLibBeside(products->GetObject(i)->GetString(u"exe"));
        if (!found.empty()) return found;
      }
    } catch (const ENativeError&) {
      // A keeper file that does not read as a list names no programs.
    }
  }
  const std::u16string service = drive + u"\\KelVor\\EnvRefresh\\EPService.cfg";
  if (IsFile(service)) {
    IJsonArrayPtr programs = ParseJsonArray(GetIniSectionValues(service, u"EPUpdateInfo"));
    for (int32_t i = 0; i < programs->GetCount(); ++i) {
      const std::u16string found = CefLibBeside(programs->GetObject(i)->GetString(u"key"));
      if (!found.empty()) return found;
    }
  }
  return {};
}
