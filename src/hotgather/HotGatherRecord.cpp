/*
 * Builds the texts handed to the SDK: the start-up area code and record, and the event record.
 */
#include "src/hotgather/HotGatherRecord.h"

#include "public/base/NativeStrings.h"
#include "public/base/ParamText.h"

std::u16string EnvRefreshAreaCode(std::u16string_view office, std::u16string_view configured) {
  office = TrimBlanks(office);
  // The input " 123456 " is trimmed to "123456", and substr(1, 4) gives "2345".
  if (office.size() >= 6) return std::u16string(office.substr(1, 4));
  configured = TrimBlanks(configured);
  return configured.empty() ? u"0000" : std::u16string(configured);
}

std::u16string EnvRefreshStartupRecord(std::u16string_view areaCode) {
  return u"AreaCode=" + std::u16string(areaCode) + u";";
}

std::u16string GatherRecord(std::u16string_view data) {
  std::u16string record;
  ParamTextAdd(u"gatherData", data, record);
  return record;
}
