// The device queries as pages see them, through the real DLL with the
// device library double: answers and the requests that produced them, the
// device's failures and crashes, the work buffer's limits, the taxpayer
// records, device changes and the device identifier.
// CTest resource locks: device_drives
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "public/base/TextConv.h"
#include "tests/device/DeviceTestSupport.h"

namespace {

constexpr char16_t kStorage[] = u"R:\\Roamdesk\\UdiskUid.dll";

class DeviceMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TDeviceLayout::DrivesAvailable()) GTEST_SKIP() << "the prefix has no test drives R: and Q:";
  }

  // A device on R: whose "RDKCore.dat" names the mirror C:\KVTestMirror\<name>
  // holding the device library double `built`.
  static std::u16string PlaceMirroredDevice(std::u16string_view name, std::u16string_view control,
                                            std::u16string_view built = u"RDKAppGuard.dll") {
    const std::u16string library = u"C:\\KVTestMirror\\" + std::u16string(name) + u"\\Roamdesk\\RDKAppGuard.dll";
    PlaceDouble(built, library, control);
    TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKCore.dat", u"[mir]\r\npath=KVTestMirror\\" + std::u16string(name));
    return library;
  }

  std::u16string Text(std::u16string_view method, const TParams& params = {}) {
    return PageText(*host_, method, params);
  }
  bool Flag(std::u16string_view method, const TParams& params = {}) { return PageFlag(*host_, method, params); }
  // A fresh load of the library: the device library it loaded goes with it,
  // and its double may be replaced.
  void Reload() {
    host_.reset();
    host_.emplace();
  }

  // Declared first: the host (and with it the device library) goes before
  // the layout is cleared.
  TDeviceLayout layout_;
  TScratchDir dir_;
  std::optional<TTestHost> host_{std::in_place};
};

