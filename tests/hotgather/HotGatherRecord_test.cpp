// The records the usage tracking hands to the environment-update SDK.
#include <gtest/gtest.h>

#include "public/base/TextConv.h"
#include "src/hotgather/HotGatherRecord.h"

namespace {

TEST(HotGatherRecord, AreaCodeOfTheStartUp) {
  struct Case {
    const char16_t* office;
    const char16_t* configured;
    const char16_t* code;
  };
  const Case cases[] = {
      {u"14403000000", u"3100", u"4403"},  // the tax office code wins
      {u" 1440300 ", u"", u"4403"},         // trimmed, six or more characters
      {u"144030", u"", u"4403"},
      {u"14403", u" 3100 ", u"3100"},  // too short: the configured code, trimmed
      {u"", u"310000", u"310000"},
      {u"  ", u"  ", u"0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.office));
    EXPECT_EQ(EnvRefreshAreaCode(c.office, c.configured), c.code);
  }
  EXPECT_EQ(EnvRefreshStartupRecord(u"4403"), u"AreaCode=4403;");
}

TEST(HotGatherRecord, EventRecordEscapesTheData) {
  EXPECT_EQ(GatherRecord(u"{\"a\":\"x=1;y\"}"), u"gatherData={\"a\":\"x&eq%1&lim%y\"};");
}

}  // namespace
