// Path texts, the app-relative rule, sizes, versions, times, text files in
// their encodings, copies of single files, special folders and disk space,
// through the real library.
#include <shlobj.h>
#include <winioctl.h>

#include <cmath>

#include "tests/files/FileTestSupport.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeTrace.h"

namespace {

// Each case sends one `filename` parameter to the page method and compares the text returned. A
// dot in a folder name is no extension, so "C:\dir.x\file" gives "". A root keeps its backslash
// ("C:\"), but a deeper folder loses it ("C:\dir").
TEST(PathTexts, PagesAndHostsGetTheTextRules) {
  TTestHost host;
  struct Case {
    const char16_t* method;
    const char16_t* filename;
    const char16_t* result;
  };
  const Case cases[] = {
      {u"ExtractFilePath", u"C:\\dir\\a.txt", u"C:\\dir\\"},
      {u"ExtractFileDir", u"C:\\a.txt", u"C:\\"},
      {u"ExtractFileDir", u"C:\\dir\\a.txt", u"C:\\dir"},
      {u"ExtractFileDrive", u"\\\\server\\share\\x", u"\\\\server\\share"},
      {u"ExtractFileName", u"C:\\dir\\a.txt", u"a.txt"},
      {u"ExtractFileExt", u"C:\\dir.x\\file", u""},
  };
  // SCOPED_TRACE puts the method and input into any failure message, so a failing row can be found
  // without splitting the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(std::u16string(c.method) + u" " + c.filename));
    EXPECT_EQ(PageText(host, c.method, {{u"filename", c.filename}}), c.result);
  }
  // Only the last extension is swapped: "a.tar.gz" loses ".gz" and gains ".zip", giving
  // "a.tar.zip".
  EXPECT_EQ(PageText(host, u"ChangeFileExt", {{u"filename", u"a.tar.gz"}, {u"ext", u".zip"}}), u"a.tar.zip");
  TBstr text;
  ASSERT_EQ(host.Native()->ChangeFileExt(L"C:\\a\\b.txt", L".log", text.put()), S_OK);
  EXPECT_EQ(text.str(), u"C:\\a\\b.log");
  // A null name on the native form is not an error: it returns S_OK with empty text.
  ASSERT_EQ(host.Native()->ExtractFileDir(nullptr, text.put()), S_OK);
  EXPECT_EQ(text.str(), u"");
  // A null output pointer, by contrast, is rejected with E_POINTER.
  EXPECT_EQ(host.Native()->ExtractFileName(L"x", nullptr), E_POINTER);
}

// Restores the current directory when it goes.
class TCurrentDirectory {
 public:
  // Saves the current directory before changing it, so the destructor can put it back even when an
  // ASSERT ends the test early.
  explicit TCurrentDirectory(const std::u16string& dir) {
    GetCurrentDirectoryW(MAX_PATH, saved_);
    SetCurrentDirectoryW(W(dir));
  }
  ~TCurrentDirectory() { SetCurrentDirectoryW(saved_); }

 private:
  wchar_t saved_[MAX_PATH + 1] = {};
};

