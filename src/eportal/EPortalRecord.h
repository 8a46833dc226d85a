// The record of one e-portal sub-application, read from the tag pairs of its
// description ("<VERSION>1.0</VERSION>"). Portable.
#pragma once

#include <string>
#include <string_view>

// The JSON object of the description's tags, in a fixed order, each member
// only where its opening tag occurs; "enable" and "visible" are Booleans.
std::u16string EPortalAppRecord(std::u16string_view description);
