// Device layouts for tests: the Wine prefix's test drives R: (removable) and
// Q: (CD-ROM) made by tools/wine-prefix.sh, and the places on C: that the
// device searches look at. A layout clears them when it is made and when it
// goes. Tests that use it share these places with each other and name the
// lock "device_drives" in their "CTest resource locks:" line
// (tests/CMakeLists.txt).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/files/FileTestSupport.h"

inline constexpr char16_t kTestRemovableRoot[] = u"R:\\";
inline constexpr char16_t kTestCdRoot[] = u"Q:\\";
// A mirror folder that device files of the tests name (relative to a fixed
// drive's root).
inline constexpr char16_t kTestMirrorFolder[] = u"KVTestMirror";

class TDeviceLayout {
 public:
  TDeviceLayout() { Clear(); }
  ~TDeviceLayout() { Clear(); }
  TDeviceLayout(const TDeviceLayout&) = delete;
  TDeviceLayout& operator=(const TDeviceLayout&) = delete;

  // Whether the prefix has its test drives (a removable R: and a CD-ROM Q:).
  static bool DrivesAvailable() {
    return GetDriveTypeW(L"R:\\") == DRIVE_REMOVABLE && GetDriveTypeW(L"Q:\\") == DRIVE_CDROM;
  }

  // Writes `text` to `path` in the ANSI code page (as the device's INI files
  // are), creating its folders.
  static void WriteText(const std::u16string& path, std::u16string_view text) {
    ForceDirectories(ExtractFileDir(path));
    WriteBytes(path, Utf16ToAnsi(text));
  }

  // Removes everything device-like from the drives and from C:. The
  // installed library's folder is shared with other files of the maker
  // ("C:\Kelvor\Common\" too, as names ignore case): only what the device
  // tests put there goes, and folders only when left empty.
  static void Clear() {
    for (const char16_t* path :
         {u"R:\\Roamdesk", u"R:\\AUTORUN.INF", u"Q:\\VolRes.dll", u"Q:\\HwProbe.dll", u"Q:\\AUTORUN.INF",
          u"Q:\\Setup", u"C:\\RDKLocalMirror", u"C:\\KVTestMirror", u"C:\\Roamdesk", u"C:\\RDKAppGuard.dll"}) {
      DeleteTree(path);
    }
    const std::u16string installed = u"C:\\KelVor\\CommonFiles\\PkgSetup\\RDKAppAPI.dll";
    for (const char16_t* suffix : {u"", u".ctl", u".log"}) DeleteFileW(W(installed + suffix));
    RemoveDirectoryW(L"C:\\KelVor\\CommonFiles\\PkgSetup");
    RemoveDirectoryW(L"C:\\KelVor\\CommonFiles");
    RemoveDirectoryW(L"C:\\KelVor");
  }
};