TEST(AppRelativeRule, RelativeNamesAreBesideTheHostWhateverTheCurrentDirectory) {
  TTestHost host;
  // The scratch folder is made in the host executable's folder. Its bare folder name then works as
  // a relative path that the library must resolve beside the host.
  const TScratchDir app(HostExecutableDir());
  const TScratchDir elsewhere;
  // `rel` is only the last part of the path ("kvfiles_<pid>_<n>"), so every name built from it is
  // relative.
  const std::u16string rel = ExtractFileName(app.Path());
  app.File(u"sub\\a.txt", "12345");
  // The same relative name under the current directory must not be found.
  elsewhere.File(rel + u"\\sub\\a.txt", "1");
  // The decoy under `elsewhere` holds "1", one byte, against "12345" beside the host. A lookup
  // through the current directory would report size 1, not 5, at the GetFileSize check.
  elsewhere.File(u"old.txt", "x");
  // From here until the test ends, relative names used by plain Win32 calls resolve under
  // `elsewhere`. The page methods checked below must ignore that.
  const TCurrentDirectory cwd(elsewhere.Path());

  EXPECT_TRUE(PageFlag(host, u"FileExists", {{u"filename", rel + u"\\sub\\a.txt"}}));
  EXPECT_TRUE(PageFlag(host, u"FileExists", {{u"filename", rel + u"\\sub"}}));  // directories too
  EXPECT_FALSE(PageFlag(host, u"FileExists", {{u"filename", rel + u"\\none.txt"}}));
  EXPECT_TRUE(PageFlag(host, u"DirExists", {{u"dirname", rel + u"\\sub"}}));
  EXPECT_FALSE(PageFlag(host, u"DirExists", {{u"dirname", rel + u"\\sub\\a.txt"}}));
  EXPECT_EQ(Page(host, u"GetFileSize", {{u"filename", rel + u"\\sub\\a.txt"}}).integer, 5);
  EXPECT_EQ(PageText(host, u"GetFileStr", {{u"filename", rel + u"\\sub\\a.txt"}, {u"utf8", u"true"}}), u"12345");

  EXPECT_TRUE(PageFlag(host, u"ForceDir", {{u"dirname", rel + u"\\new\\deeper"}}));
  EXPECT_TRUE(Exists(app / u"new\\deeper"));
  // ForceDir fails because "a.txt" already exists as a file, so no folder can be made at that
  // path.
  EXPECT_FALSE(PageFlag(host, u"ForceDir", {{u"dirname", rel + u"\\sub\\a.txt"}}));  // a file is in the way
  // Nor on a drive that is not there.
  const DWORD drives = GetLogicalDrives();
  // Walks down from Z while the letter's bit in the GetLogicalDrives mask is set, and stops at D
  // at the latest. For example, if Z is mapped and Y is not, the path used is "Y:\new\deeper".
  char16_t missingDrive = u'Z';
  while (missingDrive > u'D' && (drives >> (missingDrive - u'A') & 1)) --missingDrive;
  EXPECT_FALSE(PageFlag(host, u"ForceDir", {{u"dirname", std::u16string(1, missingDrive) + u":\\new\\deeper"}}));

  EXPECT_TRUE(PageFlag(host, u"SaveStrToFile", {{u"filename", rel + u"\\sub\\b.txt"}, {u"str", u"b"}}));
  EXPECT_EQ(ReadBytes(app / u"sub\\b.txt"), "b");
  EXPECT_TRUE(PageFlag(host, u"DeleteFile", {{u"filename", rel + u"\\sub\\b.txt"}}));
  EXPECT_FALSE(Exists(app / u"sub\\b.txt"));
  // The second DeleteFile returns false because the file is already gone.
  EXPECT_FALSE(PageFlag(host, u"DeleteFile", {{u"filename", rel + u"\\sub\\b.txt"}}));

  // RenameFile takes names as given: relative ones are in the current
  // directory, and an existing target is not replaced.
  EXPECT_TRUE(PageFlag(host, u"RenameFile", {{u"oldname", u"old.txt"}, {u"newname", u"new.txt"}}));
  // The rename took place in the current directory (`elsewhere`), not beside the host.
  EXPECT_TRUE(Exists(elsewhere / u"new.txt"));
  elsewhere.File(u"other.txt", "y");
  // The target already exists, so the rename fails. The next line checks that new.txt still holds
  // its "x".
  EXPECT_FALSE(PageFlag(host, u"RenameFile", {{u"oldname", u"other.txt"}, {u"newname", u"new.txt"}}));
  EXPECT_EQ(ReadBytes(elsewhere / u"new.txt"), "x");
}

