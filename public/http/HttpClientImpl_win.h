// The HTTP client of the library and of the maker's other libraries, on the
// platform's HTTP service (WinHTTP): header objects, the client with its
// proxy modes, timeouts, credentials for authentication challenges, tolerant
// certificate handling and small retry loop, the resumable file download
// (HttpDownload_win.cpp), and the process-wide shared client whose settings
// pages change.
//
// Every operation reports failure through its result (false, or a non-zero
// download result) and a Chinese message in GetLastError; none raises. A
// client is not locked: the shared one is used from the host's main thread
// and every long job works on a Clone of its own.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <winhttp.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "KVNativeHost.h"
#include "public/http/HttpClientImpl.h"
#include "public/win/WinComObject.h"
#include "public/win/WinHandle.h"

namespace win_detail {
inline void CloseInternetFn(HINTERNET h) { ::WinHttpCloseHandle(h); }
}  // namespace win_detail
using unique_hinternet = unique_any<HINTERNET, win_detail::CloseInternetFn>;

// The system's text for an error code, the HTTP service's own codes
// (12001-12190) included.
std::u16string HttpErrorText(DWORD error);

// The message of an exception caught at the client's edge.
std::u16string HttpExceptionText(const std::exception& e);

// Response values of a request: a header as text (false when absent), the
// Content-Length read as 64-bit text (-1 when absent or no number), the
// Last-Modified date (0 when absent).
bool QueryHeaderText(HINTERNET request, DWORD infoLevel, std::u16string& text);
int64_t QueryContentLength(HINTERNET request);
double QueryLastModified(HINTERNET request);

// Date-time values (days since 1899-12-30, UTC here) and file times.
double FileTimeToDateTime(const FILETIME& time);
FILETIME DateTimeToFileTime(double dateTime);

struct IHttpClient;

// Ordered "name:value" lines with a Last-Modified date (0 when none).
struct IHttpHeader : public IUnknown {
  virtual int32_t GetCount() = 0;
  virtual std::u16string GetName(int32_t index) = 0;
  // Trimmed; empty when absent. Names compare ignoring ASCII case.
  virtual std::u16string GetValue(std::u16string_view name) = 0;
  virtual std::u16string GetValueAt(int32_t index) = 0;
  virtual std::u16string GetContentType() = 0;
  virtual double GetLastModified() = 0;
  // Replaces the first line of that name or appends one; an empty value
  // removes the line.
  virtual void SetValue(std::u16string_view name, std::u16string_view value) = 0;
  virtual void SetValueAt(int32_t index, std::u16string_view value) = 0;
  virtual void SetContentType(std::u16string_view value) = 0;
  virtual void SetLastModified(double dateTime) = 0;
  virtual void Clear() = 0;
  virtual int32_t IndexOfName(std::u16string_view name) = 0;
  virtual void Delete(int32_t index) = 0;
  // The index of the deleted line, or -1.
  virtual int32_t Remove(std::u16string_view name) = 0;
  // Replaces all lines by the lines of `text` (delimiter 0) or by its
  // delimiter-separated parts.
  virtual void SetText(std::u16string_view text, char16_t delimiter) = 0;
  virtual void SetTextUtf8(std::string_view bytes, char16_t delimiter) = 0;
  // All lines joined by CR LF.
  virtual std::u16string GetText() = 0;
};
KV_DEFINE_IID(IHttpHeader, "29860DBB-1EF2-4C14-B506-F14F6EF944F2", 0x29860DBB, 0x1EF2, 0x4C14, 0xB5, 0x06, 0xF1, 0x4F,
              0x6E, 0xF9, 0x44, 0xF2)

// The progress handler of a download: code plus the context it is bound to.
// Called on the downloading thread; `cancel` is false on entry.
struct HttpDownloadProgressHandler {
  using Code = void (*)(void* context, const THttpDownloadInfo& info, bool& cancel);
  Code code = nullptr;
  void* context = nullptr;

  explicit operator bool() const { return code != nullptr; }
  void operator()(const THttpDownloadInfo& info, bool& cancel) const { code(context, info, cancel); }
  // Binds a callable object that outlives the download:
  // f(const THttpDownloadInfo&, bool& cancel).
  template <typename F>
  static HttpDownloadProgressHandler Of(F& f) {
    return {[](void* self, const THttpDownloadInfo& info, bool& cancel) { (*static_cast<F*>(self))(info, cancel); },
            &f};
  }
};

