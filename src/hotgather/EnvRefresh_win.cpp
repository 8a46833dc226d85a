/*
 * Loads the environment-update SDK once per process and hands tracking events to it. Instance
 * creates the single object under g_lock on first use and returns empty once Finalize has run.
 * Finalize only drops the global reference, so the object, and with it the loaded library, goes
 * when its last shared_ptr holder lets go. The constructor finds the DLL, resolves its entry
 * points from the function list and starts it with an area-code record from the ini file. Track
 * converts the texts to ANSI and copies the record into a fixed buffer before calling.
 */
#include "src/hotgather/EnvRefresh_win.h"

#include <mutex>

#include "public/base/NativePaths.h"
#include "public/base/TextConv.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/hotgather/HotGatherRecord.h"

namespace {

// g_lock guards both globals below; g_finalized keeps Instance from building a new object after
// unload has begun.
std::mutex g_lock;
std::shared_ptr<TEnvRefresh> g_instance;
bool g_finalized = false;

// 1,024 units, no default.
std::u16string IniText(const std::u16string& file, const char16_t* section, const char16_t* key) {
  // The call returns the number of characters copied, without the terminator, so the resize trims
  // the buffer to the value; longer values come back cut to 1,023 units.
  std::u16string value(1024, u'\0');
  value.resize(GetPrivateProfileStringW(as_wcstr(section), as_wcstr(key), L"", as_wcstr(value),
                                        static_cast<DWORD>(value.size()), as_wcstr(file.c_str())));
  return value;
}

// The installed copy wins; the fallback path is returned even when no file is there, and the
// constructor checks it.
std::u16string SdkFile() {
  const std::u16string drive = SystemDrive();
  if (!drive.empty()) {
    const std::u16string installed = drive + u"\\KelVor\\EnvUpdate\\EnvRefreshSDK.dll";
    if (IsFile(installed)) return installed;
  }
  return HostExecutableDir() + u"\\EnvRefreshSDK.dll";
}

}  // namespace

std::u16string EnvRefreshAreaCodeFromIni() {
  const std::u16string windows =
      SizedText([](wchar_t* buffer, DWORD size) { return GetWindowsDirectoryW(buffer, size); });
  const std::u16string ini = ExtractFileDrive(windows) + u"\\Kelvor\\common\\KVCommon.ini";
  if (!IsFile(ini)) return u"0000";
  return EnvRefreshAreaCode(IniText(ini, u"QYXX", u"SWJGDM"), IniText(ini, u"Common", u"Areacode"));
}

std::shared_ptr<TEnvRefresh> TEnvRefresh::Instance() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_instance && !g_finalized) g_instance.reset(new TEnvRefresh());
  return g_instance;
}

void TEnvRefresh::Finalize() {
  // Declared before the lock so it is destroyed after the lock is released: a last release then
  // frees the library outside g_lock.
  std::shared_ptr<TEnvRefresh> last;
  std::lock_guard<std::mutex> hold(g_lock);
  g_finalized = true;
  last.swap(g_instance);
}

// Each early return leaves startupResult_ at -1; Loaded reports only whether the module was
// loaded.
TEnvRefresh::TEnvRefresh() : sdkPath_(SdkFile()) {
  if (!IsFile(sdkPath_)) return;
  module_ = LoadForeignLibrary(sdkPath_);
  if (!module_) return;
#define KV_ENV_REFRESH_RESOLVE(name, params) \
  entries_.name = ForeignEntry<decltype(entries_.name)>(module_.get(), #name);
  KV_ENV_REFRESH_FUNCTIONS(KV_ENV_REFRESH_RESOLVE)
#undef KV_ENV_REFRESH_RESOLVE
  if (!entries_.InitializeEnvRefresh) return;
  // Track treats a null entry as a missing function.
  TForeignBuffer<char> startup(kEnvRefreshBufferSize);
  startup.Assign(Utf16ToAnsi(EnvRefreshStartupRecord(EnvRefreshAreaCodeFromIni())));
  startupResult_ = CallForeignOr(-1, [&] { return entries_.InitializeEnvRefresh(startup.Data()); });
}

TEnvRefresh::~TEnvRefresh() {
  // Cleared first so that no entry keeps pointing into a freed module.
  entries_ = TEntries();
  // At process exit the system unloads it.
  if (ProcessExiting()) {
    module_.release();
  } else {
    FreeForeignLibrary(module_);
  }
}

bool TEnvRefresh::Track(std::u16string_view uid, std::u16string_view pid, std::u16string_view theme,
                        std::u16string_view record) {
  if (!entries_.TrackCustomData) return false;
  TForeignBuffer<char> data(kEnvRefreshBufferSize);
  if (!data.Assign(Utf16ToAnsi(record))) return false;
  // Held in named locals so their c_str pointers stay valid through the foreign call.
  const std::string uidText = Utf16ToAnsi(uid), pidText = Utf16ToAnsi(pid), themeText = Utf16ToAnsi(theme);
  return CallForeign(
      [&] { entries_.TrackCustomData(uidText.c_str(), pidText.c_str(), themeText.c_str(), data.Address()); });
}
