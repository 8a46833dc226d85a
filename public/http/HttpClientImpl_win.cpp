/*
 * Runs HTTP requests over the platform's WinHTTP service. Every public request method (Head,
 * GetText, GetStream and the Post variants) ends in _HttpRequest, which decodes the URL and
 * connects through _CreateInternetConnect (with OpenSession choosing the proxy). It then opens the
 * request, adds headers, sends through SendWithRetry and copies the body into a sink: a caller's
 * IStream or a byte string decoded as UTF-8. Failures do not escape as exceptions; they come back
 * as false with a message in lastError_. State shared by the process: the temp directory set by
 * HttpClientStartup, one shared client, and a mutex-guarded cache of proxies resolved
 * automatically.
 */
#include "public/http/HttpClientImpl_win.h"

#include <objbase.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

namespace {

// Added to every request with the add-or-replace flag, before the caller's headers, so a caller's
// own User-Agent line replaces it.
constexpr char16_t kUserAgentLine[] =
    u"User-Agent:Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0) AppleWebKit/537.36 (KHTML, "
    u"like Gecko) Chrome/30.0.1599.101 Safari/537.36";
// Sent on every verb, HEAD and GET included; a caller's Content-type line replaces it in the same
// way.
constexpr char16_t kContentTypeLine[] = u"Content-type:application/octet-stream";

// These flags let HTTPS go ahead despite an unknown issuer, a wrong key usage, a host name
// mismatch or an out-of-date certificate. OpenRequest sets them on each HTTPS request, and
// SendWithRetry sets them again after a secure-channel failure.
constexpr DWORD kIgnoreCertificateErrors = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                           SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                           SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
// The platform's own connect timeout, kept when the client sets none.
constexpr int kPlatformConnectTimeout = 60000;
// The shift between FILETIME's epoch (1601-01-01) and the date-time epoch (1899-12-30), in days.
constexpr double kDaysFrom1601To1899 = 109205;

// Ends with a backslash, so MakeTempFileName can append a file name to it directly.
std::u16string g_tempDir;
// Created by the first SharedHttpClient call; ReleaseSharedHttpClient drops the reference held
// here.
IHttpClient* g_shared = nullptr;

// The file name of the module this code is linked into.
std::u16string OwnModuleName() {
  HMODULE module = nullptr;
  // FROM_ADDRESS finds the module that holds this function, so inside a DLL the agent is the DLL's
  // name and not the host program's. UNCHANGED_REFCOUNT means nothing has to be freed afterwards.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModuleName), &module);
  return ExtractFileName(ModuleFileName(module));
}

std::u16string TempDir() {
  // Fills the directory on first use when HttpClientStartup was never called; the startup runs
  // again on each call while the result stays empty.
  if (g_tempDir.empty()) HttpClientStartup();
  return g_tempDir;
}

// Strings the platform allocates with GlobalAlloc, taken over and freed.
std::u16string TakeGlobalText(LPWSTR text) {
  if (!text) return {};
  // The owner frees the platform's block when the function returns, after the text has been copied
  // into the result.
  const unique_hglobal owner(reinterpret_cast<HGLOBAL>(text));
  return std::u16string(as_u16cstr(text));
}

// The scheme of a text that starts like a URL ("ftp://..."); empty for a
// text that is no URL at all.
std::u16string_view SchemePrefix(std::u16string_view url) {
  size_t i = 0;
  while (i < url.size() && ((url[i] >= u'a' && url[i] <= u'z') || (url[i] >= u'A' && url[i] <= u'Z') ||
                            (i > 0 && ((url[i] >= u'0' && url[i] <= u'9') || url[i] == u'+' || url[i] == u'-' ||
                                       url[i] == u'.')))) {
    ++i;
  }
  return i > 0 && url.substr(i, 3) == u"://" ? url.substr(0, i) : std::u16string_view();
}

// The platform's cracker without fixed buffers: the parts point into the
// text, so a signed URL of any length splits.
bool PlatformCrackUrl(std::u16string_view url, TURLParts& parts) {
  // Lengths of -1 (next line) make the cracker return pointers into this text instead of copying
  // into buffers. The lambda below copies each part before `text` is destroyed on return.
  const std::u16string text(url);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof(c);
  c.dwSchemeLength = c.dwHostNameLength = c.dwUserNameLength = c.dwPasswordLength = c.dwUrlPathLength =
      c.dwExtraInfoLength = static_cast<DWORD>(-1);
  // Flags 0: the parts come back exactly as written, with no decoding or escaping.
  if (text.empty() || !WinHttpCrackUrl(as_wcstr(text.c_str()), static_cast<DWORD>(text.size()), 0, &c)) return false;
  // A part the URL lacks has a null pointer and becomes an empty string.
  const auto part = [](const wchar_t* p, DWORD n) { return p ? std::u16string(as_u16cstr(p), n) : std::u16string(); };
  parts.Scheme = static_cast<int32_t>(c.nScheme);
  parts.SchemeName = part(c.lpszScheme, c.dwSchemeLength);
  parts.HostName = part(c.lpszHostName, c.dwHostNameLength);
  parts.Port = c.nPort;
  parts.UserName = part(c.lpszUserName, c.dwUserNameLength);
  parts.Password = part(c.lpszPassword, c.dwPasswordLength);
  parts.UrlPath = part(c.lpszUrlPath, c.dwUrlPathLength);
  parts.ExtraInfo = part(c.lpszExtraInfo, c.dwExtraInfoLength);
  return true;
}

bool QueryStatus(HINTERNET request, DWORD& status) {
  DWORD size = sizeof(status);
  // FLAG_NUMBER makes the platform write the status as a DWORD instead of text.
  return WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) != FALSE;
}

