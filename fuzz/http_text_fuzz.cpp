// What servers and pages hand the HTTP client as text: URLs to decode,
// response header blocks, Content-Length and Content-Range values (UTF-8
// input, as responses arrive).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "public/http/HttpClientImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));

  try {
    HttpUrlDecode(text);
  } catch (const ENativeError&) {
  }

  THttpHeaderList headers;
  headers.SetText(text, 0);
  for (int32_t i = 0; i < headers.Count(); ++i) {
    if (headers.Name(i).find(u':') != std::u16string::npos) std::abort();
    headers.ValueAt(i);
  }
  if (headers.Count() > 0) {
    const std::u16string name = headers.Name(0);
    if (!name.empty() && headers.IndexOfName(name) > 0) std::abort();
    headers.SetValue(name, u"x");
  }

  int64_t length = 0;
  if (ParseContentLength(text, length) && length < 0) std::abort();
  TContentRange range;
  if (ParseContentRange(text, range) &&
      (range.First < 0 || range.Last < range.First || (range.Total != -1 && range.Total <= range.Last))) {
    std::abort();
  }
  return 0;
}