// The hook a download calls after its HEAD request: it may change the
// request path, the target file, the tag and the request headers, and, by
// setting `handled`, decide the start offset, the length and whether to
// resume instead of the resume state file.
struct BeforeDownloadHandler {
  using Code = void (*)(void* context, IHttpClient* client, std::u16string& path, std::u16string& fileName,
                        intptr_t& tag, std::u16string_view verb, com_ptr<IHttpHeader>& requestHeaders,
                        int64_t& startOffset, int64_t& contentLength, bool& resume, bool& handled);
  Code code = nullptr;
  void* context = nullptr;

  explicit operator bool() const { return code != nullptr; }
  bool operator==(const BeforeDownloadHandler&) const = default;
};

// <windows.h> maps GetUserName and GetTempFileName to their W forms; every
// unit includes it first, so the members carry the same names everywhere.
// Inside the client, reach the platform's GetLastError with "::".
struct IHttpClient : public IUnknown {
  // Settings. Timeout (resolve, send and receive) and ConnectTimeout are in
  // milliseconds, 0 or less leaving the platform's defaults; AccessType: 0
  // the user's browser proxy settings (an automatic proxy is resolved once
  // per configuration and host), 1 no proxy, 2 the platform's default proxy
  // settings, 3 the named Proxy (a leading "HTTP=" dropped, "<local>"
  // bypassed).
  virtual std::u16string GetAgent() = 0;
  virtual uint8_t GetAccessType() = 0;
  virtual int32_t GetTimeout() = 0;
  virtual int32_t GetConnectTimeout() = 0;
  virtual std::u16string GetProxy() = 0;
  virtual std::u16string GetUserName() = 0;
  virtual std::u16string GetPassword() = 0;
  virtual int64_t GetMaxDownloadSize() = 0;
  virtual int32_t GetBufferSize() = 0;
  virtual int32_t GetRetryTimes() = 0;
  virtual bool GetUseHead() = 0;
  virtual BeforeDownloadHandler GetBeforeDownload() = 0;
  virtual std::u16string GetLastError() = 0;
  virtual void SetAgent(std::u16string_view agent) = 0;
  virtual void SetAccessType(uint8_t accessType) = 0;
  virtual void SetTimeout(int32_t timeout) = 0;
  virtual void SetConnectTimeout(int32_t timeout) = 0;
  virtual void SetProxy(std::u16string_view proxy) = 0;
  virtual void SetUserName(std::u16string_view userName) = 0;
  virtual void SetPassword(std::u16string_view password) = 0;
  virtual void SetMaxDownloadSize(int64_t size) = 0;
  virtual void SetBufferSize(int32_t size) = 0;
  virtual void SetRetryTimes(int32_t times) = 0;
  virtual void SetUseHead(bool useHead) = 0;
  virtual void SetBeforeDownload(BeforeDownloadHandler handler) = 0;
  // Every setting copied; LastError empty and no retry spent.
  virtual com_ptr<IHttpClient> Clone() = 0;
  virtual void Reset() = 0;
  // Requests: one attempt each; header objects and streams may be null.
  virtual bool Head(std::u16string_view url, IHttpHeader* requestHeaders) = 0;
  // The platform's cracker; no decoding or escaping.
  virtual bool CrackUrl(std::u16string_view url, TURLParts& parts) = 0;
  // The temporary directory + a new braced GUID + suffix.
  virtual std::u16string MakeTempFileName(std::u16string_view suffix) = 0;
  // 0 success (also when already up to date), 1 cancelled, -1 failure.
  virtual int32_t Download(std::u16string_view url, std::u16string_view fileName,
                           HttpDownloadProgressHandler onProgress, intptr_t tag, IHttpHeader* requestHeaders) = 0;
  // Deletes the file, its data file and its state file; always true.
  virtual bool DeleteDownloadFiles(std::u16string_view fileName) = 0;
  virtual std::u16string GetStateFileName(std::u16string_view fileName) = 0;
  virtual std::u16string GetTempFileName(std::u16string_view fileName) = 0;
  // The data file's size if it exists, else the file's, else 0.
  virtual int64_t GetDownloadedSize(std::u16string_view fileName) = 0;
  // Text bodies go out and come back as UTF-8.
  virtual bool GetText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                       std::u16string& text) = 0;
  virtual bool GetStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                         IStream* responseStream) = 0;
  virtual bool PostText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                        std::u16string_view bodyText, std::u16string& text) = 0;
  virtual bool PostStreamText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                              IStream* bodyStream, std::u16string& text) = 0;
  virtual bool PostTextStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                              std::u16string_view bodyText, IStream* responseStream) = 0;
  virtual bool PostStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                          IStream* bodyStream, IStream* responseStream) = 0;
  virtual bool Request(std::u16string_view verb, std::u16string_view url, IHttpHeader* requestHeaders,
                       IHttpHeader* responseHeaders, std::u16string_view bodyText, std::u16string& text) = 0;
};
KV_DEFINE_IID(IHttpClient, "17447337-0737-4A11-981B-73C885598DCD", 0x17447337, 0x0737, 0x4A11, 0x98, 0x1B, 0x73, 0xC8,
              0x85, 0x59, 0x8D, 0xCD)

