// Files of the download tests: a download's resume state as it stands on
// disk, and scratch folders removed whole.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "public/win/WinText.h"

// A file's size; -1 when it is not there.
inline int64_t SizeOf(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(as_wcstr(path.c_str()), GetFileExInfoStandard, &data)) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// The size a resume state file records as downloaded; 0 without one.
inline int64_t Recorded(const std::u16string& stateFile) {
  wchar_t value[64] = {};
  GetPrivateProfileStringW(L"download", L"downloadedSize", L"", value, 64, as_wcstr(stateFile.c_str()));
  return _wtoi64(value);
}

// Removes a folder with everything in it.
inline void RemoveTree(const std::u16string& dir) {
  const std::u16string from = dir + u'\0';
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = as_wcstr(from.c_str());
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}
