/*
 * Turns a description made of tag pairs into a JSON object by looking up each tag of kAppTags in
 * table order. Members therefore follow the table's order and appear only for tags that are found.
 * Flag tags become Booleans; the others are copied as text, unescaped and untrimmed.
 */
#include "src/eportal/EPortalRecord.h"

#include "public/base/NativeStrings.h"
#include "public/json/JsonValue.h"

namespace {

struct TAppTag {
  const char16_t* tag;
  const char16_t* member;
  bool flag;
};

constexpr TAppTag kAppTags[] = {
    {u"VERSION", u"version", false},
    {u"FRAMELOWVERSION", u"frameLowVersion", false},
    {u"SUBAPPNAME", u"appName", false},
    {u"SUBAPPCODE", u"appCode", false},
    {u"PRODUCTCODE", u"productCode", false},
    {u"ROOTPATH", u"rootPath", false},
    {u"VIEW", u"mainView", false},
    {u"VERTYPE", u"verType", false},
    {u"MICROPORTAL", u"microPortal", false},
    {u"BASEAPPFRAMECODE", u"baseAppFrameCode", false},
    {u"ICON", u"icon", false},
    {u"HELP", u"help", false},
    {u"ENABLE", u"enable", true},
    {u"VISIBLE", u"visible", true},
};

}  // namespace

std::u16string EPortalAppRecord(std::u16string_view description) {
  IJsonObjectPtr record = NewJsonObject();
  for (const TAppTag& t : kAppTags) {
    const std::u16string open = u"<" + std::u16string(t.tag) + u">";
    const std::u16string close = u"</" + std::u16string(t.tag) + u">";
    // Only the first opening tag counts; a repeated tag adds nothing.
    const size_t start = description.find(open);
    if (start == std::u16string_view::npos) continue;
    // The first closing tag anywhere: one missing, or before the value,
    // leaves the value empty.
    const size_t valueStart = start + open.size();
    const size_t end = description.find(close);
    const std::u16string_view value = end == std::u16string_view::npos || end < valueStart
                                          ? std::u16string_view()
                                          : description.substr(valueStart, end - valueStart);
    if (t.flag) {
      // Any ASCII case of TRUE gives true, for example True or true; 1, yes or an empty value give
      // false.
      record->AddBoolean(t.member, SameTextAscii(value, u"TRUE"));
    } else {
      record->AddString(t.member, value);
    }
  }
  return record->ToJson();
}
