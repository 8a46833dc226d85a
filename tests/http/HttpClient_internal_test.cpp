// The HTTP client's requests against the fault server on loopback: headers,
// URLs, statuses, short bodies, TLS, proxies, challenges, timeouts, posts,
// settings and the shared client.
#include <gtest/gtest.h>

#include <shlwapi.h>

#include <string>

#include "public/base/NativePaths.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "src/bridge/NativeMethod_win.h"
#include "tests/host/TestHost.h"
#include "tests/http/FaultServer.h"

namespace {

// Converts client and server text to UTF-8 so that the gtest comparisons and failure messages
// print the Chinese messages and bodies readably.
std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Under Wine, ntdll exports this extra function, so finding it tells the tests to expect Wine's
// known differences in error codes and authentication.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// 1700000000 (2023-11-14 22:13:20 UTC), the server's default Last-Modified.
constexpr double kServerDate = 45244.0 + (22 * 3600 + 13 * 60 + 20) / 86400.0;

// Each test gets a new client from NewHttpClient, but all of them share the one fault server of
// the process, whose request records carry over unless reset.
class HttpClientTest : public ::testing::Test {
 protected:
  // Stops the test when the server could not start, showing its start error as the failure text.
  // It then clears the request records, so Count and RequestHeader see only this test's requests.
  void SetUp() override {
    ASSERT_EQ(server_.StartError(), "");
    server_.Reset();
  }

  // Parses a body that the /echo route returned; the tests read its "method", "body" and "target"
  // fields.
  IJsonObjectPtr Echoed(const std::u16string& text) { return ParseJsonObject(text); }

  // Declared before client_ and bound to the process-wide server; the first fixture that runs
  // starts it, and later fixtures reuse it.
  TFaultServer& server_ = TFaultServer::Get();
  com_ptr<IHttpClient> client_ = NewHttpClient();
};

// The header object goes in the response slot, so GetText fills it from the response. The stale
// entry set first shows that the object's earlier contents are replaced rather than merged.
TEST_F(HttpClientTest, GetTextReadsTheBodyAsUtf8AndTheResponseHeaders) {
  const com_ptr<IHttpHeader> headers = NewHttpHeader();
  headers->SetValue(u"Stale", u"1");
  std::u16string text;
  // The second argument would hold request headers; it is null here, and the third receives the
  // response headers.
  ASSERT_TRUE(client_->GetText(server_.Url(u"/text"), nullptr, headers.get(), text)) << U8(client_->GetLastError());
  EXPECT_EQ(U8(client_->GetLastError()), "");
  const IJsonObjectPtr body = ParseJsonObject(text);
  EXPECT_EQ(U8(body->GetArray(u"items")->GetObject(1)->GetString(u"name")), "项目1");
  // -1 from IndexOfName means the name is absent, so the caller's own entry did not survive the
  // response.
  EXPECT_EQ(headers->IndexOfName(u"Stale"), -1);
  EXPECT_EQ(U8(headers->GetContentType()), "application/json; charset=utf-8");
  // The length the server declared equals the UTF-8 size of the text read back, which shows the
  // body was decoded as UTF-8. For example, "项目1" is 7 UTF-8 bytes but 3 UTF-16 units.
  EXPECT_EQ(U8(headers->GetValue(u"content-length")), std::to_string(Utf16ToUtf8(text).size()));
  // Compared in whole seconds, since the date is a fractional day count and the two floating
  // values need not match exactly.
  EXPECT_EQ(DateTimeSeconds(headers->GetLastModified()), DateTimeSeconds(kServerDate));

  // A response without Last-Modified clears the date.
  ASSERT_TRUE(client_->GetText(server_.Url(u"/echo"), nullptr, headers.get(), text));
  // 0 is the empty date the client leaves when the response has no Last-Modified header.
  EXPECT_EQ(headers->GetLastModified(), 0);
}

// Two requests are made, the first with the caller's headers and the second with none, so they are
// records 0 and 1 on the server.
TEST_F(HttpClientTest, SendsTheFixedLinesThenTheCallersReplacingTheirNamesakes) {
  const com_ptr<IHttpHeader> headers = NewHttpHeader();
  headers->SetValue(u"content-type", u"text/plain; charset=utf-8");
  headers->SetValue(u"X-Token", u"abc 123");
  std::u16string text;
  ASSERT_TRUE(client_->GetText(server_.Url(u"/echo"), headers.get(), nullptr, text)) << U8(client_->GetLastError());
  ASSERT_TRUE(client_->GetText(server_.Url(u"/echo"), nullptr, nullptr, text));
  // This fixed user-agent goes out even though GetAgent defaults to the program's file name, as
  // DefaultsCloneAndReset shows.
  EXPECT_EQ(U8(server_.RequestHeader("/echo", 0, u"user-agent")),
            "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0) AppleWebKit/537.36 (KHTML, like "
            "Gecko) Chrome/30.0.1599.101 Safari/537.36");
  EXPECT_EQ(U8(server_.RequestHeader("/echo", 0, u"content-type")), "text/plain; charset=utf-8");
  EXPECT_EQ(U8(server_.RequestHeader("/echo", 0, u"x-token")), "abc 123");
  // Without caller headers the fixed content-type is octet-stream; in request 0 the caller's
  // content-type replaced it rather than being added beside it.
  EXPECT_EQ(U8(server_.RequestHeader("/echo", 1, u"content-type")), "application/octet-stream");
  // An empty result means the request carried no such header; a plain GetText sends no range.
  EXPECT_EQ(U8(server_.RequestHeader("/echo", 1, u"range")), "");
}

// Each case puts a line break or a NUL into a name or a value; GetText has to fail while building
// the request, before anything reaches the server.
TEST_F(HttpClientTest, RefusesHeaderTextThatWouldAddLinesAndSendsNothing) {
  const struct {
    const char* name;
    std::u16string header, value;
  } cases[] = {
      {"CR LF in a value", u"X-Token", u"a\r\nX-Injected: 1"},
      {"LF in a value", u"X-Token", u"a\nX-Injected: 1"},
      {"NUL in a value", u"X-Token", std::u16string(u"a\0b", 3)},
      {"CR LF in a name", u"X-Token\r\nX-Injected", u"1"},
      {"NUL in a name", std::u16string(u"X-A\0B", 5), u"1"},
  };
  // A new header object is made for each case, so one bad entry cannot carry into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const com_ptr<IHttpHeader> headers = NewHttpHeader();
    headers->SetValue(c.header, c.value);
    std::u16string text;
    EXPECT_FALSE(client_->GetText(server_.Url(u"/echo"), headers.get(), nullptr, text));
    EXPECT_EQ(U8(client_->GetLastError()), "组织请求头失败！");
  }
  // A colon in a name makes it a shorter name with a value holding the rest:
  // nothing extra goes out.
  EXPECT_EQ(server_.Count("/echo"), 0);
}