TEST_F(DeviceMethods, QueriesAnswerTheirItem) {
  PlaceInstalledLibrary(
      u"[GetRDKVersion]\r\nanswer=Version=6.1&eq%2&lim%x;\r\n"
      u"[GetRDKLocalMirrorPath]\r\nanswer=LocalMirrorPath=C:\\RDKLocalMirror\\{1}\\;\r\n"
      u"[GetRDKSerialNumber]\r\nanswer=SerialNumber=SN-01;\r\n"
      u"[RDKRemovableDisk]\r\nanswer=Path=R:\\;\r\n"
      u"[GetRDKUserDataPath]\r\nanswer=UserDataPath=D:\\用户数据;\r\n"
      u"[GetRDKLocalAppPath]\r\nanswer=LocalAppPathOld=x;AppPath=D:\\应用;\r\n"
      u"[RDKAppMirrorPath]\r\nanswer=Path=C:\\镜像\\a;\r\n");
  struct Case {
    const char16_t* method;
    TParams params;
    const char16_t* expected;
    const char* function;  // the device function, and what it was given
    const char* arg;
    const char16_t* value;
  };
  const Case cases[] = {
      {u"RDKVersion", {}, u"6.1=2;x", "GetRDKVersion", nullptr, nullptr},
      {u"RDKLocalMirrorPath", {}, u"C:\\RDKLocalMirror\\{1}\\", "GetRDKLocalMirrorPath", nullptr, nullptr},
      {u"RDKSN", {}, u"SN-01", "GetRDKSerialNumber", nullptr, nullptr},
      {u"RDKDriver", {}, u"R:\\", "RDKRemovableDisk", "request", u""},
      {u"RDKUserDataPath", {{u"productCode", u"产品1"}}, u"D:\\用户数据", "GetRDKUserDataPath", "product", u"产品1"},
      {u"RDKLocalAppPath", {{u"productCode", u"P2"}}, u"D:\\应用", "GetRDKLocalAppPath", "product", u"P2"},
      {u"RDKAppInstallPath", {{u"appId", u"a=1;b"}}, u"C:\\镜像\\a", "RDKAppMirrorPath", "request",
       u"AppID=a&eq%1&lim%b;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.method));
    EXPECT_EQ(Text(c.method, c.params), c.expected);
    const std::vector<TDoubleCall> calls = DoubleCalls(kInstalledLibrary, c.function);
    ASSERT_EQ(calls.size(), 1u);
    if (c.arg) {
      EXPECT_EQ(calls[0].Arg(c.arg), c.value);
    }
  }
}

TEST_F(DeviceMethods, FailuresGiveTheEmptyResultAndATraceLine) {
  struct Case {
    const char* name;
    const char16_t* control;
    const char16_t* method;
    const char16_t* line;  // expected in the trace
  };
  const Case cases[] = {
      {"device failure", u"[GetRDKVersion]\r\nresult=7\r\nanswer=Version=1;ResultMsgStr=设备忙&lim%稍后;\r\n",
       u"RDKVersion", u"【信息】[TRDKMethods.GetVersion]设备忙;稍后"},
      {"crash", u"[GetRDKSerialNumber]\r\ncrash=av\r\n", u"RDKSN", u"【信息】[TRDKMethods.GetSN]"},
      {"crash raised to the query", u"[RDKRemovableDisk]\r\ncrash=raise\r\ncode=0xE0000002\r\n", u"RDKDriver",
       u"【信息】[TRDKMethods.GetDriver]设备库函数RDKRemovableDisk异常(0xE0000002)"},
      {"answer past the buffer's end", u"[GetRDKVersion]\r\noverrun=1048577\r\n", u"RDKVersion",
       u"【信息】[TRDKMethods.GetVersion]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceInstalledLibrary(c.control);
    const TTraceTail trace;
    EXPECT_EQ(Text(c.method), u"");
    EXPECT_TRUE(trace.Has(c.line)) << ToUtf8(trace.Text());
    Reload();
  }
}

TEST_F(DeviceMethods, Flags) {
  struct Case {
    const char* name;
    const char16_t* control;
    const char16_t* method;
    bool expected;
  };
  const Case cases[] = {
      {"inserted", u"[RDKIsInsert]\r\nresult=1\r\n", u"RDKInserted", true},
      {"inserted answers only 1", u"[RDKIsInsert]\r\nresult=2\r\n", u"RDKInserted", false},
      {"panel shown", u"[RDKControlShowNew]\r\nresult=0\r\n", u"RDKShowPanel", true},
      {"panel refused", u"[RDKControlShowNew]\r\nresult=-1\r\n", u"RDKShowPanel", false},
      {"pulled out", u"[RDKPullOut]\r\nresult=0\r\n", u"RDKPullOut", true},
      {"pull-out refused", u"[RDKPullOut]\r\nresult=3\r\n", u"RDKPullOut", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceInstalledLibrary(c.control);
    EXPECT_EQ(Flag(c.method), c.expected);
    Reload();
  }
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKPullOut").at(0).Arg("zero"), u"0");

  // A crash inside the presence test is no device, and an exception line.
  PlaceInstalledLibrary(u"[RDKIsInsert]\r\ncrash=av\r\n");
  const TTraceTail trace;
  EXPECT_FALSE(Flag(u"RDKInserted"));
  EXPECT_TRUE(trace.Has(u"【异常】[TRDKExtInterface.RDKIsInsert]设备库函数RDKIsInsert异常(0xC0000005)"))
      << ToUtf8(trace.Text());
}

TEST_F(DeviceMethods, MissingLibraryOrFunctions) {
  // No library anywhere: every query has its empty answer at once.
  EXPECT_FALSE(Flag(u"RDKInserted"));
  EXPECT_EQ(Text(u"RDKVersion"), u"");
  EXPECT_EQ(Text(u"RDKExistApp", {{u"appId", u"A1"}}), u"null");
  EXPECT_EQ(Text(u"RDKGetTaxpayers"), u"[]");
  EXPECT_FALSE(Flag(u"RDKShowPanel"));

  // A library without the presence and existence tests: not inserted, and
  // no such application (not a failure).
  const std::u16string library = PlaceMirroredDevice(u"bare", u"[GetRDKVersion]\r\nanswer=Version=6.0;\r\n",
                                                     u"bare\\RDKAppGuard.dll");
  EXPECT_EQ(Text(u"RDKVersion"), u"6.0");
  EXPECT_FALSE(Flag(u"RDKInserted"));
  EXPECT_EQ(Text(u"RDKExistApp", {{u"appId", u"A1"}}), u"null");
  EXPECT_EQ(DoubleCalls(library, "load").size(), 1u);
}

TEST_F(DeviceMethods, WorkBuffer) {
  // Filled to its last byte without a terminator: read within the buffer
  // (an inaccessible page follows it).
  PlaceInstalledLibrary(u"[GetRDKVersion]\r\noverrun=1048576\r\n");
  EXPECT_EQ(Text(u"RDKVersion"), u"");
  Reload();

  // The library points our variable at a buffer of its own: the answer is
  // read from ours, and ours is freed.
  PlaceInstalledLibrary(u"[GetRDKVersion]\r\nanswer=Version=ours;\r\nswap=Version=theirs;\r\n");
  EXPECT_EQ(Text(u"RDKVersion"), u"ours");
  EXPECT_EQ(Text(u"RDKVersion"), u"ours");
  Reload();

  // A request must fit with its terminator: "AppID=" + id + ";" + NUL.
  PlaceInstalledLibrary(u"[RDKAppMirrorPath]\r\nanswer=Path=p;\r\n");
  const size_t fits = 1048576 - 8;
  EXPECT_EQ(Text(u"RDKAppInstallPath", {{u"appId", std::u16string(fits, u'a')}}), u"p");
  ASSERT_EQ(DoubleCalls(kInstalledLibrary, "RDKAppMirrorPath").size(), 1u);
  EXPECT_EQ(Text(u"RDKAppInstallPath", {{u"appId", std::u16string(fits + 1, u'a')}}), u"");
  // Two bytes per character in the ANSI code page.
  EXPECT_EQ(Text(u"RDKAppInstallPath", {{u"appId", std::u16string(fits / 2 + 1, u'应')}}), u"");
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKAppMirrorPath").size(), 1u);
}

TEST_F(DeviceMethods, ExistApp) {
  struct Case {
    const char* name;
    const char16_t* control;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"exists", u"result=1\r\nanswer=AppId=A1;AppName=名称;AppPath=;AppVersion=2.0;MD5=abc;Tag=t&eq%1;\r\n",
       u"{\"appId\":\"A1\",\"appName\":\"名称\",\"appVersion\":\"2.0\",\"md5\":\"abc\",\"tag\":\"t=1\"}"},
      {"does not exist", u"result=0\r\nanswer=AppId=A1;\r\n", u"null"},
      {"fails", u"result=-2\r\nanswer=ResultMsgStr=坏;\r\n", u"null"},
      {"crashes", u"crash=av\r\n", u"null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceInstalledLibrary(u"[RDKExistApp]\r\n" + std::u16string(c.control));
    EXPECT_EQ(Text(u"RDKExistApp", {{u"appId", u"A1"}, {u"rdkSoftId", u"软件"}}), c.expected);
    const std::vector<TDoubleCall> calls = DoubleCalls(kInstalledLibrary, "RDKExistApp");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Arg("appId"), u"A1");
    EXPECT_EQ(calls[0].Arg("softId"), u"软件");
    Reload();
  }
}

TEST_F(DeviceMethods, TaxpayerRecords) {
  PlaceInstalledLibrary(u"[RDKDelTaxpayer]\r\nresult=4\r\nanswer=ResultMsgStr=不存在;\r\n");
  EXPECT_TRUE(Flag(u"RDKAddTaxpayer", {{u"data", u"{\"nsrsbh\":\"9144\",\"nsrmc\":\"深圳=公司;\",\"yxq\":\"2030\"}"}}));
  EXPECT_TRUE(Flag(u"RDKModifyTaxpayer", {{u"sh", u"9144"}, {u"data", u"{\"nsrsbh\":\"9155\",\"zcbm\":\"Z\"}"}}));
  const TTraceTail trace;
  EXPECT_FALSE(Flag(u"RDKDelTaxpayer", {{u"nsrsbh", u"9155"}}));
  EXPECT_TRUE(trace.Has(u"【信息】[TRDKMethods.DelTaxpayer]不存在")) << ToUtf8(trace.Text());
  // Data that is JSON of another kind reaches no device.
  EXPECT_FALSE(Flag(u"RDKAddTaxpayer", {{u"data", u"[1]"}}));

  const std::vector<TDoubleCall> added = DoubleCalls(kInstalledLibrary, "RDKAddTaxpayer");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].Arg("request"), u"nsrsbh=9144;nsrmc=深圳&eq%公司&lim%;zcbm=;zonecode=;yxq=2030;");
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKModifyTaxpayer").at(0).Arg("request"),
            u"oldnsrsbh=9144;newnsrsbh=9155;nsrmc=;zcbm=Z;zonecode=;yxq=;");
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKDelTaxpayer").at(0).Arg("request"), u"nsrsbh=9155;");
}

