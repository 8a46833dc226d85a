// The maker's folders on the system drive ("<SYSTEMDRIVE>\KelVor\...") for
// tests of the sibling-library bridges: SYSTEMDRIVE names a scratch folder
// while the object lives, so that those folders are the test's own and
// tests need not take turns with the machine's real ones. The library reads
// the variable when it forms a path, so a host made afterwards sees it.
#pragma once

#include <windows.h>

#include <string>

#include "public/win/WinText.h"
#include "tests/files/FileTestSupport.h"

class TSystemDriveFolder {
 public:
  TSystemDriveFolder() : saved_(Variable()) { SetEnvironmentVariableW(L"SYSTEMDRIVE", W(scratch_.Path())); }
  ~TSystemDriveFolder() { SetEnvironmentVariableW(L"SYSTEMDRIVE", saved_.empty() ? nullptr : W(saved_)); }
  TSystemDriveFolder(const TSystemDriveFolder&) = delete;
  TSystemDriveFolder& operator=(const TSystemDriveFolder&) = delete;

  // What SYSTEMDRIVE holds now (a folder, without a trailing backslash).
  const std::u16string& Path() const { return scratch_.Path(); }
  // A path below it: Path() + "\" + name.
  std::u16string operator/(std::u16string_view name) const { return scratch_ / name; }

 private:
  static std::u16string Variable() {
    return SizedText([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"SYSTEMDRIVE", buffer, size); });
  }

  TScratchDir scratch_;
  std::u16string saved_;
};