// Decoding reads "+" as a space and "%2B" as a literal "+", and the request then escapes the space
// again.
TEST_F(HttpClientTest, DecodesTheUrlBeforeRequestingIt) {
  std::u16string text;
  ASSERT_TRUE(client_->GetText(server_.Url(u"/echo?q=a+b%2Bc&r=%E4%B8%AD"), nullptr, nullptr, text))
      << U8(client_->GetLastError());
  const IJsonObjectPtr records = server_.Records("/echo");
  const std::u16string target = records->GetArray(u"requests")->GetObject(0)->GetString(u"target");
  // The space goes out escaped; "%2B" went out as "+", which servers read as a space.
  EXPECT_EQ(U8(target), "/echo?q=a%20b+c&r=%E4%B8%AD") << U8(target);

  EXPECT_FALSE(client_->GetText(server_.Url(u"/echo?x=%2"), nullptr, nullptr, text));
  const std::u16string position = IntToStr(server_.Url(u"/echo?x=").size());
  EXPECT_EQ(U8(client_->GetLastError()),
            "[THttpClient._HttpRequest]Error decoding URL style (%XX) encoded string at position " + U8(position));
  // "%g0" has a non-hex digit and is reported at the same position as the truncated escape.
  EXPECT_FALSE(client_->GetText(server_.Url(u"/echo?x=%g0"), nullptr, nullptr, text));
  EXPECT_EQ(U8(client_->GetLastError()),
            "[THttpClient._HttpRequest]Invalid URL encoded character (%g0) at position " + U8(position));
}

