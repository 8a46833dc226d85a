// IHttpClient::Download: one URL into one file through a ".tmp" data file,
// with progress reports, cancellation, one automatic second try of a short
// file, and in HEAD mode resumption across runs from a ".sdc" state file.
#include <algorithm>
#include <memory>
#include <new>

#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

namespace {

bool PathExists(const std::u16string& path) { return GetFileAttributesW(as_wcstr(path.c_str())) != INVALID_FILE_ATTRIBUTES; }

// Size and last-write time of a file (not a directory).
bool FileInfo(const std::u16string& path, int64_t& size, double& lastWrite) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(as_wcstr(path.c_str()), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  lastWrite = FileTimeToDateTime(data.ftLastWriteTime);
  return true;
}

int64_t FileSizeOf(const std::u16string& path) {
  int64_t size = 0;
  double lastWrite = 0;
  return FileInfo(path, size, lastWrite) ? size : -1;
}

// The file already is this version: the same size and, to the second, the
// server's date.
bool FileIsVersion(const std::u16string& path, int64_t size, double lastModified) {
  int64_t fileSize = 0;
  double lastWrite = 0;
  return lastModified != 0 && FileInfo(path, fileSize, lastWrite) && fileSize == size &&
         DateTimeSeconds(lastWrite) == DateTimeSeconds(lastModified);
}

std::u16string ErrorWithCode(std::u16string_view prefix, DWORD error) {
  return error ? std::u16string(prefix) + u":" + HttpErrorText(error) : std::u16string(prefix) + u"!";
}

}  // namespace

// One run of Download, from its start report to its done report.
class TDownloadRun {
 public:
  TDownloadRun(THttpClient& client, std::u16string_view url, std::u16string_view fileName,
               HttpDownloadProgressHandler onProgress, intptr_t tag, IHttpHeader* requestHeaders)
      : client_(client), url_(url), onProgress_(onProgress), tag_(tag), headers_(requestHeaders) {
    SetFileName(fileName);
  }

  int32_t Run();
  bool RetryScheduled() const { return retry_; }

 private:
  void SetFileName(std::u16string_view fileName);
  // A report to the handler, when there is one; true when it asks to cancel.
  bool Report(uint8_t status, std::u16string_view message = {});
  // The message becomes the client's LastError, with or without a handler.
  void Error(std::u16string message);
  void Transfer();
  bool QueryHead(const std::u16string& path, bool isHttps, const std::u16string& userName,
                 const std::u16string& password);
  void ChooseResume(std::u16string& path);
  bool SendGet(const std::u16string& path, bool isHttps, const std::u16string& userName,
               const std::u16string& password);
  // A resumed request that the server does not continue: from the start.
  void StartOver();
  bool OpenDataFile();
  void ReadBody();
  void EndOfBody();
  void EndStep();
  // The caller's check of the content, before it takes the target's name.
  void CheckContent();
  // Flushes the data file, then records in the state file how much of it
  // is there: the state never runs ahead of the data.
  bool SaveProgress();
  TDownloadState ReadState() const;
  void WriteState(const char16_t* section, const char16_t* key, const std::u16string& value) const;

  THttpClient& client_;
  const std::u16string url_;
  std::u16string fileName_, dataFile_, stateFile_;
  const HttpDownloadProgressHandler onProgress_;
  intptr_t tag_;
  com_ptr<IHttpHeader> headers_;

  int32_t result_ = -1;
  int64_t startOffset_ = 0;
  int64_t contentLength_ = 0;
  double lastModified_ = 0;
  int64_t downloaded_ = 0;
  int64_t leftTime_ = 0;
  int64_t speed_ = 0;
  int64_t saved_ = -1;  // start offset + downloaded as last recorded
  bool cancelledAtStart_ = false;
  bool noUpdate_ = false;
  bool resume_ = false;
  bool retry_ = false;
  // The data file holds the whole body, completed or verified by this call:
  // only then may it replace the target.
  bool complete_ = false;

  unique_hinternet session_, connection_, request_;
  unique_hfile file_;
  std::unique_ptr<char[]> buffer_;
};

void TDownloadRun::SetFileName(std::u16string_view fileName) {
  fileName_ = fileName;
  dataFile_ = client_.GetTempFileName(fileName_);
  // The profile functions take a bare name as one in the Windows directory:
  // the state file sits beside the data file whatever the name's form.
  const std::u16string state = client_.GetStateFileName(fileName_);
  stateFile_ = SizedText([&](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(as_wcstr(state.c_str()), size, buffer, nullptr);
  });
  if (stateFile_.empty()) stateFile_ = state;
}

