// Usage tracking through the real library: the environment-update SDK double
// installed in its folder on the system drive (a scratch folder here) or
// beside the host program, and the area code it starts with from
// KVCommon.ini on the Windows directory's drive (shared with the settings
// tests, so they take turns, as with the other tests that put libraries
// beside the test programs).
// CTest resource locks: kvcommon_ini beside_host
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "public/base/TextConv.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/doubles/SystemDriveFolder.h"

namespace {

class HotGather : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t windows[MAX_PATH + 1] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    ini_ = ExtractFileDrive(as_u16cstr(windows)) + u"\\Kelvor\\common\\KVCommon.ini";
    MoveFileExW(W(ini_), W(ini_ + u".kvtest-saved"), MOVEFILE_REPLACE_EXISTING);
    RemoveBeside();
  }
  void TearDown() override {
    host_.reset();
    RemoveBeside();
    DeleteFileW(W(ini_));
    MoveFileW(W(ini_ + u".kvtest-saved"), W(ini_));
  }

  void RemoveBeside() {
    for (const char16_t* suffix : {u"", u".ctl", u".log"}) DeleteFileW(W(beside_ + suffix));
  }
  void WriteIni(const std::string& text) {
    ForceDirectories(ExtractFileDir(ini_));
    WriteBytes(ini_, text);
  }

  TTestHost& Host() {
    if (!host_) host_ = std::make_unique<TTestHost>();
    return *host_;
  }
  bool Enable() { return PageFlag(Host(), u"HotGatherEnable"); }
  bool Track(std::u16string_view uid, std::u16string_view pid, std::u16string_view theme, std::u16string_view data) {
    return PageFlag(Host(), u"HotGatherTrack",
                    {{u"uid", std::u16string(uid)}, {u"pid", std::u16string(pid)}, {u"theme", std::u16string(theme)},
                     {u"data", std::u16string(data)}});
  }
  std::vector<TDoubleCall> Calls(std::string_view function) const { return DoubleCalls(installed_, function); }

  std::u16string ini_;
  TSystemDriveFolder drive_;
  std::u16string installed_ = drive_ / u"KelVor\\EnvUpdate\\EnvRefreshSDK.dll";
  std::u16string beside_ = HostExecutableDir() + u"\\EnvRefreshSDK.dll";
  std::unique_ptr<TTestHost> host_;  // last: the SDK goes before its folder
};

TEST_F(HotGather, WithoutTheSdkTrackingIsOff) {
  EXPECT_FALSE(Enable());
  EXPECT_FALSE(Track(u"u", u"p", u"theme", u"data"));
}

TEST_F(HotGather, TheSdkStartsOnceWithTheAreaCode) {
  struct Case {
    const char* name;
    const char* ini;  // nullptr: no KVCommon.ini
    const char16_t* startup;
  };
  const Case cases[] = {
      {"no file", nullptr, u"AreaCode=0000;"},
      {"tax office code", "[QYXX]\r\nSWJGDM=14403000000\r\n[Common]\r\nAreacode=3100\r\n", u"AreaCode=4403;"},
      {"short office code", "[QYXX]\r\nSWJGDM=14403\r\n[Common]\r\nAreacode= 3100 \r\n", u"AreaCode=3100;"},
      {"nothing configured", "[Common]\r\nAreacode=\r\n", u"AreaCode=0000;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(W(ini_));
    if (c.ini) WriteIni(c.ini);
    PlaceDouble(u"EnvRefreshSDK.dll", installed_);
    EXPECT_TRUE(Enable());
    EXPECT_TRUE(Enable());
    EXPECT_TRUE(Track(u"u", u"p", u"t", u"d"));
    EXPECT_EQ(Calls("load").size(), 1u);
    const std::vector<TDoubleCall> starts = Calls("InitializeEnvRefresh");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Arg("startup"), c.startup);
    // Unloaded with the library.
    host_.reset();
    EXPECT_EQ(Calls("unload").size(), 1u);
  }
}

TEST_F(HotGather, EventsReachTheSdk) {
  PlaceDouble(u"EnvRefreshSDK.dll", installed_);
  // The page names the ids first; the SDK gets them first too, then the theme.
  EXPECT_TRUE(Track(u"用户1", u"P1", u"登录", u"{\"a\":\"x=1;y\",\"b\":\"税\"}"));
  std::vector<TDoubleCall> events = Calls("TrackCustomData");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Arg("uid"), u"用户1");
  EXPECT_EQ(events[0].Arg("pid"), u"P1");
  EXPECT_EQ(events[0].Arg("theme"), u"登录");
  EXPECT_EQ(events[0].Arg("data"), u"gatherData={\"a\":\"x&eq%1&lim%y\",\"b\":\"税\"};");
  // Without either id nothing is sent.
  EXPECT_FALSE(Track(u"", u"P1", u"t", u"d"));
  EXPECT_FALSE(Track(u"u", u"", u"t", u"d"));
  EXPECT_EQ(Calls("TrackCustomData").size(), 1u);
}

TEST_F(HotGather, EventsThatDoNotFitTheBufferAreNotSent) {
  PlaceDouble(u"EnvRefreshSDK.dll", installed_);
  // "gatherData=" + data + ";" and the terminator in 10,240 bytes; each of
  // these characters takes two bytes in the ANSI code page.
  EXPECT_FALSE(Track(u"u", u"p", u"t", std::u16string(5114, u'税')));
  EXPECT_TRUE(Calls("TrackCustomData").empty());
  EXPECT_TRUE(Track(u"u", u"p", u"t", std::u16string(5113, u'税')));
  ASSERT_EQ(Calls("TrackCustomData").size(), 1u);
  EXPECT_EQ(Calls("TrackCustomData")[0].Arg("data").size(), 12u + 5113u);
}

TEST_F(HotGather, CrashesInTheSdk) {
  PlaceDouble(u"EnvRefreshSDK.dll", installed_,
              u"[InitializeEnvRefresh]\r\ncrash=av\r\n[TrackCustomData]\r\ncrash=av\r\n");
  // A start-up that crashed leaves the SDK loaded; an event it crashed on
  // was not handed over.
  EXPECT_TRUE(Enable());
  EXPECT_FALSE(Track(u"u", u"p", u"t", u"d"));
  EXPECT_FALSE(Track(u"u", u"p", u"t", u"d"));
  // Its buffer variable pointed elsewhere: the buffer freed is still ours.
  WriteControl(installed_, u"[TrackCustomData]\r\nreplace=1\r\n");
  EXPECT_TRUE(Track(u"u", u"p", u"t", u"d"));
  EXPECT_TRUE(Track(u"u", u"p", u"t", u"d"));
  EXPECT_EQ(Calls("TrackCustomData").size(), 4u);
}

TEST_F(HotGather, TheSdkBesideTheHostWhenNoneIsInstalled) {
  PlaceDouble(u"EnvRefreshSDK.dll", beside_);
  EXPECT_TRUE(Enable());
  EXPECT_EQ(DoubleCalls(beside_, "InitializeEnvRefresh").size(), 1u);
  host_.reset();
  // The installed one comes first.
  PlaceDouble(u"EnvRefreshSDK.dll", installed_);
  PlaceDouble(u"EnvRefreshSDK.dll", beside_);
  EXPECT_TRUE(Enable());
  EXPECT_EQ(Calls("InitializeEnvRefresh").size(), 1u);
  EXPECT_TRUE(DoubleCalls(beside_).empty());
}

}  // namespace