// Port 99999 is outside the TCP port range, so cracking the URL fails. Nothing listens on port 1
// on loopback, and kvfault.test resolves only through the server's proxy.
TEST_F(HttpClientTest, BadUrlsAndUnreachableHostsFailWithTheirMessages) {
  const struct {
    std::u16string url;
    std::u16string message;
  } cases[] = {
      {u"", u"URL地址为空！"},
      {u"relative/path.txt", u"解析URL失败！"},
      {u"/rooted/path", u"解析URL失败！"},
      {u"http://", u"解析URL失败！"},
      {u"http://127.0.0.1:99999/", u"解析URL失败！"},
      {u"ftp://127.0.0.1/file", u"URL类型不是HTTP/HTTPS！"},
      {u"file://C:/windows/win.ini", u"URL类型不是HTTP/HTTPS！"},
      {u"http://127.0.0.1:1/", u"发送请求失败:[12029]" + HttpErrorText(ERROR_WINHTTP_CANNOT_CONNECT)},
      {u"http://kvfault.test/", u"发送请求失败:[12007]" + HttpErrorText(ERROR_WINHTTP_NAME_NOT_RESOLVED)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.url));
    // Preset to "stale" so that the check below shows a failed request leaves the output empty.
    std::u16string text = u"stale";
    // Mode 1 sends requests without a proxy, as the named-proxy test also relies on, so
    // kvfault.test cannot resolve whatever the user's browser settings say.
    client_->SetAccessType(1);
    EXPECT_FALSE(client_->GetText(c.url, nullptr, nullptr, text));
    EXPECT_EQ(U8(client_->GetLastError()), U8(c.message));
    EXPECT_EQ(text, u"");
    // Head fails on every one of these URLs as GetText does.
    EXPECT_FALSE(client_->Head(c.url, nullptr));
  }
}

TEST_F(HttpClientTest, AnyStatusButSuccessFailsAtOnceWithItsText) {
  std::u16string text;
  client_->SetRetryTimes(5);  // requests make one attempt whatever the setting
  EXPECT_FALSE(client_->GetText(server_.Url(u"/status/404"), nullptr, nullptr, text));
  EXPECT_EQ(U8(client_->GetLastError()), "发送请求失败:[404]Not Found");
  EXPECT_EQ(server_.Count("/status/404"), 1);
  // The server drops this connection; a count of 1 shows there was no second attempt, despite the
  // retry setting of 5.
  EXPECT_FALSE(client_->GetText(server_.Url(u"/drop?before=1"), nullptr, nullptr, text));
  EXPECT_EQ(server_.Count("/drop"), 1);
}

TEST_F(HttpClientTest, ABodyShorterThanItsLengthIsAFailure) {
  std::u16string text;
  // The server declares 100000 bytes but sends fewer, and the short body fails the read with a
  // WinHTTP connection error.
  EXPECT_FALSE(client_->GetText(server_.Url(u"/short-always?size=100000"), nullptr, nullptr, text));
  EXPECT_EQ(U8(client_->GetLastError()), "读取响应报文失败：" + U8(HttpErrorText(ERROR_WINHTTP_CONNECTION_ERROR)));
  // Here the connection is dropped after 30000 of the 100000 bytes.
  EXPECT_FALSE(client_->GetText(server_.Url(u"/drop?size=100000&after=30000"), nullptr, nullptr, text));
  // Known Wine difference: a reset comes through as the socket's code.
  const DWORD reset = UnderWine() ? WSAECONNRESET : ERROR_WINHTTP_CONNECTION_ERROR;
  EXPECT_EQ(U8(client_->GetLastError()), "读取响应报文失败：" + U8(HttpErrorText(reset)));

  // Bytes beyond the length are not the body; no length reads to the end.
  com_ptr<IStream> stream = com_ptr<IStream>::attach(SHCreateMemStream(nullptr, 0));
  // The server sends 5000 bytes past the declared 100000; only the declared length ends up in the
  // stream.
  ASSERT_TRUE(client_->GetStream(server_.Url(u"/longer?size=100000&extra=5000"), nullptr, nullptr, stream.get()));
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 100000u);
  ASSERT_TRUE(client_->GetStream(server_.Url(u"/no-length?size=300000"), nullptr, nullptr, stream.get()))
      << U8(client_->GetLastError());
  stream->Stat(&stat, STATFLAG_NONAME);
  // The stream is reused from the previous request: 300000 rather than 400000 shows GetStream
  // empties it before writing.
  EXPECT_EQ(stat.cbSize.QuadPart, 300000u);
}

TEST_F(HttpClientTest, AcceptsASelfSignedCertificate) {
  std::u16string text;
  EXPECT_TRUE(client_->GetText(server_.HttpsUrl(u"/text"), nullptr, nullptr, text)) << U8(client_->GetLastError());
  // The /text body, read over TLS from a server whose certificate is self-signed, holds entries up
  // to "项目39".
  EXPECT_NE(text.find(u"项目39"), std::u16string::npos);
}

