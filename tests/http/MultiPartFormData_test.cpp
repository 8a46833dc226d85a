// The form entry list, the multipart body byte for byte, the boundary that
// avoids the parts' text, and the MIME type lookup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "public/http/MultiPartFormData.h"
#include "tests/http/MultipartReader.h"

namespace {

// A fixed 17-digit boundary, so whole bodies can be compared byte for byte.
const std::u16string kB = u"20240305070809012";

// Collects the parts, lets BoundaryFor move the boundary away from their text, then writes the
// body into memory.
std::string Body(const TFormEntries& entries, const TMultiPartFormDataFiles& files = {},
                 std::u16string boundary = kB) {
  const TMultiPartContent content = CollectMultiPartContent(entries, files);
  boundary = BoundaryFor(boundary, content);
  TStringSink sink;
  WriteMultiPartBody(content, boundary, sink);
  return sink.Bytes;
}

// A field part as written, without the CR LF that joins it to the next delimiter.
std::string Field(std::string_view name, std::string_view value) {
  return "--20240305070809012\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(value);
}

// Seeds the extension table directly, one extension in upper case, so no registry is needed;
// FreeMimeTables clears it for the next test.
class MimeTables : public ::testing::Test {
 protected:
  void SetUp() override {
    MimeExtensionTable().Set(u".PNG", u"image/png");
    MimeExtensionTable().Set(u".txt", u"text/plain");
  }
  void TearDown() override { FreeMimeTables(); }
};

// A field part is followed by CR LF before the next delimiter, and the closing delimiter ends in
// CR LF. A file part writes its own leading CR LF, so a body that starts with a file begins with
// CR LF, and a field before a file gets no second one.
TEST(MultiPartBody, IsFramedByteForByte) {
  const std::string close = "--20240305070809012--\r\n";
  const std::string fileHead =
      "\r\n--20240305070809012\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n";
  const struct {
    const char* what;
    std::vector<TFormEntry> entries;
    std::string body;
  } cases[] = {
      {"no entries", {}, close},
      {"two fields", {{u"a", u"1"}, {u"b", u"2"}}, Field("a", "1") + "\r\n" + Field("b", "2") + "\r\n" + close},
      {"Chinese as UTF-8", {{u"名称", u"税务局"}}, Field("名称", "税务局") + "\r\n" + close},
      {"a value keeps its line breaks", {{u"v", u"x\r\ny\r\n"}}, Field("v", "x\r\ny\r\n") + "\r\n" + close},
      {"an empty value", {{u"e", u""}}, Field("e", "") + "\r\n" + close},
      {"a file first begins with CR LF", {{u"f", u"a.bin", fekFile}}, fileHead + "bytes\r\n" + close},
      {"one CR LF before a file after a field",
       {{u"a", u"1"}, {u"f", u"a.bin", fekFile}},
       Field("a", "1") + fileHead + "bytes\r\n" + close},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFormEntries entries;
    for (const TFormEntry& e : c.entries) entries.Put(e.Name, e.Value, e.Kind);
    // Every case stores one file "A.BIN", so the entry "a.bin" finds it without regard to case,
    // while the filename written keeps the entry's spelling.
    EXPECT_EQ(Body(entries, {{u"A.BIN", u"bytes"}}), c.body);
  }
}

// Quote, CR and LF in names and file names are written as %22, %0D and %0A, so they cannot close
// the quoted value or start a new header; other text, non-ASCII included, is left as it is.
TEST(MultiPartBody, NamesCannotLeaveTheirQuotes) {
  TFormEntries entries;
  entries.Put(u"a\"; filename=\"x\r\nX-Evil: 1", u"v", fekField);
  entries.Put(u"f", u"q\"\n.txt", fekFile);
  const std::string body = Body(entries, {{u"q\"\n.txt", u"c"}});
  std::vector<TReadPart> parts;
  std::string error;
  ASSERT_TRUE(ReadMultipart(body, "20240305070809012", parts, error)) << error;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "a%22; filename=%22x%0D%0AX-Evil: 1");
  EXPECT_FALSE(parts[0].hasFileName);
  EXPECT_EQ(parts[1].fileName, "q%22%0A.txt");
  EXPECT_EQ(DispositionText(u"plain 名"), u"plain 名");
}

// BoundaryFor appends "_n" with the smallest n whose "--" line appears in no part. "--B_12" also
// contains "--B" and "--B_1", so it blocks the plain boundary, 1 and 12, giving "_2". "--B_0"
// blocks only the plain boundary, giving "_1".
TEST(MultiPartBody, AValueHoldingTheBoundaryLineGetsAnotherBoundary) {
  const struct {
    std::u16string value;
    std::u16string boundary;
  } cases[] = {
      {u"no boundary here", kB},
      {u"\r\n--" + kB + u"--\r\n", kB + u"_1"},
      {u"--" + kB + u" and --" + kB + u"_1", kB + u"_2"},
      {u"--" + kB + u"_12", kB + u"_2"},  // blocks 1 and 12
      {u"--" + kB + u"_1x --" + kB + u"_2", kB + u"_3"},
      {u"--" + kB + u"_0", kB + u"_1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.value));
    TFormEntries entries;
    entries.Put(u"a", c.value, fekField);
    const TMultiPartContent content = CollectMultiPartContent(entries, {});
    const std::u16string boundary = BoundaryFor(kB, content);
    EXPECT_EQ(boundary, c.boundary);
    TStringSink sink;
    WriteMultiPartBody(content, boundary, sink);
    std::vector<TReadPart> parts;
    std::string error;
    // Each body is read back to check that the value survives whole under the chosen boundary.
    ASSERT_TRUE(ReadMultipart(sink.Bytes, Utf16ToUtf8(boundary), parts, error)) << error;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].content, Utf16ToUtf8(c.value));
  }
}

