// The record of an e-portal sub-application read from its description.
#include <gtest/gtest.h>

#include "public/base/TextConv.h"
#include "src/eportal/EPortalRecord.h"

namespace {

// The expected record lists its keys in a fixed order that differs from the order of the tags in
// the description. Values are escaped for JSON, so `申报 "A"` becomes `申报 \"A\"` and `apps\税务`
// becomes `apps\\税务`. ENABLE "TRUE" and VISIBLE "True" both become the boolean true.
TEST(EPortalRecord, EveryTagInItsPlace) {
  // Tags in another order than the record's, around other text.
  const std::u16string description =
      u"<APP><VISIBLE>True</VISIBLE><HELP>help.html</HELP><ICON>i.png</ICON>"
      u"<BASEAPPFRAMECODE>F1</BASEAPPFRAMECODE><MICROPORTAL>mp</MICROPORTAL><VERTYPE>1</VERTYPE>"
      u"<VIEW>main.html</VIEW><ROOTPATH>apps\\税务</ROOTPATH><PRODUCTCODE>P</PRODUCTCODE>"
      u"<SUBAPPCODE>C</SUBAPPCODE><SUBAPPNAME>申报 \"A\"</SUBAPPNAME><FRAMELOWVERSION>2.0</FRAMELOWVERSION>"
      u"<VERSION>1.2.3</VERSION><ENABLE>TRUE</ENABLE></APP>";
  EXPECT_EQ(EPortalAppRecord(description),
            u"{\"version\":\"1.2.3\",\"frameLowVersion\":\"2.0\",\"appName\":\"申报 \\\"A\\\"\",\"appCode\":\"C\","
            u"\"productCode\":\"P\",\"rootPath\":\"apps\\\\税务\",\"mainView\":\"main.html\",\"verType\":\"1\","
            u"\"microPortal\":\"mp\",\"baseAppFrameCode\":\"F1\",\"icon\":\"i.png\",\"help\":\"help.html\","
            u"\"enable\":true,\"visible\":true}");
}

TEST(EPortalRecord, Cases) {
  struct Case {
    const char16_t* description;
    const char16_t* record;
  };
  // A missing tag leaves its key out. ENABLE and VISIBLE are true only for "true" in any case with
  // no spaces, so "yes" and " TRUE" give false. An opening tag with no closing tag after it gives
  // an empty value, and so does a closing tag found before the opening one. A repeated tag keeps
  // its first value.
  const Case cases[] = {
      {u"", u"{}"},
      {u"<VERSION>1</VERSION>", u"{\"version\":\"1\"}"},  // no <HELP>: no "help"
      {u"<ENABLE>true</ENABLE><VISIBLE>yes</VISIBLE>", u"{\"enable\":true,\"visible\":false}"},
      {u"<ENABLE> TRUE</ENABLE>", u"{\"enable\":false}"},
      {u"<VERSION>1", u"{\"version\":\"\"}"},                           // no closing tag
      {u"</VERSION><VERSION>1</VERSION>", u"{\"version\":\"\"}"},      // the first closing tag comes first
      {u"<VERSION>1</VERSION><VERSION>2</VERSION>", u"{\"version\":\"1\"}"},
      {u"<version>1</version>", u"{}"},  // tags are matched exactly
      {u"<VIEW>v</VIEW><VERTYPE>t</VERTYPE>", u"{\"mainView\":\"v\",\"verType\":\"t\"}"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's description, converted to UTF-8 so gtest can print it.
    SCOPED_TRACE(Utf16ToUtf8(c.description));
    EXPECT_EQ(EPortalAppRecord(c.description), c.record);
  }
}

}  // namespace
