// The records the usage tracking hands to the environment-update SDK.
// Portable.
#pragma once

#include <string>
#include <string_view>

// The SDK's buffers: 10,240 bytes.
constexpr size_t kEnvRefreshBufferSize = 10240;

// The area code of the SDK's start-up from KVCommon.ini: the four
// characters from the second one of the tax office code (`office`, key
// "SWJGDM") when it has six or more; otherwise the configured code
// (`configured`, key "Areacode"), "0000" when that is empty. Both are
// trimmed first.
std::u16string EnvRefreshAreaCode(std::u16string_view office, std::u16string_view configured);

// "AreaCode=" + code + ";"
std::u16string EnvRefreshStartupRecord(std::u16string_view areaCode);

// The event record: the item "gatherData" holding the page's data.
std::u16string GatherRecord(std::u16string_view data);
