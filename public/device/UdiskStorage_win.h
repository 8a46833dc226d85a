// The device's protected storage, reached only through "UdiskUid.dll" on the
// device: a loaded copy of that library with its work area, its functions
// resolved by name and every call guarded.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "public/win/WinHandle.h"

class TUdiskStorage {
 public:
  // Loads the library at `libraryPath`; when it cannot be loaded every call
  // reports failure.
  explicit TUdiskStorage(const std::u16string& libraryPath);
  // Brix_Free (whenever it is exported, also after a failed Brix_Init), then
  // the library is unloaded and the work area freed.
  ~TUdiskStorage();
  TUdiskStorage(const TUdiskStorage&) = delete;
  TUdiskStorage& operator=(const TUdiskStorage&) = delete;

  bool Loaded() const { return static_cast<bool>(library_); }
  // Brix_Init: true when it answered 0 (ready).
  bool Init();
  void SelectDevice(int index);
  // Whether `name` exists in the storage.
  bool FileExists(std::string_view name);
  // Copies `name` out of the storage to `target`; false when the call failed
  // or left no file there.
  bool ReadFile(std::string_view name, const std::u16string& target);

 private:
  using TInit = int(WINAPI*)(const char*, void*);
  using TFree = int(WINAPI*)(void*);
  using TSelectDevice = int(WINAPI*)(int, void*);
  using TFileIsExist = int(WINAPI*)(const char*, unsigned char*, void*);
  using TReadFile = int(WINAPI*)(const char*, const char*, void*);

  unique_hmodule library_;
  std::vector<unsigned char> work_;
  TInit init_ = nullptr;
  TFree free_ = nullptr;
  TSelectDevice selectDevice_ = nullptr;
  TFileIsExist fileIsExist_ = nullptr;
  TReadFile readFile_ = nullptr;
};

// A fresh temporary file name, deleted again when the object goes: where
// files copied out of the device are read, so that neither a read-only
// installation folder nor a stale copy from another device plays a part.
class TTempCopyFile {
 public:
  TTempCopyFile();
  ~TTempCopyFile();
  TTempCopyFile(const TTempCopyFile&) = delete;
  TTempCopyFile& operator=(const TTempCopyFile&) = delete;

  // Empty when no temporary file could be made.
  const std::u16string& Path() const { return path_; }

 private:
  std::u16string path_;
};

// The values of `keys` in `section` of the INI file `name` in the storage
// (empty texts when it cannot be copied out).
std::vector<std::u16string> ReadStorageIni(TUdiskStorage& storage, std::string_view name,
                                           std::u16string_view section,
                                           std::initializer_list<std::u16string_view> keys);