TEST(GetFileSize, FirstMatchOrMinusOne) {
  TTestHost host;
  const TScratchDir dir;
  dir.File(u"a.txt", std::string(1000, 'a'));
  EXPECT_EQ(Page(host, u"GetFileSize", {{u"filename", dir / u"a.txt"}}).integer, 1000);
  // A wildcard name reports the first match. Only a.txt matches here, so the result is again 1000.
  EXPECT_EQ(Page(host, u"GetFileSize", {{u"filename", dir / u"*.txt"}}).integer, 1000);
  EXPECT_EQ(Page(host, u"GetFileSize", {{u"filename", dir / u"missing.txt"}}).integer, -1);

  // 3 GiB, sparse where the file system allows: beyond the 32-bit range the
  // result saturates instead of wrapping.
  const std::u16string big = dir / u"big.bin";
  {
    HANDLE h = CreateFileW(W(big), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD unused = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 3ll << 30;
    // Moving the file pointer to 3 << 30 and setting the end grows the file without writing data.
    // That is 3221225472 bytes, more than INT32_MAX (2147483647).
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
  }
  EXPECT_EQ(Page(host, u"GetFileSize", {{u"filename", big}}).integer, INT32_MAX);
}

TEST(GetFileStr, MarksAndEncodings) {
  TTestHost host;
  const TScratchDir dir;
  const std::string gbk = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* utf8;
    std::u16string text;
  };
  const Case cases[] = {
      {"UTF-8 mark wins over utf8 false", "\xEF\xBB\xBF" + Utf16ToUtf8(u"中文 text"), u"false", u"中文 text"},
      {"UTF-8 without mark", Utf16ToUtf8(u"中文 text"), u"true", u"中文 text"},
      {"UTF-16LE mark", "\xFF\xFE" + Utf16ToUtf16LeBytes(u"中文 x"), u"true", u"中文 x"},
      {"UTF-16LE mark alone", "\xFF\xFE", u"true", u""},
      {"ANSI code page with utf8 false", gbk, u"false", AnsiToUtf16(gbk)},
      {"utf8 absent reads as false", gbk, u"", AnsiToUtf16(gbk)},
      {"no other marks",
       "\xFE\xFF"
       "AB",
       u"true", u"\uFFFD\uFFFDAB"},
      {"two bytes", "ab", u"true", u"ab"},
      {"empty file", "", u"true", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same text.txt; dir.File opens with truncation, so no bytes carry
    // over between cases.
    const std::u16string file = dir.File(u"text.txt", c.bytes);
    EXPECT_EQ(PageText(host, u"GetFileStr", {{u"filename", file}, {u"utf8", c.utf8}}), c.text);
  }
  // AnsiToUtf16 follows the system ANSI code page. The expected text in the ANSI cases comes from
  // the same function, so those cases hold on any code page. The literal check runs only where the
  // code page equals the value tested.
  if (GetACP() == 936) {
    EXPECT_EQ(AnsiToUtf16(gbk), u"中文");
  }

  // The native form without the flag reads UTF-8.
  const std::u16string file = dir.File(u"text.txt", Utf16ToUtf8(u"中文"));
  TBstr text;
  ASSERT_EQ(host.Native()->GetFileStr1(W(file), text.put()), S_OK);
  EXPECT_EQ(text.str(), u"中文");

  // An empty name is not a failure: the call finishes and returns empty text.
  EXPECT_EQ(PageText(host, u"GetFileStr", {{u"filename", u""}}), u"");
  const TCallOutcome missing = host.Call(u"GetFileStr", {{u"filename", dir / u"missing.txt"}});
  EXPECT_TRUE(missing.response.Failed());
  // rfind with position 0 can only match at the start, so this checks that the message begins with
  // the prefix.
  EXPECT_EQ(missing.response.message.rfind(u"[GetFileStr]Cannot open file", 0), 0u) << ToUtf8(missing.response.message);
  // The native form reports the missing file as E_FAIL, and the output stays null.
  EXPECT_EQ(host.Native()->GetFileStr(W(dir / u"missing.txt"), TRUE, text.put()), E_FAIL);
  EXPECT_EQ(text.get(), nullptr);
}

TEST(SaveStrToFile, CharsetsAndFailures) {
  TTestHost host;
  const TScratchDir dir;
  const std::u16string text = u"中文 text";
  struct Case {
    const char16_t* encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {u"utf-8", Utf16ToUtf8(text)},  // no mark
      {u"", Utf16ToUtf8(text)},       // the page's default
      {u"gb2312", "\xD6\xD0\xCE\xC4 text"},
      {u"GBK", "\xD6\xD0\xCE\xC4 text"},
      {u"unicode", Utf16ToUtf16LeBytes(text)},
  };
  const std::u16string file = dir / u"out.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.encoding));
    // The old file is 100 bytes and the UTF-8 result is 11 bytes (two 3-byte characters plus "
    // text"). A write that did not truncate would leave 89 trailing 'z' bytes, and the comparison
    // would fail.
    WriteBytes(file, std::string(100, 'z'));  // replaced, not overwritten in place
    EXPECT_TRUE(PageFlag(host, u"SaveStrToFile", {{u"filename", file}, {u"str", text}, {u"encoding", c.encoding}}));
    EXPECT_EQ(ReadBytes(file), c.bytes);
  }
  BOOL ok = FALSE;
  // SaveStrToFile2 takes no encoding argument; the ASCII text comes back as the same bytes.
  ASSERT_EQ(host.Native()->SaveStrToFile2(W(file), L"native", &ok), S_OK);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadBytes(file), "native");

  // Failures write nothing and leave their reason in the trace.
  SYSTEMTIME st;
  GetLocalTime(&st);
  // The trace file name comes from the host path and the current local time to the second.
  // Deleting it first means only entries from the calls below are counted.
  const std::u16string trace =
      TraceFileName(HostExecutablePath(), {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond});
  DeleteFileW(W(trace));
  const std::u16string unknown = dir / u"unknown.txt";
  EXPECT_FALSE(
      PageFlag(host, u"SaveStrToFile", {{u"filename", unknown}, {u"str", text}, {u"encoding", u"no-such-charset"}}));
  EXPECT_FALSE(Exists(unknown));
  EXPECT_FALSE(PageFlag(host, u"SaveStrToFile", {{u"filename", dir / u"missing\\x.txt"}, {u"str", text}}));
  EXPECT_FALSE(PageFlag(host, u"SaveStrToFile", {{u"filename", u""}, {u"str", text}}));
  const std::string log = ReadBytes(trace);
  // The prefix is converted to ANSI bytes because the log is compared as raw bytes read from the
  // file.
  const std::string prefix = Utf16ToAnsi(u"】[TNativeMethod.SaveStrToFile]");
  // Two separate occurrences of the prefix must be found. The search for the second starts one
  // byte past the first.
  const size_t first = log.find(prefix);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(prefix, first + 1), std::string::npos) << log;
  DeleteFileW(W(trace));
}

