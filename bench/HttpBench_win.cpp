// Download and request speed of the HTTP client beside a bare WinHTTP read
// loop, run by tools/bench-http.sh against a local web server.
//   bench_HttpBench.exe file <url> <target> bare|download|download-every-chunk|download-reports
//       one download of <url> into <target>; prints the seconds it took
//   bench_HttpBench.exe text <url> <count> bare|client
//       <count> GET requests of a small body; prints the milliseconds per request
// "bare" is the platform alone: one session, one request, reads of the
// client's buffer size written to the file, no reports, no flush.
#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>

#include <cstdio>
#include <memory>
#include <string>

#include "public/http/HttpClientImpl_win.h"
#include "public/win/WinText.h"

namespace {

double Seconds(LARGE_INTEGER from) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One GET by the platform alone; the body goes to `target` when given.
bool BareGet(const std::wstring& url, const std::wstring& target, std::string* text) {
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof(c);
  c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &c)) return false;
  const std::wstring host(c.lpszHostName, c.dwHostNameLength);
  const std::wstring path(c.lpszUrlPath, c.dwUrlPathLength + c.dwExtraInfoLength);
  const unique_hinternet session(
      WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  const unique_hinternet connection(session ? WinHttpConnect(session.get(), host.c_str(), c.nPort, 0) : nullptr);
  const unique_hinternet request(connection ? WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                            : nullptr);
  if (!request ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return false;
  }
  unique_hfile file;
  if (!target.empty()) {
    file.reset(CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
  }
  constexpr DWORD kBuffer = 131072;
  const std::unique_ptr<char[]> buffer(new char[kBuffer]);
  for (;;) {
    DWORD read = 0, written = 0;
    if (!WinHttpReadData(request.get(), buffer.get(), kBuffer, &read)) return false;
    if (read == 0) return true;
    if (file && !WriteFile(file.get(), buffer.get(), read, &written, nullptr)) return false;
    if (text) text->append(buffer.get(), read);
  }
}

int File(const std::wstring& url, const std::wstring& target, const std::wstring& mode) {
  for (const wchar_t* suffix : {L"", L".tmp", L".sdc"}) DeleteFileW((target + suffix).c_str());
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  bool ok = false;
  int64_t reports = 0;
  if (mode == L"bare") {
    ok = BareGet(url, target, nullptr);
  } else {
    const auto client = com_ptr<THttpClient>::attach(new THttpClient());
    client->SetAccessType(1);
    client->SetUseHead(true);
    if (mode == L"download-every-chunk") client->SetStateInterval(0);
    auto count = [&](const THttpDownloadInfo&, bool&) { ++reports; };
    const HttpDownloadProgressHandler handler =
        mode == L"download-reports" ? HttpDownloadProgressHandler::Of(count) : HttpDownloadProgressHandler{};
    ok = client->Download(as_u16view(url.c_str()), as_u16view(target.c_str()), handler, 0, nullptr) == 0;
    if (!ok) fwprintf(stderr, L"%ls\n", as_wcstr(client->GetLastError()));
  }
  const double seconds = Seconds(start);
  if (!ok) return 1;
  printf("%.3f\n", seconds);
  if (reports) fprintf(stderr, "%lld reports\n", static_cast<long long>(reports));
  return 0;
}

int Text(const std::wstring& url, int count, const std::wstring& mode) {
  const auto client = com_ptr<THttpClient>::attach(new THttpClient());
  client->SetAccessType(1);
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  for (int i = 0; i < count; ++i) {
    std::string bytes;
    std::u16string text;
    const bool ok = mode == L"bare" ? BareGet(url, L"", &bytes)
                                    : client->GetText(as_u16view(url.c_str()), nullptr, nullptr, text);
    if (!ok) return 1;
  }
  printf("%.3f\n", Seconds(start) * 1000 / count);
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc == 5 && std::wstring(argv[1]) == L"file") return File(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::wstring(argv[1]) == L"text") return Text(argv[2], _wtoi(argv[3]), argv[4]);
  fprintf(stderr, "usage: bench_HttpBench file <url> <target> <mode> | text <url> <count> <mode>\n");
  return 2;
}
