// The native form of usage tracking: events of the ids given to Init.
#include <gtest/gtest.h>

#include "src/hotgather/EnvRefresh_win.h"
#include "src/hotgather/HotGatherMethods_win.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/doubles/SystemDriveFolder.h"

namespace {

TEST(HotGatherMethods, TrackWithTheIdsOfInit) {
  TSystemDriveFolder drive;
  const std::u16string sdk = drive / u"KelVor\\EnvUpdate\\EnvRefreshSDK.dll";
  PlaceDouble(u"EnvRefreshSDK.dll", sdk);
  {
    THotGatherMethods tracking;
    EXPECT_FALSE(tracking.Track(u"before", u"d"));  // no ids yet
    tracking.Init(u"user", u"product");
    EXPECT_TRUE(tracking.Track(u"theme", u"data"));
    // The native four-argument form takes the ids last.
    EXPECT_TRUE(tracking.Track(u"theme2", u"data2", u"p2", u"u2"));
  }
  const std::vector<TDoubleCall> events = DoubleCalls(sdk, "TrackCustomData");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Arg("uid"), u"user");
  EXPECT_EQ(events[0].Arg("pid"), u"product");
  EXPECT_EQ(events[0].Arg("theme"), u"theme");
  EXPECT_EQ(events[1].Arg("uid"), u"u2");
  EXPECT_EQ(events[1].Arg("pid"), u"p2");
  EXPECT_EQ(events[1].Arg("data"), u"gatherData=data2;");
  // As at the library's unload: the SDK goes before its folder.
  TEnvRefresh::Finalize();
  EXPECT_EQ(DoubleCalls(sdk, "unload").size(), 1u);
}

}  // namespace
