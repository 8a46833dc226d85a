// The records pages receive from the web form and account bridges: what a
// form or a sibling library hands over arrives as JSON or as text.
#include <gtest/gtest.h>

#include <string>

#include "public/base/TextConv.h"
#include "src/account/AccountRecords.h"

namespace {

TEST(ModalFormRecord, ResultAsIntegerJsonOrString) {
  struct Case {
    const char16_t* result;
    const char16_t* record;
  };
  const Case cases[] = {
      {u"7", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":7})"},
      {u"-2", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":-2})"},
      {u"", uR"({"url":"http:\/\/f\/a","width":400,"height":300})"},
      {uR"({"ok":true,"ids":[1,2]})", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":{"ok":true,"ids":[1,2]}})"},
      {u" [1] ", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":[1]})"},
      {u"1.5", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":1.5})"},
      {u"null", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":null})"},
      {u"\"quoted\"", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":"quoted"})"},
      // Beyond 32 bits: a number all the same, read as JSON.
      {u"4294967296", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":4294967296})"},
      // What is not JSON arrives as text, never as a broken record.
      {u"cancel", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":"cancel"})"},
      {uR"({"a":[1,)", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":"{\"a\":[1,"})"},
      {uR"({"a":[1,}])", uR"({"url":"http:\/\/f\/a","width":400,"height":300,"result":"{\"a\":[1,}]"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.result));
    EXPECT_EQ(Utf16ToUtf8(ModalFormRecord(u"http://f/a", 400, 300, c.result)), Utf16ToUtf8(c.record));
  }
}

TEST(UserChangedRecord, UsersAndTheChanger) {
  EXPECT_EQ(UserChangedRecord(uR"({"id":"a"})", uR"({"id":"b"})", u"app", 42, 42),
            uR"({"oldUser":{"id":"a"},"newUser":{"id":"b"},"changer":{"isCurrentProcess":true,"processId":42,"appId":"app"}})");
  // Signed in from nobody, by another process.
  EXPECT_EQ(UserChangedRecord(u"", uR"({"id":"b"})", u"", 7, 42),
            uR"({"newUser":{"id":"b"},"changer":{"isCurrentProcess":false,"processId":7,"appId":""}})");
  // Signed out; a process id above 2^31 stays positive.
  EXPECT_EQ(UserChangedRecord(uR"({"id":"a"})", u"", u"app", 0x80000004u, 42),
            uR"({"oldUser":{"id":"a"},"changer":{"isCurrentProcess":false,"processId":2147483652,"appId":"app"}})");
  // A user text that is not JSON is passed on as text.
  EXPECT_EQ(UserChangedRecord(u"{broken", u"", u"app", 1, 1),
            uR"({"oldUser":"{broken","changer":{"isCurrentProcess":true,"processId":1,"appId":"app"}})");
}

}  // namespace