// A 10000-character query has to survive both CrackUrl and the request unshortened.
TEST_F(HttpClientTest, LongSignedUrlsCrackAndGoOut) {
  const std::u16string signature(10000, u's');
  const std::u16string url = server_.Url(u"/echo?sig=" + signature);
  TURLParts parts;
  ASSERT_TRUE(client_->CrackUrl(url, parts));
  EXPECT_EQ(parts.ExtraInfo, u"?sig=" + signature);
  std::u16string text;
  ASSERT_TRUE(client_->GetText(url, nullptr, nullptr, text)) << U8(client_->GetLastError());
  EXPECT_EQ(ParseJsonObject(text)->GetString(u"target"), u"/echo?sig=" + signature);
}

TEST_F(HttpClientTest, CrackUrlSplitsWithoutDecoding) {
  TURLParts parts;
  // Scheme 2 is https. "%20" and "+" stay as written, and the fragment stays in ExtraInfo.
  ASSERT_TRUE(client_->CrackUrl(u"https://user:pw@host.example:8443/a%20b/c?x=1+2#f", parts));
  EXPECT_EQ(parts.Scheme, 2);
  EXPECT_EQ(U8(parts.SchemeName), "https");
  EXPECT_EQ(U8(parts.HostName), "host.example");
  EXPECT_EQ(parts.Port, 8443);
  EXPECT_EQ(U8(parts.UserName), "user");
  EXPECT_EQ(U8(parts.Password), "pw");
  EXPECT_EQ(U8(parts.UrlPath), "/a%20b/c");
  EXPECT_EQ(U8(parts.ExtraInfo), "?x=1+2#f");
  // Scheme 1 is http; without a port or path, the port defaults to 80 and the path stays empty.
  ASSERT_TRUE(client_->CrackUrl(u"http://h", parts));
  EXPECT_EQ(parts.Scheme, 1);
  EXPECT_EQ(parts.Port, 80);
  EXPECT_EQ(parts.UrlPath, u"");
  EXPECT_FALSE(client_->CrackUrl(u"not a url", parts));
  EXPECT_FALSE(client_->CrackUrl(u"", parts));
}

// Mode 3 uses the named proxy. The "HTTP=" prefix is dropped, so one address serves both schemes,
// and the https request reaches it as a CONNECT tunnel.
TEST_F(HttpClientTest, NamedProxyModeDropsAnHttpPrefixAndTunnelsHttps) {
  client_->SetAccessType(3);
  client_->SetProxy(u"HTTP=127.0.0.1:" + IntToStr(server_.ProxyPort()));
  std::u16string text;
  ASSERT_TRUE(client_->GetText(server_.ProxiedUrl(u"/echo?via=proxy"), nullptr, nullptr, text))
      << U8(client_->GetLastError());
  ASSERT_TRUE(client_->GetText(server_.ProxiedUrl(u"/text", true), nullptr, nullptr, text))
      << U8(client_->GetLastError());
  const IJsonArrayPtr proxied = server_.Command("proxy")->GetArray(u"requests");
  ASSERT_EQ(proxied->GetCount(), 2);
  // Record 0 holds the whole absolute URL, the form a proxy receives, not just the path.
  EXPECT_EQ(U8(proxied->GetObject(0)->GetString(u"target")), U8(server_.ProxiedUrl(u"/echo?via=proxy")));
  EXPECT_EQ(U8(proxied->GetObject(1)->GetString(u"method")), "CONNECT");

  // The name means nothing without the proxy.
  client_->SetAccessType(1);
  EXPECT_FALSE(client_->GetText(server_.ProxiedUrl(u"/text"), nullptr, nullptr, text));
  // Any other mode opens nothing.
  client_->SetAccessType(7);
  // Mode 7 fails when the session opens, with ERROR_INVALID_PARAMETER's text after the fixed
  // prefix.
  EXPECT_FALSE(client_->GetText(server_.Url(u"/text"), nullptr, nullptr, text));
  EXPECT_EQ(U8(client_->GetLastError()), "打开一个Internet连接失败:" + U8(HttpErrorText(ERROR_INVALID_PARAMETER)));
}

