// Archive extraction through the real DLL: the web method ExtractZipFile and
// the service object's ExtractZipFile, ExtractZipRes and DecompressGZip,
// writing real files. Fixtures: bin/zipdata (tests/data/zip) and
// ZipResFixture.dll.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/zip/ZipFixture.h"
#include "tests/host/TestHost.h"

namespace fs = std::filesystem;

namespace {

// Fixtures, ZipResFixture.dll, kv_zipthreads.exe and the _DeleteFiles folder are all found next to
// the running test executable, not in the current directory. Passing nullptr to GetModuleFileNameW
// is what selects that executable.
fs::path ExeDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

fs::path Fixture(const char* name) { return ExeDir() / "zipdata" / name; }

// Copies UTF-16 units one by one, since wchar_t on Windows is 16 bits wide. The host's string
// arguments therefore receive the path unchanged.
std::u16string U16(const fs::path& p) {
  const std::wstring w = p.wstring();
  return std::u16string(w.begin(), w.end());
}

// Binary mode keeps CRLF untranslated, so comparisons are byte-exact. A missing file fails the
// stream and yields an empty string.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary ofstream closes at the end of the statement. The archive is therefore complete on
// disk before the call that extracts it.
void Save(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// remove_all can be stopped by read-only files, and some tests create read-only targets. Resetting
// every attribute first lets the TScratch destructor delete the whole tree.
void ClearReadOnly(const fs::path& root) {
  if (!fs::exists(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// A fresh directory under the temporary directory, removed afterwards.
class TScratch {
 public:
  // The process id plus a per-process counter gives names such as kvzip_1234_3, which are distinct
  // across tests and concurrent runs. remove_all clears a leftover from an earlier run that had
  // the same pid.
  TScratch() {
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("kvzip_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // The error_code overload keeps a failed delete, for example a handle still open, from throwing
  // out of a destructor.
  ~TScratch() {
    ClearReadOnly(root_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

// Every path below `root`, relative to it, with "/" separators.
std::set<std::string> Tree(const fs::path& root) {
  // A missing root gives an empty set, so a test can assert that nothing was created. Directories
  // appear as entries too, so "dir/sub/lines.txt" also contributes "dir" and "dir/sub".
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.insert(fs::relative(entry.path(), root).generic_string());
  }
  return out;
}

std::wstring Wide(const fs::path& p) { return p.wstring(); }

// The thread's error information after a failed service call.
std::u16string ComErrorMessage() {
  // GetErrorInfo hands over the thread's error object and clears it, so each message can be read
  // only once. If the failing call set no error information, the result is empty.
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  BSTR text = nullptr;
  info->GetDescription(&text);
  // SysStringLen is used rather than a terminator search, so the BSTR's stored length decides
  // where the text ends.
  std::u16string out = text ? std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text)) : u"";
  SysFreeString(text);
  info->Release();
  return out;
}

TCallOutcome ExtractByPage(TTestHost& host, const fs::path& zip, const fs::path& dir) {
  // The named arguments go through the host the way a page calls the web method. The result is
  // therefore a response record, not an HRESULT.
  return host.Call(u"ExtractZipFile", {{u"zipFile", U16(zip)}, {u"desDir", U16(dir)}});
}

const std::set<std::string> kMixedTree = {"bin", "bin/noise.bin", "dir", "dir/sub", "dir/sub/lines.txt", "readme.txt"};

void ExpectMixedTree(const fs::path& dir) {
  EXPECT_EQ(Tree(dir), kMixedTree);
  EXPECT_EQ(Contents(dir / "readme.txt"), "hello, archive\n");
  EXPECT_EQ(Contents(dir / "dir/sub/lines.txt"), FixtureLines());
  EXPECT_EQ(Contents(dir / "bin/noise.bin"), FixtureNoise(4096));
}

// Files in the deferred-delete folder whose name starts with `name`.
std::vector<fs::path> DeferredCopies(const std::string& name) {
  std::vector<fs::path> out;
  const fs::path folder = ExeDir() / "_DeleteFiles";
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(name + ".", 0) == 0) out.push_back(entry.path());
  }
  return out;
}

void RemoveDeferredCopies(const std::string& name) {
  for (const fs::path& p : DeferredCopies(name)) {
    // The attribute is cleared first so that a moved-aside copy that is read-only can still be
    // removed.
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove(p);
  }
}

}  // namespace

TEST(ExtractZipFile, ToolArchiveIntoNestedDirectoriesWithItsTimes) {
  TTestHost host;
  // Both files must yield the same tree. The executable case therefore needs the reader to find
  // the archive inside a larger file.
  for (const char* file : {"mixed.zip", "sfx-signature.exe"}) {
    SCOPED_TRACE(file);
    TScratch scratch;
    // Two missing directory levels below the scratch root check that extraction creates every
    // parent of the destination.
    const fs::path dest = scratch.Root() / "out" / "deeper";
    const TCallOutcome call = ExtractByPage(host, Fixture(file), dest);
    ASSERT_TRUE(call.response.Finished()) << ToUtf8(call.response.message);
    EXPECT_EQ(call.response.resultKind, TResponseRecord::ResultKind::Boolean);
    EXPECT_TRUE(call.response.boolean);
    ExpectMixedTree(dest);

    // The entry's DOS time (local) is the file's last-write time.
    const HANDLE h =
        CreateFileW((dest / "readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME written, local;
    SYSTEMTIME t;
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    // FileTimeToLocalFileTime turns the UTC last-write time into local time with the current zone
    // bias, because a ZIP entry's DOS time has no zone. DOS time stores seconds halved, so only
    // even seconds such as 30 can round-trip.
    FileTimeToLocalFileTime(&written, &local);
    FileTimeToSystemTime(&local, &t);
    EXPECT_EQ(std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}),
              std::vector<int>({2021, 6, 15, 10, 20, 30}));
  }
}

TEST(ExtractZipFile, Utf8NamesAndDescriptors) {
  TTestHost host;
  TScratch scratch;
  ASSERT_TRUE(ExtractByPage(host, Fixture("utf8.zip"), scratch.Root()).response.boolean);
  // The u8 literal makes the path convert from UTF-8 rather than from the ANSI code page.
  EXPECT_EQ(Contents(scratch.Root() / fs::path(u8"中文目录/子目录/文件.txt")), "你好，世界\n");
  ASSERT_TRUE(ExtractByPage(host, Fixture("descriptor.zip"), scratch.Root()).response.boolean);
  EXPECT_EQ(Contents(scratch.Root() / "first.txt"), FixtureLines());
  EXPECT_EQ(Contents(scratch.Root() / "second.bin"), FixtureNoise(3000, 7));
}

// A Western archive on a Chinese system: names in code page 437 without the
// UTF-8 flag come out with "_" for what code page 936 cannot decode.
TEST(ExtractZipFile, WesternNamesComeOutReadable) {
  TTestHost host;
  TScratch scratch;
  const fs::path zip = scratch.Root() / "western.zip";
  // The second entry's path contains "/" and there is no separate directory entry, so "men_" must
  // be created implicitly from the entry path.
  Save(zip, BuildZip({{"caf\x82.txt", "coffee"}, {"men\x81/ol\x82", "olé", true}}).bytes);
  const fs::path out = scratch.Root() / "out";
  EXPECT_TRUE(ExtractByPage(host, zip, out).response.boolean);
  EXPECT_EQ(Tree(out), (std::set<std::string>{"caf_.txt", "men_", "men_/ol_"}));
  EXPECT_EQ(Contents(out / "men_/ol_"), "olé");
}

TEST(ExtractZipFile, ArchivesThatCannotBeReadFailTheCall) {
  TTestHost host;
  TScratch scratch;
  const struct {
    fs::path zip;
    std::u16string message;
  } cases[] = {
      {scratch.Root() / "missing.zip", u"[ExtractZipFile]Missing File"},
      {Fixture("comment200.zip"), u"[ExtractZipFile]ZIP format"},
      {Fixture("bzip2.zip"), u"[ExtractZipFile]Unsupported compression method 12 for big.txt"},
      {Fixture("text.gz"), u"[ExtractZipFile]No ZIP header found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.message));
    // Every case uses the same "out" destination, so the single exists check after the loop covers
    // all four cases.
    const TCallOutcome call = ExtractByPage(host, c.zip, scratch.Root() / "out");
    EXPECT_TRUE(call.response.Failed());
    EXPECT_EQ(call.response.message, c.message);
    EXPECT_EQ(call.response.resultKind, TResponseRecord::ResultKind::None);
  }
  // The opening fails before anything is written, also for method 12 after
  // a stored entry.
  EXPECT_FALSE(fs::exists(scratch.Root() / "out"));

  // The service object reports the same through error information.
  INativeMethods* native = host.Native();
  ASSERT_NE(native, nullptr);
  BOOL result = TRUE;
  // Called directly, the service object returns E_FAIL, and its message lacks the
  // "[ExtractZipFile]" prefix that the web method adds.
  EXPECT_EQ(native->ExtractZipFile(Fixture("comment200.zip").c_str(), Wide(scratch.Root()).c_str(), &result), E_FAIL);
  EXPECT_EQ(ComErrorMessage(), u"ZIP format");
}

TEST(ExtractZipFile, DamagedEntryStopsTheWalkKeepingEarlierFiles) {
  TTestHost host;
  TScratch scratch;
  TZipFixture z = BuildZip({{"first.txt", "one"}, {"second.txt", FixtureLines(), true}, {"third.txt", "three"}});
  // In the ZIP format, offset 14 of a local file header holds the entry's CRC-32.
  z.Put32(z.localHeaders[1] + 14, 0x12345678);  // a CRC that the data does not have
  Save(scratch.Root() / "damaged.zip", z.bytes);
  const fs::path dest = scratch.Root() / "out";
  const TCallOutcome call = ExtractByPage(host, scratch.Root() / "damaged.zip", dest);
  // A damaged entry finishes the call with a false result. Unreadable archives, by contrast, make
  // the response Failed.
  ASSERT_TRUE(call.response.Finished());
  EXPECT_FALSE(call.response.boolean);
  // The failed entry's partial file is removed; later entries are not written.
  EXPECT_EQ(Tree(dest), std::set<std::string>{"first.txt"});
  EXPECT_EQ(Contents(dest / "first.txt"), "one");
}

TEST(ExtractZipFile, HostileNamesWriteNothingOutsideTheDestination) {
  TTestHost host;
  // The per-process token makes the outside paths checked below unique to this run. Each "%" in a
  // pattern is replaced by it.
  const std::string t = "kvzip_evil_" + std::to_string(GetCurrentProcessId());
  const char* patterns[] = {"../%",     "a/../../%",        "/%",       "C:/%",        "C:%", "//?/C:/%",
                            "//./C:/%", "//localhost/C$/%", "ok.txt:%", "a/./../../%", "CON", "aux.txt",
                            "dir/nul",  "com1.log"};
  // These are the places where drive-absolute, root-relative or drive-relative names would land if
  // they escaped the destination.
  std::vector<fs::path> outside = {fs::path("C:\\") / t, fs::current_path().root_path() / t, fs::current_path() / t};
  for (const char* pattern : patterns) {
    std::string name = pattern;
    if (const size_t at = name.find('%'); at != std::string::npos) name.replace(at, 1, t);
    std::string backslashed = name;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // Each name is stored with both "/" and "\" separators, because Windows accepts both.
    for (const std::string& stored : {name, backslashed}) {
      SCOPED_TRACE(stored);
      TScratch scratch;
      // The destination is nested three levels deep, so ".." escapes stay inside the scratch root
      // where Tree sees them. For example, "a/../../x" resolves to scratch/a/b/x, which would
      // break the expected set.
      const fs::path dest = scratch.Root() / "a" / "b" / "dest";
      Save(scratch.Root() / "evil.zip", BuildZip({{"ok.txt", "fine"}, {stored, "evil"}}).bytes);
      const TCallOutcome call = ExtractByPage(host, scratch.Root() / "evil.zip", dest);
      ASSERT_TRUE(call.response.Finished()) << ToUtf8(call.response.message);
      EXPECT_FALSE(call.response.boolean);
      // ok.txt comes before the hostile entry and must still be written even though the result is
      // false.
      EXPECT_EQ(Tree(scratch.Root()), (std::set<std::string>{"a", "a/b", "a/b/dest", "a/b/dest/ok.txt", "evil.zip"}));
      EXPECT_EQ(Contents(dest / "ok.txt"), "fine");
      for (const fs::path& p : outside) EXPECT_FALSE(fs::exists(p)) << p.string();
    }
  }
}

TEST(ExtractZipFile, TargetThatCannotBeDeletedIsMovedAside) {
  // A read-only file, and a module loaded by the process: neither can be
  // deleted, both can be renamed.
  TTestHost host;
  TScratch scratch;
  const fs::path dest = scratch.Root() / "out";
  Save(dest / "readme.txt", "old text");
  ASSERT_TRUE(SetFileAttributesW((dest / "readme.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  fs::create_directories(dest / "bin");
  // Loading the copied DLL keeps it mapped, so it cannot be deleted while the extraction runs.
  // FreeLibrary is called only after the call returns.
  fs::copy_file(ExeDir() / "ZipResFixture.dll", dest / "bin" / "module.dll");
  const std::string module = Contents(dest / "bin" / "module.dll");
  const HMODULE loaded = LoadLibraryW((dest / "bin" / "module.dll").c_str());
  ASSERT_NE(loaded, nullptr);
  TZipFixture z = BuildZip({{"readme.txt", "new text"}, {"bin/module.dll", "new module"}});
  Save(scratch.Root() / "update.zip", z.bytes);
  // Removing stale copies first lets the loop below require exactly one moved copy per name.
  for (const char* name : {"readme.txt", "module.dll"}) RemoveDeferredCopies(name);

  EXPECT_TRUE(ExtractByPage(host, scratch.Root() / "update.zip", dest).response.boolean);
  FreeLibrary(loaded);
  EXPECT_EQ(Contents(dest / "readme.txt"), "new text");
  EXPECT_EQ(Contents(dest / "bin" / "module.dll"), "new module");
  const struct {
    const char* name;
    std::string old;
  } cases[] = {{"readme.txt", "old text"}, {"module.dll", module}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moved under its name and the ".hhnnsszzz" time of the move.
    const std::vector<fs::path> moved = DeferredCopies(c.name);
    ASSERT_EQ(moved.size(), 1u);
    const std::string suffix = moved[0].filename().string().substr(std::string(c.name).size());
    // Ten characters are a dot plus nine digits, for example ".102030123". The digit check starts
    // after the dot.
    EXPECT_EQ(suffix.size(), 10u);
    EXPECT_TRUE(std::all_of(suffix.begin() + 1, suffix.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        << suffix;
    EXPECT_EQ(Contents(moved[0]), c.old);
    RemoveDeferredCopies(c.name);
  }
}

TEST(ExtractZipFile, TargetHeldOpenFailsTheEntryAndStaysIntact) {
  TTestHost host;
  TScratch scratch;
  const fs::path dest = scratch.Root() / "out";
  Save(dest / "dir/sub/lines.txt", "in use");
  RemoveDeferredCopies("lines.txt");
  // Sharing only FILE_SHARE_READ, without FILE_SHARE_DELETE, blocks both delete and rename. Unlike
  // the read-only case, nothing can be moved aside.
  const HANDLE held = CreateFileW((dest / "dir/sub/lines.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const TCallOutcome call = ExtractByPage(host, Fixture("mixed.zip"), dest);
  CloseHandle(held);
  ASSERT_TRUE(call.response.Finished());
  EXPECT_FALSE(call.response.boolean);
  EXPECT_EQ(Contents(dest / "dir/sub/lines.txt"), "in use");
  EXPECT_EQ(Contents(dest / "bin/noise.bin"), FixtureNoise(4096));  // the entry before it
  EXPECT_FALSE(fs::exists(dest / "readme.txt"));                    // the entry after it
  EXPECT_TRUE(DeferredCopies("lines.txt").empty());
}

TEST(ExtractZipRes, ArchivesInModuleResources) {
  TTestHost host;
  INativeMethods* native = host.Native();
  ASSERT_NE(native, nullptr);
  const HMODULE module = LoadLibraryW((ExeDir() / "ZipResFixture.dll").c_str());
  ASSERT_NE(module, nullptr);
  {
    TScratch scratch;
    BOOL result = FALSE;
    // Resources are selected by string name and type here, and by integer id with RT_RCDATA in the
    // next block.
    ASSERT_EQ(native->ExtractZipRes(module, L"ARCHIVE", L"ZIP", Wide(scratch.Root()).c_str(), &result), S_OK);
    EXPECT_TRUE(result);
    ExpectMixedTree(scratch.Root());
  }
  {
    TScratch scratch;
    BOOL result = FALSE;
    ASSERT_EQ(native->ExtractZipRes(module, MAKEINTRESOURCEW(101), RT_RCDATA, Wide(scratch.Root()).c_str(), &result),
              S_OK);
    EXPECT_TRUE(result);
    ExpectMixedTree(scratch.Root());
  }
  {
    // No such resource: nothing to extract.
    TScratch scratch;
    BOOL result = FALSE;
    // A resource that does not exist counts as success with nothing written, not even the
    // destination directory.
    ASSERT_EQ(native->ExtractZipRes(module, L"NOSUCH", L"ZIP", Wide(scratch.Root() / "out").c_str(), &result), S_OK);
    EXPECT_TRUE(result);
    EXPECT_FALSE(fs::exists(scratch.Root() / "out"));
  }
  BOOL result = TRUE;
  // Resource 102 exists but is not an archive. It fails with E_FAIL, and the message is left in
  // the thread's error information.
  EXPECT_EQ(native->ExtractZipRes(module, MAKEINTRESOURCEW(102), RT_RCDATA, L"unused", &result), E_FAIL);
  EXPECT_EQ(ComErrorMessage(), u"No ZIP header found");
  FreeLibrary(module);
}

TEST(DecompressGZip, WritesOnlyMembersThatCheckOut) {
  TTestHost host;
  INativeMethods* native = host.Native();
  ASSERT_NE(native, nullptr);
  TScratch scratch;
  const fs::path dest = scratch.Root() / "text.txt";
  for (const char* file : {"text.gz", "text-noname.gz"}) {
    SCOPED_TRACE(file);
    // Refilling with "previous" before each run shows that the output really is replaced. It also
    // lets the rejected cases show that it was left alone.
    Save(dest, "previous");
    BOOL result = FALSE;
    ASSERT_EQ(native->DecompressGZip(Fixture(file).c_str(), dest.c_str(), &result), S_OK);
    EXPECT_TRUE(result);
    EXPECT_EQ(Contents(dest), FixtureLines());
  }

  std::string lying = BuildGzip("short text", kGzipName);
  // The last four bytes are the little-endian ISIZE. "short text" is 10 bytes long, so setting the
  // low byte to 11 makes the size check fail.
  lying[lying.size() - 4] = 11;  // ISIZE one more than the data
  const struct {
    const char* what;
    std::string file;
  } rejected[] = {{"not gzip", "plain text, not a gzip file"}, {"lying ISIZE", lying}};
  for (const auto& r : rejected) {
    SCOPED_TRACE(r.what);
    Save(scratch.Root() / "in.gz", r.file);
    Save(dest, "previous");
    BOOL result = TRUE;
    // Rejected input still returns S_OK, and the failure is reported through result. "previous"
    // remaining shows that nothing is written before the checks pass.
    ASSERT_EQ(native->DecompressGZip((scratch.Root() / "in.gz").c_str(), dest.c_str(), &result), S_OK);
    EXPECT_FALSE(result);
    EXPECT_EQ(Contents(dest), "previous");
  }
  BOOL result = TRUE;
  // A missing input is reported as a FALSE result, not as an HRESULT failure.
  EXPECT_EQ(native->DecompressGZip((scratch.Root() / "missing.gz").c_str(), dest.c_str(), &result), S_OK);
  EXPECT_FALSE(result);

  Save(scratch.Root() / "in.gz", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10) + std::string(30, 'n'));
  // A header the decompressor cannot parse is the one case here that returns E_FAIL with a
  // message, and the destination is still untouched.
  EXPECT_EQ(native->DecompressGZip((scratch.Root() / "in.gz").c_str(), dest.c_str(), &result), E_FAIL);
  EXPECT_EQ(ComErrorMessage(), u"Error in gzip header!");
  EXPECT_EQ(Contents(dest), "previous");
}

namespace {

// Runs kv_zipthreads with the Nth thread creation failing: its exit code and
// what it printed.
std::pair<DWORD, std::string> RunZipThreads(int failAt) {
  // Both pipe ends start inheritable. Only the read end is then made private, so the child
  // inherits just the write end for stdout and stderr.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return {~0u, "no pipe"};
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  // The quotes keep a path with spaces as one argument. CreateProcessW may modify the command
  // line, so it gets a writable buffer.
  std::wstring line = L"\"" + Wide(ExeDir() / "kv_zipthreads.exe") + L"\" " + std::to_wstring(failAt);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The parent's write handle must be closed. Otherwise the pipe never reports end of data and the
  // read loop blocks forever.
  CloseHandle(write);
  if (!started) {
    CloseHandle(read);
    return {~0u, "not started"};
  }
  // The loop reads until the child closes its end, before waiting on the process, so a full pipe
  // buffer cannot stall the child.
  std::string out;
  char buffer[256];
  DWORD n = 0;
  while (ReadFile(read, buffer, sizeof(buffer), &n, nullptr) && n > 0) out.append(buffer, n);
  CloseHandle(read);
  DWORD code = ~0u;
  // If the child has not exited within 30 seconds, code stays ~0u and the exit-code check fails.
  if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return {code, out};
}

}  // namespace

// Helper threads that cannot be created leave the extraction to the threads
// that did start, or to the caller alone: the same files, never an abort.
TEST(ExtractZipEntries, ThreadsThatCannotStartChangeNothing) {
  const struct {
    int failAt;
    const char* printed;
  } cases[] = {
      {0, "ok 40 of 40 3\n"},  // nothing fails
      {1, "ok 40 of 40 0\n"},  // the first fails: no helper at all
      {2, "ok 40 of 40 1\n"},
      {3, "ok 40 of 40 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    const auto [code, printed] = RunZipThreads(c.failAt);
    EXPECT_EQ(code, 0u);
    std::string text = printed;
    // Carriage returns are stripped so the expectations do not depend on whether the child's
    // output uses CRLF line endings.
    std::erase(text, '\r');
    EXPECT_EQ(text, c.printed);
  }
}
