// The application repository bridge: the repository library of the
// environment-update product ("KVAppRepo.dll" in its folder on the system
// drive) offered to pages, and the keeper file that tells that product which
// applications to keep up to date.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "public/win/WinHandle.h"

// The functions of the repository library, stdcall, texts UTF-16, result 0
// for success. "char16_t**" is the address of the variable that holds a
// caller's buffer of kAppRepoBufferChars units.
#define KV_APP_REPO_FUNCTIONS(X)                                                                    \
  X(InstallAppToRepo, (const char16_t* pid, const char16_t* version, const char16_t* path,         \
                       char16_t** settings))                                                       \
  X(UpdateAppRepo, (const char16_t* pid, const char16_t* version, const char16_t* path))           \
  X(DeleteAppRepo, (const char16_t* pid))                                                          \
  X(QueryAppRepo, (const char16_t* pid, char16_t** version, char16_t** path, char16_t** settings)) \
  X(GetAppRepoPIDList, (char16_t** list))                                                          \
  X(SetAppRepoExt, (const char16_t* pid, const char16_t* key, const char16_t* value))              \
  X(GetAppRepoExt, (const char16_t* pid, const char16_t* key, char16_t** value))                   \
  X(GetAppRepoExtA, (const char16_t* pid, int index, char16_t** key, char16_t** value))            \
  X(GetAppRepoExtCount, (const char16_t* pid, int* count))                                         \
  X(DeleteAppRepoExt, (const char16_t* pid, const char16_t* key))

// 20,480 bytes.
constexpr size_t kAppRepoBufferChars = 10240;

// The keeper file: "KelVor\EnvRefresh\KVbgupKeeper.cfg" on the system drive.
std::u16string KeeperFilePath();

class TKVAppRepoMethods;

// The per-product key/value extensions of the repository.
class TKVAppExt {
 public:
  explicit TKVAppExt(TKVAppRepoMethods& owner) : owner_(owner) {}

  // The number of extensions of `pid`; 0 when the call fails.
  int32_t Count(const std::u16string& pid);
  // The value; empty when the call fails.
  std::u16string Get(const std::u16string& pid, const std::u16string& key);
  bool Set(const std::u16string& pid, const std::u16string& key, const std::u16string& value);
  // {"key", "value"} of the extension at `index`; empty for a negative
  // index or when the call fails.
  std::u16string Enum(const std::u16string& pid, int32_t index);
  bool Delete(const std::u16string& pid, const std::u16string& key);

 private:
  TKVAppRepoMethods& owner_;
};

class TKVAppRepoMethods {
 public:
  // Loads the library from the root path; it stays loaded while the object
  // lives. Without it every repository operation gives its empty result.
  TKVAppRepoMethods();
  ~TKVAppRepoMethods();
  TKVAppRepoMethods(const TKVAppRepoMethods&) = delete;
  TKVAppRepoMethods& operator=(const TKVAppRepoMethods&) = delete;

  bool Enable() const { return loaded_; }
  // SYSTEMDRIVE + "\Kelvor\EnvRefresh\".
  const std::u16string& RootPath() const { return rootPath_; }
  const std::u16string& LibFile() const { return libFile_; }

  // JSON array of the product ids; "[]" when the call fails.
  std::u16string PIDList();
  // `option` is a JSON object text whose members give the launch settings;
  // false, and no call, when their record does not fit the buffer.
  bool Add(const std::u16string& pid, const std::u16string& version, const std::u16string& path,
           const std::u16string& option);
  bool Update(const std::u16string& pid, const std::u16string& version, const std::u16string& path);
  bool Delete(const std::u16string& pid);
  // JSON object of the product; empty when the call fails.
  std::u16string Query(const std::u16string& pid);
  // Records `pid` as kept at `appPath` in the keeper file (option: a JSON
  // object text of more members); false when the keeper's folder is
  // missing. Works without the library.
  bool Keeper(const std::u16string& pid, const std::u16string& appPath, const std::u16string& option);

  // Made on first use, freed with this object.
  TKVAppExt& Ext();

 private:
  friend class TKVAppExt;

  struct TEntries {
#define KV_APP_REPO_ENTRY(name, params) int(WINAPI* name) params = nullptr;
    KV_APP_REPO_FUNCTIONS(KV_APP_REPO_ENTRY)
#undef KV_APP_REPO_ENTRY
  };

  // Calls the library function `fn` under the guard: its result, or -1 when
  // the library is not loaded, `fn` is not exported, or the call crashed.
  template <typename Fn, typename... Args>
  int Call(Fn fn, Args... args);

  std::u16string rootPath_;
  std::u16string libFile_;
  unique_hmodule module_;
  TEntries entries_;
  bool loaded_ = false;
  std::unique_ptr<TKVAppExt> ext_;
};
