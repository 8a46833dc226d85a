// The device's long operations and its pull watcher as pages see them,
// through the real DLL with the device library double: the records the
// device gets and the page receives, joins and refusals, the progress
// throttle and the repeated positions, one device call per kind at a time,
// failures, unloading while operations run, and plug-in and pull-out.
// CTest resource locks: device_drives
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "tests/device/DeviceTestSupport.h"

namespace {

// The application record the add tests send, as JSON text: each doubled backslash is one backslash
// once parsed, so its path is C:\apps\a, and the device request later shows AppPath=C:\apps\a.
constexpr char16_t kApp[] = u"{\"appId\":\"A1\",\"appName\":\"应用\",\"appPath\":\"C:\\\\apps\\\\a\",\"appVersion\":\"1.0\"}";

// Builds the progress record the page should get for kApp: the same four fields, then the message
// put in as given, the position, and a progressMax of always 100. For example, AddProgress(0,
// u"复制;文件=1") is the first record the add test expects.
std::u16string AddProgress(int pos, std::u16string_view msg) {
  return u"{\"appId\":\"A1\",\"appName\":\"应用\",\"appPath\":\"C:\\\\apps\\\\a\",\"appVersion\":\"1.0\",\"message\":\"" +
         std::u16string(msg) + u"\",\"progress\":" + IntToStr(pos) + u",\"progressMax\":100}";
}

// The "progress" of each record.
std::vector<int64_t> Positions(const std::vector<std::u16string>& records) {
  std::vector<int64_t> positions;
  // Each record must parse as a JSON object with an integer "progress"; the positions keep the
  // order in which the page received the records.
  for (const std::u16string& record : records) positions.push_back(ParseJsonObject(record)->GetInteger(u"progress"));
  return positions;
}

// Each test gets a fresh host; layout_ is declared before host_, so members are destroyed in
// reverse order and the host, with its device library, goes before the layout.
class DeviceOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TDeviceLayout::DrivesAvailable()) GTEST_SKIP() << "the prefix has no test drives R: and Q:";
  }

  TTestHost& Host() { return *host_; }
  bool Flag(std::u16string_view method, const TParams& params = {}) { return PageFlag(*host_, method, params); }
  std::u16string Text(std::u16string_view method, const TParams& params = {}) {
    return PageText(*host_, method, params);
  }
  // Passes the application JSON and the page's callback names; the result says only whether the
  // operation was accepted or joined, not how it ended.
  bool AddApp(std::u16string_view app, std::u16string_view onProgress, std::u16string_view onDone) {
    return Flag(u"RDKAddApp", {{u"app", std::u16string(app)},
                               {u"onProgress", std::u16string(onProgress)},
                               {u"onDone", std::u16string(onDone)}});
  }
  // Shared by the run and initialise operations, which take a soft id and options; their progress
  // always goes to the page callback "progress".
  bool Soft(std::u16string_view method, std::u16string_view id, std::u16string_view options,
            std::u16string_view onDone) {
    return Flag(method, {{u"rdkSoftId", std::u16string(id)},
                         {u"options", std::u16string(options)},
                         {u"onProgress", u"progress"},
                         {u"onDone", std::u16string(onDone)}});
  }
  // The one record `name` receives, waited for.
  std::u16string Done(std::u16string_view name, size_t count = 1) {
    // Waits up to 15 s; on a timeout it records a failure but returns an empty string instead of
    // aborting, so the caller's comparison still shows a diff. count is 1-based: Done(u"done", 3)
    // returns the third record.
    EXPECT_TRUE(WaitForCalls(*host_, name, count, 15000)) << ToUtf8(name);
    const std::vector<std::u16string> calls = CallsTo(*host_, name);
    return calls.size() >= count ? calls[count - 1] : std::u16string();
  }

  TDeviceLayout layout_;
  std::optional<TTestHost> host_{std::in_place};
};

