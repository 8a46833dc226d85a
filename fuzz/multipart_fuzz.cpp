// The multipart body of random forms: fields and in-memory files with any
// names, file names and values (quotes, line breaks, text that looks like a
// boundary line) must read back with a strict multipart reader into the
// same parts, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/http/MultiPartFormData.h"
#include "tests/http/MultipartReader.h"

namespace {

// Text from the input, now and then with a boundary line (of the base or of
// a suffixed one) inside.
std::u16string Text(FuzzedDataProvider& data, const std::u16string& base) {
  std::u16string text = Utf8ToUtf16(data.ConsumeRandomLengthString(64));
  switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: text += u"\r\n--" + base; break;
    case 1: text += u"--" + base + u"_" + Utf8ToUtf16(std::to_string(data.ConsumeIntegralInRange<int>(0, 12))); break;
    case 2: text += u"\"\r\n"; break;
    default: break;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const std::u16string base = MultiPartBoundary({2000 + data.ConsumeIntegralInRange<int>(0, 99), 1, 2, 3, 4, 5, 6});
  TFormEntries entries;
  TMultiPartFormDataFiles files;
  const int count = data.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < count; ++i) {
    const std::u16string name = Text(data, base);
    if (data.ConsumeBool()) {
      const std::u16string fileName = Text(data, base);
      entries.Put(name, fileName, fekFile);
      SetFileContent(files, fileName, Text(data, base));
    } else {
      entries.Put(name, Text(data, base), fekField);
    }
  }
  const TMultiPartContent content = CollectMultiPartContent(entries, files);
  if (content.Failure) std::abort();  // every file has a record
  const std::u16string boundary = BoundaryFor(base, content);
  if (boundary.compare(0, base.size(), base) != 0) std::abort();
  TStringSink sink;
  WriteMultiPartBody(content, boundary, sink);

  std::vector<TReadPart> parts;
  std::string error;
  if (!ReadMultipart(sink.Bytes, Utf16ToUtf8(boundary), parts, error)) std::abort();
  if (parts.size() != entries.Entries().size()) std::abort();
  for (size_t i = 0; i < parts.size(); ++i) {
    const TFormEntry& entry = entries.Entries()[i];
    const TReadPart& part = parts[i];
    if (part.name != Utf16ToUtf8(DispositionText(entry.Name))) std::abort();
    if (entry.Kind == fekField) {
      if (part.hasFileName || part.hasContentType || part.content != Utf16ToUtf8(entry.Value)) std::abort();
      continue;
    }
    const std::u16string* record = nullptr;
    for (const TMultiPartFormDataFile& file : files) {
      if (SameTextAscii(file.FileName, entry.Value)) record = &file.Content;
    }
    if (!part.hasFileName || part.fileName != Utf16ToUtf8(DispositionText(entry.Value)) || !part.hasContentType ||
        part.contentType != "application/octet-stream") {
      std::abort();
    }
    if (!record || part.content != Utf16ToUtf8(*record)) std::abort();
  }
  return 0;
}
