/*
 * Converts an app's launch settings between a page's option object, a ParamText record and a query
 * answer through one table. It also builds small JSON answers for id lists and key/value pairs and
 * keeps a product's entry in the keeper's JSON list. KeepProduct finds or appends the entry,
 * stamps its path and time, makes sure the current month has a visit record, and then copies every
 * option member over the entry.
 */
#include "src/apprepo/AppRepoRecord.h"

#include "public/base/NativeStrings.h"
#include "public/base/ParamText.h"

namespace {

// One launch setting: its item in the record, its member in a page's option
// object and in a query answer.
struct TLaunchSetting {
  const char16_t* item;
  const char16_t* option;
  const char16_t* answer;
};

// One row per setting; the row order is the order of the record's items and of the answer's
// members.
constexpr TLaunchSetting kLaunchSettings[] = {
    {u"Name", u"name", u"name"},
    {u"Main", u"mainfile", u"mainfile"},
    {u"Exccmd", u"cmdline", u"cmdline"},
    {u"SvcID", u"serverid", u"serverid"},
    {u"SvcBin", u"serverfile", u"serverflie"},
    {u"EventPlan", u"eventplan", u"eventplan"},
};

// The entry of `pid` in the keeper's list, added when there is none.
IJsonObjectPtr ProductEntry(IJsonArray* products, std::u16string_view pid, bool& found) {
  // Non-object items are skipped, and the first matching productID wins.
  for (int32_t i = 0; i < products->GetCount(); ++i) {
    if (products->GetItem(i)->GetKind() != jvObject) continue;
    IJsonObjectPtr entry = products->GetObject(i);
    if (entry->GetString(u"productID") == pid) {
      found = true;
      return entry;
    }
  }
  found = false;
  // With no match, an empty object is appended and returned with found false, for the caller to
  // fill.
  return products->GetObject(products->AddObject(nullptr));
}

}  // namespace

std::u16string LaunchSettingsRecord(IJsonObject* option) {
  std::u16string record;
  for (const TLaunchSetting& s : kLaunchSettings) {
    const int32_t index = option->IndexOf(s.option);
    // Only members the option has become items, and each value is taken as a string.
    if (index >= 0) ParamTextAdd(s.item, option->GetValueAt(index)->GetAsString(), record);
  }
  return record;
}

std::u16string AppRepoQueryJson(std::u16string_view pid, std::u16string_view version, std::u16string_view path,
                                std::u16string_view settingsRecord) {
  IJsonObjectPtr answer = NewJsonObject();
  answer->AddString(u"pid", pid);
  answer->AddString(u"version", version);
  answer->AddString(u"path", path);
  for (const TLaunchSetting& s : kLaunchSettings) {
    // A setting missing from the record answers an empty string, so every answer has all six
    // settings after pid, version and path.
    answer->AddString(s.answer, ParamTextGet(settingsRecord, s.item, u""));
  }
  return answer->ToJson();
}

std::u16string AppRepoPidListJson(std::u16string_view list) {
  IJsonArrayPtr ids = NewJsonArray();
  while (!list.empty()) {
    const size_t end = list.find(u';');
    const std::u16string_view id = list.substr(0, end);
    if (!id.empty()) ids->AddString(id);
    // Empty pieces are dropped; for example, "a;;b;" gives ["a","b"].
    list = end == std::u16string_view::npos ? std::u16string_view() : list.substr(end + 1);
  }
  return ids->ToJson();
}

std::u16string AppRepoExtJson(std::u16string_view key, std::u16string_view value) {
  IJsonObjectPtr pair = NewJsonObject();
  pair->AddString(u"key", key);
  pair->AddString(u"value", value);
  return pair->ToJson();
}

bool KeepProduct(IJsonArray* products, std::u16string_view pid, std::u16string_view appPath,
                 std::u16string_view optionText, const TCivilTime& now) {
  // A bad option changes nothing: it is read before the list is touched.
  IJsonObjectPtr option = ParseJsonObject(optionText);
  bool found = false;
  IJsonObjectPtr entry = ProductEntry(products, pid, found);
  // Nothing is written, not even the time, when the entry already exists with this path and the
  // option text is exactly "{}"; "{ }" counts as a change.
  if (found && entry->GetString(u"exe") == appPath && optionText == u"{}") return false;

  entry->SetString(u"productID", pid);
  entry->SetString(u"exe", appPath);
  entry->SetString(u"lastUpdateTime", StrFormat(u"%04d-%02d-%02d %02d:%02d:%02d", {now.year, now.month, now.day,
                                                                                     now.hour, now.minute, now.second}));
  // A "statInfos" that is not a list holds no months: it starts afresh.
  IJsonValuePtr stat = entry->GetValue(u"statInfos");
  if (!stat || stat->GetKind() != jvArray) entry->SetArray(u"statInfos", NewJsonArray());
  IJsonArrayPtr months = entry->GetArray(u"statInfos");
  // A four-digit year followed by a two-digit month, six characters in all.
  const std::u16string month = StrFormat(u"%04d%02d", {now.year, now.month});
  bool kept = false;
  for (int32_t i = 0; i < months->GetCount() && !kept; ++i) {
    kept = months->GetItem(i)->GetKind() == jvObject && months->GetObject(i)->GetString(u"date") == month;
  }
  // Only an absent month gets a record with times 1; a month already there is left as it is.
  if (!kept) {
    IJsonObjectPtr visit = NewJsonObject();
    visit->AddString(u"date", month);
    visit->AddInteger(u"times", 1);
    months->AddObject(visit);
  }
  // Applied last, so an option member with the same key replaces productID, exe, lastUpdateTime or
  // statInfos. Values are cloned so that the entry shares nothing with the option.
  for (int32_t i = 0; i < option->GetCount(); ++i) {
    entry->SetValue(option->GetKey(i), option->GetValueAt(i)->Clone());
  }
  return true;
}