class THttpHeader final : public TComObject<IHttpHeader> {
 public:
  THttpHeader() = default;

  int32_t GetCount() override { return lines_.Count(); }
  std::u16string GetName(int32_t index) override { return lines_.Name(index); }
  std::u16string GetValue(std::u16string_view name) override { return lines_.Value(name); }
  std::u16string GetValueAt(int32_t index) override { return lines_.ValueAt(index); }
  std::u16string GetContentType() override { return lines_.Value(u"Content-Type"); }
  double GetLastModified() override { return lastModified_; }
  void SetValue(std::u16string_view name, std::u16string_view value) override { lines_.SetValue(name, value); }
  void SetValueAt(int32_t index, std::u16string_view value) override { lines_.SetValueAt(index, value); }
  void SetContentType(std::u16string_view value) override { lines_.SetValue(u"Content-Type", value); }
  void SetLastModified(double dateTime) override { lastModified_ = dateTime; }
  void Clear() override { lines_.Clear(); }
  int32_t IndexOfName(std::u16string_view name) override { return lines_.IndexOfName(name); }
  void Delete(int32_t index) override { lines_.Delete(index); }
  int32_t Remove(std::u16string_view name) override { return lines_.Remove(name); }
  void SetText(std::u16string_view text, char16_t delimiter) override { lines_.SetText(text, delimiter); }
  void SetTextUtf8(std::string_view bytes, char16_t delimiter) override;
  std::u16string GetText() override { return lines_.Text(); }

 private:
  ~THttpHeader() override = default;

  THttpHeaderList lines_;
  double lastModified_ = 0;
};

// Where a request's response body goes.
class TResponseSink {
 public:
  virtual ~TResponseSink() = default;
  // Empties the destination.
  virtual void Reset() = 0;
  // False with the reason in the thread's last error.
  virtual bool Write(const char* data, DWORD size) = 0;
};

class THttpClient final : public TComObject<IHttpClient> {
 public:
  THttpClient();

