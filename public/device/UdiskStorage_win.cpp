/*
 * Wraps one loaded copy of the storage library: the constructor resolves the Brix functions by
 * name, every call passes the same work area and runs guarded, and the destructor frees the
 * library's state and unloads it. ReadStorageIni copies an INI file out of the storage to a fresh
 * temporary file and reads its keys there, and the file is removed when the copy object goes.
 */
#include "public/device/UdiskStorage_win.h"

#include "public/base/TextConv.h"
#include "public/device/DeviceDiscovery_win.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

namespace {

// Every Brix call gets this 1024-byte area as its last argument.
constexpr size_t kWorkAreaSize = 1024;

// The path as ANSI text; the short form when the ANSI code page cannot spell
// the long one.
std::string AnsiPath(const std::u16string& path) {
  std::string ansi = Utf16ToAnsi(path);
  // A lossless round trip means the ANSI text names the same file; otherwise the short path, which
  // may fit the code page, is used, or the lossy text when there is no short path.
  if (AnsiToUtf16(ansi) == path) return ansi;
  const std::u16string shortPath =
      SizedText([&](wchar_t* buffer, DWORD size) { return GetShortPathNameW(as_wcstr(path.c_str()), buffer, size); });
  return shortPath.empty() ? ansi : Utf16ToAnsi(shortPath);
}

}  // namespace

TUdiskStorage::TUdiskStorage(const std::u16string& libraryPath) {
  library_ = LoadForeignLibrary(libraryPath);
  if (!library_) return;
  work_.assign(kWorkAreaSize, 0);
  init_ = ForeignEntry<decltype(init_)>(library_.get(), "Brix_Init");
  free_ = ForeignEntry<decltype(free_)>(library_.get(), "Brix_Free");
  selectDevice_ = ForeignEntry<decltype(selectDevice_)>(library_.get(), "Brix_SelectDevice");
  fileIsExist_ = ForeignEntry<decltype(fileIsExist_)>(library_.get(), "Brix_FileIsExist");
  readFile_ = ForeignEntry<decltype(readFile_)>(library_.get(), "Brix_ReadFile");
}

TUdiskStorage::~TUdiskStorage() {
  if (free_) CallForeign([&] { free_(work_.data()); });
  FreeForeignLibrary(library_);
}

bool TUdiskStorage::Init() {
  if (!init_) return false;
  // A call that faults counts as -1, so only a real 0 answer is success.
  return CallForeignOr(-1, [&] { return init_("", work_.data()); }) == 0;
}

void TUdiskStorage::SelectDevice(int index) {
  if (selectDevice_) CallForeign([&] { selectDevice_(index, work_.data()); });
}

bool TUdiskStorage::FileExists(std::string_view name) {
  if (!fileIsExist_) return false;
  const std::string nameText(name);
  unsigned char exists = 0;
  // A faulting call reports the file as absent.
  if (!CallForeign([&] { fileIsExist_(nameText.c_str(), &exists, work_.data()); })) return false;
  return exists != 0;
}

bool TUdiskStorage::ReadFile(std::string_view name, const std::u16string& target) {
  // An empty target means no temporary file could be made.
  if (!readFile_ || target.empty()) return false;
  const std::string nameText(name), targetText = AnsiPath(target);
  if (!CallForeign([&] { readFile_(nameText.c_str(), targetText.c_str(), work_.data()); })) return false;
  return IsFile(target);
}

TTempCopyFile::TTempCopyFile() {
  const std::u16string dir = SizedText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
  if (dir.empty()) return;
  std::u16string name(MAX_PATH + 1, u'\0');
  if (!GetTempFileNameW(as_wcstr(dir.c_str()), L"kvd", 0, as_wcstr(name))) return;
  // The buffer is cut at the first NUL to give the plain path.
  path_ = name.substr(0, name.find(u'\0'));
  // The name is reserved by an empty file; the device writes a new one.
  DeleteFileW(as_wcstr(path_.c_str()));
}

TTempCopyFile::~TTempCopyFile() {
  if (!path_.empty()) DeleteFileW(as_wcstr(path_.c_str()));
}

std::vector<std::u16string> ReadStorageIni(TUdiskStorage& storage, std::string_view name,
                                           std::u16string_view section,
                                           std::initializer_list<std::u16string_view> keys) {
  std::vector<std::u16string> values(keys.size());
  const TTempCopyFile copy;
  if (!storage.ReadFile(name, copy.Path())) return values;
  size_t i = 0;
  for (const std::u16string_view key : keys) values[i++] = ReadIniText(copy.Path(), section, key);
  return values;
}
