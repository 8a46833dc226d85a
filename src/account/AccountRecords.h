// The JSON records the account and web form bridges hand to pages: the
// modal web form's result and the signed-in user's change. Portable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "public/json/JsonValue.h"

// The value `text` denotes as JSON (blanks around it ignored), read as the
// JSON library reads; text it does not take for JSON becomes a string value,
// so that what a sibling library or a form hands over reaches the page.
IJsonValuePtr JsonValueOrString(std::u16string_view text);

// {"url", "width", "height", "result"}: the result as an integer when it
// reads as one, else its JSON value; no "result" when it is empty.
std::u16string ModalFormRecord(std::u16string_view url, int32_t width, int32_t height, std::u16string_view result);

// {"oldUser", "newUser", "changer": {"isCurrentProcess", "processId",
// "appId"}}; a user without text is left out.
std::u16string UserChangedRecord(std::u16string_view oldUser, std::u16string_view newUser, std::u16string_view appId,
                                 uint32_t processId, uint32_t currentProcessId);