// The proxy for mode 0, from the user's browser settings; an automatic
// proxy (auto-detection or a configuration script) is resolved once per
// settings and host and remembered, since detection may take seconds.
struct TProxyChoice {
  // True only when a proxy server is to be used; false means connect directly.
  bool named = false;
  std::u16string proxy;
  std::u16string bypass;
};

std::mutex g_proxyLock;
// Entries are never removed, so a resolution is kept for the life of the process, failed ones
// included. A host whose detection failed once keeps connecting directly.
std::map<std::u16string, TProxyChoice> g_resolvedProxies;

TProxyChoice ResolveAutomaticProxy(const std::u16string& url, const std::u16string& agent, bool autoDetect,
                                   const std::u16string& configUrl) {
  TURLParts parts;
  PlatformCrackUrl(url, parts);
  const std::u16string key = configUrl + u"|" + (autoDetect ? u"1" : u"0") + u"|" +
                             LowerCaseAscii(parts.SchemeName) + u"://" + LowerCaseAscii(parts.HostName) + u":" +
                             IntToStr(parts.Port);
  {
    std::lock_guard<std::mutex> lock(g_proxyLock);
    const auto it = g_resolvedProxies.find(key);
    // A cached answer returns before any session is opened or detection runs.
    if (it != g_resolvedProxies.end()) return it->second;
  }
  TProxyChoice choice;
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // A configuration script takes precedence over auto-detection when both are set.
  if (!configUrl.empty()) {
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = as_wcstr(configUrl.c_str());
  } else {
    options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  // Lets the script download answer a challenge with the user's logon credentials.
  options.fAutoLogonIfChallenged = TRUE;
  // A direct session used only for the lookup, because WinHttpGetProxyForUrl needs a session
  // handle.
  const unique_hinternet session(WinHttpOpen(as_wcstr(agent.c_str()), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  WINHTTP_PROXY_INFO info{};
  if (session && WinHttpGetProxyForUrl(session.get(), as_wcstr(url.c_str()), &options, &info)) {
    choice.proxy = TakeGlobalText(info.lpszProxy);
    choice.bypass = TakeGlobalText(info.lpszProxyBypass);
    // A direct result, or one naming no server, leaves named false.
    choice.named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !choice.proxy.empty();
  }
  // The lock is not held while detection runs, so lookups for other keys are not held up. Two
  // callers with the same new key may both resolve it, and the later store wins.
  std::lock_guard<std::mutex> lock(g_proxyLock);
  g_resolvedProxies[key] = choice;
  return choice;
}

TProxyChoice PreConfiguredProxy(const std::u16string& url, const std::u16string& agent) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  // If the user's settings cannot be read, the empty choice means a direct connection.
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  const std::u16string configUrl = TakeGlobalText(config.lpszAutoConfigUrl);
  TProxyChoice choice;
  choice.proxy = TakeGlobalText(config.lpszProxy);
  choice.bypass = TakeGlobalText(config.lpszProxyBypass);
  // An explicit proxy list wins over automatic settings; resolution runs only when no list is set
  // and auto-detection or a script is configured.
  if (choice.proxy.empty() && (config.fAutoDetect || !configUrl.empty())) {
    return ResolveAutomaticProxy(url, agent, config.fAutoDetect != FALSE, configUrl);
  }
  // With no proxy and no automatic setting, named stays false and the connection is direct.
  choice.named = !choice.proxy.empty();
  return choice;
}

// Writes the body into a caller's stream that must outlive the sink (each user keeps it on its own
// stack). Reset empties the stream and rewinds it, so the stream ends up holding only this
// response, or part of it when reading fails midway.
class TStreamSink final : public TResponseSink {
 public:
  explicit TStreamSink(IStream* stream) : stream_(stream) {}
  void Reset() override {
    stream_->SetSize(ULARGE_INTEGER{});
    stream_->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  }
  bool Write(const char* data, DWORD size) override {
    ULONG written = 0;
    const HRESULT hr = stream_->Write(data, size, &written);
    if (SUCCEEDED(hr) && written == size) return true;
    // A failed HRESULT is stored as the last error so _HttpRequest's
    // SystemErrorMessage(GetLastError()) can describe it; a short write that reports success
    // becomes ERROR_WRITE_FAULT.
    SetLastError(FAILED(hr) ? static_cast<DWORD>(hr) : ERROR_WRITE_FAULT);
    return false;
  }

 private:
  IStream* stream_;
};

// Collects the raw body for Request and PostStreamText, which decode it as UTF-8; Write reports no
// failure of its own.
class TBytesSink final : public TResponseSink {
 public:
  void Reset() override { bytes.clear(); }
  bool Write(const char* data, DWORD size) override {
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

// The whole content of a body stream, which must tell its size.
std::string ReadWholeStream(IStream* stream) {
  STATSTG stat{};
  // STATFLAG_NONAME: only the size is needed, so the stream allocates no name.
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) throw ENativeError(SystemErrorMessage(static_cast<DWORD>(hr)));
  // Bodies above 2^31-1 bytes are refused as out of memory, which keeps the size within the DWORD
  // and ULONG counts used for sending and reading.
  if (stat.cbSize.QuadPart > 0x7FFFFFFF) throw ENativeError(SystemErrorMessage(ERROR_NOT_ENOUGH_MEMORY));
  // The whole stream is sent whatever the caller's position was; the position is left at the end
  // of what was read.
  hr = stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) throw ENativeError(SystemErrorMessage(static_cast<DWORD>(hr)));
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  size_t have = 0;
  while (have < bytes.size()) {
    ULONG n = 0;
    hr = stream->Read(bytes.data() + have, static_cast<ULONG>(bytes.size() - have), &n);
    if (FAILED(hr)) throw ENativeError(SystemErrorMessage(static_cast<DWORD>(hr)));
    // A stream that ends before its reported size stops the loop, and the resize sends only the
    // bytes it gave.
    if (n == 0) break;
    have += n;
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

std::u16string HttpErrorText(DWORD error) {
  // WinHTTP's own codes have their texts in winhttp.dll, so that module is named for them; other
  // codes use the system's messages.
  const bool own = error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST;
  return SystemErrorMessage(error, own ? GetModuleHandleW(L"winhttp.dll") : nullptr);
}

std::u16string HttpExceptionText(const std::exception& e) {
  // ENativeError keeps its message, bad_alloc becomes the system's out-of-memory text, and any
  // other exception's what() is read as UTF-8.
  if (const auto* native = dynamic_cast<const ENativeError*>(&e)) return native->Message();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return SystemErrorMessage(ERROR_NOT_ENOUGH_MEMORY);
  return Utf8ToUtf16(e.what());
}

bool QueryHeaderText(HINTERNET request, DWORD infoLevel, std::u16string& text) {
  DWORD bytes = 0;
  // The first call asks only for the size and fails with ERROR_INSUFFICIENT_BUFFER when the header
  // exists; any other error, such as a missing header, returns false and leaves `text` untouched.
  WinHttpQueryHeaders(request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  // One extra character for the terminator. The second call sets `bytes` to the length without it,
  // and the resize below drops it.
  std::u16string buffer(bytes / sizeof(char16_t) + 1, u'\0');
  if (!WinHttpQueryHeaders(request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX, as_wcstr(buffer), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return false;
  }
  buffer.resize(bytes / sizeof(char16_t));
  text = std::move(buffer);
  return true;
}

int64_t QueryContentLength(HINTERNET request) {
  std::u16string text;
  int64_t length = -1;
  // Gives -1 both for a missing header and for a value ParseContentLength refuses, so callers
  // treat the length as unknown.
  if (!QueryHeaderText(request, WINHTTP_QUERY_CONTENT_LENGTH, text) || !ParseContentLength(text, length)) return -1;
  return length;
}

double QueryLastModified(HINTERNET request) {
  SYSTEMTIME modified{};
  DWORD size = sizeof(modified);
  FILETIME time{};
  // The platform parses the date into a SYSTEMTIME; an absent or unconvertible date gives 0, the
  // value ResumeOffset does not compare.
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LAST_MODIFIED | WINHTTP_QUERY_FLAG_SYSTEMTIME,
                           WINHTTP_HEADER_NAME_BY_INDEX, &modified, &size, WINHTTP_NO_HEADER_INDEX) ||
      !SystemTimeToFileTime(&modified, &time)) {
    return 0;
  }
  return FileTimeToDateTime(time);
}

double FileTimeToDateTime(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Ticks are 100 ns, so /10000 gives whole milliseconds (the rest is dropped) and /86400000 gives
  // days. 1899-12-30 00:00 is 109205 days of ticks and gives 109205-109205 = 0; noon that day
  // gives 0.5.
  return static_cast<double>(ticks / 10000) / 86400000.0 - kDaysFrom1601To1899;
}

FILETIME DateTimeToFileTime(double dateTime) {
  // Rounded to whole seconds after shifting to the 1601 epoch. Date-time 0 gives 9435312000
  // seconds, i.e. 94353120000000000 ticks; any time before 1601 gives tick 0.
  const int64_t seconds = DateTimeSeconds(dateTime + kDaysFrom1601To1899);
  const uint64_t ticks = seconds > 0 ? static_cast<uint64_t>(seconds) * 10000000 : 0;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void THttpHeader::SetTextUtf8(std::string_view bytes, char16_t delimiter) {
  // Response header bytes are taken as UTF-8.
  lines_.SetText(Utf8ToUtf16(bytes), delimiter);
}

THttpClient::THttpClient() { Reset(); }

void THttpClient::Reset() {
  settings_ = TSettings{};
  // The default agent is the file name of the module this code lives in.
  settings_.agent = OwnModuleName();
}

com_ptr<IHttpClient> THttpClient::Clone() {
  // The copy takes over settings, the before-download handler and the state interval, but none of
  // this client's last error or status.
  const auto clone = com_ptr<THttpClient>::attach(new THttpClient());
  clone->settings_ = settings_;
  clone->beforeDownload_ = beforeDownload_;
  clone->stateInterval_ = stateInterval_;
  return com_ptr<IHttpClient>(clone.get());
}

bool THttpClient::CrackUrl(std::u16string_view url, TURLParts& parts) {
  TURLParts cracked;
  // Cracking goes into a local record first, so `parts` is unchanged when the URL cannot be split.
  if (!PlatformCrackUrl(url, cracked)) return false;
  parts = std::move(cracked);
  return true;
}

std::u16string THttpClient::MakeTempFileName(std::u16string_view suffix) {
  GUID guid{};
  // StringFromGUID2 writes the braced GUID text, 39 characters with the terminator, which fits the
  // 64-character buffer. The name is unique without a check of the directory.
  CoCreateGuid(&guid);
  wchar_t text[64] = {};
  StringFromGUID2(guid, text, 64);
  return TempDir() + std::u16string(as_u16cstr(text)) + std::u16string(suffix);
}

bool THttpClient::DeleteDownloadFiles(std::u16string_view fileName) {
  // Removes the data file, its ".tmp" and its ".sdc" where each exists; the result is true whether
  // or not a delete succeeds.
  for (const std::u16string& name :
       {std::u16string(fileName), GetTempFileName(fileName), GetStateFileName(fileName)}) {
    if (IsFile(name)) DeleteFileW(as_wcstr(name.c_str()));
  }
  return true;
}

std::u16string THttpClient::GetStateFileName(std::u16string_view fileName) { return std::u16string(fileName) + u".sdc"; }

std::u16string THttpClient::GetTempFileName(std::u16string_view fileName) { return std::u16string(fileName) + u".tmp"; }

int64_t THttpClient::GetDownloadedSize(std::u16string_view fileName) {
  // The ".tmp" file is looked at first, then the final file; a directory or a missing file counts
  // as nothing, and 0 comes back when neither is a file.
  for (const std::u16string& name : {GetTempFileName(fileName), std::u16string(fileName)}) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(as_wcstr(name.c_str()), GetFileExInfoStandard, &data) &&
        !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    }
  }
  return 0;
}

unique_hinternet THttpClient::OpenSession(const std::u16string& url) {
  const LPCWSTR agent = as_wcstr(settings_.agent.c_str());
  // Modes: 0 the user's browser settings per URL, 1 direct, 2 the platform's default proxy
  // setting, 3 settings_.proxy. Any other value fails with ERROR_INVALID_PARAMETER, which
  // _CreateInternetConnect reads into its message.
  switch (settings_.accessType) {
    case 1:
      return unique_hinternet(
          WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    case 2:
      return unique_hinternet(
          WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    case 3: {
      std::u16string proxy = settings_.proxy;
      // "HTTP=host:8080" becomes "host:8080"; the match is case-sensitive, so "http=" stays.
      // "<local>" below sends names without dots around the proxy.
      if (proxy.starts_with(u"HTTP=")) proxy.erase(0, 5);
      return unique_hinternet(
          WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, as_wcstr(proxy.c_str()), L"<local>", 0));
    }
    case 0: {
      // Resolved per URL, because a script or detection may pick a different proxy per host.
      const TProxyChoice choice = PreConfiguredProxy(url, settings_.agent);
      if (!choice.named) {
        return unique_hinternet(
            WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      }
      return unique_hinternet(WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, as_wcstr(choice.proxy.c_str()),
                                          choice.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS
                                                                : as_wcstr(choice.bypass.c_str()),
                                          0));
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return unique_hinternet();
  }
}

// `url` is in and out: on success it becomes the path and query for OpenRequest. Credentials in
// the URL take precedence over those in the settings.
bool THttpClient::_CreateInternetConnect(std::u16string& url, std::u16string& userName, bool& isHttps,
                                         std::u16string& errorText, unique_hinternet& connection,
                                         unique_hinternet& session, std::u16string& password) {
  errorText.clear();
  try {
    if (url.empty()) {
      errorText = u"URL地址为空！";
      return false;
    }
    TURLParts parts;
    if (!PlatformCrackUrl(url, parts) || parts.HostName.empty()) {
      // A URL of another kind may be one the platform cannot crack at all.
      const std::u16string_view scheme = SchemePrefix(url);
      errorText = !scheme.empty() && !SameTextAscii(scheme, u"http") && !SameTextAscii(scheme, u"https")
                      ? u"URL类型不是HTTP/HTTPS！"
                      : u"解析URL失败！";
      return false;
    }
    if (parts.Scheme != INTERNET_SCHEME_HTTP && parts.Scheme != INTERNET_SCHEME_HTTPS) {
      errorText = u"URL类型不是HTTP/HTTPS！";
      return false;
    }
    // The scheme number was checked above, so the name tells only which of the two it is.
    isHttps = SameTextAscii(parts.SchemeName, u"https");
    if (!parts.UserName.empty()) {
      userName = parts.UserName;
      password = parts.Password;
    } else {
      userName = settings_.userName;
      password = settings_.password;
    }

    session = OpenSession(url);
    if (!session) {
      errorText = u"打开一个Internet连接失败:" + HttpErrorText(::GetLastError());
      return false;
    }
    // Credentials reach the server only through the answer to a challenge
    // (SendWithRetry), and certificate tolerance is a per-request option of
    // the platform (OpenRequest).
    if (settings_.timeout > 0) {
      // Timeouts are set only when timeout > 0: it covers name resolution, sending and receiving,
      // while connecting uses connectTimeout or else 60000 ms.
      WinHttpSetTimeouts(session.get(), settings_.timeout, settings_.connectTimeout > 0 ? settings_.connectTimeout : kPlatformConnectTimeout,
                         settings_.timeout, settings_.timeout);
    }
    // The port is the cracker's, which fills in 80 or 443 when the URL gives none.
    connection.reset(WinHttpConnect(session.get(), as_wcstr(parts.HostName.c_str()),
                                    static_cast<INTERNET_PORT>(parts.Port), 0));
    if (!connection) {
      const DWORD error = ::GetLastError();
      errorText = StrFormat(u"打开HTTP连接失败:[%d]%s", {static_cast<long long>(error), HttpErrorText(error)});
      // The session is closed too, so on failure the caller holds neither handle.
      session.reset();
      return false;
    }
    url = (parts.UrlPath.empty() ? u"/" : parts.UrlPath) + parts.ExtraInfo;
    return true;
  } catch (const std::exception& e) {
    connection.reset();
    session.reset();
    errorText = u"[THttpClient._CreateInternetConnect]" + HttpExceptionText(e);
    return false;
  }
}

unique_hinternet THttpClient::OpenRequest(HINTERNET connection, std::u16string_view verb, const std::u16string& path,
                                          bool isHttps) {
  const std::u16string verbText(verb);
  // REFRESH bypasses caches. ESCAPE_PERCENT has the platform escape "%" and other unsafe
  // characters of the path, which _HttpRequest had decoded; a decoded " " goes out as "%20".
  const DWORD flags = WINHTTP_FLAG_REFRESH | WINHTTP_FLAG_ESCAPE_PERCENT | (isHttps ? WINHTTP_FLAG_SECURE : 0);
  unique_hinternet request(WinHttpOpenRequest(connection, as_wcstr(verbText.c_str()), as_wcstr(path.c_str()),
                                              L"HTTP/1.1", WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
  // Certificate options are per request on this platform, so they are set on each HTTPS request.
  if (request && isHttps) {
    // No client certificate, and any server certificate: the platform takes
    // both per request (a session refuses them).
    WinHttpSetOption(request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
    DWORD security = kIgnoreCertificateErrors;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security));
  }
  return request;
}

bool THttpClient::AddRequestHeaders(HINTERNET request, IHttpHeader* headers, bool resume, int64_t startOffset) {
  // Every line uses add-or-replace, so a later line of the same name replaces an earlier one,
  // including a caller's duplicate names, where the last one wins.
  const auto add = [request](const std::u16string& line) {
    return WinHttpAddRequestHeaders(request, as_wcstr(line.c_str()), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) != FALSE;
  };
  if (!add(kUserAgentLine) || !add(kContentTypeLine)) return false;
  // An offset of 1000 adds "Range:bytes=1000-"; offset 0 asks for the whole body. _HttpRequest
  // passes resume false.
  if (resume && startOffset != 0) {
    if (!add(u"Accept-Ranges:bytes") || !add(u"Range:bytes=" + IntToStr(startOffset) + u"-")) return false;
  }
  if (!headers) return true;
  for (int32_t i = 0, n = headers->GetCount(); i < n; ++i) {
    const std::u16string name = headers->GetName(i);
    // Lines with a blank name are skipped, while a line IsHeaderLineAllowed refuses fails the
    // whole request.
    if (TrimBlanks(name).empty()) continue;
    const std::u16string value = headers->GetValueAt(i);
    if (!IsHeaderLineAllowed(name, value) || !add(name + u":" + value)) return false;
  }
  return true;
}

bool THttpClient::SendWithRetry(HINTERNET request, int32_t attempts, std::string_view body,
                                const std::u16string& userName, const std::u16string& password) {
  const auto send = [&] {
    // The body length goes as both the optional and the total length, and the lambda also waits
    // for the response headers.
    return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                              static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) &&
           WinHttpReceiveResponse(request, nullptr);
  };
  // Per target (server, proxy): the scheme chosen, and whether its first
  // answer with credentials was already sent.
  DWORD schemes[2] = {0, 0};
  bool answered[2] = {false, false};
  // A request that gets through leaves no message of the attempts before.
  const std::u16string errorBefore = lastError_;
  // Cleared so that values from an earlier call do not remain when every attempt fails before a
  // status is read.
  sendError_ = 0;
  lastStatus_ = 0;
  while (attempts > 0) {
    bool spent = true;
    if (!send()) {
      DWORD error = ::GetLastError();
      bool resent = false;
      // A request for a client certificate, or a secure-channel failure, gets one resend within
      // the same attempt: without a certificate, or with certificate errors ignored.
      if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) {
        WinHttpSetOption(request, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
        resent = send();
      } else if (error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
        DWORD security = kIgnoreCertificateErrors;
        WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof(security));
        resent = send();
      }
      if (!resent) {
        if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED || error == ERROR_WINHTTP_SECURE_FAILURE ||
            error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR) {
          // When a resend was made, its error is the one reported.
          error = ::GetLastError();
        }
        sendError_ = error;
        lastError_ = StrFormat(u"[%d]%s", {static_cast<long long>(error), HttpErrorText(error)});
        --attempts;
        continue;
      }
    }
    DWORD status = 0;
    // An unreadable status uses up an attempt, like a failed send.
    if (!QueryStatus(request, status)) {
      sendError_ = ::GetLastError();
      lastError_ = HttpErrorText(sendError_);
      --attempts;
      continue;
    }
    sendError_ = 0;
    lastStatus_ = status;
    // Only 200 and 206 succeed. Any other status except 401 and 407 returns false at once,
    // whatever attempts remain.
    if (status == HTTP_STATUS_OK || status == HTTP_STATUS_PARTIAL_CONTENT) {
      lastError_ = errorBefore;
      return true;
    }
    std::u16string statusText;
    QueryHeaderText(request, WINHTTP_QUERY_STATUS_TEXT, statusText);
    lastError_ = u"[" + IntToStr(status) + u"]" + statusText;
    if (status != HTTP_STATUS_DENIED && status != HTTP_STATUS_PROXY_AUTH_REQ) return false;

    DWORD supported = 0, first = 0, target = 0;
    const bool proxy = status == HTTP_STATUS_PROXY_AUTH_REQ;
    const int slot = proxy ? 1 : 0;
    // The scheme is chosen once per target, in the order Negotiate, NTLM, Passport, Digest; a
    // target offering none of these gets no credentials.
    if (schemes[slot] == 0 && WinHttpQueryAuthSchemes(request, &supported, &first, &target)) {
      // Basic would send the password in clear text: never chosen.
      for (const DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_PASSPORT,
                                 WINHTTP_AUTH_SCHEME_DIGEST}) {
        if (supported & scheme) {
          schemes[slot] = scheme;
          break;
        }
      }
    }
    if (schemes[slot] != 0) {
      // The server target comes from the platform's answer when it gives one; a 407 always answers
      // the proxy.
      const DWORD credentialsTarget = proxy ? WINHTTP_AUTH_TARGET_PROXY : (target ? target : WINHTTP_AUTH_TARGET_SERVER);
      // Only the first successful answer per target is free. With attempts 1, a 401 sets
      // credentials and resends; a second 401 uses the attempt and returns false with "[401]...".
      // A server and a proxy challenge each get one free resend.
      if (WinHttpSetCredentials(request, credentialsTarget, schemes[slot], as_wcstr(userName.c_str()),
                                as_wcstr(password.c_str()), nullptr) &&
          !answered[slot]) {
        // The resend that carries the credentials is part of this attempt.
        answered[slot] = true;
        spent = false;
      }
    }
    if (spent) --attempts;
  }
  return false;
}

bool THttpClient::_HttpRequest(std::u16string_view verb, std::u16string_view url, IHttpHeader* requestHeaders,
                               IHttpHeader* responseHeaders, std::string_view body, TResponseSink* sink) {
  lastError_.clear();
  unique_hinternet session, connection, request;
  try {
    // The sink is emptied before anything else, so a failed request leaves it empty or holding
    // part of the body.
    if (sink) sink->Reset();
    // HttpUrlDecode raises ENativeError on a bad escape; the catch below turns it into lastError_.
    std::u16string path = HttpUrlDecode(url);
    std::u16string userName, password, errorText;
    bool isHttps = false;
    if (!_CreateInternetConnect(path, userName, isHttps, errorText, connection, session, password)) {
      lastError_ = errorText;
      return false;
    }
    request = OpenRequest(connection.get(), verb, path, isHttps);
    if (!request) {
      const DWORD error = ::GetLastError();
      lastError_ = u"发送请求失败:" + StrFormat(u"[%d]%s", {static_cast<long long>(error), HttpErrorText(error)});
      return false;
    }
    if (!AddRequestHeaders(request.get(), requestHeaders, false, 0)) {
      lastError_ = u"组织请求头失败！";
      return false;
    }
    if (!SendWithRetry(request.get(), 1, body, userName, password)) {
      lastError_ = u"发送请求失败:" + lastError_;
      return false;
    }
    if (responseHeaders) {
      std::u16string raw;
      if (!QueryHeaderText(request.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, raw)) {
        lastError_ = u"获取响应头失败:" + HttpErrorText(::GetLastError());
        return false;
      }
      responseHeaders->SetText(raw, 0);
      responseHeaders->SetLastModified(QueryLastModified(request.get()));
    }
    // The verb is compared in upper case, so "head" also skips the body.
    if (UpperCaseAscii(verb) == u"HEAD") return true;

    // A bufferSize of 0 or less is reported as an invalid parameter, and a failed allocation as
    // out of memory.
    std::unique_ptr<char[]> buffer(settings_.bufferSize > 0 ? new (std::nothrow) char[settings_.bufferSize] : nullptr);
    if (!buffer) {
      lastError_ = u"创建缓冲区失败:" +
                   SystemErrorMessage(settings_.bufferSize > 0 ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
      return false;
    }
    // -1 when the response gives no length (chunked, say), and then the length check after the
    // loop is skipped.
    const int64_t announced = QueryContentLength(request.get());
    int64_t received = 0;
    for (;;) {
      // What has arrived, up to a buffer: a slow stream still reports
      // promptly instead of waiting for the buffer to fill.
      DWORD available = 0;
      DWORD read = 0;
      // When nothing has arrived yet, a full buffer is asked for and the read waits; a read of 0
      // bytes marks the end of the body.
      if (!WinHttpQueryDataAvailable(request.get(), &available) ||
          !WinHttpReadData(request.get(), buffer.get(),
                           available ? std::min<DWORD>(available, settings_.bufferSize) : static_cast<DWORD>(settings_.bufferSize),
                           &read)) {
        lastError_ = u"读取响应报文失败：" + HttpErrorText(::GetLastError());
        return false;
      }
      if (read == 0) break;
      if (sink && !sink->Write(buffer.get(), read)) {
        lastError_ = u"将响应报文写入流失败：" + SystemErrorMessage(::GetLastError());
        return false;
      }
      received += read;
    }
    // A body cut short is a broken connection, however the platform
    // reports the early close.
    if (announced >= 0 && received < announced) {
      lastError_ = u"读取响应报文失败：" + HttpErrorText(ERROR_WINHTTP_CONNECTION_ERROR);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    lastError_ = u"[THttpClient._HttpRequest]" + HttpExceptionText(e);
    return false;
  }
}

bool THttpClient::Head(std::u16string_view url, IHttpHeader* requestHeaders) {
  // No response headers or sink, so the caller learns only success and lastError_.
  return _HttpRequest(u"HEAD", url, requestHeaders, nullptr, {}, nullptr);
}

bool THttpClient::GetText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                          std::u16string& text) {
  // The response body is decoded from UTF-8 into `text`.
  return Request(u"GET", url, requestHeaders, responseHeaders, {}, text);
}

bool THttpClient::GetStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                            IStream* responseStream) {
  TStreamSink sink(responseStream);
  // With a null stream the body is still read and length-checked, and then dropped.
  return _HttpRequest(u"GET", url, requestHeaders, responseHeaders, {}, responseStream ? &sink : nullptr);
}

bool THttpClient::PostText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                           std::u16string_view bodyText, std::u16string& text) {
  return Request(u"POST", url, requestHeaders, responseHeaders, bodyText, text);
}

bool THttpClient::PostStreamText(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                                 IStream* bodyStream, std::u16string& text) {
  // `text` stays empty unless the whole request succeeds.
  text.clear();
  TBytesSink sink;
  try {
    // The body stream is read in full before connecting; its failures are caught below with the
    // same prefix _HttpRequest uses.
    const std::string body = bodyStream ? ReadWholeStream(bodyStream) : std::string();
    if (!_HttpRequest(u"POST", url, requestHeaders, responseHeaders, body, &sink)) return false;
  } catch (const std::exception& e) {
    lastError_ = u"[THttpClient._HttpRequest]" + HttpExceptionText(e);
    return false;
  }
  text = Utf8ToUtf16(sink.bytes);
  return true;
}

bool THttpClient::PostTextStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                                 std::u16string_view bodyText, IStream* responseStream) {
  TStreamSink sink(responseStream);
  // The body text is sent as UTF-8.
  return _HttpRequest(u"POST", url, requestHeaders, responseHeaders, Utf16ToUtf8(bodyText),
                      responseStream ? &sink : nullptr);
}

