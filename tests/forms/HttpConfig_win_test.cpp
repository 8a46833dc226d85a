// The page's options of the shared HTTP client and the URL cracker, through
// the real library: HttpConfig as a web method and as INativeMethods slot 8,
// CrackUrl as slot 10. The options are seen in what later downloads do.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "public/base/NativeStrings.h"
#include "tests/host/TestHost.h"
#include "tests/http/FaultServer.h"

namespace {

class HttpConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.StartError(), "");
    ASSERT_TRUE(host_.Loaded());
    server_.Reset();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    file_ = std::wstring(temp) + L"kvhttpconfig_" + std::to_wstring(GetCurrentProcessId()) + L".bin";
  }
  void TearDown() override {
    for (const wchar_t* suffix : {L"", L".tmp", L".sdc"}) DeleteFileW((file_ + suffix).c_str());
  }

  bool Config(const std::u16string& json) {
    const TCallOutcome r = host_.Call(u"HttpConfig", {{u"config", json}});
    EXPECT_TRUE(r.response.Finished()) << ToUtf8(r.response.message);
    return r.response.boolean;
  }
  INT32 DownloadFile(const std::u16string& url) {
    // Starts at 99 so that a call which never writes the result is noticed.
    INT32 result = 99;
    EXPECT_EQ(host_.Native()->DownloadFile(reinterpret_cast<LPCWSTR>(url.c_str()), file_.c_str(), FALSE, &result), S_OK);
    return result;
  }

  TFaultServer& server_ = TFaultServer::Get();
  TTestHost host_;
  std::wstring file_;
};

TEST_F(HttpConfigTest, OptionsApplyToTheDownloadsThatFollow) {
  // "useProxy" in any case selects the named proxy.
  EXPECT_TRUE(Config(u"{\"accessType\":\"USEPROXY\",\"proxy\":\"127.0.0.1:" + IntToStr(server_.ProxyPort()) +
                     u"\",\"timeout\":-1,\"agent\":\"page agent\",\"unknown\":1}"));
  EXPECT_EQ(DownloadFile(server_.ProxiedUrl(u"/file?size=1000")), 0);
  EXPECT_EQ(server_.Command("proxy")->GetInteger(u"count"), 1);

  // Any other access type turns proxies off.
  EXPECT_TRUE(Config(u"{\"accessType\":\"direct\"}"));
  // The proxied name resolves only through the proxy, so once proxies are off that download fails
  // with -1, while the direct URL still succeeds.
  EXPECT_EQ(DownloadFile(server_.ProxiedUrl(u"/file?size=1000")), -1);
  EXPECT_EQ(DownloadFile(server_.Url(u"/file?size=1000")), 0);

  // Retries: 0 is stored as 1; absent keys change nothing.
  const struct {
    std::u16string config;
    int64_t tries;
  } retries[] = {{u"{\"retryTimes\":3}", 3}, {u"{\"retryTimes\":0}", 1}, {u"{}", 1}, {u"", 1}, {u"not json", 1}};
  for (const auto& r : retries) {
    SCOPED_TRACE(ToUtf8(r.config));
    server_.Reset();
    EXPECT_TRUE(Config(r.config));
    // /drop?before=1 drops the connection, so every try fails and the request count equals the
    // number of tries.
    EXPECT_EQ(DownloadFile(server_.Url(u"/drop?before=1")), -1);
    EXPECT_EQ(server_.Count("/drop"), r.tries);
  }
}

TEST_F(HttpConfigTest, JsonOfAnotherKindIsRefused) {
  const TCallOutcome r = host_.Call(u"HttpConfig", {{u"config", u"[1]"}});
  EXPECT_TRUE(r.response.Failed());
  // The failure message starts with the method name in brackets.
  EXPECT_EQ(ToUtf8(r.response.message.substr(0, 12)), "[HttpConfig]");
  BOOL result = TRUE;
  EXPECT_EQ(host_.Native()->HttpConfig(L"[1]", &result), E_FAIL);
  EXPECT_FALSE(result);
  EXPECT_EQ(host_.Native()->HttpConfig(L"{\"timeout\":2000}", &result), S_OK);
  EXPECT_TRUE(result);
  // Null config text is accepted with S_OK and a true result.
  EXPECT_EQ(host_.Native()->HttpConfig(nullptr, &result), S_OK);
  EXPECT_TRUE(result);
}

TEST_F(HttpConfigTest, CrackUrlFillsTheHostsRecord) {
  KVURLParts parts{};
  BOOL result = FALSE;
  ASSERT_EQ(host_.Native()->CrackUrl(L"https://me:pw@example.test:8443/a%20b?x=1", &parts, &result), S_OK);
  EXPECT_TRUE(result);
  // This record gives https as scheme number 2.
  EXPECT_EQ(parts.Scheme, 2);
  EXPECT_EQ(parts.Port, 8443);
  EXPECT_STREQ(parts.SchemeName, L"https");
  EXPECT_STREQ(parts.HostName, L"example.test");
  EXPECT_STREQ(parts.UserName, L"me");
  EXPECT_STREQ(parts.Password, L"pw");
  EXPECT_STREQ(parts.UrlPath, L"/a%20b");
  EXPECT_STREQ(parts.ExtraInfo, L"?x=1");
  // The BSTR members are owned by the caller and freed here.
  for (BSTR text : {parts.SchemeName, parts.HostName, parts.UserName, parts.Password, parts.UrlPath, parts.ExtraInfo}) {
    SysFreeString(text);
  }
  // A non-null value is planted so that the next check shows a failed crack clears HostName to
  // null.
  parts.HostName = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(host_.Native()->CrackUrl(L"no url", &parts, &result), S_OK);
  EXPECT_FALSE(result);
  EXPECT_EQ(parts.HostName, nullptr);
  // A null parts pointer makes the call return E_POINTER.
  EXPECT_EQ(host_.Native()->CrackUrl(L"http://h/", nullptr, &result), E_POINTER);
}

}  // namespace
