// The device records apart from the machine: reading the device's progress
// reports, and the requests made from what pages send.
#include <gtest/gtest.h>

#include <string>

#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "src/device/DeviceRecords.h"

namespace {

TEST(DeviceRecords, ProgressReports) {
  struct Case {
    const char16_t* record;
    const char16_t* msg;
    int32_t pos, tag;
  };
  const Case cases[] = {
      {u"Msg=copy&eq%1&lim%2;Pos=40;Tag=7;", u"copy=1;2", 40, 7},
      {u"Tag=3;Pos=x;", u"", -1, 3},          // not a number
      {u"Msg=a;", u"a", -1, 0},               // neither position nor tag
      {u"Pos=-5;Tag=;", u"", -5, 0},          // negative, empty tag
      {u"OldPos=9;Pos=10;", u"", 10, 0},      // the item, not a name ending in it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.record));
    const TDeviceProgress progress = ReadDeviceProgress(c.record);
    EXPECT_EQ(progress.msg, c.msg);
    EXPECT_EQ(progress.pos, c.pos);
    EXPECT_EQ(progress.tag, c.tag);
  }
}

TEST(DeviceRecords, Requests) {
  TDeviceOpSubject run;
  run.kind = TDeviceOpKind::Run;
  run.key = u"S;1";
  EXPECT_EQ(DeviceOpRequest(run, u"{\"cmdline\":\"-x=1\"}", 4), u"SoftName=S&lim%1;RunExtParam=-x&eq%1;Tag=4;");
  // Options that are no JSON object carry no command line.
  for (const char16_t* options : {u"", u"[1]", u"{bad", u"{\"other\":1}"}) {
    SCOPED_TRACE(Utf16ToUtf8(options));
    EXPECT_EQ(DeviceOpRequest(run, options, 5), u"SoftName=S&lim%1;RunExtParam=;Tag=5;");
  }
  EXPECT_EQ(DeviceOpWorkerName(run), u"RunBsSoft:S;1");

  const TDeviceOpSubject add = AddAppSubject(u"{\"appId\":\"A\",\"appPath\":\"p=q\",\"appVersion\":2}");
  EXPECT_EQ(DeviceOpRequest(add, {}, 1), u"AppId=A;AppName=;AppPath=p&eq%q;AppVersion=2;Tag=1;");
  EXPECT_EQ(DeviceOpWorkerName(add), u"addapp:A");
  EXPECT_THROW(AddAppSubject(u"[\"A\"]"), ENativeError);
  EXPECT_EQ(AddAppSubject(u"not json").key, u"");
}

}  // namespace