bool TDownloadRun::Report(uint8_t status, std::u16string_view message) {
  if (!onProgress_) return false;
  THttpDownloadInfo info;
  info.Url = url_;
  info.Status = status;
  info.Tag = tag_;
  info.Message = message;
  info.ResultCode = result_;
  info.NoUpdate = noUpdate_;
  if (status != hdsStart) {
    info.Position = startOffset_ + downloaded_;
    info.Size = contentLength_;
    info.LeftTime = leftTime_;
    info.Speed = speed_;
  }
  SetDownloadInfoTexts(info);
  bool cancel = false;
  onProgress_(info, cancel);
  return cancel;
}

void TDownloadRun::Error(std::u16string message) {
  client_.lastError_ = message;
  Report(hdsError, message);
}

int32_t TDownloadRun::Run() {
  if (fileName_.empty()) {
    Error(u"下载保存路径为空！");
    return -1;
  }
  std::u16string failure;
  bool failed = false;
  try {
    ForceDirectories(ExtractFileDir(dataFile_));
    cancelledAtStart_ = Report(hdsStart);
    Transfer();
  } catch (const std::exception& e) {
    failed = true;
    failure = HttpExceptionText(e);
  }
  if (failed) {
    result_ = -1;
    retry_ = false;
    complete_ = false;
  }
  try {
    EndStep();
  } catch (const std::exception& e) {
    if (!failed) failure = HttpExceptionText(e);
    failed = true;
    result_ = -1;
    retry_ = false;
  }
  if (failed) {
    try {
      Error(failure);
    } catch (const std::exception&) {
      // A handler that raises again is not asked a third time; nothing
      // escapes to the caller.
    }
  }
  return result_;
}

void TDownloadRun::Transfer() {
  std::u16string path = HttpUrlDecode(url_), userName, password, errorText;
  bool isHttps = false;
  if (!client_._CreateInternetConnect(path, userName, isHttps, errorText, connection_, session_, password)) {
    Error(errorText);
    return;
  }
  if (cancelledAtStart_) return;
  if (client_.settings_.useHead) {
    if (!QueryHead(path, isHttps, userName, password)) return;
    if (contentLength_ > client_.settings_.maxDownloadSize) {
      Error(u"超过下载文件大小限制！");
      return;
    }
    if (FileIsVersion(fileName_, contentLength_, lastModified_)) {
      noUpdate_ = true;
      result_ = 0;
      return;
    }
    ChooseResume(path);
    if (complete_) return;
  } else if (IsFile(stateFile_)) {
    DeleteFileW(as_wcstr(stateFile_.c_str()));
  }
  if (!SendGet(path, isHttps, userName, password) || !OpenDataFile()) return;

  const int32_t size = client_.settings_.bufferSize;
  buffer_.reset(size > 0 ? new (std::nothrow) char[size] : nullptr);
  if (!buffer_) {
    Error(ErrorWithCode(u"创建缓冲区失败", size > 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER));
    return;
  }
  // Without a length the time left is unknown from the start.
  leftTime_ = contentLength_ > 0 ? 0 : -1;
  speed_ = 0;
  if (Report(hdsProgress)) {
    result_ = 1;
    return;
  }
  ReadBody();
}

bool TDownloadRun::QueryHead(const std::u16string& path, bool isHttps, const std::u16string& userName,
                             const std::u16string& password) {
  const unique_hinternet head = THttpClient::OpenRequest(connection_.get(), u"HEAD", path, isHttps);
  if (!head) {
    Error(ErrorWithCode(u"获取下载包信息失败", ::GetLastError()));
    return false;
  }
  if (!THttpClient::AddRequestHeaders(head.get(), headers_.get(), false, 0)) {
    Error(u"组织请求头失败！");
    return false;
  }
  if (!client_.SendWithRetry(head.get(), client_.settings_.retryTimes, {}, userName, password)) {
    Error(ErrorWithCode(u"获取下载包信息失败", client_.sendError_));
    return false;
  }
  contentLength_ = std::max<int64_t>(QueryContentLength(head.get()), 0);
  lastModified_ = QueryLastModified(head.get());
  return true;
}

