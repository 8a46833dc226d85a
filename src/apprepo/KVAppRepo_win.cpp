#include "src/apprepo/KVAppRepo_win.h"

#include <cstdint>
#include <optional>

#include "public/base/FileBytes.h"
#include "public/base/NativePaths.h"
#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/NativePublic_win.h"
#include "src/apprepo/AppRepoRecord.h"
#include "src/bridge/LibraryLifecycle_win.h"

namespace {

using TBuffer = TForeignBuffer<char16_t>;

// The texts of answer buffers, all or nothing: a buffer without a
// terminator holds an answer that did not fit.
template <typename... Buffers>
bool ReadAnswers(Buffers&... buffers) {
  return (buffers.Text().has_value() && ...);
}

}  // namespace

std::u16string KeeperFilePath() { return SystemDrive() + u"\\KelVor\\EnvRefresh\\KVbgupKeeper.cfg"; }

TKVAppRepoMethods::TKVAppRepoMethods()
    : rootPath_(SystemDrive() + u"\\Kelvor\\EnvRefresh\\"), libFile_(rootPath_ + u"KVAppRepo.dll") {
  // Without SYSTEMDRIVE the path would name a folder of the current drive.
  if (SystemDrive().empty()) return;
  module_ = LoadForeignLibrary(libFile_);
  if (reinterpret_cast<uintptr_t>(module_.get()) <= 32) {
    module_.release();  // no handle of a loaded library
    return;
  }
#define KV_APP_REPO_RESOLVE(name, params) \
  entries_.name = ForeignEntry<decltype(entries_.name)>(module_.get(), #name);
  KV_APP_REPO_FUNCTIONS(KV_APP_REPO_RESOLVE)
#undef KV_APP_REPO_RESOLVE
  loaded_ = true;
}

TKVAppRepoMethods::~TKVAppRepoMethods() {
  ext_.reset();
  loaded_ = false;
  entries_ = TEntries();
  // At process exit the system unloads it.
  if (ProcessExiting()) {
    module_.release();
  } else {
    FreeForeignLibrary(module_);
  }
}

template <typename Fn, typename... Args>
int TKVAppRepoMethods::Call(Fn fn, Args... args) {
  if (!loaded_ || !fn) return -1;
  return CallForeignOr(-1, [&] { return fn(args...); });
}

std::u16string TKVAppRepoMethods::PIDList() {
  if (!loaded_) return u"[]";
  TBuffer list(kAppRepoBufferChars);
  if (Call(entries_.GetAppRepoPIDList, list.Address()) != 0 || !ReadAnswers(list)) return u"[]";
  return AppRepoPidListJson(*list.Text());
}

bool TKVAppRepoMethods::Add(const std::u16string& pid, const std::u16string& version, const std::u16string& path,
                            const std::u16string& option) {
  if (!loaded_) return false;
  TBuffer settings(kAppRepoBufferChars);
  if (!settings.Assign(LaunchSettingsRecord(ParseJsonObject(option).get()))) return false;
  return Call(entries_.InstallAppToRepo, pid.c_str(), version.c_str(), path.c_str(), settings.Address()) == 0;
}

bool TKVAppRepoMethods::Update(const std::u16string& pid, const std::u16string& version, const std::u16string& path) {
  return Call(entries_.UpdateAppRepo, pid.c_str(), version.c_str(), path.c_str()) == 0;
}

bool TKVAppRepoMethods::Delete(const std::u16string& pid) { return Call(entries_.DeleteAppRepo, pid.c_str()) == 0; }

std::u16string TKVAppRepoMethods::Query(const std::u16string& pid) {
  if (!loaded_) return {};
  TBuffer version(kAppRepoBufferChars), path(kAppRepoBufferChars), settings(kAppRepoBufferChars);
  if (Call(entries_.QueryAppRepo, pid.c_str(), version.Address(), path.Address(), settings.Address()) != 0 ||
      !ReadAnswers(version, path, settings)) {
    return {};
  }
  // The record is read as the UTF-16 text it is: through the ANSI code page
  // every character outside it would turn into "?".
  return AppRepoQueryJson(pid, *version.Text(), *path.Text(), *settings.Text());
}

bool TKVAppRepoMethods::Keeper(const std::u16string& pid, const std::u16string& appPath, const std::u16string& option) {
  if (SystemDrive().empty()) return false;
  const std::u16string file = KeeperFilePath();
  // The folder belongs to the environment-update product: never made here.
  if (!IsDirectory(ExtractFileDir(file))) return false;
  IJsonArrayPtr products = IsFile(file) ? LoadJsonArrayFile(file) : NewJsonArray();
  SYSTEMTIME t;
  GetLocalTime(&t);
  const TCivilTime now{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  if (!KeepProduct(products.get(), pid, appPath, option, now)) return true;
  // UTF-16 with its mark, as the JSON writer's "unicode" encoding writes it;
  // the old file stays whole until the new one has been written.
  ReplaceFileBytes(file, "\xFF\xFE" + Utf16ToUtf16LeBytes(products->ToJson()));
  return true;
}

TKVAppExt& TKVAppRepoMethods::Ext() {
  if (!ext_) ext_ = std::make_unique<TKVAppExt>(*this);
  return *ext_;
}

int32_t TKVAppExt::Count(const std::u16string& pid) {
  // The library's result says whether the call worked; the count is what it
  // stored in the integer.
  int count = 0;
  if (owner_.Call(owner_.entries_.GetAppRepoExtCount, pid.c_str(), &count) != 0) return 0;
  return count;
}

std::u16string TKVAppExt::Get(const std::u16string& pid, const std::u16string& key) {
  if (!owner_.loaded_) return {};
  TBuffer value(kAppRepoBufferChars);
  if (owner_.Call(owner_.entries_.GetAppRepoExt, pid.c_str(), key.c_str(), value.Address()) != 0 ||
      !ReadAnswers(value)) {
    return {};
  }
  return std::u16string(*value.Text());
}

bool TKVAppExt::Set(const std::u16string& pid, const std::u16string& key, const std::u16string& value) {
  return owner_.Call(owner_.entries_.SetAppRepoExt, pid.c_str(), key.c_str(), value.c_str()) == 0;
}

std::u16string TKVAppExt::Enum(const std::u16string& pid, int32_t index) {
  if (!owner_.loaded_ || index < 0) return {};
  TBuffer key(kAppRepoBufferChars), value(kAppRepoBufferChars);
  if (owner_.Call(owner_.entries_.GetAppRepoExtA, pid.c_str(), static_cast<int>(index), key.Address(),
                  value.Address()) != 0 ||
      !ReadAnswers(key, value)) {
    return {};
  }
  return AppRepoExtJson(*key.Text(), *value.Text());
}

bool TKVAppExt::Delete(const std::u16string& pid, const std::u16string& key) {
  return owner_.Call(owner_.entries_.DeleteAppRepoExt, pid.c_str(), key.c_str()) == 0;
}