// The user's browser proxy settings, replaced for a test and restored after.
class TBrowserProxySettings {
 public:
  // Creates the key when missing. The first query passes no buffer, only to learn the size; had_
  // stays false when there was no value, so the destructor deletes what Set wrote instead of
  // restoring.
  TBrowserProxySettings() {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.put(), nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_.get(), L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      saved_.resize(size);
      had_ = RegQueryValueExW(key_.get(), L"DefaultConnectionSettings", nullptr, nullptr,
                              reinterpret_cast<BYTE*>(saved_.data()), &size) == ERROR_SUCCESS;
    }
  }
  // Puts back the saved bytes unchanged, or removes the value when the user had none.
  ~TBrowserProxySettings() {
    if (had_) {
      RegSetValueExW(key_.get(), L"DefaultConnectionSettings", 0, REG_BINARY,
                     reinterpret_cast<const BYTE*>(saved_.data()), static_cast<DWORD>(saved_.size()));
    } else {
      RegDeleteValueW(key_.get(), L"DefaultConnectionSettings");
    }
  }
  // The settings blob: version, counter, flags, then the proxy, the bypass
  // list and the configuration script's URL, each as length and text.
  void Set(DWORD flags, const std::string& proxy, const std::string& bypass, const std::string& script) {
    // Builds the blob in the order the comment above gives, each DWORD written as its four
    // in-memory bytes.
    std::string blob;
    const auto dword = [&](DWORD v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    dword(0x46);
    dword(1);
    dword(flags);
    // Each string is written as a DWORD length and then its bytes, with no terminator.
    for (const std::string* text : {&proxy, &bypass, &script}) {
      dword(static_cast<DWORD>(text->size()));
      blob += *text;
    }
    blob.append(32, '\0');
    RegSetValueExW(key_.get(), L"DefaultConnectionSettings", 0, REG_BINARY,
                   reinterpret_cast<const BYTE*>(blob.data()), static_cast<DWORD>(blob.size()));
  }
  // Bits combined in Set's flags; for example, kDirect | kProxy is 3.
  static constexpr DWORD kDirect = 1, kProxy = 2, kScript = 4;

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  unique_hkey key_;
  std::string saved_;
  bool had_ = false;
};

// The settings are the user's, seen by every program of the session: they
// send only the names only the proxy knows there, so that tests running
// beside this one go on as before.
TEST_F(HttpClientTest, PreConfiguredModeFollowsTheUsersBrowserSettings) {
  // Saves the user's value now and restores it when the test ends, even after a failed ASSERT.
  TBrowserProxySettings settings;
  const std::string proxy = "127.0.0.1:" + std::to_string(server_.ProxyPort());
  // Counts proxy-recorded requests whose target contains the token, so each phase counts only its
  // own requests; each match adds 1 and each miss adds 0.
  const auto proxied = [&](const std::u16string& token) {
    const IJsonArrayPtr requests = server_.Command("proxy")->GetArray(u"requests");
    int n = 0;
    for (int32_t i = 0; i < requests->GetCount(); ++i) {
      n += requests->GetObject(i)->GetString(u"target").find(token) != std::u16string::npos;
    }
    return n;
  };
  // Mode 0, the client's default, takes its proxy from the browser settings written below.
  client_->SetAccessType(0);
  std::u16string text;

  // The bypass list covers loopback, so only the kvfault.test name goes through the proxy.
  settings.Set(TBrowserProxySettings::kDirect | TBrowserProxySettings::kProxy, proxy, "127.0.0.1;localhost", "");
  ASSERT_TRUE(client_->GetText(server_.ProxiedUrl(u"/echo?manual"), nullptr, nullptr, text))
      << U8(client_->GetLastError());
  EXPECT_EQ(proxied(u"manual"), 1);

  // A configuration script is fetched and run once for a host, not for
  // every request.
  settings.Set(TBrowserProxySettings::kDirect | TBrowserProxySettings::kScript, "", "",
               U8(server_.Url(u"/pac?proxy=" + AsciiToUtf16(proxy))));
  // Three requests to one host, with a single /pac fetch expected below.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client_->GetText(server_.ProxiedUrl(u"/echo?script"), nullptr, nullptr, text))
        << U8(client_->GetLastError());
  }
  EXPECT_EQ(server_.Count("/pac"), 1);
  EXPECT_EQ(proxied(u"script"), 3);

  // With direct access only, the proxy-only name cannot resolve, while the loopback URL still
  // succeeds and nothing reaches the proxy.
  settings.Set(TBrowserProxySettings::kDirect, "", "", "");
  EXPECT_FALSE(client_->GetText(server_.ProxiedUrl(u"/echo?direct"), nullptr, nullptr, text));
  EXPECT_TRUE(client_->GetText(server_.Url(u"/echo?direct"), nullptr, nullptr, text));
  EXPECT_EQ(proxied(u"direct"), 0);
}

