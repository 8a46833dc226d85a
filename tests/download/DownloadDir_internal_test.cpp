// The download directory over drive layouts given through the service
// object's drive seam, with the settings file it reads and writes (under a
// system drive of the test's own, so that the machine's stays untouched).
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/download/DownloadRecord.h"
#include "tests/download/DownloadTestSupport.h"

namespace {

// Free space in the cases is given in these units; 1 << 30 is 1073741824 bytes.
constexpr int64_t kGiB = int64_t{1} << 30;

// One drive as the fake reports it: its root, whether it counts as a fixed disk, and its free
// bytes.
struct TDrive {
  std::u16string root;
  bool fixed;
  int64_t free;
};

// Answers the service's drive questions from fixed lists and counts lookups, so a test can tell
// whether the download directory was worked out again.
class TFakeDrives final : public TDriveQueries {
 public:
  TFakeDrives(std::vector<TDrive> drives, std::set<std::u16string> dirs)
      : drives_(std::move(drives)), dirs_(std::move(dirs)) {}
  // Counts Roots calls and each per-root lookup through Find; DirectoryExists calls are not
  // counted.
  int Queries() const { return queries_; }

  // Roots come back in the order given, which is what "ties go to the first disk" depends on.
  std::vector<std::u16string> Roots() override {
    ++queries_;
    std::vector<std::u16string> roots;
    for (const TDrive& d : drives_) roots.push_back(d.root);
    return roots;
  }
  bool IsFixedDisk(const std::u16string& root) override {
    const TDrive* d = Find(root);
    // A root not in the list is not a fixed disk.
    return d && d->fixed;
  }
  int64_t FreeBytes(const std::u16string& root) override {
    const TDrive* d = Find(root);
    // -1 for a root not in the list.
    return d ? d->free : -1;
  }
  // Exact matching: "D:\Dl" and "D:\Dl\" are different entries.
  bool DirectoryExists(const std::u16string& path) override { return dirs_.count(path) != 0; }

 private:
  const TDrive* Find(const std::u16string& root) {
    ++queries_;
    for (const TDrive& d : drives_) {
      if (d.root == root) return &d;
    }
    return nullptr;
  }

  std::vector<TDrive> drives_;
  std::set<std::u16string> dirs_;
  int queries_ = 0;
};

class DownloadDirTest : public ::testing::Test {
 protected:
  // SYSTEMDRIVE is pointed at a per-process folder under the temp path, so the settings file is
  // read and written there; the old value is kept for TearDown.
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    systemDrive_ = std::u16string(as_u16cstr(temp)) + u"kvdldir_" + IntToStr(GetCurrentProcessId());
    wchar_t saved[64] = {};
    // A return of 0 means the variable was not set, and TearDown then removes it instead of
    // restoring it.
    hadSystemDrive_ = GetEnvironmentVariableW(L"SYSTEMDRIVE", saved, 64) != 0;
    savedSystemDrive_ = as_u16cstr(saved);
    SetEnvironmentVariableW(L"SYSTEMDRIVE", as_wcstr(systemDrive_.c_str()));
  }
  void TearDown() override {
    // A null value deletes the variable again when it did not exist before SetUp.
    SetEnvironmentVariableW(L"SYSTEMDRIVE", hadSystemDrive_ ? as_wcstr(savedSystemDrive_.c_str()) : nullptr);
    RemoveTree(systemDrive_);
  }

  // Built from the overridden SYSTEMDRIVE, so it is the file the service reads and writes.
  std::u16string Settings() const { return systemDrive_ + u"\\KelVor\\Common\\installpath.ini"; }
  // An empty dir deletes the settings file and writes nothing, which is the "nothing configured"
  // state.
  void Configure(const std::u16string& dir) {
    DeleteFileW(as_wcstr(Settings().c_str()));
    if (dir.empty()) return;
    ForceDirectories(systemDrive_ + u"\\KelVor\\Common");
    WritePrivateProfileStringW(L"07770100010000", L"DownloadDir", as_wcstr(dir.c_str()), as_wcstr(Settings().c_str()));
  }
  std::u16string Stored() const {
    wchar_t value[MAX_PATH] = L"<none>";
    GetPrivateProfileStringW(L"07770100010000", L"DownloadDir", L"<none>", value, MAX_PATH,
                             as_wcstr(Settings().c_str()));
    return as_u16cstr(value);
  }

  std::u16string systemDrive_;
  bool hadSystemDrive_ = false;
  std::u16string savedSystemDrive_;
};