TEST(CopySingleFile, FailIfExistsIsTrueOnlyForTrue) {
  TTestHost host;
  const TScratchDir dir;
  const std::u16string src = dir.File(u"src.txt", "new");
  const std::u16string des = dir.File(u"des.txt", "old");
  // "true" asks the copy to fail when the target exists. des.txt exists, so the result is false
  // and "old" stays.
  EXPECT_FALSE(PageFlag(host, u"CopyFile", {{u"srcFile", src}, {u"desFile", des}, {u"failIfExists", u"true"}}));
  EXPECT_EQ(ReadBytes(des), "old");
  BOOL ok = TRUE;
  // The native two-argument form behaves as failIfExists, so the result is false here too.
  ASSERT_EQ(host.Native()->CopyFile2(W(src), W(des), &ok), S_OK);  // fails if it exists
  EXPECT_FALSE(ok);
  // Only the exact text "true" counts. "True" is read as false, so the copy overwrites des.txt
  // with "new".
  EXPECT_TRUE(PageFlag(host, u"CopyFile", {{u"srcFile", src}, {u"desFile", des}, {u"failIfExists", u"True"}}));
  EXPECT_EQ(ReadBytes(des), "new");
  // A missing source gives false, whatever the flag.
  EXPECT_FALSE(PageFlag(host, u"CopyFile", {{u"srcFile", dir / u"missing"}, {u"desFile", des}}));
}

TEST(GetFileVersion, FirstTranslationOfTheVersionResource) {
  TTestHost host;
  const TScratchDir dir;
  // The fixture lists its string tables in the other order than its
  // translations; it lies beside the host, so its bare name is enough.
  EXPECT_EQ(PageText(host, u"GetFileVersion", {{u"filename", u"kvtest_versioninfo.dll"}}), u"1, 2, 3, 4");
  // A file without a version resource gives empty text, as a missing file does on the next line.
  EXPECT_EQ(PageText(host, u"GetFileVersion", {{u"filename", dir.File(u"plain.txt", "text")}}), u"");
  EXPECT_EQ(PageText(host, u"GetFileVersion", {{u"filename", dir / u"missing.dll"}}), u"");
}

