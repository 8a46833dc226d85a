// Names of the shared blocks that processes find each other's work by: a
// prefix and the path of the file the work is about, written so that two
// spellings of one path give one name. Portable.
#pragma once

#include <string>
#include <string_view>

// `prefix` + `path` with ASCII letters in lower case, "/" as "\", runs of
// three and then two backslashes as one, then "\" and ":" as "_".
std::u16string ShareMemBlockName(std::u16string_view prefix, std::u16string_view path);
