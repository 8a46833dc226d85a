// The download manager's texts: the records pages and watching processes
// read, the bounded block they are kept in, and what a watcher makes of the
// owner's record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "src/download/DownloadRecord.h"

namespace {

// Compared as UTF-8 so gtest prints readable text on failure.
std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// The writer escapes "/" as "\/", as every JSON text of the library does.
TEST(DownloadRecord, RecordsKeepTheirKeysInOrder) {
  // The url holds "/" to show its escaping; the file name holds non-ASCII text kept as it is and
  // backslashes that come out doubled.
  const std::u16string url = u"http://h/a?x=1";
  const std::u16string file = u"C:\\下载\\a.zip";
  const struct {
    const char* name;
    std::u16string record;
    const char* expected;
  } cases[] = {
      {"ready", DownloadReadyRecord(url, file),
       R"({"step":"ready","processId":4294967295,"url":"http:\/\/h\/a?x=1","filename":"C:\\下载\\a.zip"})"},
      {"progress", DownloadProgressRecord(url, file, {1536, 4096, u"1.50KB/s", u"00:00:02", 1700000000123}),
       R"({"step":"downloading","processId":4294967295,"canAbort":true,"url":"http:\/\/h\/a?x=1","filename":"C:\\下载\\a.zip",)"
       R"("totalSize":4096,"downloadedSize":1536,"progress":"37.50","progressMax":"100","speed":"1.50KB\/s",)"
       R"("leftTime":"00:00:02","timestamp":1700000000123})"},
      {"progress of an unknown size", DownloadProgressRecord(url, file, {10, 0, u"", u"--:--:--", 5}),
       R"({"step":"downloading","processId":4294967295,"canAbort":true,"url":"http:\/\/h\/a?x=1","filename":"C:\\下载\\a.zip",)"
       R"("totalSize":0,"downloadedSize":10,"progress":"0","progressMax":"100","speed":"","leftTime":"--:--:--",)"
       R"("timestamp":5})"},
      {"done", DownloadDoneRecord(url, file, true, false, u"", 4096, false),
       R"({"step":"complete","processId":4294967295,"url":"http:\/\/h\/a?x=1","filename":"C:\\下载\\a.zip","success":true,)"
       R"("noUpdate":false,"message":"","totalSize":4096,"isCancel":false})"},
      {"watcher's failure", DownloadWatchFailureRecord(url, file, u"m", std::nullopt),
       R"({"step":"complete","processId":4294967295,"url":"http:\/\/h\/a?x=1","filename":"C:\\下载\\a.zip","success":false,)"
       R"("message":"m"})"},
      {"watcher's failure with isCancel", DownloadWatchFailureRecord(url, file, u"m", false),
       R"({"step":"complete","processId":4294967295,"url":"http:\/\/h\/a?x=1","filename":"C:\\下载\\a.zip","success":false,)"
       R"("isCancel":false,"message":"m"})"},
  };
  // Each record must match byte for byte, so its key order is part of what is checked.
  for (const auto& c : cases) EXPECT_EQ(U8(c.record), c.expected) << c.name;

  // Result 1 gives the fixed cancel text whatever the error, -1 gives the error text, and 0 with
  // an empty error gives the report.
  EXPECT_EQ(U8(DownloadDoneMessage(1, u"error", u"report")), "用户取消下载。");
  EXPECT_EQ(U8(DownloadDoneMessage(-1, u"error", u"report")), "error");
  EXPECT_EQ(U8(DownloadDoneMessage(0, u"", u"report")), "report");
  // Only the file's own name, not its folder, goes into the message.
  EXPECT_EQ(U8(DownloadMessage(kOwnerEndedMessage, u"C:\\dl\\setup.exe")), "[setup.exe]尚未下载完成，但下载进程已结束。");
  // Traced: "C:/Dl//Setup.EXE" comes out lower case after "download_", the colon and each run of
  // slashes each turned into one "_".
  EXPECT_EQ(U8(DownloadBlockName(LocalDownloadFileName(u"C:/Dl//Setup.EXE"))), "download_c__dl_setup.exe");
}

TEST(DownloadRecord, TheBlockHoldsWhatFitsAndNothingElse) {
  // kDownloadBlockSize is in bytes, so half of it is the count of UTF-16 units; the '#' filler
  // shows whatever a write leaves behind.
  std::vector<char16_t> block(kDownloadBlockSize / 2, u'#');
  // One unit short of the block, leaving exactly room for the terminating NUL.
  const std::u16string longest(block.size() - 1, u'x');
  EXPECT_TRUE(WriteDownloadRecord(block, longest));
  EXPECT_EQ(ReadDownloadRecord(block), longest);

  // One unit more would put its NUL past the end: the block stays as it was.
  EXPECT_FALSE(WriteDownloadRecord(block, longest + u"y"));
  // A rejected write leaves the previous record readable and unchanged.
  EXPECT_EQ(ReadDownloadRecord(block), longest);

  // A shorter record ends at its own NUL.
  EXPECT_TRUE(WriteDownloadRecord(block, u"{}"));
  // Reading stops at the new NUL, though the rest of the longer record is still in the block after
  // it.
  EXPECT_EQ(ReadDownloadRecord(block), u"{}");
  // Units without any NUL are no record.
  std::fill(block.begin(), block.end(), u'z');
  EXPECT_EQ(ReadDownloadRecord(block), std::nullopt);
}

TEST(DownloadRecord, RecordsTooLongForTheBlockAreToldOrShortened) {
  const std::u16string file = u"C:\\dl\\a.zip";
  // A url with 4500 padding units still fits with this file; with 5000 it does not.
  EXPECT_TRUE(DownloadRecordsFit(u"http://h/" + std::u16string(4500, u'a'), file));
  EXPECT_FALSE(DownloadRecordsFit(u"http://h/" + std::u16string(5000, u'a'), file));

  // A done record whose message would not fit keeps its keys and a message
  // cut to fit; one that fits is left alone.
  const std::u16string url = u"http://h/" + std::u16string(4000, u'a');
  // Each backslash doubles when escaped in JSON, so these 2000 become 4000 units and push the
  // record past the block.
  const std::u16string message = u"删除[" + std::u16string(2000, u'\\') + u"]文件失败";
  const std::u16string fitted = FitDoneRecord(DownloadDoneRecord(url, file, false, false, message, 7, false));
  EXPECT_LT(fitted.size(), kDownloadBlockSize / 2);
  const IJsonObjectPtr record = ParseJsonObject(fitted);
  EXPECT_EQ(record->GetString(u"url"), url);
  EXPECT_EQ(record->GetInteger(u"totalSize"), 7);
  // rfind at position 0 returning 0 means the kept message is a prefix of the original.
  EXPECT_EQ(message.rfind(record->GetString(u"message"), 0), 0u);
  const std::u16string small = DownloadDoneRecord(u"u", file, true, false, message, 7, false);
  // A record that already fits comes back unchanged.
  EXPECT_EQ(FitDoneRecord(small), small);
}

TEST(DownloadRecord, AWatcherReadsTheOwnersRecord) {
  const std::u16string progress = DownloadProgressRecord(u"u", u"f", {1, 2, u"s", u"t", 3});
  TOwnerRecord r = ReadOwnerRecord(progress);
  EXPECT_EQ(r.Step, TOwnerRecord::TStep::Downloading);
  EXPECT_EQ(r.ProcessId, kDownloadProcessValue);
  std::u16string expected = progress;
  // The watcher's copy says canAbort false; 15 is the length of "canAbort":true with its quotes.
  expected.replace(expected.find(u"\"canAbort\":true"), 15, u"\"canAbort\":false");
  EXPECT_EQ(U8(r.Text), U8(expected));

  const std::u16string done = DownloadDoneRecord(u"u", u"f", true, true, u"", 2, false);
  r = ReadOwnerRecord(done);
  EXPECT_EQ(r.Step, TOwnerRecord::TStep::Complete);
  EXPECT_TRUE(r.Success);
  // A done record is passed on unchanged.
  EXPECT_EQ(r.Text, done);
  // Only success and message change; the other keys keep their values and order.
  EXPECT_EQ(U8(WithMd5Failure(done)),
            R"({"step":"complete","processId":4294967295,"url":"u","filename":"f","success":false,"noUpdate":true,)"
            R"("message":"下载失败：MD5校验未通过，请尝试重新下载。","totalSize":2,"isCancel":false})");

  EXPECT_EQ(ReadOwnerRecord(DownloadReadyRecord(u"u", u"f")).Step, TOwnerRecord::TStep::Ready);
  // Empty text, text cut off mid-string and a JSON array all read as Unreadable.
  for (const char16_t* text : {u"", u"{\"step\":\"downl", u"[1]"}) {
    EXPECT_EQ(ReadOwnerRecord(text).Step, TOwnerRecord::TStep::Unreadable) << U8(text);
  }
  // processId is read as written, here 0, and not replaced by kDownloadProcessValue.
  EXPECT_EQ(ReadOwnerRecord(u"{\"step\":\"downloading\",\"processId\":0}").ProcessId, 0);
}

}  // namespace
