// Downloads of the service object: the synchronous download, the download
// manager (made on first use, ended with the service object) and the
// download directory.
#include <vector>

#include "public/base/NativePaths.h"
#include "public/base/NativeTrace.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/download/DownloadManager_win.h"
#include "src/download/DownloadRecord.h"

namespace {

constexpr char16_t kSettingsSection[] = u"07770100010000";
constexpr char16_t kSettingsKey[] = u"DownloadDir";

// The drives as the system reports them.
class TSystemDrives final : public TDriveQueries {
 public:
  std::vector<std::u16string> Roots() override {
    std::vector<std::u16string> roots;
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if (drives & (1u << i)) roots.push_back(std::u16string(1, static_cast<char16_t>(u'A' + i)) + u":\\");
    }
    return roots;
  }
  bool IsFixedDisk(const std::u16string& root) override {
    return GetDriveTypeW(as_wcstr(root.c_str())) == DRIVE_FIXED;
  }
  int64_t FreeBytes(const std::u16string& root) override {
    ULARGE_INTEGER free{};
    if (!GetDiskFreeSpaceExW(as_wcstr(root.c_str()), &free, nullptr, nullptr)) return -1;
    return static_cast<int64_t>(free.QuadPart);
  }
  bool DirectoryExists(const std::u16string& path) override { return IsDirectory(path); }
};

}  // namespace

int32_t TNativeMethod::DownloadFile(const std::u16string& url, const std::u16string& fileName, bool useHead) {
  const com_ptr<IHttpClient> client = SharedHttpClient()->Clone();
  client->SetUseHead(useHead);
  const int32_t result = client->Download(url, fileName, {}, 0, nullptr);
  if (result != 0) Log(u"下载[" + url + u"][" + fileName + u"]" + client->GetLastError());
  return result;
}

TDownloadManager* TNativeMethod::Downloads() {
  return SubObject(downloads_, [this] { return new TDownloadManager(*this, lock_); });
}

bool TNativeMethod::Download(const std::u16string& url, const std::u16string& fileName, const std::u16string& md5,
                             const TVariant& onProgress, const TVariant& onDone) {
  TDownloadManager* downloads = Downloads();
  return downloads && downloads->Download(url, fileName, md5, onProgress, onDone);
}

bool TNativeMethod::IsDownloading(const std::u16string& url, const TVariant& onProgress, const TVariant& onDone) {
  TDownloadManager* downloads = Downloads();
  return downloads && downloads->IsDownloading(url, onProgress, onDone);
}

bool TNativeMethod::StopDownload(const std::u16string& url, bool abort) {
  try {
    TDownloadManager* downloads = Downloads();
    return downloads && downloads->StopDownload(url, abort);
  } catch (const ENativeError& e) {
    _NativeTraceError(u"[TNativeMethod.StopDownload]" + e.Message());
    return false;
  }
}

std::u16string TNativeMethod::GetAllDownloadUrls() {
  TDownloadManager* downloads = Downloads();
  return downloads ? downloads->GetAllDownloadUrls() : u"[]";
}

namespace {

std::u16string SettingsFile(TNativeMethod& native) {
  return native.GetEnvVar(u"SYSTEMDRIVE") + u"\\KelVor\\Common\\installpath.ini";
}

}  // namespace

std::u16string TNativeMethod::GetDownloadDir() {
  if (!downloadDir_.empty()) return downloadDir_;
  TSystemDrives system;
  TDriveQueries& drives = driveQueries_ ? *driveQueries_ : system;
  const std::u16string configured = GetIniValue(SettingsFile(*this), kSettingsSection, kSettingsKey);
  const TDownloadDirChoice choice = ChooseDownloadDir(configured, drives);
  if (choice.Store) {
    SetDownloadDir(choice.Dir);
  } else {
    downloadDir_ = choice.Dir;
  }
  return downloadDir_;
}

void TNativeMethod::SetDownloadDir(const std::u16string& dir) {
  downloadDir_ = ExcludeTrailingBackslash(dir);
  const std::u16string settings = SettingsFile(*this);
  ForceDirectories(ExtractFileDir(settings));
  SetIniValue(settings, kSettingsSection, kSettingsKey, downloadDir_);
}