// The credentials are set once and used by all three challenges below.
TEST_F(HttpClientTest, ChallengesAreAnsweredWithCredentialsButNeverInClearText) {
  client_->SetUserName(u"kvuser");
  client_->SetPassword(u"kvpass");
  std::u16string text;

  // Basic only: no credentials go out.
  EXPECT_FALSE(client_->GetText(server_.Url(u"/auth/basic"), nullptr, nullptr, text));
  EXPECT_EQ(U8(client_->GetLastError()), "发送请求失败:[401]Unauthorized");
  EXPECT_EQ(server_.Count("/auth/basic"), 1);
  EXPECT_EQ(U8(server_.RequestHeader("/auth/basic", 0, u"authorization")), "");

  // NTLM needs a handshake of three requests; one attempt is enough.
  ASSERT_TRUE(client_->GetText(server_.Url(u"/auth/ntlm"), nullptr, nullptr, text)) << U8(client_->GetLastError());
  EXPECT_EQ(U8(text), "ntlm ok");
  EXPECT_EQ(U8(client_->GetLastError()), "");

  // Digest is preferred to the Basic offered beside it; the answer is part of
  // the one attempt.
  const bool digest = client_->GetText(server_.Url(u"/auth/digest"), nullptr, nullptr, text);
  // Two records: the unanswered request that drew the challenge, and the one that answered it.
  ASSERT_EQ(server_.Count("/auth/digest"), 2);
  const std::u16string answer = server_.RequestHeader("/auth/digest", 1, u"authorization");
  if (UnderWine()) {
    // Known Wine gap: its HTTP service sends no Digest answer.
    EXPECT_FALSE(digest);
    EXPECT_EQ(U8(client_->GetLastError()), "发送请求失败:[401]Unauthorized");
  } else {
    EXPECT_TRUE(digest) << U8(client_->GetLastError());
    EXPECT_EQ(U8(answer.substr(0, 7)), "Digest ");
  }
  // Under Wine the second request carries no authorization header, so the substring is empty
  // there.
  EXPECT_EQ(U8(answer.substr(0, 6)), UnderWine() ? "" : "Digest");
}

TEST_F(HttpClientTest, TimeoutsBelowZeroLeaveThePlatformDefaults) {
  std::u16string text;
  // -1 for both timeouts leaves the platform's defaults; the request still has to succeed.
  client_->SetTimeout(-1);
  client_->SetConnectTimeout(-1);
  EXPECT_TRUE(client_->GetText(server_.Url(u"/text"), nullptr, nullptr, text)) << U8(client_->GetLastError());
  client_->SetTimeout(0);
  EXPECT_TRUE(client_->GetText(server_.Url(u"/text"), nullptr, nullptr, text)) << U8(client_->GetLastError());

  // A server that goes silent after its headers runs into the receive timeout.
  client_->SetTimeout(1000);
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(client_->GetText(server_.Url(u"/silence?seconds=20"), nullptr, nullptr, text));
  // 15000 ms is well under the server's 20-second silence, so passing shows the 1000 ms timeout
  // ended the wait.
  EXPECT_LT(GetTickCount64() - start, 15000u);
  // Known Wine difference: the socket's own timeout code comes through.
  const DWORD timeout = UnderWine() ? WSAETIMEDOUT : ERROR_WINHTTP_TIMEOUT;
  EXPECT_EQ(U8(client_->GetLastError()), "读取响应报文失败：" + U8(HttpErrorText(timeout)));
}