void TDownloadRun::ChooseResume(std::u16string& path) {
  bool handled = false;
  if (const BeforeDownloadHandler hook = client_.beforeDownload_) {
    std::u16string hookPath = path, hookFile = fileName_;
    int64_t start = 0, length = contentLength_;
    bool resume = false;
    hook.code(hook.context, &client_, hookPath, hookFile, tag_, u"GET", headers_, start, length, resume, handled);
    if (hookFile != fileName_) SetFileName(hookFile);
    if (handled) {
      path = hookPath;
      startOffset_ = start;
      contentLength_ = length;
      resume_ = resume;
    }
  }
  if (!handled && contentLength_ > 0 && IsFile(dataFile_)) {
    bool matches = false;
    const int64_t offset =
        ResumeOffset(ReadState(), contentLength_, lastModified_, FileSizeOf(dataFile_), matches);
    if (matches) {
      startOffset_ = offset;
      if (startOffset_ == contentLength_) {
        // An earlier run fetched everything: only the stamp and the rename
        // are left, and the record has served.
        DeleteFileW(as_wcstr(stateFile_.c_str()));
        noUpdate_ = true;
        result_ = 0;
        complete_ = true;
        return;
      }
      resume_ = true;
    }
  }
  WriteState(u"server", u"ContentLen", IntToStr(contentLength_));
  WriteState(u"server", u"LastModified", StateDateText(lastModified_));
  // A record of an older run must not vouch for data this run replaces.
  WriteState(u"download", u"downloadedSize", IntToStr(resume_ ? startOffset_ : 0));
  saved_ = resume_ ? startOffset_ : 0;
  if (!resume_ && IsFile(dataFile_)) DeleteFileW(as_wcstr(dataFile_.c_str()));
}

bool TDownloadRun::SendGet(const std::u16string& path, bool isHttps, const std::u16string& userName,
                           const std::u16string& password) {
  for (;;) {
    request_ = THttpClient::OpenRequest(connection_.get(), u"GET", path, isHttps);
    if (!request_) {
      Error(ErrorWithCode(u"发送下载请求失败", ::GetLastError()));
      return false;
    }
    if (!THttpClient::AddRequestHeaders(request_.get(), headers_.get(), resume_, startOffset_)) {
      Error(u"组织请求头失败！");
      return false;
    }
    const bool ranged = resume_ && startOffset_ != 0;
    const bool sent = client_.SendWithRetry(request_.get(), client_.settings_.retryTimes, {}, userName, password);
    if (ranged) {
      // A resumed request must be answered by the rest of the file: 206 from
      // the offset. A 200 carries the whole file, which this response then
      // writes from the start; a 416 or a range from elsewhere is asked for
      // again without a range.
      if (sent && client_.lastStatus_ == HTTP_STATUS_OK) {
        StartOver();
        return true;
      }
      TContentRange range;
      std::u16string rangeText;
      const bool fits = sent && client_.lastStatus_ == HTTP_STATUS_PARTIAL_CONTENT &&
                        QueryHeaderText(request_.get(), WINHTTP_QUERY_CONTENT_RANGE, rangeText) &&
                        ParseContentRange(rangeText, range) && range.First == startOffset_;
      if (fits) return true;
      if (sent || client_.lastStatus_ == 416 /* Range Not Satisfiable */) {
        request_.reset();
        client_.lastError_.clear();
        StartOver();
        continue;
      }
    }
    if (sent) return true;
    if (client_.lastError_.empty()) client_.lastError_ = ErrorWithCode(u"发送下载请求失败", client_.sendError_);
    Error(client_.lastError_);
    return false;
  }
}

void TDownloadRun::StartOver() {
  resume_ = false;
  startOffset_ = 0;
  // The record must not vouch for data that is about to be replaced.
  if (client_.settings_.useHead && IsFile(stateFile_)) {
    WriteState(u"download", u"downloadedSize", u"0");
    saved_ = 0;
  }
}