TEST_F(DeviceMethods, TaxpayerFile) {
  const std::u16string file = dir_ / u"纳税人.json";
  PlaceInstalledLibrary(u"[RDKGetTaxpayer]\r\nanswer=taxpayerfile=" + file + u";\r\n");
  // The device writes the file in the ANSI code page.
  const std::string content = Utf16ToAnsi(u"{\"count\":1,\"taxpayers\":[{\"nsrsbh\":\"9144\",\"nsrmc\":\"公司\"}]}");
  const std::u16string expected = u"[{\"nsrsbh\":\"9144\",\"nsrmc\":\"公司\"}]";
  for (const char16_t* method : {u"RDKGetTaxpayers", u"RDKGetQbzInfo"}) {
    SCOPED_TRACE(ToUtf8(method));
    WriteBytes(file, content);
    EXPECT_EQ(Text(method, {{u"nsrsbh", u"9144"}}), expected);
    EXPECT_FALSE(Exists(file));
  }
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "RDKGetTaxpayer").at(0).Arg("request"), u"nsrsbh=9144;");

  // No file: no taxpayers, and the trace names the file.
  const TTraceTail trace;
  EXPECT_EQ(Text(u"RDKGetTaxpayers"), u"[]");
  EXPECT_TRUE(trace.Has(u"【信息】[TRDKMethods.GetTaxpayers][" + file + u"]文件不存在，也许是无企业信息！"))
      << ToUtf8(trace.Text());
  // A file that is not what it should be: no taxpayers either.
  for (const char* bad : {"{\"taxpayers\":[1,", "[1,2]", "{\"taxpayers\":\"none\"}"}) {
    SCOPED_TRACE(bad);
    WriteBytes(file, bad);
    EXPECT_EQ(Text(u"RDKGetTaxpayers"), u"[]");
  }
}

