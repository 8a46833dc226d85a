// Emptying, removing and copying directory trees, through the real library.
#include <cstring>
#include <regex>
#include <vector>

#include "tests/files/FileTestSupport.h"
// After <windows.h>, which it needs.
#include <winioctl.h>

#include "public/base/NativePaths.h"

namespace {

// root: a.txt, b.txt (1000 bytes each), hidden.txt (hidden), ro.txt
// (read-only), sub\c.txt, sub\deep\d.txt, empty\.
void MakeTree(const TScratchDir& dir) {
  dir.File(u"a.txt", std::string(1000, 'a'));
  dir.File(u"b.txt", std::string(1000, 'b'));
  // File returns the written file's path, so the attribute is set on the file just made.
  SetFileAttributesW(W(dir.File(u"hidden.txt", "h")), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesW(W(dir.File(u"ro.txt", "r")), FILE_ATTRIBUTE_READONLY);
  dir.File(u"sub\\c.txt", std::string(48, 'c'));
  dir.File(u"sub\\deep\\d.txt", "d");
  dir.Dir(u"empty");
}

TEST(EmptyDir, DeletesWhatItCanAndRemoveDirReportsTheRest) {
  TTestHost host;
  const TScratchDir dir;
  MakeTree(dir);

  EXPECT_TRUE(Page(host, u"EmptyDir", {{u"dirname", dir.Path()}, {u"recursive", u"false"}}).Finished());
  for (const char16_t* gone : {u"a.txt", u"b.txt", u"hidden.txt"}) EXPECT_FALSE(Exists(dir / gone)) << ToUtf8(gone);
  for (const char16_t* kept : {u"ro.txt", u"sub\\deep\\d.txt", u"empty"})
    EXPECT_TRUE(Exists(dir / kept)) << ToUtf8(kept);

  EXPECT_TRUE(Page(host, u"EmptyDir", {{u"dirname", dir.Path()}, {u"recursive", u"true"}}).Finished());
  EXPECT_FALSE(Exists(dir / u"sub"));
  EXPECT_FALSE(Exists(dir / u"empty"));
  EXPECT_TRUE(Exists(dir / u"ro.txt"));  // read-only files stay, quietly

  EXPECT_FALSE(PageFlag(host, u"RemoveDir", {{u"dirname", dir.Path()}}));
  EXPECT_TRUE(Exists(dir.Path()));
  SetFileAttributesW(W(dir / u"ro.txt"), FILE_ATTRIBUTE_NORMAL);
  dir.File(u"again\\x.txt", "x");
  EXPECT_TRUE(PageFlag(host, u"RemoveDir", {{u"dirname", dir.Path()}}));
  EXPECT_FALSE(Exists(dir.Path()));
  EXPECT_FALSE(PageFlag(host, u"RemoveDir", {{u"dirname", dir.Path()}}));
}

TEST(EmptyDir, TheNativeFormTakesTheNameAsGiven) {
  TTestHost host;
  const TScratchDir dir;
  dir.File(u"inner\\x\\a.txt", "a");
  wchar_t saved[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(W(dir.Path()));
  // The relative name is resolved against the current directory. Its contents go but "inner"
  // itself stays.
  EXPECT_EQ(host.Native()->EmptyDir1(L"inner"), S_OK);
  // The current directory is restored before the checks, so a failing check cannot leave the
  // process in the scratch folder.
  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(Exists(dir / u"inner"));
  EXPECT_FALSE(Exists(dir / u"inner\\x"));
}

// A junction at `link` to `target`; false where the file system has none.
bool MakeJunction(const std::u16string& link, const std::u16string& target) {
  if (!CreateDirectoryW(W(link), nullptr)) return false;
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened. FILE_FLAG_OPEN_REPARSE_POINT opens the
  // link itself rather than its target.
  HANDLE h = CreateFileW(W(link), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // REPARSE_DATA_BUFFER of a mount point: the NT name, then an empty print name.
  const std::u16string nt = u"\\??\\" + target;
  const WORD bytes = static_cast<WORD>(nt.size() * 2);
  // The buffer holds an 8-byte header, four 2-byte name fields, the name, then two 2-byte null
  // terminators. The vector starts zeroed, so the terminators are already there. For the 14-byte
  // name it is 34 bytes.
  std::vector<BYTE> buffer(8 + 8 + bytes + 4);
  auto put = [&](size_t at, WORD v) { memcpy(buffer.data() + at, &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  memcpy(buffer.data(), &tag, 4);
  // The data length counts everything after the 8-byte header: 8 + 14 + 4 = 26 in that example.
  put(4, static_cast<WORD>(8 + bytes + 4));
  put(8, 0);
  put(10, bytes);
  // The print name starts after the substitute name and its terminator (offset 16 in the example)
  // and has length 0.
  put(12, static_cast<WORD>(bytes + 2));
  put(14, 0);
  memcpy(buffer.data() + 16, nt.data(), bytes);
  DWORD unused = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                                  0, &unused, nullptr);
  CloseHandle(h);
  // A failed set removes the empty directory, so a skipped test leaves no stray folder behind.
  if (!ok) RemoveDirectoryW(W(link));
  return ok != FALSE;
}

TEST(EmptyDir, LinksGoWithoutWhatTheyPointTo) {
  TTestHost host;
  const TScratchDir dir, target;
  const std::u16string keep = target.File(u"keep.txt", "k");
  dir.File(u"a.txt", "a");
  if (!MakeJunction(dir / u"link", target.Path())) GTEST_SKIP() << "Wine gap: no junctions";
  ASSERT_TRUE(Exists(dir / u"link\\keep.txt"));
  // A recursive empty removes the junction itself, while keep.txt in its target survives.
  EXPECT_TRUE(Page(host, u"EmptyDir", {{u"dirname", dir.Path()}, {u"recursive", u"true"}}).Finished());
  EXPECT_FALSE(Exists(dir / u"link"));
  EXPECT_TRUE(Exists(keep));

  // Named as the top directory, a link is not entered either.
  ASSERT_TRUE(MakeJunction(dir / u"link", target.Path()));
  // With the junction as the top name, neither the page form nor the native form empties the
  // target. RemoveDir removes only the link.
  EXPECT_TRUE(Page(host, u"EmptyDir", {{u"dirname", dir / u"link"}, {u"recursive", u"true"}}).Finished());
  EXPECT_EQ(host.Native()->EmptyDir1(W(dir / u"link")), S_OK);
  EXPECT_TRUE(Exists(keep));
  EXPECT_TRUE(PageFlag(host, u"RemoveDir", {{u"dirname", dir / u"link"}}));
  EXPECT_FALSE(Exists(dir / u"link"));
  EXPECT_TRUE(Exists(keep));
}

// Empty names and relative ones that reach the folder they are taken from
// would empty the host's installation (or the current drive): nothing of
// it may go.
TEST(EmptyDir, NamesThatReachTheirBaseDeleteNothing) {
  TTestHost host;
  // The scratch folder sits beside the host. Its bare name `rel` makes "rel\.." reach the host's
  // directory, and besideHost lies in that directory.
  const TScratchDir app(HostExecutableDir());
  const std::u16string rel = ExtractFileName(app.Path());
  const std::u16string sentinel = app.File(u"sentinel.txt", "s");
  const std::u16string besideHost = HostExecutableDir() + u"\\" + rel + u".sentinel";
  WriteBytes(besideHost, "s");
  for (const std::u16string& name : {std::u16string(u""), std::u16string(u" "), std::u16string(u"."),
                                     std::u16string(u"\\"), rel + u"\\..", rel + u"\\.\\..\\"}) {
    SCOPED_TRACE("\"" + ToUtf8(name) + "\"");
    EXPECT_FALSE(PageFlag(host, u"RemoveDir", {{u"dirname", name}}));
    EXPECT_TRUE(Page(host, u"EmptyDir", {{u"dirname", name}, {u"recursive", u"true"}}).Finished());
    EXPECT_EQ(host.Native()->EmptyDir(W(name), TRUE), S_OK);
    EXPECT_TRUE(Exists(besideHost));
  }
  EXPECT_TRUE(Exists(sentinel));
  DeleteFileW(W(besideHost));

  // The native form's base is the current directory; on the test drive a
  // mistake could cost only the test's own files.
  if (GetDriveTypeW(L"R:\\") != DRIVE_REMOVABLE) GTEST_SKIP() << "no test drive R:";
  const TScratchDir drive(u"R:\\");
  const std::u16string outer = drive.File(u"outer.txt", "o");
  const std::u16string inner = drive.File(u"inner\\inner.txt", "i");
  wchar_t saved[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(W(drive / u"inner"));
  // Taken from R:\...\inner, "" and "..\inner" reach inner itself, ".." reaches its parent and "\"
  // the drive root. None of them may delete outer.txt or inner.txt.
  for (const wchar_t* name : {L"", L".", L"..", L"\\", L"..\\inner"}) {
    EXPECT_EQ(host.Native()->EmptyDir1(name), S_OK);
  }
  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(Exists(outer));
  EXPECT_TRUE(Exists(inner));
}

// Runs kv_syshelper from `exe`, asking the library beside it to remove and
// empty each of `names`; false when it did not run to its end.
bool EmptyDirsFrom(const std::u16string& exe, const std::vector<std::u16string>& names) {
  // Quotes the program and each name so that paths with spaces stay single arguments.
  std::u16string line = u"\"" + exe + u"\" emptydir";
  for (const std::u16string& name : names) line += u" \"" + name + u"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may modify the command line, so it gets the string's own buffer rather than a
  // constant.
  if (!CreateProcessW(W(exe), as_wcstr(line.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  // Waits up to 30 seconds. The exit code starts at 1, so a failed GetExitCodeProcess counts as
  // failure. A process still running is terminated and reported false.
  const bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  if (!ended) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return ended && code == 0;
}

// Volume roots and the host's directory with the directories above it are
// never emptied, however a name spells them. A host copied onto the test
// drive asks, so that a mistake could cost only that drive.
TEST(EmptyDir, VolumeRootsAndTheHostsDirectoriesStayHoweverSpelled) {
  if (GetDriveTypeW(L"R:\\") != DRIVE_REMOVABLE) GTEST_SKIP() << "no test drive R:";
  const TScratchDir drive(u"R:\\");
  // The host's programs are copied into R:, so the library under test treats app as the host's
  // directory.
  const std::u16string app = drive.Dir(u"host dir\\app");
  for (const char16_t* name : {u"kv_syshelper.exe", u"KVNative.dll"}) {
    ASSERT_TRUE(CopyFileW(W(HostExecutableDir() + u"\\" + name), W(app + u"\\" + name), FALSE));
  }
  // The process id in the name keeps separate runs from sharing one root sentinel.
  const std::u16string rootSentinel = u"R:\\kvroot_" + AsciiToUtf16(std::to_string(GetCurrentProcessId())) + u".txt";
  WriteBytes(rootSentinel, "r");
  const std::vector<std::u16string> sentinels = {rootSentinel, drive.File(u"outer.txt", "o"),
                                                 drive.File(u"host dir\\beside.txt", "b"),
                                                 drive.File(u"host dir\\app\\data\\inner.txt", "i")};
  // The spellings cover the drive root with and without a separator, with ".", with "/" and
  // through "..". They cover app with a trailing separator, leading spaces, detours through
  // "data\.." and "..\app\." and forward slashes. They also cover the two folders above app.
  std::vector<std::u16string> names = {u"R:\\",
                                       u"R:",
                                       u"R:\\.",
                                       u"R:/",
                                       drive.Path() + u"\\..",
                                       app,
                                       app + u"\\",
                                       u"  " + app,
                                       app + u"\\data\\..",
                                       app + u"\\..\\app\\.",
                                       drive.Path() + u"/host dir/app/",
                                       drive / u"host dir",
                                       drive.Path()};
  wchar_t shortName[MAX_PATH + 1] = {};
  // The 8.3 short name is added only when the volume gives one that differs from the long path.
  if (GetShortPathNameW(W(app), shortName, MAX_PATH) && std::u16string(as_u16cstr(shortName)) != app) {
    names.push_back(as_u16cstr(shortName));
  }
  // Every sentinel must survive, from the drive root down to app\data, and so must the copied
  // library.
  ASSERT_TRUE(EmptyDirsFrom(app + u"\\kv_syshelper.exe", names));
  for (const std::u16string& kept : sentinels) EXPECT_TRUE(Exists(kept)) << ToUtf8(kept);
  EXPECT_TRUE(Exists(app + u"\\KVNative.dll"));
  DeleteFileW(W(rootSentinel));

  // A directory below the host's is emptied as usual.
  ASSERT_TRUE(EmptyDirsFrom(app + u"\\kv_syshelper.exe", {app + u"\\data"}));
  EXPECT_FALSE(Exists(app + u"\\data"));
}

// Folders to copy from and to, and what ended up in the deferred-delete
// folder.
class CopyDir : public ::testing::Test {
 protected:
  // The destination already has an older app.dll, so copying has to replace it.
  void SetUp() override {
    src_.File(u"app.dll", "new dll");
    src_.File(u"data\\x.txt", "x");
    SetFileAttributesW(W(src_.File(u"hidden.txt", "h")), FILE_ATTRIBUTE_HIDDEN);
    des_.File(u"app.dll", "old dll");
  }
  // The folder below the destination to which replaced files are moved aside.
  std::vector<std::u16string> Deferred() const { return FolderNames(des_ / u"__DeleteFiles"); }
  // ignoreIfExists is passed as text.
  bool Copy(const std::u16string& src, const std::u16string& des, const char16_t* ignore) {
    return PageFlag(host_, u"CopyDir", {{u"srcDir", src}, {u"desDir", des}, {u"ignoreIfExists", ignore}});
  }

  TTestHost host_;
  const TScratchDir src_, des_;
};

TEST_F(CopyDir, AFileInUseMovesAsideAndTheNewOneTakesItsPlace) {
  // Held open as a running program holds its files: neither written nor
  // shared for writing, but renamable.
  HANDLE held = CreateFileW(W(des_ / u"app.dll"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SYSTEMTIME before;
  GetLocalTime(&before);
  EXPECT_TRUE(Copy(src_.Path(), des_.Path(), u"false"));
  CloseHandle(held);

  EXPECT_EQ(ReadBytes(des_ / u"app.dll"), "new dll");
  EXPECT_EQ(ReadBytes(des_ / u"data\\x.txt"), "x");
  EXPECT_TRUE(Exists(des_ / u"hidden.txt"));
  const std::vector<std::u16string> moved = Deferred();
  ASSERT_EQ(moved.size(), 1u);
  const std::string name = ToUtf8(moved[0]);
  std::smatch m;
  // The moved file is named app.dll.HHMMSSmmm.
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(app\.dll\.(\d\d)(\d\d)(\d\d)(\d\d\d))"))) << name;
  const int seconds = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
  const int start = before.wHour * 3600 + before.wMinute * 60 + before.wSecond;
  // Adding 86400 before the modulo lets the check wrap past midnight. A start of 23:59:58 (86398)
  // and a name at 00:00:01 (1) give (1 - 86398 + 86400) % 86400 = 3.
  EXPECT_LE(((seconds - start) + 86400) % 86400, 5) << name;
  EXPECT_EQ(ReadBytes(des_ / (u"__DeleteFiles\\" + moved[0])), "old dll");
}

TEST_F(CopyDir, AFileHeldWithoutSharingStopsTheCopy) {
  // Without sharing, the file can be neither replaced nor renamed. The copy fails, the old file
  // stays and nothing is moved aside.
  HANDLE held = CreateFileW(W(des_ / u"app.dll"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Copy(src_.Path(), des_.Path(), u"false"));
  CloseHandle(held);
  EXPECT_EQ(ReadBytes(des_ / u"app.dll"), "old dll");
  EXPECT_TRUE(Deferred().empty());
}

TEST_F(CopyDir, IgnoreIfExistsKeepsExistingFiles) {
  EXPECT_TRUE(Copy(src_.Path(), des_.Path(), u"true"));
  EXPECT_EQ(ReadBytes(des_ / u"app.dll"), "old dll");
  EXPECT_EQ(ReadBytes(des_ / u"data\\x.txt"), "x");
  WriteBytes(des_ / u"data\\x.txt", "changed");
  BOOL ok = FALSE;
  // CopyDir2 keeps existing files by default, so the changed x.txt stays.
  ASSERT_EQ(host_.Native()->CopyDir2(W(src_.Path()), W(des_.Path()), &ok), S_OK);  // ignores by default
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadBytes(des_ / u"data\\x.txt"), "changed");
  // "True" is not the exact text "true", so existing files are overwritten. Files not in use are
  // replaced in place, so nothing is moved aside.
  EXPECT_TRUE(Copy(src_.Path(), des_.Path(), u"True"));  // only "true" is true
  EXPECT_EQ(ReadBytes(des_ / u"app.dll"), "new dll");
  EXPECT_EQ(ReadBytes(des_ / u"data\\x.txt"), "x");
  EXPECT_TRUE(Deferred().empty());
}

TEST_F(CopyDir, RefusesWhatCannotEndWell) {
  const std::u16string inside = src_ / u"inside";
  struct Case {
    const char* name;
    std::u16string src, des;
  };
  const Case cases[] = {
      {"missing source", src_ / u"missing", des_.Path()},
      {"empty source", u"", des_.Path()},
      {"empty destination", src_.Path(), u""},
      {"destination inside the source", src_.Path(), inside},
      {"destination is the source", src_.Path(), src_.Path() + u"\\"},
      {"destination is a file", src_.Path(), des_ / u"app.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Copy(c.src, c.des, u"false"));
  }
  // The refused copies created no folder inside the source and left its files unchanged.
  EXPECT_FALSE(Exists(inside));
  EXPECT_EQ(ReadBytes(src_ / u"app.dll"), "new dll");

  // A folder where the source has a file is neither replaced nor skipped.
  DeleteFileW(W(des_ / u"app.dll"));
  des_.File(u"app.dll\\keep.txt", "k");
  // The copy fails whatever ignoreIfExists says, and the folder's contents stay.
  EXPECT_FALSE(Copy(src_.Path(), des_.Path(), u"false"));
  EXPECT_FALSE(Copy(src_.Path(), des_.Path(), u"true"));
  EXPECT_EQ(ReadBytes(des_ / u"app.dll\\keep.txt"), "k");
}

TEST_F(CopyDir, ARelativeSourceIsBesideTheHost) {
  const TScratchDir app(HostExecutableDir());
  app.File(u"from-app.txt", "app");
  const std::u16string rel = ExtractFileName(app.Path());
  const TScratchDir elsewhere;
  elsewhere.File(rel + u"\\decoy.txt", "decoy");
  wchar_t saved[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  SetCurrentDirectoryW(W(elsewhere.Path()));
  // The relative name is resolved against the host's directory, not the current one, so the decoy
  // folder with the same name is not copied.
  const bool ok = Copy(rel, des_.Path(), u"false");
  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadBytes(des_ / u"from-app.txt"), "app");
  EXPECT_FALSE(Exists(des_ / u"decoy.txt"));
}

}  // namespace