bool THttpClient::PostStream(std::u16string_view url, IHttpHeader* requestHeaders, IHttpHeader* responseHeaders,
                             IStream* bodyStream, IStream* responseStream) {
  TStreamSink sink(responseStream);
  try {
    const std::string body = bodyStream ? ReadWholeStream(bodyStream) : std::string();
    return _HttpRequest(u"POST", url, requestHeaders, responseHeaders, body, responseStream ? &sink : nullptr);
  } catch (const std::exception& e) {
    lastError_ = u"[THttpClient._HttpRequest]" + HttpExceptionText(e);
    return false;
  }
}

bool THttpClient::Request(std::u16string_view verb, std::u16string_view url, IHttpHeader* requestHeaders,
                          IHttpHeader* responseHeaders, std::u16string_view bodyText, std::u16string& text) {
  // Any verb: the body text is sent as UTF-8 and the response decoded from UTF-8; `text` is empty
  // after a failure.
  text.clear();
  TBytesSink sink;
  if (!_HttpRequest(verb, url, requestHeaders, responseHeaders, Utf16ToUtf8(bodyText), &sink)) return false;
  text = Utf8ToUtf16(sink.bytes);
  return true;
}

// attach takes over the new object's first reference without adding one.
com_ptr<IHttpClient> NewHttpClient() { return com_ptr<IHttpClient>::attach(new THttpClient()); }

com_ptr<IHttpHeader> NewHttpHeader() { return com_ptr<IHttpHeader>::attach(new THttpHeader()); }

com_ptr<IHttpClient> SharedHttpClient() {
  // Created on the first call and kept until ReleaseSharedHttpClient; calls in between get the
  // same object.
  if (!g_shared) g_shared = new THttpClient();
  return com_ptr<IHttpClient>(g_shared);
}

void ReleaseSharedHttpClient() {
  // The global is cleared before releasing, so a later SharedHttpClient call creates a fresh
  // client.
  if (IHttpClient* shared = std::exchange(g_shared, nullptr)) shared->Release();
}

void HttpClientStartup() {
  // The TEMP variable comes first; GetTempPath is used only when it yields nothing.
  std::u16string temp = SizedText([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"TEMP", buffer, size); });
  if (temp.empty()) temp = SizedText([](wchar_t* buffer, DWORD size) { return GetTempPathW(size, buffer); });
  g_tempDir = IncludeTrailingBackslash(temp);
}