// Collecting stops at the unreadable file and keeps only "a". Writing then throws after that part,
// without its trailing CR LF, so "b" never appears.
TEST(MultiPartBody, AFileThatCannotBeReadEndsTheBodyAfterThePartsBeforeIt) {
  TFormEntries entries;
  entries.Put(u"a", u"1", fekField);
  entries.Put(u"f", u"no such dir/no such file.bin", fekFile);
  entries.Put(u"b", u"2", fekField);
  const TMultiPartContent content = CollectMultiPartContent(entries, {});
  EXPECT_EQ(content.Parts.size(), 1u);
  TStringSink sink;
  EXPECT_THROW(WriteMultiPartBody(content, kB, sink), ENativeError);
  EXPECT_EQ(sink.Bytes, Field("a", "1"));
}

TEST(MultiPartBody, BoundaryAndContentTypeComeFromTheClock) {
  // The boundary is year, month, day, hour, minute and second in fixed widths followed by three
  // digits of milliseconds; 12 ms becomes "012".
  EXPECT_EQ(MultiPartBoundary({2024, 3, 5, 7, 8, 9, 12}), u"20240305070809012");
  EXPECT_EQ(MultiPartBoundary({2031, 12, 31, 23, 59, 58, 999}), u"20311231235958999");
  EXPECT_EQ(MultiPartContentType(kB), u"multipart/form-data; boundary=20240305070809012; ");
  const std::u16string now = MultiPartBoundary(LocalCivilTime());
  EXPECT_EQ(now.size(), 17u);
  EXPECT_EQ(now.find_first_not_of(u"0123456789"), std::u16string::npos);
}

// Put matches names without regard to case and replaces the value and kind in place while keeping
// the first spelling; Put with an empty value keeps the entry. SetValue removes on empty, appends
// when the name is absent and replaces otherwise.
TEST(FormEntries, FollowTheListRules) {
  TFormEntries entries;
  entries.Put(u"a", u"1", fekField);
  entries.Put(u"b", u"x.txt", fekFile);
  entries.Put(u"c", u"3", fekField);
  entries.Put(u"B", u"2", fekField);  // in place, now a field
  ASSERT_EQ(entries.Count(), 3);
  EXPECT_EQ(entries.At(1).Name, u"b");
  EXPECT_EQ(entries.At(1).Value, u"2");
  EXPECT_EQ(entries.At(1).Kind, fekField);
  entries.Put(u"a", u"", fekField);  // an existing name keeps its place, empty
  EXPECT_EQ(entries.IndexOfName(u"A"), 0);
  EXPECT_EQ(entries.At(0).Value, u"");
  entries.Put(u"k=v", u"=", fekField);  // "=" in names and values stays
  EXPECT_EQ(entries.At(entries.IndexOfName(u"k=v")).Value, u"=");

  entries.SetValue(u"c", u"");  // removes
  entries.SetValue(u"d", u"4");  // appends a field
  entries.SetValue(u"d", u"5");
  EXPECT_EQ(entries.IndexOfName(u"c"), -1);
  EXPECT_EQ(entries.At(entries.Count() - 1).Value, u"5");
  // At raises with the bad index in its message instead of returning an entry.
  try {
    entries.At(-1);
    FAIL() << "no error";
  } catch (const ENativeError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (-1)");
  }
}

// Records are keyed by file name without regard to case; a repeat keeps the first spelling and
// takes the new content.
TEST(FormFiles, OneRecordPerFileName) {
  TMultiPartFormDataFiles files;
  SetFileContent(files, u"a.txt", u"one");
  SetFileContent(files, u"A.TXT", u"two");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].FileName, u"a.txt");
  EXPECT_EQ(files[0].Content, u"two");
}

// The text is trimmed, one leading dot dropped and case ignored, then the rest is used whole as
// the extension, so "png.txt" and "." find nothing.
TEST_F(MimeTables, LookUpTheExtensionWithoutRegardToCaseOrDot) {
  for (const char16_t* text : {u".png", u"png", u" .PNG ", u"PnG"}) {
    EXPECT_EQ(GetMimeType(text), u"image/png") << Utf16ToUtf8(text);
  }
  for (const char16_t* text : {u".gif", u"", u".", u"png.txt"}) {
    EXPECT_EQ(GetMimeType(text), u"application/octet-stream") << Utf16ToUtf8(text);
  }
  TFormEntries entries;
  entries.Put(u"f", u"dir\\photo.PNG", fekFile);
  // During collection the stored content is found by its path without regard to case, and the
  // entry's extension gives the part's type.
  const TMultiPartContent content = CollectMultiPartContent(entries, {{u"DIR\\photo.png", u"p"}});
  ASSERT_EQ(content.Parts.size(), 1u);
  EXPECT_EQ(content.Parts[0].ContentType, "image/png");
}

}  // namespace