TEST_F(DeviceOperations, AddAppReportsThrottledProgressAndCompletes) {
  // 16 reports 100 ms apart: only one in 300 ms reaches the page.
  PlaceInstalledLibrary(
      u"[RDKAddApp]\r\nprogress=0,5,10,15,20,25,30,35,40,45,50,55,60,65,70,75\r\nmsg=复制;文件=1\r\n");
  EXPECT_TRUE(AddApp(kApp, u"progress", u"done"));
  // While the add runs, its appId is listed; after the end record it is gone (checked below).
  EXPECT_EQ(Text(u"RDKGetAllAddApps"), u"[\"A1\"]");
  EXPECT_EQ(Done(u"done"), u"{\"success\":true,\"message\":\"添加应用结束。\",\"appId\":\"A1\",\"appName\":\"应用\","
                           u"\"appPath\":\"C:\\\\apps\\\\a\"}");
  EXPECT_EQ(Text(u"RDKGetAllAddApps"), u"[]");

  const std::vector<TDoubleCall> calls = DoubleCalls(kInstalledLibrary, "RDKAddApp");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Arg("zero"), u"0");
  EXPECT_EQ(calls[0].Arg("flag"), u"0");
  const std::u16string request = calls[0].Arg("request");
  // Only the part before "Tag=" is compared; if there is no "Tag=", find gives npos and the whole
  // request is compared.
  EXPECT_EQ(request.substr(0, request.find(u"Tag=")), u"AppId=A1;AppName=应用;AppPath=C:\\apps\\a;AppVersion=1.0;");

  const std::vector<std::u16string> progress = CallsTo(Host(), u"progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0], AddProgress(0, u"复制;文件=1"));
  // Each report the page got was at least 300 ms after the one before, by
  // the ticks around the device's calls of the progress callback.
  std::map<int64_t, TDoubleCall> reports;
  for (const TDoubleCall& report : DoubleCalls(kInstalledLibrary, "progress")) {
    // Keyed by position, so a repeated position would overwrite an entry; the 16 distinct
    // positions give 16 entries.
    reports[StrToIntDef(report.Arg("pos"), -1)] = report;
  }
  ASSERT_EQ(reports.size(), 16u);
  const std::vector<int64_t> positions = Positions(progress);
  EXPECT_LT(positions.size(), reports.size());
  for (size_t i = 1; i < positions.size(); ++i) {
    SCOPED_TRACE(i);
    // after(i) minus before(i-1) is the widest span the two reports could have covered, so this
    // fails only if even that span is under 300 ms. With reports 100 ms apart, most of the 16 are
    // dropped, hence fewer positions than reports.
    EXPECT_GE(Tick(reports[positions[i]], "after") - Tick(reports[positions[i - 1]], "before"), 300u);
    EXPECT_GT(positions[i], positions[i - 1]);
  }
  // Every page callback, progress and end alike, ran on the host's main thread, although the
  // device reports while its own call is running.
  for (const TFunctionCall& call : Host().FunctionCalls()) EXPECT_EQ(call.threadId, Host().MainThread());
}

TEST_F(DeviceOperations, SameOperationJoinsAnotherIsRefused) {
  // The 800 ms delays keep both device calls running while the joins and refusals below are tried.
  PlaceInstalledLibrary(u"[RDKAddApp]\r\ndelay=800\r\n[RDKInstallApp]\r\ndelay=800\r\n");
  EXPECT_TRUE(AddApp(kApp, u"progress", u"done1"));
  // The same application to the same path: the newest page gets the end.
  EXPECT_TRUE(AddApp(kApp, u"progress", u"done2"));
  // The same application to another path must wait.
  EXPECT_FALSE(AddApp(u"{\"appId\":\"A1\",\"appPath\":\"D:\\\\b\"}", u"progress", u"done3"));
  // No application: nothing to add.
  EXPECT_FALSE(AddApp(u"{\"appName\":\"x\"}", u"progress", u"done3"));
  EXPECT_FALSE(AddApp(u"not json", u"progress", u"done3"));
  // The second install with the same appId joins the first, so only idone2 gets the end record.
  EXPECT_TRUE(Flag(u"RDKInstallApp", {{u"appId", u"I1"}, {u"onProgress", u"p"}, {u"onDone", u"idone1"}}));
  EXPECT_TRUE(Flag(u"RDKInstallApp", {{u"appId", u"I1"}, {u"onProgress", u"p"}, {u"onDone", u"idone2"}}));
  EXPECT_EQ(Text(u"RDKGetAllInstallApps"), u"[\"I1\"]");

  EXPECT_EQ(Done(u"done2"), u"{\"success\":true,\"message\":\"添加应用结束。\",\"appId\":\"A1\",\"appName\":\"应用\","
                            u"\"appPath\":\"C:\\\\apps\\\\a\"}");
  EXPECT_EQ(Done(u"idone2"), u"{\"success\":true,\"message\":\"添加应用结束。\",\"appId\":\"I1\"}");
  // The predicate is never true, so this pumps for the full 200 ms, giving any late done1, done3
  // or idone1 record time to arrive before the checks.
  Host().PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(CallsTo(Host(), u"done1").empty());
  EXPECT_TRUE(CallsTo(Host(), u"done3").empty());
  EXPECT_TRUE(CallsTo(Host(), u"idone1").empty());
  // The join shared the first device call rather than making another.
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKAddApp").size(), 1u);
  const std::vector<TDoubleCall> installs = DoubleCalls(kInstalledLibrary, "RDKInstallApp");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_EQ(installs[0].Arg("appId"), u"I1");
  EXPECT_EQ(installs[0].Arg("request").substr(0, 4), u"Tag=");

  // Once it has ended, the same operation starts anew.
  EXPECT_TRUE(AddApp(kApp, u"progress", u"done4"));
  Done(u"done4");
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKAddApp").size(), 2u);
}