bool TDownloadRun::OpenDataFile() {
  if (resume_) {
    file_.reset(CreateFileW(as_wcstr(dataFile_.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    // Whatever lies beyond the offset is not vouched for by the state.
    LARGE_INTEGER offset;
    offset.QuadPart = startOffset_;
    if (file_ && (!SetFilePointerEx(file_.get(), offset, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get()))) {
      file_.reset();
    }
  } else {
    const int64_t length = QueryContentLength(request_.get());
    contentLength_ = length > 0 ? length : 0;
    lastModified_ = QueryLastModified(request_.get());
    if (contentLength_ > 0 && FileIsVersion(fileName_, contentLength_, lastModified_)) {
      noUpdate_ = true;
      result_ = 0;
      return false;
    }
    if (PathExists(fileName_) && !DeleteFileW(as_wcstr(fileName_.c_str()))) {
      Error(StrFormat(u"存在同名文件[%s]，删除该文件失败：%s",
                      {ExtractFileName(fileName_), HttpErrorText(::GetLastError())}));
      return false;
    }
    file_.reset(CreateFileW(as_wcstr(dataFile_.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file_) {
    Error(ErrorWithCode(u"创建下载文件失败", ::GetLastError()));
    return false;
  }
  saved_ = startOffset_;
  return true;
}

void TDownloadRun::ReadBody() {
  const DWORD bufferSize = static_cast<DWORD>(client_.settings_.bufferSize);
  uint64_t windowStart = GetTickCount64();
  uint64_t lastSave = windowStart;
  int64_t windowBytes = 0;
  for (;;) {
    // What has arrived, up to a buffer: on a slow stream reports and
    // cancellation stay timely instead of waiting for a full buffer. Small
    // arrivals gather in the buffer for up to a tenth of a second, so that
    // the file is written in large pieces.
    DWORD read = 0;
    bool end = false, failed = false;
    DWORD error = 0;
    const uint64_t gatherStart = GetTickCount64();
    do {
      DWORD available = 0;
      DWORD n = 0;
      const DWORD space = bufferSize - read;
      if (!WinHttpQueryDataAvailable(request_.get(), &available) ||
          !WinHttpReadData(request_.get(), buffer_.get() + read, available ? std::min(available, space) : space, &n)) {
        failed = true;
        error = ::GetLastError();
        break;
      }
      if (n == 0) {
        end = true;
        break;
      }
      read += n;
    } while (read < bufferSize && GetTickCount64() - gatherStart < 100);

    if (read > 0) {
      DWORD written = 0;
      if (!WriteFile(file_.get(), buffer_.get(), read, &written, nullptr)) {
        Error(u"写文件失败:" + HttpErrorText(::GetLastError()));
        return;
      }
      if (written != read) {
        Error(u"期待写入[" + IntToStr(read) + u"]与实际写入[" + IntToStr(written) + u"]大小不一致！");
        return;
      }
      downloaded_ += read;
      windowBytes += read;
      const uint64_t now = GetTickCount64();
      const uint64_t elapsed = now - windowStart;
      if (client_.settings_.useHead && now - lastSave >= client_.stateInterval_) {
        if (!SaveProgress()) return;
        lastSave = now;
      }
      if (elapsed >= 1000) {
        const int64_t done = startOffset_ + downloaded_;
        leftTime_ = contentLength_ > 0 && done <= contentLength_
                        ? RoundHalfEven(static_cast<double>(contentLength_ - done) /
                                        static_cast<double>(windowBytes) * static_cast<double>(elapsed))
                        : -1;
        speed_ = RoundHalfEven(static_cast<double>(windowBytes) / static_cast<double>(elapsed) * 1000);
        windowStart = now;
        windowBytes = 0;
      }
      if (elapsed > 500 && Report(hdsProgress)) {
        result_ = 1;
        return;
      }
    }
    if (failed) {
      // A connection closed or reset before the announced length is a
      // short body, whichever way the platform reports it.
      if ((error == ERROR_WINHTTP_CONNECTION_ERROR || error == WSAECONNRESET) && contentLength_ > 0 &&
          startOffset_ + downloaded_ < contentLength_) {
        break;
      }
      Error(error ? u"从网络读取文件失败[" + IntToStr(error) + u"]:" + HttpErrorText(error) : u"从网络读取文件失败!");
      return;
    }
    if (end) break;
  }
  EndOfBody();
}

void TDownloadRun::EndOfBody() {
  Report(hdsProgress);  // the last one; too late to cancel
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file_.get(), &size)) {
    Error(u"写文件失败:" + HttpErrorText(::GetLastError()));
    return;
  }
  if (contentLength_ == 0 || size.QuadPart == contentLength_) {
    result_ = 0;
    complete_ = true;
    if (IsFile(stateFile_)) DeleteFileW(as_wcstr(stateFile_.c_str()));
  } else if (size.QuadPart < contentLength_) {
    // What there is stays for the second try to go on from.
    if (client_.settings_.useHead && !SaveProgress()) return;
    if (client_.shortRetryCount_ == 0) {
      client_.shortRetryCount_ = 1;
      retry_ = true;
    } else {
      client_.shortRetryCount_ = 0;
      Error(u"下载文件小于服务器上记录的大小，请重试!");
    }
  } else {
    file_.reset();
    Error(u"下载文件大于服务器上记录的大小，请重试!");
    client_.DeleteDownloadFiles(fileName_);
  }
}

bool TDownloadRun::SaveProgress() {
  const int64_t done = startOffset_ + downloaded_;
  if (done == saved_) return true;
  if (!FlushFileBuffers(file_.get())) {
    Error(u"写文件失败:" + HttpErrorText(::GetLastError()));
    return false;
  }
  WriteState(u"download", u"downloadedSize", IntToStr(done));
  saved_ = done;
  return true;
}

TDownloadState TDownloadRun::ReadState() const {
  TDownloadState state;
  state.Exists = IsFile(stateFile_);
  const auto read = [&](const wchar_t* section, const wchar_t* key) {
    wchar_t value[256] = {};
    const DWORD n = GetPrivateProfileStringW(section, key, L"", value, 256, as_wcstr(stateFile_.c_str()));
    return std::u16string(as_u16cstr(value), n);
  };
  if (state.Exists) {
    state.ContentLen = read(L"server", L"ContentLen");
    state.LastModified = read(L"server", L"LastModified");
    state.DownloadedSize = read(L"download", L"downloadedSize");
  }
  return state;
}

void TDownloadRun::WriteState(const char16_t* section, const char16_t* key, const std::u16string& value) const {
  WritePrivateProfileStringW(as_wcstr(section), as_wcstr(key), as_wcstr(value.c_str()), as_wcstr(stateFile_.c_str()));
}

void TDownloadRun::EndStep() {
  buffer_.reset();
  if (file_) {
    // What a failed or cancelled run fetched stays resumable.
    if (result_ != 0 && client_.settings_.useHead && IsFile(stateFile_)) SaveProgress();
    file_.reset();
  }
  // The server's time makes the next run see this version as up to date;
  // stamped by name, as a run that resumed with nothing left to fetch never
  // opened the file.
  if (result_ == 0 && lastModified_ != 0) {
    const unique_hfile data(CreateFileW(as_wcstr(dataFile_.c_str()), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    const FILETIME time = DateTimeToFileTime(lastModified_);
    if (data) SetFileTime(data.get(), nullptr, nullptr, &time);
  }
  request_.reset();
  if (result_ == 0 && client_.downloadCheck_) CheckContent();
  if (result_ == 0 && complete_ && IsFile(dataFile_) && !SamePathText(dataFile_, fileName_)) {
    if (PathExists(fileName_) && !DeleteFileW(as_wcstr(fileName_.c_str()))) {
      result_ = -1;
      Error(u"删除[" + fileName_ + u"]文件失败:" + HttpErrorText(::GetLastError()));
    } else if (!MoveFileW(as_wcstr(dataFile_.c_str()), as_wcstr(fileName_.c_str()))) {
      result_ = -1;
      Error(u"重命名[" + dataFile_ + u"]为[" + fileName_ + u"]失败:" + HttpErrorText(::GetLastError()));
    }
  }
  if (!retry_) Report(hdsDone);
  connection_.reset();
  session_.reset();
}

void TDownloadRun::CheckContent() {
  const bool fetched = complete_ && IsFile(dataFile_) && !SamePathText(dataFile_, fileName_);
  const std::u16string refusal = client_.downloadCheck_(fetched ? dataFile_ : fileName_);
  if (refusal.empty()) return;
  result_ = -1;
  complete_ = false;
  client_.DeleteDownloadFiles(fileName_);
  Error(refusal);
}

int32_t THttpClient::Download(std::u16string_view url, std::u16string_view fileName,
                              HttpDownloadProgressHandler onProgress, intptr_t tag, IHttpHeader* requestHeaders) {
  lastError_.clear();
  TDownloadRun run(*this, url, fileName, onProgress, tag, requestHeaders);
  int32_t result = run.Run();
  if (run.RetryScheduled()) {
    Sleep(500);
    result = Download(url, fileName, onProgress, tag, requestHeaders);
    // The second try was this call's; the next call has its own.
    shortRetryCount_ = 0;
  }
  return result;
}