  std::u16string GetAgent() override { return settings_.agent; }
  uint8_t GetAccessType() override { return settings_.accessType; }
  int32_t GetTimeout() override { return settings_.timeout; }
  int32_t GetConnectTimeout() override { return settings_.connectTimeout; }
  std::u16string GetProxy() override { return settings_.proxy; }
  std::u16string GetUserName() override { return settings_.userName; }
  std::u16string GetPassword() override { return settings_.password; }
  int64_t GetMaxDownloadSize() override { return settings_.maxDownloadSize; }
  int32_t GetBufferSize() override { return settings_.bufferSize; }
  int32_t GetRetryTimes() override { return settings_.retryTimes; }
  bool GetUseHead() override { return settings_.useHead; }
  BeforeDownloadHandler GetBeforeDownload() override { return beforeDownload_; }
  std::u16string GetLastError() override { return lastError_; }
  void SetAgent(std::u16string_view agent) override { settings_.agent = agent; }
  void SetAccessType(uint8_t accessType) override { settings_.accessType = accessType; }
  void SetTimeout(int32_t timeout) override { settings_.timeout = timeout; }
  void SetConnectTimeout(int32_t timeout) override { settings_.connectTimeout = timeout; }
  void SetProxy(std::u16string_view proxy) override { settings_.proxy = proxy; }
  void SetUserName(std::u16string_view userName) override { settings_.userName = userName; }
  void SetPassword(std::u16string_view password) override { settings_.password = password; }
  void SetMaxDownloadSize(int64_t size) override { settings_.maxDownloadSize = size; }
  void SetBufferSize(int32_t size) override { settings_.bufferSize = size; }
  void SetRetryTimes(int32_t times) override { settings_.retryTimes = times; }
  void SetUseHead(bool useHead) override { settings_.useHead = useHead; }
  void SetBeforeDownload(BeforeDownloadHandler handler) override { beforeDownload_ = handler; }
  com_ptr<IHttpClient> Clone() override;
  void Reset() override;
  bool Head(std::u16string_view url, IHttpHeader* requestHeaders) override;
  bool CrackUrl(std::u16string_view url, TURLParts& parts) override;
  std::u16string MakeTempFileName(std::u16string_view suffix) override;
  int32_t Download(std::u16string_view url, std::u16string_view fileName, HttpDownloadProgressHandler onProgress,
                   intptr_t tag, IHttpHeader* requestHeaders) override;
  bool DeleteDownloadFiles(std::u16string_view fileName) override;
  std::u16string GetStateFileName(std::u16string_view fileName) override;
  std::u16string GetTempFileName(std::u16string_view fileName) override;
  int64_t GetDownloadedSize(std::u16string_view fileName) override;
  bool GetText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
               std::u16string& text) override;
  bool GetStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                 IStream* responseStream) override;
  bool PostText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                std::u16string_view bodyText, std::u16string& text) override;
  bool PostStreamText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                      IStream* bodyStream, std::u16string& text) override;
  bool PostTextStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                      std::u16string_view bodyText, IStream* responseStream) override;
  bool PostStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                  IStream* bodyStream, IStream* responseStream) override;
  bool Request(std::u16string_view verb, std::u16string_view url, IHttpHeader* requestHeaders,
               IHttpHeader* responseHeaders, std::u16string_view bodyText, std::u16string& text) override;

  // The request steps. `url` comes in decoded and leaves as the request path
  // (path and extra info).
  bool _CreateInternetConnect(std::u16string& url, std::u16string& userName, bool& isHttps, std::u16string& errorText,
                              unique_hinternet& connection, unique_hinternet& session, std::u16string& password);
  // Sends until a 200 or 206 arrives or the attempts are spent; a challenge
  // answered with credentials for the first time is resent without spending
  // an attempt. Any other status ends at once with "[status]text".
  bool SendWithRetry(HINTERNET request, int32_t attempts, std::string_view body, const std::u16string& userName,
                     const std::u16string& password);
  // `body` is sent as it is; the response body goes to `sink` when given.
  bool _HttpRequest(std::u16string_view verb, std::u16string_view url, IHttpHeader* requestHeaders,
                    IHttpHeader* responseHeaders, std::string_view body, TResponseSink* sink);

  // How often a download writes its progress into the resume state file,
  // after flushing the data file: at most once per interval (0: after every
  // chunk). The default is once per second.
  void SetStateInterval(uint32_t milliseconds) { stateInterval_ = milliseconds; }

 private:
  friend class TDownloadRun;
  ~THttpClient() override = default;

  // The request of `verb` for `path` with the flags and certificate options
  // every request carries.
  static unique_hinternet OpenRequest(HINTERNET connection, std::u16string_view verb, const std::u16string& path,
                                      bool isHttps);
  // The fixed lines, the range lines of a resumed download, then the
  // caller's; false when one is refused.
  static bool AddRequestHeaders(HINTERNET request, IHttpHeader* headers, bool resume, int64_t startOffset);
  unique_hinternet OpenSession(const std::u16string& url);

  // What Reset restores, with the defaults.
  struct TSettings {
    std::u16string agent;  // the file name of the module the client is in
    uint8_t accessType = 0;
    int32_t timeout = 60000;
    int32_t connectTimeout = 5000;
    std::u16string proxy;
    std::u16string userName;
    std::u16string password;
    int64_t maxDownloadSize = 2097152000;  // 2000 MiB
    int32_t bufferSize = 131072;
    int32_t retryTimes = 2;
    bool useHead = false;
  } settings_;
  int32_t shortRetryCount_ = 0;
  BeforeDownloadHandler beforeDownload_;
  std::u16string lastError_;
  uint32_t stateInterval_ = 1000;
  // Of the last SendWithRetry: the platform's error of its last failed
  // attempt (0 when the server answered), and the last status received.
  DWORD sendError_ = 0;
  DWORD lastStatus_ = 0;
};

com_ptr<IHttpClient> NewHttpClient();
com_ptr<IHttpHeader> NewHttpHeader();

// The process-wide client, made with the defaults on first use (not
// locked: the host's main thread uses it). Released by
// ReleaseSharedHttpClient at unload; a later call makes a new one.
com_ptr<IHttpClient> SharedHttpClient();
void ReleaseSharedHttpClient();
// Reads the temporary directory (TEMP with a trailing delimiter); the
// library calls it when it loads.
void HttpClientStartup();
