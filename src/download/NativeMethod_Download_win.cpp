// Downloads of the service object: the synchronous download.
#include "public/http/HttpClientImpl_win.h"
#include "src/bridge/NativeMethod_win.h"

// Sets useHead on a clone of the shared HTTP client. A nonzero result is logged with that clone's
// last error and returned unchanged.
int32_t TNativeMethod::DownloadFile(const std::u16string& url, const std::u16string& fileName, bool useHead) {
  const com_ptr<IHttpClient> client = SharedHttpClient()->Clone();
  client->SetUseHead(useHead);
  const int32_t result = client->Download(url, fileName, {}, 0, nullptr);
  if (result != 0) Log(u"下载[" + url + u"][" + fileName + u"]" + client->GetLastError());
  return result;
}