// A memory stream holding a copy of the bytes, positioned at its start.
com_ptr<IStream> StreamOf(std::string_view bytes) {
  return com_ptr<IStream>::attach(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

// Sizes the result from Stat and seeks to the start first, because the stream's position is
// wherever its last writer left it.
std::string StreamBytes(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::string bytes(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

TEST_F(HttpClientTest, PostsTextAndStreamsAndAnyVerb) {
  std::u16string text;
  ASSERT_TRUE(client_->PostText(server_.Url(u"/echo"), nullptr, nullptr, u"中文 body", text));
  EXPECT_EQ(U8(Echoed(text)->GetString(u"method")), "POST");
  EXPECT_EQ(U8(Echoed(text)->GetString(u"body")), "中文 body");

  // A response stream is emptied first; a body stream is sent whole, from
  // its start.
  const com_ptr<IStream> body = StreamOf("stream body");
  // Left at offset 5 to show that the client rewinds and sends the whole body.
  body->Seek(LARGE_INTEGER{{5, 0}}, STREAM_SEEK_SET, nullptr);
  // Prefilled with 100000 'x' bytes; if the client did not empty it, the leftovers would follow
  // the echoed JSON and the parse would fail.
  const com_ptr<IStream> response = StreamOf(std::string(100000, 'x'));
  ASSERT_TRUE(client_->PostStream(server_.Url(u"/echo"), nullptr, nullptr, body.get(), response.get()));
  EXPECT_EQ(U8(Echoed(Utf8ToUtf16(StreamBytes(response.get())))->GetString(u"body")), "stream body");

  // The same body stream, now at its end after the last send, is again sent from its start.
  ASSERT_TRUE(client_->PostStreamText(server_.Url(u"/echo"), nullptr, nullptr, body.get(), text));
  EXPECT_EQ(U8(Echoed(text)->GetString(u"body")), "stream body");
  ASSERT_TRUE(client_->PostTextStream(server_.Url(u"/echo"), nullptr, nullptr, u"文本", response.get()));
  EXPECT_EQ(U8(Echoed(Utf8ToUtf16(StreamBytes(response.get())))->GetString(u"body")), "文本");
  ASSERT_TRUE(client_->Request(u"PUT", server_.Url(u"/echo"), nullptr, nullptr, u"put body", text));
  EXPECT_EQ(U8(Echoed(text)->GetString(u"method")), "PUT");
  // An empty post body is allowed and echoes back empty.
  EXPECT_TRUE(client_->PostText(server_.Url(u"/echo"), nullptr, nullptr, u"", text));
  EXPECT_EQ(U8(Echoed(text)->GetString(u"body")), "");

  // The server's record confirms that Head sent a HEAD request rather than a GET.
  ASSERT_TRUE(client_->Head(server_.Url(u"/file?size=5000"), nullptr));
  EXPECT_EQ(U8(server_.Records("/file")->GetArray(u"requests")->GetObject(0)->GetString(u"method")), "HEAD");
}

// The defaults a new client starts with; Reset below restores some of them.
TEST_F(HttpClientTest, DefaultsCloneAndReset) {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  EXPECT_EQ(client_->GetAgent(), ExtractFileName(as_u16cstr(exe)));
  EXPECT_EQ(client_->GetAccessType(), 0);
  EXPECT_EQ(client_->GetTimeout(), 60000);
  EXPECT_EQ(client_->GetConnectTimeout(), 5000);
  EXPECT_EQ(client_->GetMaxDownloadSize(), 2097152000);
  EXPECT_EQ(client_->GetBufferSize(), 131072);
  EXPECT_EQ(client_->GetRetryTimes(), 2);
  EXPECT_FALSE(client_->GetUseHead());

  // A hook that does nothing, with a null context; the checks below compare it with ==.
  const BeforeDownloadHandler hook{[](void*, IHttpClient*, std::u16string&, std::u16string&, intptr_t&,
                                      std::u16string_view, com_ptr<IHttpHeader>&, int64_t&, int64_t&, bool&,
                                      bool&) {},
                                   nullptr};
  client_->SetAgent(u"agent");
  client_->SetAccessType(3);
  client_->SetTimeout(1);
  client_->SetConnectTimeout(2);
  client_->SetProxy(u"proxy:1");
  client_->SetUserName(u"u");
  client_->SetPassword(u"p");
  client_->SetMaxDownloadSize(int64_t{1} << 40);
  client_->SetBufferSize(4096);
  // A negative retry count is stored as given, as the clone's -3 shows.
  client_->SetRetryTimes(-3);
  client_->SetUseHead(true);
  client_->SetBeforeDownload(hook);
  std::u16string text;
  // Fails on the empty URL only to set a last error: the clone starts without it, while Reset
  // keeps it.
  client_->GetText(u"", nullptr, nullptr, text);

  const com_ptr<IHttpClient> clone = client_->Clone();
  EXPECT_EQ(clone->GetAgent(), u"agent");
  EXPECT_EQ(clone->GetAccessType(), 3);
  EXPECT_EQ(clone->GetTimeout(), 1);
  EXPECT_EQ(clone->GetConnectTimeout(), 2);
  EXPECT_EQ(clone->GetProxy(), u"proxy:1");
  EXPECT_EQ(clone->GetUserName(), u"u");
  EXPECT_EQ(clone->GetPassword(), u"p");
  EXPECT_EQ(clone->GetMaxDownloadSize(), int64_t{1} << 40);
  EXPECT_EQ(clone->GetBufferSize(), 4096);
  EXPECT_EQ(clone->GetRetryTimes(), -3);
  EXPECT_TRUE(clone->GetUseHead());
  EXPECT_TRUE(clone->GetBeforeDownload() == hook);
  EXPECT_EQ(clone->GetLastError(), u"");

  // Restores the defaults, but leaves the hook and the last error in place.
  client_->Reset();
  EXPECT_EQ(client_->GetAgent(), ExtractFileName(as_u16cstr(exe)));
  EXPECT_EQ(client_->GetAccessType(), 0);
  EXPECT_EQ(client_->GetProxy(), u"");
  EXPECT_EQ(client_->GetRetryTimes(), 2);
  EXPECT_FALSE(client_->GetUseHead());
  EXPECT_TRUE(client_->GetBeforeDownload() == hook);  // kept, as is the last error
  EXPECT_EQ(U8(client_->GetLastError()), "URL地址为空！");
}

TEST_F(HttpClientTest, TemporaryAndDownloadFileNames) {
  wchar_t temp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
  const std::u16string first = client_->MakeTempFileName(u".zip");
  const std::u16string dir = IncludeTrailingBackslash(as_u16cstr(temp));
  // The 38 characters are a GUID in braces, and 4 is the length of ".zip".
  ASSERT_EQ(first.size(), dir.size() + 38 + 4) << U8(first);
  EXPECT_EQ(first.substr(0, dir.size()), dir);
  EXPECT_EQ(first[dir.size()], u'{');
  EXPECT_EQ(first.substr(dir.size() + 37), u"}.zip");
  EXPECT_NE(client_->MakeTempFileName(u".zip"), first);

  const std::u16string file = client_->MakeTempFileName(u".bin");
  EXPECT_EQ(client_->GetTempFileName(file), file + u".tmp");
  EXPECT_EQ(client_->GetStateFileName(file), file + u".sdc");
  EXPECT_EQ(client_->GetDownloadedSize(file), 0);
  // Writes 10 bytes under the plain name, 4 under ".tmp" and 1 under ".sdc"; the downloaded size
  // reported is 4, the ".tmp" file's length.
  for (const auto& [name, size] : {std::pair{file, 10}, {file + u".tmp", 4}, {file + u".sdc", 1}}) {
    const unique_hfile handle(CreateFileW(as_wcstr(name.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(handle.get(), "0123456789", size, &written, nullptr);
  }
  EXPECT_EQ(client_->GetDownloadedSize(file), 4);  // the data file's, while there is one
  EXPECT_TRUE(client_->DeleteDownloadFiles(file));
  for (const std::u16string& name : {file, file + u".tmp", file + u".sdc"}) {
    EXPECT_EQ(GetFileAttributesW(as_wcstr(name.c_str())), INVALID_FILE_ATTRIBUTES) << U8(name);
  }
  // With none of the files left, deleting again still returns true.
  EXPECT_TRUE(client_->DeleteDownloadFiles(file));
}

TEST(SharedHttpClient, IsOneClientSwitchedToHeadModeWhileTheLibraryRuns) {
  // The shared client exists between initialize and finalize, and repeated calls return that same
  // object.
  NativeServicesInitialize();
  const com_ptr<IHttpClient> shared = SharedHttpClient();
  EXPECT_TRUE(shared->GetUseHead());
  EXPECT_EQ(SharedHttpClient().get(), shared.get());
  shared->SetTimeout(1234);
  // A clone keeps what it copied when the shared client changes later.
  const com_ptr<IHttpClient> clone = shared->Clone();
  shared->SetTimeout(99);
  EXPECT_EQ(clone->GetTimeout(), 1234);
  NativeServicesFinalize();
  // After finalize, SharedHttpClient hands out a new client with the default timeout, which is
  // then released.
  EXPECT_EQ(SharedHttpClient()->GetTimeout(), 60000);  // a new one after unload
  ReleaseSharedHttpClient();
}

}  // namespace
