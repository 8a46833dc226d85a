// The repository's records and the keeper's change to its product list.
#include <gtest/gtest.h>

#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "src/apprepo/AppRepoRecord.h"

namespace {

// LaunchSettingsRecord writes items in a fixed order (Name, Main, Exccmd, SvcBin, EventPlan)
// whatever the JSON order. It drops the unknown "x", skips the absent serverid, writes the number
// 3 as "3", and keeps the empty cmdline as "Exccmd=;". In values, "=" becomes "&eq%" and ";"
// becomes "&lim%".
TEST(AppRepoRecord, LaunchSettingsOfThePresentMembersInTheirOrder) {
  // Members in another order, one unknown, "serverid" missing, one number.
  const IJsonObjectPtr option = ParseJsonObject(
      u"{\"eventplan\":3,\"cmdline\":\"\",\"x\":\"y\",\"serverfile\":\"s.exe\",\"name\":\"办税 a=b;c\","
      u"\"mainfile\":\"m.exe\"}");
  EXPECT_EQ(LaunchSettingsRecord(option.get()),
            u"Name=办税 a&eq%b&lim%c;Main=m.exe;Exccmd=;SvcBin=s.exe;EventPlan=3;");
  EXPECT_EQ(LaunchSettingsRecord(ParseJsonObject(u"{}").get()), u"");
}

TEST(AppRepoRecord, QueryAnswerHasEveryMember) {
  // AppRepoQueryJson decodes the record: "&eq%" and "&lim%" turn back into "=" and ";". Every
  // member is present, with "" where the record has no item, and the path's backslashes are
  // doubled for JSON. The key "serverflie" is spelled as the code emits it.
  EXPECT_EQ(AppRepoQueryJson(u"P1", u"1.0", u"C:\\程序\\a.exe", u"SvcBin=s.exe;Name=办税 a&eq%b&lim%c;"),
            u"{\"pid\":\"P1\",\"version\":\"1.0\",\"path\":\"C:\\\\程序\\\\a.exe\",\"name\":\"办税 a=b;c\","
            u"\"mainfile\":\"\",\"cmdline\":\"\",\"serverid\":\"\",\"serverflie\":\"s.exe\",\"eventplan\":\"\"}");
}

TEST(AppRepoRecord, PidList) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"a;;b;", u"[\"a\",\"b\"]"}, {u"", u"[]"}, {u";;", u"[]"}, {u"x", u"[\"x\"]"}, {u";税务;", u"[\"税务\"]"},
  };
  for (const auto& [list, json] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(list));
    // Empty items between separators are dropped, so "a;;b;" gives two pids and ";;" an empty
    // array.
    EXPECT_EQ(AppRepoPidListJson(list), json);
  }
}

// products_ starts with a foreign object carrying its own "extra" member and a bare number 7.
// Every keeper test expects both to survive untouched.
class Keeper : public ::testing::Test {
 protected:
  std::u16string Keep(std::u16string_view pid, std::u16string_view exe, std::u16string_view option,
                      const TCivilTime& now, bool changed = true) {
    // KeepProduct's return says whether the list changed; Keep checks it against the expected
    // value, then hands back the serialised array.
    EXPECT_EQ(KeepProduct(products_.get(), pid, exe, option, now), changed);
    return products_->ToJson();
  }

  IJsonArrayPtr products_ = ParseJsonArray(u"[{\"productID\":\"other\",\"exe\":\"o.exe\",\"extra\":[1,2]},7]");
  // may_ and mayLater_ fall in the same month (202405), and june_ in the next (202406), to test
  // month counting.
  const TCivilTime may_ = {2024, 5, 3, 9, 8, 7, 0};
  const TCivilTime mayLater_ = {2024, 5, 30, 23, 59, 58, 0};
  const TCivilTime june_ = {2024, 6, 1, 0, 0, 1, 0};
};

TEST_F(Keeper, NewProductIsAppendedAndOthersKept) {
  // The new product is appended after the existing items. lastUpdateTime is may_ formatted as
  // "2024-05-03 09:08:07", and statInfos starts with one visit in "202405".
  EXPECT_EQ(Keep(u"P1", u"C:\\a\\a.exe", u"{}", may_),
            u"[{\"productID\":\"other\",\"exe\":\"o.exe\",\"extra\":[1,2]},7,"
            u"{\"productID\":\"P1\",\"exe\":\"C:\\\\a\\\\a.exe\",\"lastUpdateTime\":\"2024-05-03 09:08:07\","
            u"\"statInfos\":[{\"date\":\"202405\",\"times\":1}]}]");
}

TEST_F(Keeper, KeepingAgainInAMonth) {
  Keep(u"P1", u"a.exe", u"{}", may_);
  const std::u16string first = products_->ToJson();
  // Nothing new: nothing to write.
  EXPECT_EQ(Keep(u"P1", u"a.exe", u"{}", mayLater_, false), first);
  // Another path: the time changes, the month is not counted again.
  const IJsonObjectPtr moved = ParseJsonArray(Keep(u"P1", u"b.exe", u"{}", mayLater_))->GetObject(2);
  EXPECT_EQ(moved->GetString(u"exe"), u"b.exe");
  EXPECT_EQ(moved->GetString(u"lastUpdateTime"), u"2024-05-30 23:59:58");
  EXPECT_EQ(moved->GetArray(u"statInfos")->ToJson(), u"[{\"date\":\"202405\",\"times\":1}]");
  // An option, even with the same path, is written; a new month is added.
  const IJsonObjectPtr june = ParseJsonArray(Keep(u"P1", u"b.exe", u"{\"ver\":\"2\",\"exe\":\"c.exe\"}", june_))->GetObject(2);
  EXPECT_EQ(june->GetString(u"ver"), u"2");
  EXPECT_EQ(june->GetString(u"exe"), u"c.exe");  // the option's members come last
  EXPECT_EQ(june->GetArray(u"statInfos")->ToJson(),
            u"[{\"date\":\"202405\",\"times\":1},{\"date\":\"202406\",\"times\":1}]");
  // Still three items: P1 was updated in place, never appended a second time.
  EXPECT_EQ(ParseJsonArray(products_->ToJson())->GetCount(), 3);
}

TEST_F(Keeper, StatInfosThatAreNoListStartAfresh) {
  products_ = ParseJsonArray(u"[{\"productID\":\"P1\",\"exe\":\"a.exe\",\"statInfos\":\"broken\"}]");
  // A statInfos that is not an array is replaced by a fresh list holding only the current month.
  EXPECT_EQ(ParseJsonArray(Keep(u"P1", u"b.exe", u"{}", may_))->GetObject(0)->GetArray(u"statInfos")->ToJson(),
            u"[{\"date\":\"202405\",\"times\":1}]");
}

TEST_F(Keeper, AnOptionThatIsNoObjectChangesNothing) {
  const std::u16string before = products_->ToJson();
  // An option that parses to an array throws, and the array is left byte for byte as before, so
  // nothing is half applied.
  EXPECT_ANY_THROW(KeepProduct(products_.get(), u"P1", u"a.exe", u"[1]", may_));
  EXPECT_EQ(products_->ToJson(), before);
}

}  // namespace
