// Download against the fault server: reports, HEAD mode and resumption,
// answers that do not continue a file, short and long files, cancellation,
// failures with and without a handler, and offsets beyond 4 GiB.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "tests/host/TestHost.h"
#include "tests/http/FaultServer.h"

namespace {

// Comparisons go through UTF-8 std::string so gtest can print both sides of a mismatch; every
// message, URL and path below is converted this way before EXPECT_EQ.
std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Wine is recognised by the wine_get_version export of ntdll; the silent-server case uses this to
// expect WSAETIMEDOUT there instead of ERROR_WINHTTP_TIMEOUT.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Whole days plus the seconds of 22:13:20 divided by 86400, in the double date form
// FileTimeToDateTime returns; the first test shows the server's Last-Modified lands on this
// moment, and kServerDateText below is the same moment as a record would store it.
constexpr double kServerDate = 45244.0 + (22 * 3600 + 13 * 60 + 20) / 86400.0;
constexpr char16_t kServerDateText[] = u"2023-11-14 22:13:20";

bool Exists(const std::u16string& path) { return GetFileAttributesW(as_wcstr(path.c_str())) != INVALID_FILE_ATTRIBUTES; }

// Returns -1 when the attributes cannot be read, so a missing file never equals an expected size.
int64_t SizeOf(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(as_wcstr(path.c_str()), GetFileExInfoStandard, &data)) return -1;
  // The high half is shifted in as unsigned before the cast, so sizes past 4 GiB
  // (ResumesBeyondFourGiB) come out whole.
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// Writes the server's pattern bytes [start, start + length) at `start`.
void WritePattern(const std::u16string& path, int64_t start, int64_t length) {
  // OPEN_ALWAYS creates the file or keeps what it holds, so bytes before `start` survive; the
  // directories must already exist, which is why callers run WriteState or CreateDirectoryW first.
  const unique_hfile file(CreateFileW(as_wcstr(path.c_str()), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
  LARGE_INTEGER at;
  at.QuadPart = start;
  SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
  std::string bytes(static_cast<size_t>(length), '\0');
  // Each byte depends on its absolute offset, so a byte written at the wrong place fails
  // FirstWrongByte even when the sequence itself looks right.
  for (int64_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(PatternByte(start + i));
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The first offset in [start, start + length) whose byte is not the
// pattern's; -1 when all are.
int64_t FirstWrongByte(const std::u16string& path, int64_t start, int64_t length) {
  const unique_hfile file(
      CreateFileW(as_wcstr(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  // A file that cannot be opened reports `start`, so a missing file fails at the first byte of the
  // range.
  if (!file) return start;
  LARGE_INTEGER at;
  at.QuadPart = start;
  SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
  // Reads go in chunks of 1 MiB so multi-gigabyte files need no matching buffer.
  std::string bytes(1 << 20, '\0');
  for (int64_t done = 0; done < length;) {
    DWORD read = 0;
    const DWORD want = static_cast<DWORD>(std::min<int64_t>(bytes.size(), length - done));
    // A failed or empty read returns the offset reached: a 50000-byte file checked over [0,
    // 100000) gives 50000, so a short file never passes.
    if (!ReadFile(file.get(), bytes.data(), want, &read, nullptr) || read == 0) return start + done;
    for (DWORD i = 0; i < read; ++i) {
      if (static_cast<unsigned char>(bytes[i]) != PatternByte(start + done + i)) return start + done + i;
    }
    done += read;
  }
  return -1;
}

// The attribute block starts zeroed, so a missing file yields the date of a zero FILETIME and will
// not match kServerDate.
double LastWrite(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(as_wcstr(path.c_str()), GetFileExInfoStandard, &data);
  return FileTimeToDateTime(data.ftLastWriteTime);
}

// Every report of one Download; `cancelWhen` answers the cancel flag.
struct TReports {
  std::vector<THttpDownloadInfo> all;
  std::function<bool(const THttpDownloadInfo&)> cancelWhen;

  // Every report is kept in order; without cancelWhen the cancel flag is left as the client passed
  // it.
  void operator()(const THttpDownloadInfo& info, bool& cancel) {
    all.push_back(info);
    if (cancelWhen) cancel = cancelWhen(info);
  }
  // The handler is built over this object, which is why tests can read `all` after Download
  // returns.
  HttpDownloadProgressHandler Handler() { return HttpDownloadProgressHandler::Of(*this); }
  // The statuses in order, a run of progress reports written once: "0 1 2".
  std::string Kinds() const {
    std::string kinds;
    for (size_t i = 0; i < all.size(); ++i) {
      // A progress report directly after another progress report is skipped, so start, progress,
      // progress, done prints "0 1 2" and a retry's second run shows as "0 1 0 1 2".
      if (i && all[i].Status == hdsProgress && all[i - 1].Status == hdsProgress) continue;
      kinds += (kinds.empty() ? "" : " ") + std::to_string(all[i].Status);
    }
    return kinds;
  }
  // Requires at least one report; every test that calls it has first seen Download return.
  const THttpDownloadInfo& Last() const { return all.back(); }
  std::u16string Error() const {
    for (const auto& info : all) {
      if (info.Status == hdsError) return info.Message;
    }
    return u"<none>";
  }
};

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fault server is shared by all tests; a start error stops the test here, and Reset clears
    // the request records the previous test left.
    ASSERT_EQ(server_.StartError(), "");
    server_.Reset();
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // Process id plus tick count gives each test its own directory, so state, data and target
    // files from other runs are never found.
    dir_ = std::u16string(as_u16cstr(base)) + u"kvhttp_" + IntToStr(GetCurrentProcessId()) + u"_" +
           IntToStr(static_cast<int64_t>(GetTickCount64()));
    // The sub directory is not created here, so a plain Download must create it itself.
    file_ = dir_ + u"\\sub\\target.bin";
    // Proxies have tests of their own; these go direct whatever the user's
    // settings are meanwhile.
    client_->SetAccessType(1);
  }
  // SHFileOperationW needs pFrom ended by two nulls: the appended u'\0' plus the string's own
  // terminator provides them, and FO_DELETE removes the directory tree without prompts; failures
  // are ignored.
  void TearDown() override {
    std::u16string from = dir_ + u'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = as_wcstr(from.c_str());
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }

  // The client keeps partial content in target plus ".tmp" and its resume record in target plus
  // ".sdc"; the tests look for both by these names.
  std::u16string Data() const { return file_ + u".tmp"; }
  std::u16string State() const { return file_ + u".sdc"; }
  // Writes the resume record the client reads in HEAD mode: the length and date the server had,
  // and how many bytes were saved; both directory levels are created first so the INI file can be
  // written.
  void WriteState(std::u16string_view length, std::u16string_view date, std::u16string_view downloaded) {
    CreateDirectoryW(as_wcstr(dir_.c_str()), nullptr);
    CreateDirectoryW(as_wcstr((dir_ + u"\\sub").c_str()), nullptr);
    const auto put = [&](const wchar_t* section, const wchar_t* key, std::u16string_view value) {
      const std::u16string text(value);
      WritePrivateProfileStringW(section, key, as_wcstr(text.c_str()), as_wcstr(State().c_str()));
    };
    put(L"server", L"ContentLen", length);
    put(L"server", L"LastModified", date);
    put(L"download", L"downloadedSize", downloaded);
  }
  std::u16string ReadState(const wchar_t* section, const wchar_t* key) {
    wchar_t value[64] = {};
    // An absent key gives an empty string, and values longer than 63 characters are cut to fit the
    // buffer.
    GetPrivateProfileStringW(section, key, L"", value, 64, as_wcstr(State().c_str()));
    return as_u16cstr(value);
  }
  int32_t Download(const std::u16string& path, TReports* reports = nullptr) {
    // Tag 7 travels into every report and the BeforeDownload hook, where tests check it; without
    // reports an empty handler is passed.
    return client_->Download(server_.Url(path), file_, reports ? reports->Handler() : HttpDownloadProgressHandler{},
                             7, nullptr);
  }
  // The Range header of each GET for `path`.
  std::vector<std::string> Ranges(const std::string& path) {
    std::vector<std::string> ranges;
    // Records list every request the server got for `path`, HEAD included; only GETs are kept, and
    // a GET without a Range header appears as an empty string.
    const IJsonArrayPtr requests = server_.Records(path)->GetArray(u"requests");
    for (int32_t i = 0; i < requests->GetCount(); ++i) {
      const IJsonObjectPtr r = requests->GetObject(i);
      if (r->GetString(u"method") == u"GET") ranges.push_back(U8(r->GetObject(u"headers")->GetString(u"range")));
    }
    return ranges;
  }

  // A single shared server instance, while each fixture gets a fresh client with default settings.
  TFaultServer& server_ = TFaultServer::Get();
  com_ptr<IHttpClient> client_ = NewHttpClient();
  std::u16string dir_, file_;
};

TEST_F(DownloadTest, ReportsStartProgressAndDoneAndMovesTheFileIntoPlace) {
  TReports reports;
  // The slow endpoint sends 16384-byte chunks 60 ms apart, so a run of progress reports arrives
  // with measurable speed.
  ASSERT_EQ(Download(u"/slow?size=400000&chunk=16384&delay=60", &reports), 0) << U8(client_->GetLastError());
  EXPECT_EQ(reports.Kinds(), "0 1 2");
  const THttpDownloadInfo& start = reports.all.front();
  EXPECT_EQ(U8(start.Url), U8(server_.Url(u"/slow?size=400000&chunk=16384&delay=60")));
  EXPECT_EQ(start.Tag, 7);
  // The start report precedes any answer, so the size is still 0 and the result code -1.
  EXPECT_EQ(start.Size, 0);
  EXPECT_EQ(start.ResultCode, -1);
  const THttpDownloadInfo& first = reports.all[1];
  EXPECT_EQ(first.Position, 0);
  EXPECT_EQ(first.Size, 400000);
  EXPECT_EQ(U8(first.SizeText), U8(HttpSizeText(400000)));
  // Reports in the transfer carry a speed, the time left, and their texts.
  const THttpDownloadInfo& middle = reports.all[reports.all.size() - 3];
  EXPECT_GT(middle.Speed, 0);
  EXPECT_GE(middle.LeftTime, 0);
  EXPECT_EQ(U8(middle.SpeedText), U8(HttpSpeedText(middle.Speed)));
  EXPECT_EQ(U8(middle.LeftTimeText), U8(HttpTimeText(middle.LeftTime)));
  const THttpDownloadInfo& done = reports.Last();
  EXPECT_EQ(done.ResultCode, 0);
  EXPECT_EQ(done.Position, 400000);
  EXPECT_FALSE(done.NoUpdate);

  EXPECT_EQ(FirstWrongByte(file_, 0, 400000), -1);
  EXPECT_EQ(SizeOf(file_), 400000);
  // Compared at whole seconds: the moved target carries the server's Last-Modified time, which is
  // what later makes it count as up to date.
  EXPECT_EQ(DateTimeSeconds(LastWrite(file_)), DateTimeSeconds(kServerDate));
  // After success neither the temporary data file nor the resume record is left behind.
  EXPECT_FALSE(Exists(Data()));
  EXPECT_FALSE(Exists(State()));
  EXPECT_EQ(U8(client_->GetLastError()), "");
}

TEST_F(DownloadTest, HeadModeResumesFromTheSmallerOfDataAndRecord) {
  // Resumption and the state file exist only in HEAD mode, as the last part of
  // AnotherVersionOnTheServerStartsOver shows.
  client_->SetUseHead(true);
  // The resume point is the smaller of the data file size and the recorded count: 300000 saved
  // against 200000 recorded asks from 200000, and 150000 against 200000 asks from 150000.
  const struct {
    int64_t data, recorded;
    std::string range;
  } cases[] = {
      {300000, 200000, "bytes=200000-"},  // the data went on after the last record
      {150000, 200000, "bytes=150000-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    server_.Reset();
    // The recorded length and date match the server, so the saved data counts as the same version.
    WriteState(u"1000000", kServerDateText, IntToStr(c.recorded));
    WritePattern(Data(), 0, c.data);
    ASSERT_EQ(Download(u"/file?size=1000000"), 0) << U8(client_->GetLastError());
    EXPECT_EQ(Ranges("/file"), std::vector<std::string>{c.range});
    EXPECT_EQ(SizeOf(file_), 1000000);
    EXPECT_EQ(FirstWrongByte(file_, 0, 1000000), -1);
    EXPECT_FALSE(Exists(State()));
    // The finished target is removed so the next case is not found up to date.
    DeleteFileW(as_wcstr(file_.c_str()));
  }
  // An earlier run fetched it all: no GET, the record goes, and the file
  // carries the server's time, so the next run finds it up to date.
  server_.Reset();
  WriteState(u"1000000", kServerDateText, u"1000000");
  WritePattern(Data(), 0, 1000000);
  ASSERT_EQ(Download(u"/file?size=1000000"), 0) << U8(client_->GetLastError());
  // With everything recorded as fetched, the HEAD request suffices: no GET, and the data is moved
  // into place.
  EXPECT_EQ(Ranges("/file"), std::vector<std::string>{});
  EXPECT_FALSE(Exists(State()));
  EXPECT_EQ(FirstWrongByte(file_, 0, 1000000), -1);
  server_.Reset();
  TReports reports;
  ASSERT_EQ(Download(u"/file?size=1000000", &reports), 0) << U8(client_->GetLastError());
  // The second run finds the target with the server's time and reports NoUpdate without any GET.
  EXPECT_TRUE(reports.Last().NoUpdate);
  EXPECT_EQ(Ranges("/file"), std::vector<std::string>{});
}

TEST_F(DownloadTest, AnotherVersionOnTheServerStartsOver) {
  client_->SetUseHead(true);
  // A record differing by one byte in length or one second in date names another version, so the
  // saved 300000 bytes are discarded.
  const struct {
    const char* name;
    std::u16string length, date;
  } cases[] = {
      {"another length", u"999999", kServerDateText},
      {"another date", u"1000000", u"2023-11-14 22:13:21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Reset();
    WriteState(c.length, c.date, u"300000");
    WritePattern(Data(), 0, 300000);
    ASSERT_EQ(Download(u"/file?size=1000000"), 0) << U8(client_->GetLastError());
    // One GET without a Range header: the whole file from the start.
    EXPECT_EQ(Ranges("/file"), std::vector<std::string>{""});
    EXPECT_EQ(FirstWrongByte(file_, 0, 1000000), -1);
    DeleteFileW(as_wcstr(file_.c_str()));
  }
  // Without HEAD mode there is no resumption, and no state file either.
  client_->SetUseHead(false);
  server_.Reset();
  WriteState(u"1000000", kServerDateText, u"300000");
  WritePattern(Data(), 0, 300000);
  ASSERT_EQ(Download(u"/file?size=1000000"), 0);
  EXPECT_EQ(Ranges("/file"), std::vector<std::string>{""});
  // Outside HEAD mode the existing record is removed as well, not updated.
  EXPECT_FALSE(Exists(State()));
}

TEST_F(DownloadTest, AnUpToDateTargetIsNeitherFetchedNorReplaced) {
  client_->SetUseHead(true);
  // Both directory levels are made by hand because WritePattern does not create them.
  CreateDirectoryW(as_wcstr(dir_.c_str()), nullptr);
  CreateDirectoryW(as_wcstr((dir_ + u"\\sub").c_str()), nullptr);
  WritePattern(file_, 0, 5000);
  // Setting the target's last write time to the server's moment is what makes it up to date.
  const FILETIME date = DateTimeToFileTime(kServerDate);
  {
    const unique_hfile f(CreateFileW(as_wcstr(file_.c_str()), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    SetFileTime(f.get(), nullptr, nullptr, &date);
  }
  // A stale data file of an older download must not replace the good target.
  {
    // Five bytes of other content under the data file's name check that an up-to-date target is
    // kept instead of being replaced by it.
    const unique_hfile stale(CreateFileW(as_wcstr(Data().c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(stale.get(), "stale", 5, &written, nullptr);
  }

  TReports reports;
  ASSERT_EQ(Download(u"/file?size=5000", &reports), 0) << U8(client_->GetLastError());
  // No progress report: nothing is transferred, and the done report carries NoUpdate and the
  // server's size.
  EXPECT_EQ(reports.Kinds(), "0 2");
  EXPECT_TRUE(reports.Last().NoUpdate);
  EXPECT_EQ(reports.Last().Size, 5000);
  EXPECT_EQ(server_.Count("/file"), 1);  // the HEAD request alone
  EXPECT_EQ(FirstWrongByte(file_, 0, 5000), -1);
  EXPECT_EQ(SizeOf(file_), 5000);

  // Without HEAD mode the GET answer tells the same.
  client_->SetUseHead(false);
  reports.all.clear();
  ASSERT_EQ(Download(u"/file?size=5000", &reports), 0) << U8(client_->GetLastError());
  EXPECT_TRUE(reports.Last().NoUpdate);
  EXPECT_EQ(SizeOf(file_), 5000);
  EXPECT_EQ(FirstWrongByte(file_, 0, 5000), -1);
}

TEST_F(DownloadTest, AResumedRequestAnsweredWithAnythingButItsRangeStartsOver) {
  client_->SetUseHead(true);
  // A resumed request must be answered with 206 from the asked offset; a 200 is taken as the whole
  // file written from 0 with no second request, while a 206 from another start or a 416 leads to
  // one more GET without a range.
  const struct {
    const char* path;
    std::vector<std::string> ranges;
  } cases[] = {
      {"/ignore-range", {"bytes=300000-"}},                     // 200: the whole file, written from the start
      {"/wrong-start", {"bytes=300000-", ""}},                 // 206 from elsewhere: asked again
      {"/range-416", {"bytes=300000-", ""}},                   // 416: asked again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    server_.Reset();
    WriteState(u"1000000", kServerDateText, u"300000");
    WritePattern(Data(), 0, 300000);
    // The path takes part in the expected messages only through Ranges, which looks it up without
    // the query.
    ASSERT_EQ(Download(AsciiToUtf16(c.path) + u"?size=1000000"), 0) << U8(client_->GetLastError());
    EXPECT_EQ(Ranges(c.path), c.ranges);
    EXPECT_EQ(SizeOf(file_), 1000000);
    EXPECT_EQ(FirstWrongByte(file_, 0, 1000000), -1);
    DeleteFileW(as_wcstr(file_.c_str()));
  }
}

TEST_F(DownloadTest, AShortFileIsAskedForOnceMoreAfterAPause) {
  // A short answer leads to a pause and one more run with its own start report; in HEAD mode that
  // run resumes at 50000, otherwise it starts over. Failing twice reports the error before done
  // and returns -1.
  const struct {
    const char* name;
    bool useHead;
    std::u16string path;
    int32_t result;
    std::string kinds;
    std::vector<std::string> ranges;
  } cases[] = {
      {"short once", false, u"/short-once?size=100000", 0, "0 1 0 1 2", {"", ""}},
      {"short once, resumed", true, u"/short-once?size=100000", 0, "0 1 0 1 2", {"", "bytes=50000-"}},
      {"short always", false, u"/short-always?size=100000", -1, "0 1 0 1 3 2", {"", ""}},
      {"reset midway", false, u"/drop?size=100000&after=40000", -1, "0 1 0 1 3 2", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Reset();
    client_->SetUseHead(c.useHead);
    TReports reports;
    // Records are keyed by path alone, so the query is cut off for Ranges.
    const std::string path = U8(c.path.substr(0, c.path.find(u'?')));
    ASSERT_EQ(Download(c.path, &reports), c.result) << U8(client_->GetLastError());
    EXPECT_EQ(reports.Kinds(), c.kinds);
    EXPECT_EQ(Ranges(path), c.ranges);
    if (c.result == 0) {
      EXPECT_EQ(FirstWrongByte(file_, 0, 100000), -1);
    } else {
      EXPECT_EQ(U8(reports.Error()), "下载文件小于服务器上记录的大小，请重试!");
      EXPECT_EQ(U8(client_->GetLastError()), "下载文件小于服务器上记录的大小，请重试!");
      // A short failure keeps the data file for a later resume and never creates the target.
      EXPECT_TRUE(Exists(Data()));
      EXPECT_FALSE(Exists(file_));
    }
    // Removes data, state and target so the next case begins empty.
    client_->DeleteDownloadFiles(file_);
  }
}

TEST_F(DownloadTest, AFileLongerThanAnnouncedIsRemovedWithItsState) {
  // A hook that knows better: it resumes from 0 with half the length.
  client_->SetUseHead(true);
  // The hook sees the GET with the tag and the length the HEAD answer gave, and redirects it to
  // another URL with start 0 and a length of 50000, marking it handled and resumable.
  struct THook {
    int calls = 0;
    static void Code(void* self, IHttpClient*, std::u16string& path, std::u16string&, intptr_t& tag,
                     std::u16string_view verb, com_ptr<IHttpHeader>&, int64_t& start, int64_t& length, bool& resume,
                     bool& handled) {
      ++static_cast<THook*>(self)->calls;
      EXPECT_EQ(U8(verb), "GET");
      EXPECT_EQ(tag, 7);
      EXPECT_EQ(length, 100000);
      path = u"/file?size=100000&hooked=1";
      start = 0;
      length = 50000;
      resume = true;
      handled = true;
    }
  } hook;
  client_->SetBeforeDownload(BeforeDownloadHandler{&THook::Code, &hook});
  TReports reports;
  // The server sends all 100000 bytes against the 50000 the hook announced, so the download fails
  // with the longer-file message and data, state and target are all deleted.
  EXPECT_EQ(Download(u"/file?size=100000", &reports), -1);
  EXPECT_EQ(hook.calls, 1);
  EXPECT_EQ(reports.Kinds(), "0 1 3 2");
  EXPECT_EQ(U8(reports.Error()), "下载文件大于服务器上记录的大小，请重试!");
  const IJsonArrayPtr requests = server_.Records("/file")->GetArray(u"requests");
  // The last GET carries the hook's target, proving the rewritten path was used.
  EXPECT_EQ(U8(requests->GetObject(requests->GetCount() - 1)->GetString(u"target")), "/file?size=100000&hooked=1");
  EXPECT_FALSE(Exists(file_));
  EXPECT_FALSE(Exists(Data()));
  EXPECT_FALSE(Exists(State()));
}

TEST_F(DownloadTest, WithoutALengthAnySizeIsAcceptedAndTheTimeLeftIsUnknown) {
  TReports reports;
  ASSERT_EQ(Download(u"/no-length?size=200000&delay=60", &reports), 0) << U8(client_->GetLastError());
  // At least four reports guarantee some progress reports for the loop to check.
  ASSERT_GE(reports.all.size(), 4u);
  for (const THttpDownloadInfo& info : reports.all) {
    if (info.Status != hdsProgress) continue;
    // With no Content-Length the size stays 0 and the time left is -1 with its placeholder text,
    // yet all 200000 bytes are kept.
    EXPECT_EQ(info.LeftTime, -1);
    EXPECT_EQ(U8(info.LeftTimeText), "--:--:--");
    EXPECT_EQ(info.Size, 0);
  }
  EXPECT_EQ(SizeOf(file_), 200000);
}

TEST_F(DownloadTest, CancelledAtTheStartItFailsInTheTransferItStopsResumably) {
  client_->SetUseHead(true);
  TReports atStart;
  // Cancelling on the start report returns -1 before any request, HEAD included, reaches the
  // server.
  atStart.cancelWhen = [](const THttpDownloadInfo& i) { return i.Status == hdsStart; };
  EXPECT_EQ(Download(u"/changing-lastmod?size=600000&chunk=16384&delay=40", &atStart), -1);
  EXPECT_EQ(atStart.Kinds(), "0 2");
  EXPECT_EQ(atStart.Last().ResultCode, -1);
  EXPECT_EQ(server_.Count("/changing-lastmod"), 0);

  // Stopped after the first second: the data and state files stay, the
  // record never ahead of the data.
  TReports inTransfer;
  // Cancelling in the transfer returns 1 and keeps the data file and the record, with the record
  // between 200000 and the data size, never beyond the data.
  inTransfer.cancelWhen = [](const THttpDownloadInfo& i) { return i.Status == hdsProgress && i.Position >= 200000; };
  EXPECT_EQ(Download(u"/slow?size=600000&chunk=16384&delay=40", &inTransfer), 1);
  EXPECT_EQ(inTransfer.Kinds(), "0 1 2");
  EXPECT_EQ(inTransfer.Last().ResultCode, 1);
  ASSERT_TRUE(Exists(Data()));
  const int64_t recorded = std::stoll(U8(ReadState(L"download", L"downloadedSize")));
  EXPECT_GE(recorded, 200000);
  EXPECT_LE(recorded, SizeOf(Data()));
  EXPECT_FALSE(Exists(file_));

  // The same version goes on where the data ends...
  ASSERT_EQ(Download(u"/slow?size=600000&chunk=65536&delay=0"), 0) << U8(client_->GetLastError());
  EXPECT_EQ(Ranges("/slow").back(), "bytes=" + std::to_string(recorded) + "-");
  EXPECT_EQ(FirstWrongByte(file_, 0, 600000), -1);

  // ...a version that changed since starts over.
  client_->DeleteDownloadFiles(file_);
  inTransfer.all.clear();
  EXPECT_EQ(Download(u"/changing-lastmod?size=600000&chunk=16384&delay=40", &inTransfer), 1);
  ASSERT_EQ(Download(u"/changing-lastmod?size=600000"), 0) << U8(client_->GetLastError());
  EXPECT_EQ(Ranges("/changing-lastmod"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(FirstWrongByte(file_, 0, 600000), -1);
}

TEST_F(DownloadTest, AnErrorRaisedInsideIsReportedAfterTheDoneReport) {
  TReports reports;
  // A malformed escape fails inside the request: the done report comes with -1 and the error
  // report follows it, the reverse of other failures.
  EXPECT_EQ(Download(u"/file?x=%zz", &reports), -1);
  EXPECT_EQ(reports.Kinds(), "0 2 3");
  EXPECT_EQ(reports.all[1].ResultCode, -1);
  // The position is the length of the URL before the percent sign.
  EXPECT_EQ(U8(reports.Error()), U8(u"Invalid URL encoded character (%zz) at position " +
                                     IntToStr(server_.Url(u"/file?x=").size())));
}

TEST_F(DownloadTest, TheSizeLimitAppliesInHeadModeOnly) {
  // A 2000-byte file against a 1000-byte limit fails only when HEAD gives the size in advance;
  // without HEAD all 2000 bytes are written.
  client_->SetMaxDownloadSize(1000);
  client_->SetUseHead(true);
  TReports reports;
  EXPECT_EQ(Download(u"/file?size=2000", &reports), -1);
  EXPECT_EQ(reports.Kinds(), "0 3 2");
  EXPECT_EQ(U8(reports.Error()), "超过下载文件大小限制！");
  client_->SetUseHead(false);
  EXPECT_EQ(Download(u"/file?size=2000"), 0);
  EXPECT_EQ(SizeOf(file_), 2000);
}

TEST_F(DownloadTest, EveryFailureLeavesItsMessageAlsoWithoutAHandler) {
  // A plain file named blocker makes any path below it fail with ERROR_PATH_NOT_FOUND.
  const std::u16string blocked = dir_ + u"\\blocker";
  const struct {
    const char* name;
    bool useHead;
    std::u16string url;
    std::u16string file;
    std::u16string message;
  } cases[] = {
      {"no file name", false, server_.Url(u"/file"), u"", u"下载保存路径为空！"},
      {"no url", false, u"", file_, u"URL地址为空！"},
      {"not http", false, u"ftp://127.0.0.1/x", file_, u"URL类型不是HTTP/HTTPS！"},
      {"bad escape", false, server_.Url(u"/file?%zz"), file_,
       u"Invalid URL encoded character (%zz) at position " + IntToStr(server_.Url(u"/file?").size())},
      {"not found", false, server_.Url(u"/status/404"), file_, u"[404]Not Found"},
      {"not found in HEAD mode", true, server_.Url(u"/status/404"), file_, u"获取下载包信息失败!"},
      {"no connection", false, u"http://127.0.0.1:1/x", file_,
       u"[12029]" + HttpErrorText(ERROR_WINHTTP_CANNOT_CONNECT)},
      {"no connection in HEAD mode", true, u"http://127.0.0.1:1/x", file_,
       u"获取下载包信息失败:" + HttpErrorText(ERROR_WINHTTP_CANNOT_CONNECT)},
      {"unwritable directory", false, server_.Url(u"/file"), blocked + u"\\sub\\f.bin",
       u"创建下载文件失败:" + HttpErrorText(ERROR_PATH_NOT_FOUND)},
      {"silent server", false, server_.Url(u"/silence?seconds=20"), file_,
       u"从网络读取文件失败[" + IntToStr(UnderWine() ? WSAETIMEDOUT : ERROR_WINHTTP_TIMEOUT) + u"]:" +
           HttpErrorText(UnderWine() ? WSAETIMEDOUT : ERROR_WINHTTP_TIMEOUT)},
  };
  // dir_ is created so the blocker file can be made inside it.
  CreateDirectoryW(as_wcstr(dir_.c_str()), nullptr);
  const unique_hfile blocker(CreateFileW(as_wcstr(blocked.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // One second of timeout makes the 20-second silent server fail quickly.
  client_->SetTimeout(1000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->SetUseHead(c.useHead);
    // An empty handler and tag 0: each message must still reach GetLastError, and the target must
    // never appear.
    EXPECT_EQ(client_->Download(c.url, c.file, {}, 0, nullptr), -1);
    EXPECT_EQ(U8(client_->GetLastError()), U8(c.message));
    EXPECT_FALSE(Exists(c.file));
  }
  // Connection failures are tried RetryTimes times; a negative count sends
  // nothing at all.
  server_.Reset();
  client_->SetUseHead(false);
  // /drop?before=1 drops the connection before answering, so three tries reach the server three
  // times.
  client_->SetRetryTimes(3);
  EXPECT_EQ(Download(u"/drop?before=1"), -1);
  EXPECT_EQ(server_.Count("/drop"), 3);
  // A negative count sends nothing and fails with its own message.
  client_->SetRetryTimes(-1);
  EXPECT_EQ(Download(u"/file"), -1);
  EXPECT_EQ(U8(client_->GetLastError()), "发送下载请求失败!");
  EXPECT_EQ(server_.Count("/file"), 0);
}

TEST_F(DownloadTest, ATargetThatCannotBeReplacedFailsAndNoFileTakesItsName) {
  // The data file held open without delete sharing: the rename fails.
  unique_hfile holder;
  TReports reports;
  // Used as a hook, never cancelling: on the first progress report it opens the data file sharing
  // read and write but not delete, so the final rename fails with a sharing violation.
  reports.cancelWhen = [&](const THttpDownloadInfo& i) {
    if (i.Status == hdsProgress && !holder) {
      holder.reset(CreateFileW(as_wcstr(Data().c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    }
    return false;
  };
  EXPECT_EQ(Download(u"/file?size=100000", &reports), -1);
  EXPECT_TRUE(holder);
  EXPECT_EQ(reports.Kinds(), "0 1 3 2");
  EXPECT_EQ(U8(reports.Error()), U8(client_->GetLastError()));
  EXPECT_EQ(U8(client_->GetLastError()),
            U8(u"重命名[" + Data() + u"]为[" + file_ + u"]失败:" + HttpErrorText(ERROR_SHARING_VIOLATION)));
  EXPECT_EQ(reports.Last().ResultCode, -1);
  // The failed rename leaves no file under the target's name.
  EXPECT_FALSE(Exists(file_));
  holder.reset();

  // A directory where the target should be cannot be replaced either.
  client_->DeleteDownloadFiles(file_);
  // A directory at the target's name cannot be deleted; the message names only the file part.
  CreateDirectoryW(as_wcstr(file_.c_str()), nullptr);
  EXPECT_EQ(Download(u"/file?size=100000"), -1);
  EXPECT_EQ(U8(client_->GetLastError()),
            "存在同名文件[target.bin]，删除该文件失败：" + U8(HttpErrorText(ERROR_ACCESS_DENIED)));
}

TEST_F(DownloadTest, ResumesBeyondFourGiB) {
  // A sparse data file holds all but the last 1 MiB of a 5 GiB file.
  const int64_t size = (int64_t{5} << 30) + 12345;
  const int64_t offset = size - (1 << 20) - 7;
  client_->SetUseHead(true);
  // The size limit applies in HEAD mode, so it is raised above the 5 GiB file.
  client_->SetMaxDownloadSize(int64_t{8} << 30);
  // The record says 4096 bytes more than the data holds, so the smaller value, the data size, is
  // where the request starts.
  WriteState(IntToStr(size), kServerDateText, IntToStr(offset + 4096));
  {
    const unique_hfile data(CreateFileW(as_wcstr(Data().c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = offset;
    // The data file is only extended to the offset, not written, so its head holds no pattern
    // bytes.
    ASSERT_TRUE(SetFilePointerEx(data.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(data.get()));
  }
  TReports reports;
  ASSERT_EQ(Download(u"/file?size=" + IntToStr(size), &reports), 0) << U8(client_->GetLastError());
  EXPECT_EQ(Ranges("/file"), std::vector<std::string>{"bytes=" + std::to_string(offset) + "-"});
  EXPECT_EQ(reports.all[1].Position, offset);
  EXPECT_EQ(reports.all[1].Size, size);
  EXPECT_EQ(reports.Last().Position, size);
  EXPECT_EQ(SizeOf(file_), size);
  // Only the tail is checked, because the bytes before the offset were never written as pattern.
  EXPECT_EQ(FirstWrongByte(file_, offset, size - offset), -1);
}

TEST_F(DownloadTest, TheCallersCheckSeesTheContentBeforeItTakesTheTargetsName) {
  client_->SetUseHead(true);
  // The download check is set through THttpClient, so the interface pointer is cast to it first.
  auto* client = dynamic_cast<THttpClient*>(client_.get());
  ASSERT_NE(client, nullptr);
  struct TCheck {
    std::u16string answer;
    std::vector<std::u16string> files;
    bool targetThere = false;
    std::u16string target;
    // Records each checked file and whether the target already exists at that moment; an empty
    // answer accepts, any other text refuses and becomes the error message.
    std::u16string operator()(const std::u16string& file) {
      files.push_back(file);
      targetThere = Exists(target);
      return answer;
    }
  } check{u"", {}, false, file_};
  client->SetDownloadCheck(HttpDownloadCheck::Of(check));

  // Accepted: the data file is checked while the target does not exist yet.
  ASSERT_EQ(Download(u"/file?size=5000"), 0) << U8(client_->GetLastError());
  // Fresh content is checked as the data file, before it takes the target's name.
  EXPECT_EQ(check.files, std::vector<std::u16string>{Data()});
  EXPECT_FALSE(check.targetThere);
  EXPECT_EQ(SizeOf(file_), 5000);

  // An up-to-date target is checked itself; refused, it goes.
  check.files.clear();
  check.answer = u"refused";
  TReports reports;
  EXPECT_EQ(Download(u"/file?size=5000", &reports), -1);
  // An up-to-date target is checked in place; refused, it is deleted and the run fails with "0 3
  // 2".
  EXPECT_EQ(check.files, std::vector<std::u16string>{file_});
  EXPECT_EQ(reports.Kinds(), "0 3 2");
  EXPECT_EQ(U8(reports.Error()), "refused");
  EXPECT_EQ(reports.Last().ResultCode, -1);
  EXPECT_FALSE(Exists(file_));

  // Refused fresh content leaves nothing to find or resume.
  check.files.clear();
  EXPECT_EQ(Download(u"/file?size=5000"), -1);
  // Refused new content is removed together with its record, so nothing remains to find or resume.
  EXPECT_EQ(check.files, std::vector<std::u16string>{Data()});
  EXPECT_EQ(U8(client_->GetLastError()), "refused");
  EXPECT_FALSE(Exists(file_));
  EXPECT_FALSE(Exists(Data()));
  EXPECT_FALSE(Exists(State()));

  // The check is the job's: a clone does not take it.
  check.files.clear();
  const com_ptr<IHttpClient> clone = client_->Clone();
  // A clone downloads without calling the check, so the check stays with the client it was set on.
  ASSERT_EQ(clone->Download(server_.Url(u"/file?size=5000"), file_, {}, 0, nullptr), 0);
  EXPECT_TRUE(check.files.empty());
}

}  // namespace
