/*
 * Builds the JSON texts that pages receive from the account and web form bridges.
 * JsonValueOrString turns whatever text a library hands over into a JSON value: parsed when it
 * reads as JSON, a string otherwise. The two record builders embed such values next to plain
 * fields.
 */
#include "src/account/AccountRecords.h"

#include "public/base/NativeStrings.h"

IJsonValuePtr JsonValueOrString(std::u16string_view text) {
  const std::u16string_view trimmed = TrimBlanks(text);
  try {
    const IJsonValuePtr parsed = NewJsonValue(trimmed);
    // Text the reader does not recognise reads as null.
    if (parsed->GetKind() != jvNull || SameTextAscii(trimmed, u"null")) return parsed;
  } catch (const EJsonException&) {
  }
  // The string keeps the untrimmed text, blanks included. A parse exception also lands here.
  IJsonValuePtr value = NewJsonValue();
  value->SetAsString(text);
  return value;
}

std::u16string ModalFormRecord(std::u16string_view url, int32_t width, int32_t height, std::u16string_view result) {
  IJsonObjectPtr record = NewJsonObject();
  record->AddString(u"url", url);
  record->AddInteger(u"width", width);
  record->AddInteger(u"height", height);
  int64_t number = 0;
  // "42" becomes the integer 42. "3000000000" is outside the 32-bit range and goes through
  // JsonValueOrString instead. An empty result adds no field.
  if (TryStrToInt64(result, number) && number >= INT32_MIN && number <= INT32_MAX) {
    record->AddInteger(u"result", number);
  } else if (!result.empty()) {
    record->AddValue(u"result", JsonValueOrString(result));
  }
  return record->ToJson();
}

std::u16string UserChangedRecord(std::u16string_view oldUser, std::u16string_view newUser, std::u16string_view appId,
                                 uint32_t processId, uint32_t currentProcessId) {
  IJsonObjectPtr record = NewJsonObject();
  if (!oldUser.empty()) record->AddValue(u"oldUser", JsonValueOrString(oldUser));
  if (!newUser.empty()) record->AddValue(u"newUser", JsonValueOrString(newUser));
  IJsonObjectPtr changer = NewJsonObject();
  // A processId equal to the caller's own id marks a change made by this process.
  changer->AddBoolean(u"isCurrentProcess", processId == currentProcessId);
  changer->AddInteger(u"processId", processId);
  changer->AddString(u"appId", appId);
  record->AddObject(u"changer", changer);
  return record->ToJson();
}
