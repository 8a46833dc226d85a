// Page HTTP methods of the service object: the shared HTTP client's options
// and the URL cracker.
#include <algorithm>
#include <cstdint>

#include "public/base/NativeStrings.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/json/JsonValue.h"
#include "src/bridge/NativeMethod_win.h"

namespace {

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

uint8_t AccessTypeOf(std::u16string_view name) {
  if (SameTextAscii(name, u"useWinhttpConfig")) return 2;
  if (SameTextAscii(name, u"usePreConfig")) return 0;
  if (SameTextAscii(name, u"useProxy")) return 3;
  return 1;  // anything else turns proxies off
}

}  // namespace

bool TNativeMethod::HttpConfig(const std::u16string& config) {
  const IJsonObjectPtr options = ParseJsonObject(config);
  const com_ptr<IHttpClient> client = SharedHttpClient();
  const auto has = [&](const char16_t* key) { return options->IndexOf(key) >= 0; };
  if (has(u"agent")) client->SetAgent(options->GetString(u"agent"));
  if (has(u"accessType")) client->SetAccessType(AccessTypeOf(options->GetString(u"accessType")));
  if (has(u"timeout")) client->SetTimeout(ClampToInt32(options->GetInteger(u"timeout")));
  if (has(u"proxy")) client->SetProxy(options->GetString(u"proxy"));
  if (has(u"proxyUser")) client->SetUserName(options->GetString(u"proxyUser"));
  if (has(u"proxyPassword")) client->SetPassword(options->GetString(u"proxyPassword"));
  if (has(u"retryTimes")) {
    client->SetRetryTimes(ClampToInt32(options->GetInteger(u"retryTimes")));
    if (client->GetRetryTimes() == 0) client->SetRetryTimes(1);
  }
  return true;
}

bool TNativeMethod::CrackUrl(const std::u16string& url, TURLParts& parts) {
  return SharedHttpClient()->CrackUrl(url, parts);
}