TEST_F(DeviceOperations, OneDeviceCallPerKindAtATime) {
  PlaceInstalledLibrary(u"[RDKAddApp]\r\ndelay=700\r\n[RDKInstallApp]\r\ndelay=700\r\n");
  // Two different applications are both accepted and both listed, but they share the one add call
  // kind on the device.
  EXPECT_TRUE(AddApp(u"{\"appId\":\"A1\"}", u"p", u"done"));
  EXPECT_TRUE(AddApp(u"{\"appId\":\"A2\"}", u"p", u"done"));
  EXPECT_TRUE(Flag(u"RDKInstallApp", {{u"appId", u"I1"}, {u"onProgress", u"p"}, {u"onDone", u"done"}}));
  EXPECT_EQ(Text(u"RDKGetAllAddApps"), u"[\"A1\",\"A2\"]");
  // All three operations report to the same callback "done", so this waits for the third record.
  Done(u"done", 3);

  const std::vector<TDoubleCall> adds = DoubleCalls(kInstalledLibrary, "RDKAddApp");
  const std::vector<TDoubleCall> addExits = DoubleExits(kInstalledLibrary, "RDKAddApp");
  const std::vector<TDoubleCall> installs = DoubleCalls(kInstalledLibrary, "RDKInstallApp");
  ASSERT_EQ(adds.size(), 2u);
  ASSERT_EQ(addExits.size(), 2u);
  ASSERT_EQ(installs.size(), 1u);
  // The second add reached the device after the first had left it; the
  // install, another kind, went in beside the first add.
  EXPECT_GE(Tick(adds[1]), Tick(addExits[0]));
  // The install reached the device before the first add had left it.
  EXPECT_LT(Tick(installs[0]), Tick(addExits[0]));
}

TEST_F(DeviceOperations, RunReportsEachPositionOnce) {
  // Repeated positions, an unknown one, reports without a tag (the run
  // under way) and with a tag of nothing running. An initialisation runs
  // beside it with untagged reports of its own.
  PlaceInstalledLibrary(
      u"[RDKAppRuning]\r\nprogress=0,0,10,10,10,-1,20,20@,25@,30@999,40\r\ninterval=60\r\n"
      u"[RDKAppInitToLocal]\r\nprogress=5@,15@,15@,35@\r\ninterval=100\r\n");
  EXPECT_TRUE(Soft(u"RDKRunBsSoft", u"S1", u"{\"cmdline\":\"/a=b;c\"}", u"done"));
  EXPECT_TRUE(Flag(u"RDKAppInitToLocal",
                   {{u"rdkSoftId", u"I1"}, {u"options", u""}, {u"onProgress", u"iprogress"}, {u"onDone", u"idone"}}));
  EXPECT_EQ(Done(u"done"), u"{\"success\":true,\"message\":\"运行办税软件成功。\",\"rdkSoftId\":\"S1\"}");
  EXPECT_EQ(Done(u"idone"), u"{\"success\":true,\"message\":\"安装办税软件成功。\",\"rdkSoftId\":\"I1\"}");
  const std::vector<std::u16string> progress = CallsTo(Host(), u"progress");
  // Traced from the double's list: 0,0 gives 0; 10 three times gives 10; -1 is dropped; 20 and 20@
  // give 20; 25@ gives 25; 30@999 is dropped; 40 gives 40. The initialise list 5@,15@,15@,35@
  // gives 5, 15, 35.
  EXPECT_EQ(Positions(progress), (std::vector<int64_t>{0, 10, 20, 25, 40}));
  ASSERT_FALSE(progress.empty());
  // Run records carry rdkSoftId in place of the application fields.
  EXPECT_EQ(progress[0], u"{\"rdkSoftId\":\"S1\",\"message\":\"step\",\"progress\":0,\"progressMax\":100}");
  const std::vector<std::u16string> initProgress = CallsTo(Host(), u"iprogress");
  EXPECT_EQ(Positions(initProgress), (std::vector<int64_t>{5, 15, 35}));
  // The untagged reports of the initialisation reach only its own callback, each naming I1.
  for (const std::u16string& record : initProgress) EXPECT_EQ(ParseJsonObject(record)->GetString(u"rdkSoftId"), u"I1");

  const std::vector<TDoubleCall> calls = DoubleCalls(kInstalledLibrary, "RDKAppRuning");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Arg("zero"), u"0");
  const std::u16string request = calls[0].Arg("request");
  // The options' cmdline "/a=b;c" becomes RunExtParam with '=' written as &eq% and ';' as &lim%,
  // the same escaping as in the other requests.
  EXPECT_EQ(request.substr(0, request.find(u"Tag=")), u"SoftName=S1;RunExtParam=/a&eq%b&lim%c;");
}