TEST_F(DeviceMethods, DeviceChanges) {
  // Nothing at first; a device arrives and the system says so.
  EXPECT_EQ(Text(u"RDKVersion"), u"");
  PlaceMirroredDevice(u"dev1", u"[GetRDKVersion]\r\nanswer=Version=one;\r\n");
  BroadcastDeviceChange();
  EXPECT_EQ(Text(u"RDKVersion"), u"one");

  // Another device: the loaded library answers until the system reports
  // the change, then the new one is found and loaded.
  PlaceMirroredDevice(u"dev2", u"[GetRDKVersion]\r\nanswer=Version=two;\r\n");
  EXPECT_EQ(Text(u"RDKVersion"), u"one");
  BroadcastDeviceChange();
  EXPECT_EQ(Text(u"RDKVersion"), u"two");

  // The device goes.
  DeleteTree(u"R:\\Roamdesk");
  BroadcastDeviceChange();
  EXPECT_EQ(Text(u"RDKVersion"), u"");
}

TEST_F(DeviceMethods, DeviceIdentifier) {
  struct Case {
    const char* name;
    bool storageLibrary;
    const char16_t* control;
    const char16_t* idFile;  // in the storage, or none
    const char16_t* expected;
  };
  const Case cases[] = {
      {"stored", true, u"", u"[RDK]\r\nGUID={6B1E-77}\r\n", u"{6B1E-77}"},
      {"storage not ready, read all the same", true, u"[Brix_Init]\r\nresult=1\r\n", u"[RDK]\r\nGUID=G2\r\n", u"G2"},
      {"no identifier stored", true, u"", nullptr, u""},
      {"no storage library on the device", false, u"", nullptr, u""},
      {"read crashes", true, u"[Brix_ReadFile]\r\ncrash=av\r\n", u"[RDK]\r\nGUID=G3\r\n", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceLayout::Clear();
    ForceDirectories(u"R:\\Roamdesk");
    if (c.storageLibrary) {
      PlaceDouble(u"UdiskUid.dll", kStorage, c.control);
      if (c.idFile) TDeviceLayout::WriteText(std::u16string(kStorage) + u".store\\RDKID.DAT", c.idFile);
    }
    EXPECT_EQ(Text(u"RDKID"), c.expected);
    if (c.storageLibrary) {
      EXPECT_EQ(DoubleCalls(kStorage, "Brix_Free").size(), 1u);
    }
  }
}

}  // namespace
