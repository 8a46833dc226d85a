// Form requests as pages and hosts make them, through the real library,
// against the fault server: the bodies byte for byte, the headers, the page
// callback's two arguments, failures, requests side by side and the options
// HttpConfig sets for the requests that follow.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "public/base/Base64.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/json/JsonValue.h"
#include "public/win/WinText.h"
#include "public/win/WinVariant.h"
#include "tests/host/TestHost.h"
#include "tests/http/FaultServer.h"
#include "tests/http/MultipartReader.h"

namespace {

// Drives PostMultipartFormData and GetMultipartFormData against the shared fault server and checks
// both what the server received and what the page callback got. The fixture starts each request
// under a fresh callback name and pumps the host until that name appears among the recorded
// function calls. It then checks that the call arrived on the main thread with a success flag and
// a response. PostEcho reads the server's /echo-raw record through ParseEcho into TEchoed, so
// bodies compare byte for byte with what Field builds. The last test makes the same requests
// through the native interface with a recording callable.
std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// A request as the server received it (the /echo-raw record).
struct TEchoed {
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The values of every header of that name (any case).
  std::vector<std::string> Values(std::string_view name) const {
    // Names are compared as UTF-16 with case ignored in ASCII, so Content-Type matches
    // content-type, and a header sent twice yields two values.
    std::vector<std::string> values;
    for (const auto& [n, v] : headers) {
      if (SameTextAscii(Utf8ToUtf16(n), Utf8ToUtf16(name))) values.push_back(v);
    }
    return values;
  }
  std::string Value(std::string_view name) const {
    const auto values = Values(name);
    // Anything other than exactly one value becomes a marker such as "<0 values>" or "<2 values>",
    // so a missing or doubled header fails an equality check with readable output.
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " values>";
  }
};

TEchoed ParseEcho(const std::u16string& json) {
  const IJsonObjectPtr record = ParseJsonObject(json);
  TEchoed echoed;
  echoed.method = U8(record->GetString(u"method"));
  const IJsonArrayPtr headers = record->GetArray(u"headers");
  for (int32_t i = 0; i < headers->GetCount(); ++i) {
    const IJsonArrayPtr pair = headers->GetArray(i);
    echoed.headers.emplace_back(U8(pair->GetString(0)), U8(pair->GetString(1)));
  }
  // The record carries the body as Base64, and decoding it here lets CR LF and multi-byte UTF-8
  // compare exactly.
  echoed.body = Base64Decode(U8(record->GetString(u"body")));
  return echoed;
}

// What the page function received.
struct TDone {
  bool called = false;
  bool success = false;
  // The callback's second argument, left at its default when the call did not have exactly two
  // arguments.
  TCallArg response;
};

class FormRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(server_.StartError(), "");
    ASSERT_TRUE(host_.Loaded());
    // The server is shared by all tests, so it is reset each time to keep request counts from
    // carrying over.
    server_.Reset();
  }

  // A page function name of its own for each request.
  std::u16string NextFunction() { return u"onDone" + IntToStr(++functions_); }

  // Post and Get report only whether the request was started, while success or failure arrives
  // later through the callback.
  bool Post(const std::u16string& url, const std::u16string& header, const std::u16string& data,
            const std::u16string& onDone) {
    return Started(host_.Call(u"PostMultipartFormData",
                              {{u"url", url}, {u"header", header}, {u"data", data}, {u"onDone", onDone}}));
  }
  bool Get(const std::u16string& url, const std::u16string& header, const std::u16string& onDone) {
    return Started(host_.Call(u"GetMultipartFormData", {{u"url", url}, {u"header", header}, {u"onDone", onDone}}));
  }
  static bool Started(const TCallOutcome& outcome) {
    // The host call must complete at once, even for a request that fails later.
    EXPECT_TRUE(outcome.response.Finished()) << U8(outcome.response.message);
    return outcome.response.boolean;
  }

  // The call of `name`, after waiting for it up to 20 s.
  TDone Done(const std::u16string& name) {
    TDone done;
    // Every recorded call is scanned, so only the unique name per request keeps one request from
    // matching another's callback.
    host_.PumpUntil(
        [&] {
          for (const TFunctionCall& call : host_.FunctionCalls()) {
            if (call.name != name) continue;
            done.called = true;
            // The callback must arrive on the host's main thread even though the request itself
            // runs in the background.
            EXPECT_EQ(call.threadId, host_.MainThread());
            EXPECT_EQ(call.args.size(), 2u);
            if (call.args.size() == 2) {
              EXPECT_EQ(call.args[0].kind, TCallArg::Kind::Boolean);
              done.success = call.args[0].boolean;
              done.response = call.args[1];
            }
            return true;
          }
          return false;
        },
        20000);
    // After 20000 ms without the call, done stays at its defaults, so a caller reading
    // done.response sees empty values.
    EXPECT_TRUE(done.called) << U8(name) << " was not called";
    return done;
  }

  // Posts to /echo-raw and returns what the server received.
  TEchoed PostEcho(const std::u16string& header, const std::u16string& data) {
    const std::u16string fn = NextFunction();
    EXPECT_TRUE(Post(server_.Url(u"/echo-raw"), header, data, fn));
    const TDone done = Done(fn);
    EXPECT_TRUE(done.success) << U8(done.response.text);
    return ParseEcho(done.response.text);
  }

  // Get returns one process-wide server, which is why SetUp resets it.
  TFaultServer& server_ = TFaultServer::Get();
  TTestHost host_;
  // Counter behind NextFunction, so the first name is onDone1, then onDone2 and so on.
  int functions_ = 0;
};

