// The texts the application repository bridge exchanges with the repository
// library and with pages: the launch-settings record, the query answer, the
// product id list, and the keeper file's product entries. Portable.
#pragma once

#include <string>
#include <string_view>

#include "public/base/TimeStamp.h"
#include "public/json/JsonValue.h"

// The launch-settings record (parameter text) of a page's option object:
// "Name", "Main", "Exccmd", "SvcID", "SvcBin", "EventPlan", each only when
// the option has its member.
std::u16string LaunchSettingsRecord(IJsonObject* option);

// The JSON object of a query answer: "pid", "version", "path", then the
// launch settings read from `settingsRecord` (empty where an item is
// missing). The member for "SvcBin" is spelled "serverflie", as pages have
// always read it.
std::u16string AppRepoQueryJson(std::u16string_view pid, std::u16string_view version, std::u16string_view path,
                                std::u16string_view settingsRecord);

// The JSON array of the non-empty ids of a ";"-separated list.
std::u16string AppRepoPidListJson(std::u16string_view list);

// {"key": key, "value": value}
std::u16string AppRepoExtJson(std::u16string_view key, std::u16string_view value);

// The keeper's change to its product list for one kept product, at local
// time `now`: the entry of `pid` (added when missing) gets "productID",
// "exe", "lastUpdateTime", a "statInfos" entry for the month when it has
// none, and every member of `optionText` (a JSON object). False, and the
// list unchanged, when the entry exists with the same "exe" and the option
// text is exactly "{}": then there is nothing to write.
bool KeepProduct(IJsonArray* products, std::u16string_view pid, std::u16string_view appPath,
                 std::u16string_view optionText, const TCivilTime& now);