TEST_F(DownloadDirTest, IsChosenAmongTheDrivesAndStored) {
  const struct {
    const char* name;
    // Written to the settings file before the call; empty means there is no settings file.
    std::u16string configured;
    std::vector<TDrive> drives;
    // Paths the fake reports as existing; in the fourth case C:\KVDownload exists but C has only 4
    // GiB and D is not fixed, so E with 6 GiB and a folder wins over F with 90 GiB and none.
    std::set<std::u16string> dirs;
    // The first case puts the configured disk at exactly 5 GiB and keeps it; in the second, C has
    // 5 GiB less 1024 bytes, just under, so no disk has room and the configured directory stays.
    std::u16string expected;
    // The settings file afterwards; with no fixed disk and no existing folder the answer is empty
    // but the old setting is left as it was.
    std::u16string stored;
  } cases[] = {
      {"the configured directory on a fixed disk with exactly 5 GiB free is kept as it is",
       u"D:\\Dl\\",
       {{u"C:\\", true, 100 * kGiB}, {u"D:\\", true, 5 * kGiB}},
       {},
       u"D:\\Dl\\",
       u"D:\\Dl\\"},
      {"the configured directory without room, and no disk with room: it stays, stored",
       u"D:\\Dl",
       {{u"C:\\", true, 5 * kGiB - 1024}, {u"D:\\", true, kGiB}},
       {u"D:\\Dl"},
       u"D:\\Dl",
       u"D:\\Dl"},
      {"the configured directory without room: the disk with the most room, not a folder elsewhere",
       u"D:\\Dl",
       {{u"C:\\", true, 50 * kGiB}, {u"D:\\", true, kGiB}, {u"E:\\", true, 20 * kGiB}},
       {u"D:\\Dl", u"E:\\KVDownload"},
       u"C:\\KVDownload",
       u"C:\\KVDownload"},
      {"nothing configured: an existing KVDownload on a later fixed disk with room",
       u"",
       {{u"C:\\", true, 4 * kGiB}, {u"D:\\", false, 100 * kGiB}, {u"E:\\", true, 6 * kGiB},
        {u"F:\\", true, 90 * kGiB}},
       {u"C:\\KVDownload", u"D:\\KVDownload", u"E:\\KVDownload"},
       u"E:\\KVDownload",
       u"E:\\KVDownload"},
      {"configured on a disk that is not fixed, no folders: the most free space",
       u"F:\\dl",
       {{u"C:\\", true, 8 * kGiB}, {u"D:\\", true, 9 * kGiB}, {u"E:\\", false, 100 * kGiB},
        {u"F:\\", false, 100 * kGiB}},
       {},
       u"D:\\KVDownload",
       u"D:\\KVDownload"},
      {"ties go to the first disk", u"", {{u"C:\\", true, 7 * kGiB}, {u"D:\\", true, 7 * kGiB}}, {},
       u"C:\\KVDownload", u"C:\\KVDownload"},
      {"no fixed disk: nothing is chosen and the setting stays", u"F:\\dl", {{u"F:\\", false, 100 * kGiB}}, {},
       u"", u"F:\\dl"},
      {"no fixed disk, the configured directory exists: it is kept", u"F:\\dl", {{u"F:\\", false, 100 * kGiB}},
       {u"F:\\dl"}, u"F:\\dl", u"F:\\dl"},
  };
  // Each case initializes and finalizes the services, so nothing found in one case carries over to
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.configured);
    // The fake lives for the whole case and is installed after initialization, before
    // GetDownloadDir is asked.
    TFakeDrives drives(c.drives, c.dirs);
    NativeServicesInitialize();
    TNativeMethod* native = NativeMethodObject();
    ASSERT_NE(native, nullptr);
    native->SetDriveQueriesForTesting(&drives);
    EXPECT_EQ(Utf16ToUtf8(native->GetDownloadDir()), Utf16ToUtf8(c.expected));
    EXPECT_EQ(Utf16ToUtf8(Stored()), Utf16ToUtf8(c.stored));
    NativeServicesFinalize();
  }
}

TEST_F(DownloadDirTest, IsKeptOnceKnownAndStoredWithoutItsTrailingBackslash) {
  Configure(u"");
  TFakeDrives drives({{u"C:\\", true, 7 * kGiB}}, {});
  NativeServicesInitialize();
  TNativeMethod* native = NativeMethodObject();
  ASSERT_NE(native, nullptr);
  native->SetDriveQueriesForTesting(&drives);
  EXPECT_EQ(Utf16ToUtf8(native->GetDownloadDir()), "C:\\KVDownload");
  // Lookups so far; the second GetDownloadDir must add none, which shows the answer is kept once
  // known.
  const int queries = drives.Queries();
  EXPECT_EQ(Utf16ToUtf8(native->GetDownloadDir()), "C:\\KVDownload");
  EXPECT_EQ(drives.Queries(), queries);

  // Setting the directory drops the trailing backslash both in what GetDownloadDir returns and in
  // the stored setting, and asks the drives nothing.
  native->SetDownloadDir(u"G:\\下载\\");
  EXPECT_EQ(Utf16ToUtf8(native->GetDownloadDir()), "G:\\下载");
  EXPECT_EQ(Utf16ToUtf8(Stored()), "G:\\下载");
  EXPECT_EQ(drives.Queries(), queries);
  NativeServicesFinalize();
}

}  // namespace