TEST(GetFileLastModified, UtcDateTimeValue) {
  TTestHost host;
  const TScratchDir dir;
  const std::u16string file = dir.File(u"a.txt", "a");
  // 2024-03-15 12:30:45.500 UTC is day 45366 since 1899-12-30.
  SYSTEMTIME utc = {2024, 3, 5, 15, 12, 30, 45, 500};
  FILETIME ft;
  // SystemTimeToFileTime ignores the day-of-week field (the 5), so only date and time set the
  // value.
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
  {
    HANDLE h = CreateFileW(W(file), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
  }
  const TResponseRecord r = Page(host, u"GetFileLastModified", {{u"filename", file}});
  EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::Float);
  // 12:30:45.5 is 45045.5 seconds, and 45045.5 / 86400 ≈ 0.52136 of a day, added to the whole day
  // count.
  EXPECT_NEAR(r.number, 45366 + (12 * 3600 + 30 * 60 + 45.5) / 86400, 1e-8);
  // A missing file gives 0, not a failure.
  EXPECT_EQ(Page(host, u"GetFileLastModified", {{u"filename", dir / u"missing"}}).number, 0);
  DATE native = -1;
  ASSERT_EQ(host.Native()->GetFileLastModified(W(file), &native), S_OK);
  // The native form must return exactly the same DATE as the page, not just a close one.
  EXPECT_EQ(native, r.number);
}

TEST(SpecialFolders, TheShellsFoldersForUserAndCommon) {
  TTestHost host;
  struct Case {
    const char16_t* method;
    const char16_t* common;  // nullptr: no parameter
    int csidl;
  };
  const Case cases[] = {
      {u"GetDesktopDir", u"false", CSIDL_DESKTOPDIRECTORY},
      {u"GetDesktopDir", u"true", CSIDL_COMMON_DESKTOPDIRECTORY},
      {u"GetProgramsDir", u"", CSIDL_PROGRAMS},
      {u"GetProgramsDir", u"true", CSIDL_COMMON_PROGRAMS},
      {u"GetStartMenuDir", u"false", CSIDL_STARTMENU},
      {u"GetStartMenuDir", u"true", CSIDL_COMMON_STARTMENU},
      {u"GetStartupDir", u"false", CSIDL_STARTUP},
      {u"GetStartupDir", u"true", CSIDL_COMMON_STARTUP},
      {u"GetFontsDir", nullptr, CSIDL_FONTS},
      {u"GetSendToDir", nullptr, CSIDL_SENDTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(std::u16string(c.method) + u" " + (c.common ? c.common : u"-")));
    wchar_t expected[MAX_PATH + 1] = {};
    // The last argument FALSE asks the shell not to create the folder. The call only reads the
    // path the page must match.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, expected, c.csidl, FALSE));
    TParams params;
    // A null `common` leaves the parameter out entirely, which is different from passing an empty
    // string.
    if (c.common) params[u"common"] = c.common;
    EXPECT_EQ(PageText(host, c.method, params), as_u16cstr(expected));
  }
  TBstr user, common;
  ASSERT_EQ(host.Native()->GetDesktopDir0(user.put()), S_OK);
  ASSERT_EQ(host.Native()->GetDesktopDir(TRUE, common.put()), S_OK);
  EXPECT_FALSE(user.str().empty());
  // The user and common desktops must differ; this checks that the flag really changes the answer.
  EXPECT_NE(user.str(), common.str());

  wchar_t drive[16] = {};
  GetEnvironmentVariableW(L"SYSTEMDRIVE", drive, 16);
  // With no parameters, the result must equal the SYSTEMDRIVE environment variable as the test
  // process sees it.
  EXPECT_EQ(PageText(host, u"GetSystemDrive"), as_u16cstr(drive));
}

TEST(DiskSpace, FullByteCountsOrMinusOne) {
  TTestHost host;
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &available, &total, &free));
  const TResponseRecord size = Page(host, u"DiskSize", {{u"drive", u"C:\\"}});
  EXPECT_EQ(size.resultKind, TResponseRecord::ResultKind::Float);
  // DiskSize must equal the drive's total byte count exactly, converted to double.
  EXPECT_EQ(size.number, static_cast<double>(total.QuadPart));
  const double freeBytes = Page(host, u"DiskFree", {{u"drive", u"C:\\"}}).number;
  EXPECT_GT(freeBytes, 0);
  EXPECT_LE(freeBytes, size.number);
  // A path that does not exist gives -1 rather than a failure.
  EXPECT_EQ(Page(host, u"DiskFree", {{u"drive", u"C:\\no such folder\\x"}}).number, -1);
  LONGLONG native = 0;
  ASSERT_EQ(host.Native()->DiskSize(L"C:\\", &native), S_OK);
  EXPECT_EQ(native, static_cast<LONGLONG>(total.QuadPart));
}

}  // namespace