TEST_F(DeviceOperations, FailuresComplete) {
  struct Case {
    const char* name;
    const char16_t* control;
    const char16_t* method;
    const char16_t* done;
    const char16_t* line;  // in the trace
  };
  // In the "no library" case the control is null, so no library is placed, and the end record
  // still arrives with nothing after "失败:".
  const Case cases[] = {
      {"add refused", u"[RDKAddApp]\r\nresult=3\r\nanswer=ResultMsgStr=空间不足;\r\n", u"RDKAddApp",
       u"{\"success\":false,\"message\":\"添加应用失败:空间不足\",\"appId\":\"A1\",\"appName\":\"应用\","
       u"\"appPath\":\"C:\\\\apps\\\\a\"}",
       u"【信息】[TRDKMethods.DoAddApp]空间不足"},
      {"install crashes", u"[RDKInstallApp]\r\ncrash=av\r\n", u"RDKInstallApp",
       u"{\"success\":false,\"message\":\"添加应用失败:设备库函数RDKInstallApp异常(0xC0000005)\",\"appId\":\"A1\"}",
       u"【信息】[TRDKMethods.DoInstallApp]设备库函数RDKInstallApp异常(0xC0000005)"},
      {"initialise crashes", u"[RDKAppInitToLocal]\r\ncrash=av\r\n", u"RDKAppInitToLocal",
       u"{\"success\":false,\"message\":\"安装办税软件失败:设备库函数RDKAppInitToLocal异常(0xC0000005)\","
       u"\"rdkSoftId\":\"A1\"}",
       u"【信息】[TRDKMethods.AppInitToLocal]设备库函数RDKAppInitToLocal异常(0xC0000005)"},
      {"run refused", u"[RDKAppRuning]\r\nresult=1\r\nanswer=ResultMsgStr=未初始化;\r\n", u"RDKRunBsSoft",
       u"{\"success\":false,\"message\":\"运行办税软件失败:未初始化\",\"rdkSoftId\":\"A1\"}",
       u"【信息】[TRDKMethods.DoRunBsSoft]未初始化"},
      {"initialised", u"", u"RDKAppInitToLocal",
       u"{\"success\":true,\"message\":\"安装办税软件成功。\",\"rdkSoftId\":\"A1\"}", nullptr},
      {"no library", nullptr, u"RDKAddApp",
       u"{\"success\":false,\"message\":\"添加应用失败:\",\"appId\":\"A1\",\"appName\":\"应用\","
       u"\"appPath\":\"C:\\\\apps\\\\a\"}",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.control) PlaceInstalledLibrary(c.control);
    const TTraceTail trace;
    const std::u16string method = c.method;
    // Each method takes a different parameter shape: the add takes the full application, the
    // install an appId, the run and initialise a soft id.
    if (method == u"RDKAddApp") {
      EXPECT_TRUE(AddApp(kApp, u"progress", u"done"));
    } else if (method == u"RDKInstallApp") {
      EXPECT_TRUE(Flag(method, {{u"appId", u"A1"}, {u"onProgress", u"progress"}, {u"onDone", u"done"}}));
    } else {
      EXPECT_TRUE(Soft(method, u"A1", u"", u"done"));
    }
    EXPECT_EQ(Done(u"done"), c.done);
    if (c.line) {
      EXPECT_TRUE(trace.Has(c.line)) << ToUtf8(trace.Text());
    }
    // Each case starts over: the host is destroyed before the layout is cleared, the same order
    // the fixture's members keep.
    host_.reset();
    host_.emplace();
    TDeviceLayout::Clear();
  }
}