std::string Field(const std::string& boundary, std::string_view name, std::string_view value) {
  // Builds one part without its trailing CR LF. The tests add that, and the body ends with "--" +
  // boundary + "--" and CR LF.
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(value);
}

TEST_F(FormRequestTest, PostSendsTheFieldsAsAMultipartBody) {
  // Data that is not an object, such as [1,2], is sent as an empty form. Null becomes empty text,
  // true becomes "true" and an object becomes its JSON text. A quote, CR or LF in a name is sent
  // as %22, %0D or %0A, while values keep raw CR LF.
  const struct {
    const char* what;
    std::u16string data;
    std::vector<std::pair<std::string, std::string>> fields;
  } cases[] = {
      {"a number and a string, the first part a field", u"{\"a\":1,\"b\":\"x\"}", {{"a", "1"}, {"b", "x"}}},
      {"an empty form", u"{}", {}},
      {"no object at all", u"[1,2]", {}},
      {"Chinese names and values", u"{\"名称\":\"税务局\",\"备注\":\"€ 中文\"}",
       {{"名称", "税务局"}, {"备注", "€ 中文"}}},
      {"a value with CR LF", u"{\"v\":\"line1\\r\\nline2\\r\\n\"}", {{"v", "line1\r\nline2\r\n"}}},
      {"other kinds as text", u"{\"n\":null,\"t\":true,\"o\":{\"k\":[1,2]},\"e\":\"\"}",
       {{"n", ""}, {"t", "true"}, {"o", "{\"k\":[1,2]}"}, {"e", ""}}},
      {"a name with a quote and a line break", u"{\"a\\\"\\r\\nb\":\"v\"}", {{"a%22%0D%0Ab", "v"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TEchoed echoed = PostEcho(u"", c.data);
    EXPECT_EQ(echoed.method, "POST");
    const std::string contentType = echoed.Value("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.substr(0, prefix.size()), prefix);
    // The boundary is taken as the 17 characters after the prefix, and the check two lines below
    // requires them all to be digits.
    const std::string boundary = contentType.substr(prefix.size(), 17);
    EXPECT_EQ(contentType, prefix + boundary + ";");  // the header's value is sent trimmed
    EXPECT_EQ(boundary.find_first_not_of("0123456789"), std::string::npos);
    std::string expected;
    // Worked example for {"a":1,"b":"x"} with boundary B: "--B\r\nContent-Disposition: form-data;
    // name=\"a\"\r\n\r\n1\r\n", then the b part the same way, then "--B--\r\n".
    for (const auto& [name, value] : c.fields) expected += Field(boundary, name, value) + "\r\n";
    expected += "--" + boundary + "--\r\n";
    EXPECT_EQ(echoed.body, expected);
    // Content-Length must equal the length of the expected body, so the body carries no extra
    // bytes.
    EXPECT_EQ(echoed.Value("Content-Length"), std::to_string(expected.size()));
  }
}

TEST_F(FormRequestTest, APageHeaderReplacesItsNamesakeAndAnEmptyValueRemovesIt) {
  TEchoed echoed = PostEcho(u"{\"Content-Type\":\"text/plain; charset=utf-8\",\"X-Token\":\"t 1\",\"\":\"skipped\"}",
                            u"{\"a\":\"1\"}");
  EXPECT_EQ(echoed.Value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(echoed.Value("X-Token"), "t 1");
  // The same multipart body, whatever the page calls it.
  const std::string boundary = echoed.body.substr(2, 17);
  EXPECT_EQ(echoed.body, Field(boundary, "a", "1") + "\r\n--" + boundary + "--\r\n");

  // Without the multipart line the client's own default remains.
  echoed = PostEcho(u"{\"Content-Type\":\"\"}", u"{\"a\":\"1\"}");
  // An empty Content-Type value removes the page's multipart line, and the client then sends its
  // own default type.
  EXPECT_EQ(echoed.Value("Content-Type"), "application/octet-stream");
}

TEST_F(FormRequestTest, HeaderTextThatWouldAddLinesRefusesTheRequest) {
  // The inputs are a colon in a name, CR LF in a value, a line break in a name and a NUL in a
  // value. Each must fail before anything is sent, which the zero count after the loop confirms.
  for (const std::u16string header : {u"{\"X-A:B\":\"1\"}", u"{\"X-A\":\"1\\r\\nX-Evil: 2\"}",
                                      u"{\"X\\nEvil\":\"1\"}", u"{\"X-A\":\"a\\u0000b\"}"}) {
    SCOPED_TRACE(U8(header));
    const std::u16string fn = NextFunction();
    // The request still counts as started, and the refusal arrives only through the callback with
    // the client's header error message.
    EXPECT_TRUE(Post(server_.Url(u"/echo-raw"), header, u"{\"a\":\"1\"}", fn));
    const TDone done = Done(fn);
    EXPECT_FALSE(done.success);
    EXPECT_EQ(U8(done.response.text), "组织请求头失败！");
  }
  EXPECT_EQ(server_.Count("/echo-raw"), 0);
}

TEST_F(FormRequestTest, GetSendsNoBody) {
  const std::u16string fn = NextFunction();
  // The query string goes out unchanged, and the page header becomes a request header.
  EXPECT_TRUE(Get(server_.Url(u"/echo-raw?q=1"), u"{\"X-Query\":\"yes\"}", fn));
  const TDone done = Done(fn);
  ASSERT_TRUE(done.success) << U8(done.response.text);
  const TEchoed echoed = ParseEcho(done.response.text);
  EXPECT_EQ(echoed.method, "GET");
  EXPECT_EQ(echoed.body, "");
  EXPECT_EQ(echoed.Value("X-Query"), "yes");
}

TEST_F(FormRequestTest, TheCallbackGetsObjectsAndArraysAsValuesAndOtherTextAsAString) {
  // Only text that parses as a JSON object or array reaches the page as a Script argument.
  // Everything else arrives as a String, including empty text and braced text that is not valid
  // JSON.
  const struct {
    const char16_t* kind;
    TCallArg::Kind arg;
    const char* text;
  } cases[] = {
      {u"object", TCallArg::Kind::Script, "{\"code\":0,\"msg\":\"成功\",\"data\":{\"list\":[1,2]}}"},
      {u"array", TCallArg::Kind::Script, "[{\"id\":1},{\"id\":2}]"},
      {u"text", TCallArg::Kind::String, "plain 文本 reply"},
      {u"empty", TCallArg::Kind::String, ""},
      // In braces but no JSON: the page must not run it.
      {u"script", TCallArg::Kind::String, "{\"a\":1} + alert(1) + {\"b\":2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.kind));
    const std::u16string fn = NextFunction();
    EXPECT_TRUE(Get(server_.Url(u"/reply?kind=" + std::u16string(c.kind)), u"{}", fn));
    const TDone done = Done(fn);
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.response.kind, c.arg);
    EXPECT_EQ(U8(done.response.text), c.text);
  }
}

TEST_F(FormRequestTest, FailuresReachThePageAsFalseAndTheClientsMessage) {
  // The cases are a 404 from the server, a refused connection on port 1, a non-HTTP scheme and an
  // empty URL. For network errors the message carries the status or WinHTTP code in brackets,
  // followed by its text.
  const struct {
    bool post;
    std::u16string url;
    std::u16string message;
  } cases[] = {
      {true, server_.Url(u"/status/404"), u"发送请求失败:[404]Not Found"},
      {false, server_.Url(u"/status/404"), u"发送请求失败:[404]Not Found"},
      {true, u"http://127.0.0.1:1/", u"发送请求失败:[12029]" + HttpErrorText(ERROR_WINHTTP_CANNOT_CONNECT)},
      {false, u"ftp://127.0.0.1/x", u"URL类型不是HTTP/HTTPS！"},
      {true, u"", u"URL地址为空！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.url));
    const std::u16string fn = NextFunction();
    // Starting reports true in every case, so even an empty URL fails only through the callback.
    EXPECT_TRUE(c.post ? Post(c.url, u"{}", u"{\"a\":\"1\"}", fn) : Get(c.url, u"{}", fn));
    const TDone done = Done(fn);
    EXPECT_FALSE(done.success);
    EXPECT_EQ(done.response.kind, TCallArg::Kind::String);
    EXPECT_EQ(U8(done.response.text), U8(c.message));
  }
}

TEST_F(FormRequestTest, PostsToOneUrlRunSideBySide) {
  // The gate answers only while both requests wait at once.
  const std::u16string url = server_.Url(u"/gate?key=side&n=2");
  const std::u16string first = NextFunction(), second = NextFunction();
  EXPECT_TRUE(Post(url, u"{}", u"{\"a\":\"1\"}", first));
  // Both posts start before either is awaited, so if posts to one URL ran one after another, the
  // first would wait at the gate for a second that never comes.
  EXPECT_TRUE(Post(url, u"{}", u"{\"a\":\"2\"}", second));
  for (const std::u16string& fn : {first, second}) {
    const TDone done = Done(fn);
    EXPECT_TRUE(done.success);
    EXPECT_EQ(U8(done.response.text), "together");
  }
}

TEST_F(FormRequestTest, HttpConfigAppliesToRequestsStartedAfterItNotToOneRunning) {
  const auto config = [&](const std::u16string& json) {
    EXPECT_TRUE(host_.Call(u"HttpConfig", {{u"config", json}}).response.boolean);
  };
  config(u"{\"accessType\":\"useProxy\",\"proxy\":\"127.0.0.1:" + IntToStr(server_.ProxyPort()) + u"\"}");
  // The first request waits at the server, through the proxy, for a second.
  const std::u16string running = NextFunction();
  EXPECT_TRUE(Get(server_.ProxiedUrl(u"/gate?key=config&n=2"), u"{}", running));
  // Waits until the proxied request is held at the gate, so it has surely started before the
  // options change.
  ASSERT_TRUE(host_.PumpUntil([&] { return server_.Count("/gate") == 1; }, 20000));

  config(u"{\"accessType\":\"direct\"}");
  // Only the proxy knows the name: a request started now goes direct and
  // fails.
  const std::u16string later = NextFunction();
  EXPECT_TRUE(Post(server_.ProxiedUrl(u"/reply"), u"{}", u"{}", later));
  EXPECT_FALSE(Done(later).success);
  const std::u16string direct = NextFunction();
  // This direct request is the gate's second arrival, and it releases both itself and the proxied
  // request held since the first config.
  EXPECT_TRUE(Post(server_.Url(u"/gate?key=config&n=2"), u"{}", u"{}", direct));
  for (const std::u16string& fn : {running, direct}) EXPECT_EQ(U8(Done(fn).response.text), "together");
  // Only the running request went through the proxy, and the later, failed one never reached it.
  EXPECT_EQ(server_.Command("proxy")->GetInteger(u"count"), 1);
}

// A native callable that records its calls.
class TRecordingFunction final : public IAnonymousFunction {
 public:
  // Hands out this object for IUnknown and IAnonymousFunction only, adding a reference as COM
  // requires, and clears object for any other interface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IAnonymousFunction) {
      *object = static_cast<IAnonymousFunction*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Release never deletes, because the object lives on the test's stack, and refs only lets the
  // test see whether every reference taken was given back.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Call(const VARIANT* args, UINT count, VARIANT* result) override {
    if (result) VariantInit(result);
    // The first argument is always copied, and the second only when count exceeds 1, otherwise an
    // empty TVariant is stored. result is left empty, so the caller gets no value back.
    calls.push_back({TVariant::CopyOf(args[0]), count > 1 ? TVariant::CopyOf(args[1]) : TVariant()});
    return S_OK;
  }
  // Starts at 1 for the test's own reference, which is the value expected once all requests are
  // done.
  std::atomic<ULONG> refs{1};
  std::vector<std::pair<TVariant, TVariant>> calls;
};

TEST_F(FormRequestTest, HostsMakeTheSameRequestsThroughTheServiceInterface) {
  INativeMethods* native = host_.Native();
  ASSERT_NE(native, nullptr);
  TRecordingFunction function;
  {
    // The wrapper and the variant live only inside this block, so their references are released
    // before refs is checked.
    com_ptr<IDispatch> dispatch;
    ASSERT_EQ(native->FunctionToDispatch(&function, dispatch.put()), S_OK);
    TVariant onDone(dispatch.get());
    BOOL result = FALSE;
    ASSERT_EQ(native->PostMultipartFormData(as_wcstr(server_.Url(u"/echo-raw")), L"{\"X-Host\":\"1\"}", &onDone.get(),
                                            L"{\"a\":\"1\"}", &result),
              S_OK);
    EXPECT_TRUE(result);
    // A null header text is accepted and adds no headers.
    ASSERT_EQ(native->GetMultipartFormData(as_wcstr(server_.Url(u"/reply?kind=array")), nullptr, &onDone.get(),
                                           &result),
              S_OK);
    EXPECT_TRUE(result);
    // Header text of another JSON kind fails the request, not the call.
    ASSERT_EQ(native->PostMultipartFormData(as_wcstr(server_.Url(u"/reply")), L"[1]", &onDone.get(), L"", &result),
              S_OK);
    EXPECT_TRUE(result);
  }
  // Waits for three calls, one per request above, without assuming their order.
  ASSERT_TRUE(host_.PumpUntil([&] { return function.calls.size() == 3; }, 20000));
  std::vector<std::string> failures;
  for (const auto& [success, response] : function.calls) {
    ASSERT_EQ(success.vt(), VT_BOOL);
    ASSERT_EQ(response.vt(), VT_BSTR);
    if (success.get().boolVal == VARIANT_FALSE) failures.push_back(U8(as_u16cstr(response.get().bstrVal)));
  }
  ASSERT_EQ(failures.size(), 1u);
  // The one failure is the JSON library's type error raised by the array header text.
  EXPECT_NE(failures[0].find("value type error: jvArray to jvObject"), std::string::npos) << failures[0];
  // Only the GET reached /reply, because the POST with array header text was refused before
  // sending.
  EXPECT_EQ(server_.Count("/reply"), 1);
  EXPECT_EQ(server_.RequestHeader("/echo-raw", 0, u"x-host"), u"1");
  // Each request let go of its callable when it ended.
  EXPECT_EQ(function.refs, 1u);

  // No callable: the request runs all the same.
  BOOL result = FALSE;
  // With no callable and an empty header text, the request is still sent, and it is counted below
  // as the second /reply.
  ASSERT_EQ(native->GetMultipartFormData(as_wcstr(server_.Url(u"/reply")), L"", nullptr, &result), S_OK);
  EXPECT_TRUE(result);
  EXPECT_TRUE(host_.PumpUntil([&] { return server_.Count("/reply") == 2; }, 20000));
  // A null result pointer makes the call itself return E_POINTER.
  EXPECT_EQ(native->PostMultipartFormData(L"", L"", nullptr, L"", nullptr), E_POINTER);
}

}  // namespace