namespace {

// A name with a NUL in it reaches, cut there, another file: "nul\0x.txt"
// the NUL device, "a.txt\0x" the file a.txt. Every file method refuses it
// with its own failure result and touches nothing.
TEST(EmbeddedNul, NamesWithANulAreRefused) {
  TTestHost host;
  const TScratchDir dir;
  const std::u16string file = dir.File(u"a.txt", "keep");
  const std::u16string sub = dir.Dir(u"sub");
  dir.File(u"sub\\inner.txt", "i");
  // The one-character string is built by count. A `u"\0"` literal would produce an empty
  // std::u16string, because construction stops at the first NUL.
  const std::u16string nul(1, u'\0');
  const std::u16string cutFile = file + nul + u"x";
  const std::u16string cutDir = sub + nul + u"x";
  const std::u16string other = dir / u"b.txt";
  const struct {
    const char16_t* method;
    TParams params;
  } refusedFlags[] = {
      {u"FileExists", {{u"filename", cutFile}}},
      {u"DirExists", {{u"dirname", cutDir}}},
      {u"ForceDir", {{u"dirname", cutDir + u"\\new"}}},
      {u"SaveStrToFile", {{u"filename", u"nul" + nul + u"x.txt"}, {u"str", u"s"}}},
      {u"SaveStrToFile", {{u"filename", cutFile}, {u"str", u"overwritten"}}},
      {u"CopyFile", {{u"srcFile", cutFile}, {u"desFile", other}, {u"failIfExists", u"false"}}},
      {u"CopyFile", {{u"srcFile", file}, {u"desFile", other + nul + u"x"}, {u"failIfExists", u"false"}}},
      {u"CopyDir", {{u"srcDir", cutDir}, {u"desDir", dir / u"copy"}}},
      {u"DeleteFile", {{u"filename", cutFile}}},
      {u"RenameFile", {{u"oldname", cutFile}, {u"newname", other}}},
      {u"RemoveDir", {{u"dirname", cutDir}}},
      {u"SetIniValue", {{u"filename", cutFile}, {u"section", u"s"}, {u"key", u"k"}, {u"value", u"v"}}},
      {u"CreateLink", {{u"linkfile", dir / u"l.lnk" + nul + u"x"}, {u"programPath", file}}},
  };
  for (const auto& c : refusedFlags) {
    SCOPED_TRACE(ToUtf8(c.method));
    EXPECT_FALSE(PageFlag(host, c.method, c.params));
  }
  // EmptyDir is only required to finish. Whether anything was removed is checked at the end
  // through sub\inner.txt.
  EXPECT_TRUE(Page(host, u"EmptyDir", {{u"dirname", cutDir}, {u"recursive", u"true"}}).Finished());
  const TResponseRecord size = Page(host, u"GetFileSize", {{u"filename", cutFile}});
  EXPECT_EQ(size.integer, -1);
  // Refused listings return empty JSON: "[]" for the file list and "null" for the folder info.
  EXPECT_EQ(PageText(host, u"GetFilesOfDir", {{u"dirname", cutDir}}), u"[]");
  EXPECT_EQ(PageText(host, u"GetDirInfos", {{u"dirname", cutDir}}), u"null");
  EXPECT_EQ(PageText(host, u"GetFileMd5Code", {{u"filename", cutFile}}), u"d41d8cd98f00b204e9800998ecf8427e");
  // GetFileStr and ExtractZipFile fail outright rather than finishing with a result.
  EXPECT_TRUE(host.Call(u"GetFileStr", {{u"filename", cutFile}}).response.Failed());
  EXPECT_TRUE(host.Call(u"ExtractZipFile", {{u"zipFile", cutFile}, {u"desDir", dir.Path()}}).response.Failed());

  EXPECT_EQ(ReadBytes(file), "keep");
  EXPECT_TRUE(Exists(dir / u"sub\\inner.txt"));
  // None of the targets named in the refused calls may exist afterwards, so no refused call
  // created anything.
  for (const char16_t* absent : {u"b.txt", u"copy", u"sub\\new", u"l.lnk"}) {
    EXPECT_FALSE(Exists(dir / absent)) << ToUtf8(absent);
  }
}

}  // namespace