TEST_F(DeviceOperations, UnloadWhileTheDeviceHangs) {
  // Unloading runs under the loader's lock, which a device call may wait
  // for as well: the device's calls get a bounded time, then their workers
  // end, and the device library goes with the bridge library.
  PlaceInstalledLibrary(u"[RDKAppRuning]\r\ndelay=60000\r\n");
  EXPECT_TRUE(Soft(u"RDKRunBsSoft", u"S1", u"{}", u"done"));
  EXPECT_TRUE(Flag(u"RDKOnPullIn", {{u"callback", u"in"}}));
  // Waits until the double has recorded the call, so the unload below happens while the device
  // call is still inside its 60 s delay.
  EXPECT_TRUE(Host().PumpUntil([] { return !DoubleCalls(kInstalledLibrary, "RDKAppRuning").empty(); }, 5000));
  const ULONGLONG start = GetTickCount64();
  host_.reset();
  // The unload must finish far sooner than the device's delay, bounded here at 10 s.
  EXPECT_LT(GetTickCount64() - start, 10000u);
  // The hanging call never returned, so the double recorded no exit for it.
  EXPECT_TRUE(DoubleExits(kInstalledLibrary, "RDKAppRuning").empty());
  size_t unloads = 0;
  for (const TDoubleCall& call : DoubleCalls(kInstalledLibrary, "unload")) {
    // Only unload records with this process's id are counted, and there must be exactly one.
    unloads += call.Arg("pid") == IntToStr(GetCurrentProcessId());
  }
  EXPECT_EQ(unloads, 1u);
}

TEST_F(DeviceOperations, PullWatcher) {
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKStatic.cfg",
                           u"[RDKInfo]\r\nCpbm=10001\r\nZoneCode=440300\r\nMainAppCpbm=M1\r\n");
  // The launcher file is only the bytes "MZ"; it exists so the plugged-in record includes
  // "mainfile".
  WriteBytes(u"R:\\Roamdesk\\RDKLauncher.exe", "MZ");
  EXPECT_TRUE(Flag(u"RDKOnPullIn", {{u"callback", u"in"}}));
  EXPECT_TRUE(Flag(u"RDKOnPullOut", {{u"callback", u"out"}}));
  const std::u16string pluggedIn =
      u"{\"driver\":\"R:\",\"areacode\":\"440300\",\"productCode\":\"10001\",\"mainProductCode\":\"M1\","
      u"\"mainfile\":\"R:\\\\Roamdesk\\\\RDKLauncher.exe\"}";
  // A device there from the start is reported as plugged in.
  EXPECT_TRUE(WaitForCalls(Host(), u"in", 1, 2500));
  EXPECT_EQ(CallsTo(Host(), u"in").at(0), pluggedIn);

  ASSERT_TRUE(MoveFileW(L"R:\\Roamdesk", L"R:\\Roamdesk.away"));
  // The result is checked only after the directory has been moved back, so a failed wait cannot
  // leave the device away for later tests.
  const bool out = WaitForCalls(Host(), u"out", 1, 2500);
  // Back without its start program.
  DeleteFileW(L"R:\\Roamdesk.away\\RDKLauncher.exe");
  ASSERT_TRUE(MoveFileW(L"R:\\Roamdesk.away", L"R:\\Roamdesk"));
  EXPECT_TRUE(out);
  EXPECT_EQ(CallsTo(Host(), u"out").at(0), u"{\"driver\":\"R:\"}");
  EXPECT_TRUE(WaitForCalls(Host(), u"in", 2, 2500));
  EXPECT_EQ(CallsTo(Host(), u"in").back(),
            u"{\"driver\":\"R:\",\"areacode\":\"440300\",\"productCode\":\"10001\",\"mainProductCode\":\"M1\"}");
  DeleteTree(u"R:\\Roamdesk.away");
}

}  // namespace
