// The environment-update SDK ("EnvRefreshSDK.dll"): found in the product's
// folder on the system drive, else beside the host program; loaded and
// started once per process, on first use, and unloaded with the library.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "public/win/WinHandle.h"

// The SDK's functions, stdcall, ANSI texts, integer results. "char**" is
// the address of the variable that holds a caller's 10,240-byte buffer.
#define KV_ENV_REFRESH_FUNCTIONS(X)   \
  X(InitializeEnvRefresh, (char* startup)) \
  X(TrackCustomData, (const char* uid, const char* pid, const char* theme, char** data))

class TEnvRefresh {
 public:
  // The process's instance, made (and the SDK started) on first use; empty
  // once the library has begun to unload.
  static std::shared_ptr<TEnvRefresh> Instance();
  // The library's unload: the instance goes when its last user lets go.
  static void Finalize();

  ~TEnvRefresh();
  TEnvRefresh(const TEnvRefresh&) = delete;
  TEnvRefresh& operator=(const TEnvRefresh&) = delete;

  bool Loaded() const { return static_cast<bool>(module_); }
  const std::u16string& SdkPath() const { return sdkPath_; }
  // What InitializeEnvRefresh returned (-1 when it crashed or is missing).
  int StartupResult() const { return startupResult_; }

  // Hands one event to the SDK. False when the SDK is not loaded or lacks
  // the function, when the record does not fit the SDK's buffer (nothing is
  // called then), and when the call crashed.
  bool Track(std::u16string_view uid, std::u16string_view pid, std::u16string_view theme,
             std::u16string_view record);

 private:
  TEnvRefresh();

  struct TEntries {
#define KV_ENV_REFRESH_ENTRY(name, params) int(WINAPI* name) params = nullptr;
    KV_ENV_REFRESH_FUNCTIONS(KV_ENV_REFRESH_ENTRY)
#undef KV_ENV_REFRESH_ENTRY
  };

  std::u16string sdkPath_;
  unique_hmodule module_;
  TEntries entries_;
  int startupResult_ = -1;
};

// The area code the SDK starts with, from KVCommon.ini in "\Kelvor\common\"
// on the drive of the Windows directory; "0000" without that file.
std::u16string EnvRefreshAreaCodeFromIni();
