/*
 * Locates the device and the files around it by walking the logical drive roots, and settles which
 * device library to load. Free helpers split the system's drive list, probe a volume without
 * critical-error prompts and read INI values, and TDeviceDiscovery builds its drive searches on
 * them through FindOnDrives. The object keeps the device root, the old codes from the protected
 * storage and whether the device program was started; ForgetDevice clears the root and the flag.
 * FindLibrary tries the installed library, the mirror, candidates beside ownFile, then the
 * application directory, and starts the device program when all of them fail.
 */
#include "public/device/DeviceDiscovery_win.h"

#include <exception>

#include "public/base/NativePaths.h"
#include "public/base/TextConv.h"
#include "public/crypto/Hash_win.h"
#include "public/device/UdiskStorage_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/ShellProcess_win.h"
#include "public/win/WinText.h"

std::vector<std::u16string> LogicalDriveRoots() {
  const std::u16string text = SizedText([](wchar_t* buffer, DWORD size) {
    return GetLogicalDriveStringsW(size, buffer);
  });
  std::vector<std::u16string> roots;
  // The system text is a run of NUL-terminated roots closed by an extra NUL; empty pieces are
  // skipped, so "C:\" NUL "D:\" NUL NUL yields {"C:\", "D:\"}, and a missing final NUL still ends
  // the last root.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\0', start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) roots.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return roots;
}

bool IsVolumeReady(std::u16string_view drive) {
  // A bare letter gets its colon and every form gets a trailing backslash, so "R", "R:" and "R:\"
  // all probe "R:\".
  std::u16string root(drive);
  if (root.size() == 1) root += u':';
  root = IncludeTrailingBackslash(root);
  // Only this thread's error mode: the process-wide one would also silence
  // the prompts of every other thread while the probe runs.
  DWORD previous = 0;
  // When the mode cannot be set the probe still runs, only without the prompts suppressed, and the
  // old mode is put back only when it was replaced.
  const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous) != FALSE;
  const BOOL ready = GetVolumeInformationW(as_wcstr(root.c_str()), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0);
  if (quiet) SetThreadErrorMode(previous, nullptr);
  return ready != FALSE;
}

std::u16string ReadIniText(const std::u16string& path, std::u16string_view section, std::u16string_view key) {
  const std::u16string sectionText(section), keyText(key);
  return SizedText([&](wchar_t* buffer, DWORD size) {
    const DWORD n = GetPrivateProfileStringW(as_wcstr(sectionText.c_str()), as_wcstr(keyText.c_str()), L"", buffer,
                                             size, as_wcstr(path.c_str()));
    // A value that filled the buffer may have been cut: ask for more room.
    return n + 1 >= size ? size * 2 : n;
  });
}

// ownDir_ is computed from the member ownFile_, which already holds the moved-in text; this relies
// on ownFile_ being declared before ownDir_.
TDeviceDiscovery::TDeviceDiscovery(TDeviceProbeKind kind, std::u16string ownFile)
    : kind_(kind), ownFile_(std::move(ownFile)), ownDir_(ExtractFilePath(ownFile_)) {}

std::u16string TDeviceDiscovery::FindOnDrives(std::u16string_view name, UINT driveType, bool directory,
                                              TDriveRule rule) const {
  for (const std::u16string& root : LogicalDriveRoots()) {
    if (rule.skipFloppies && IsFloppyDriveRoot(root)) continue;
    if (GetDriveTypeW(as_wcstr(root.c_str())) != driveType) continue;
    if (rule.needReady && !IsVolumeReady(root)) continue;
    // `name` is relative to the drive root; the first hit in the system's drive order wins, and
    // later drives are not looked at.
    const std::u16string path = root + std::u16string(name);
    if (directory ? IsDirectory(path) : IsFile(path)) return path;
  }
  return {};
}

// The searches for the device's start program: the bridge library does not
// skip the floppy letters there, as it always has.
TDeviceDiscovery::TDriveRule TDeviceDiscovery::ProgramSearchRule() const {
  if (kind_ == TDeviceProbeKind::Library) return {false, true};
  return {};
}

std::u16string TDeviceDiscovery::DeviceRoot() {
  // The cache only holds while the core file exists, so a removed device, or a root accepted only
  // for its folder, makes each call walk the drives again.
  if (!deviceRoot_.empty() && IsFile(deviceRoot_ + kDeviceCoreFile)) return deviceRoot_;
  deviceRoot_.clear();
  try {
    for (const std::u16string& root : LogicalDriveRoots()) {
      if (IsFloppyDriveRoot(root) || GetDriveTypeW(as_wcstr(root.c_str())) != DRIVE_REMOVABLE) continue;
      if (!IsVolumeReady(root)) continue;
      // Either the folder or the core file marks the device; the walk stops at the first
      // removable, ready drive that has one.
      if (IsDirectory(root + kRoamdeskFolder) || IsFile(root + kDeviceCoreFile)) {
        deviceRoot_ = root;
        break;
      }
    }
  } catch (const std::exception&) {
    // An unreadable drive ends the walk; what was found stands.
  }
  return deviceRoot_;
}

void TDeviceDiscovery::ForgetDevice() {
  deviceRoot_.clear();
  programStarted_ = false;
}

TMirrorLookup TDeviceDiscovery::LookupMirror() {
  TMirrorLookup lookup;
  const std::u16string root = DeviceRoot();
  if (root.empty()) return lookup;
  const std::u16string path = ReadIniText(root + kDeviceCoreFile, u"mir", u"path");
  if (!path.empty()) {
    // A path named in the INI means a mirror is wanted even when no fixed drive holds it; the
    // appended backslash makes FindOnDrives look for a directory and gives the result its trailing
    // backslash.
    lookup.wanted = true;
    const std::u16string dir = FindOnDrives(path + u"\\", DRIVE_FIXED, true);
    if (!dir.empty() && IsDirectory(dir)) lookup.dir = dir;
  } else if (FindOnDrives(kCdVolumeMarker, DRIVE_CDROM, false).empty()) {
    lookup.wanted = true;
  }
  return lookup;
}

std::u16string TDeviceDiscovery::LocalMirrorDir(std::u16string_view product, std::u16string_view area,
                                                std::u16string_view mainProduct) const {
  // The folder name comes from the MD5 of a seed built from the three codes, so the same codes
  // always map to the same folder.
  const std::u16string name = LocalMirrorName(Md5Text(LocalMirrorSeed(product, area, mainProduct)));
  // The bridge library takes any fixed drive, ready or not.
  if (kind_ == TDeviceProbeKind::Library) return FindOnDrives(name, DRIVE_FIXED, true, {false, false});
  return FindOnDrives(name, DRIVE_FIXED, true);
}

std::u16string TDeviceDiscovery::UdiskLibrary() const {
  if (kind_ == TDeviceProbeKind::Launcher) return FindOnDrives(kUdiskLibraryFile, DRIVE_REMOVABLE, false);
  // The library settles on the first device that has a "Roamdesk\" folder,
  // with or without the storage library in it.
  for (const std::u16string& root : LogicalDriveRoots()) {
    if (IsFloppyDriveRoot(root) || GetDriveTypeW(as_wcstr(root.c_str())) != DRIVE_REMOVABLE) continue;
    if (!IsVolumeReady(root)) continue;
    const std::u16string path = root + kUdiskLibraryFile;
    // The file check comes first, so a root with both the folder and the library returns the
    // library.
    if (IsFile(path)) return path;
    if (IsDirectory(root + kRoamdeskFolder)) return {};
  }
  return {};
}

bool TDeviceDiscovery::StorageHasCodes() const {
  const std::u16string library = UdiskLibrary();
  if (library.empty()) return false;
  TUdiskStorage storage(library);
  // The comma runs SelectDevice only after Init succeeded, then the answer is FileExists;
  // `storage` unloads the library again on return.
  return storage.Init() && (storage.SelectDevice(0), storage.FileExists(kStorageCodesFile));
}

TOldDeviceCodes TDeviceDiscovery::OldCodes() {
  // The launcher reads again while either code is unknown; the library keeps
  // what it read once either is known.
  const bool known = kind_ == TDeviceProbeKind::Launcher
                         ? !oldCodes_.zone.empty() && !oldCodes_.mainProduct.empty()
                         : !oldCodes_.zone.empty() || !oldCodes_.mainProduct.empty();
  // Example: with the zone known and the main product empty, the launcher reads again while the
  // library returns the cache.
  if (known) return oldCodes_;
  const std::u16string library = UdiskLibrary();
  if (library.empty()) return oldCodes_;
  TUdiskStorage storage(library);
  if (!storage.Init()) return oldCodes_;
  storage.SelectDevice(0);
  const std::vector<std::u16string> values =
      ReadStorageIni(storage, kStorageCodesFile, u"info", {u"OldZoneCode", u"OldMainAppCpbm"});
  oldCodes_ = {values[0], values[1]};
  return oldCodes_;
}

std::u16string TDeviceDiscovery::ApplicationDir() {
  const std::u16string staticFile = FindOnDrives(kDeviceStaticFile, DRIVE_REMOVABLE, false);
  if (staticFile.empty()) return {};
  const TDeviceStaticInfo info{ReadIniText(staticFile, u"RDKInfo", u"Cpbm"),
                               ReadIniText(staticFile, u"RDKInfo", u"ZoneCode"),
                               ReadIniText(staticFile, u"RDKInfo", u"MainAppCpbm")};
  const TAppDirSources sources{
      [this](std::u16string_view p, std::u16string_view a, std::u16string_view m) { return LocalMirrorDir(p, a, m); },
      [this] { return StorageHasCodes(); },
      [this] { return OldCodes(); },
  };
  return ResolveApplicationDir(info, sources);
}

std::u16string TDeviceDiscovery::InstalledLibrary() const {
  std::u16string drive;
  if (kind_ == TDeviceProbeKind::Library) {
    drive = SystemDrive();
  } else {
    const std::u16string systemDir =
        SizedText([](wchar_t* buffer, DWORD size) { return GetSystemDirectoryW(buffer, size); });
    // The first letter of the system directory names its drive: "C:\Windows\system32" gives "C:".
    if (!systemDir.empty()) drive = systemDir.substr(0, 1) + u":";
  }
  // Without a drive the path would name a folder of the current drive.
  if (drive.empty()) return {};
  const std::u16string path = drive + kInstalledLibraryDir + kInstalledLibraryName;
  if (!IsFile(path)) return {};
  const std::u16string version = LeadingVersionParts(FileVersionText(path));
  // A library whose leading version parts compare below the minimum is treated as not installed.
  if (CompareDeviceVersions(version, kMinInstalledLibraryVersion) < 0) return {};
  return path;
}

std::u16string TDeviceDiscovery::FindLibrary() {
  try {
    std::u16string path = InstalledLibrary();
    if (!path.empty()) return path;
    // A mirror that is wanted but missing names no candidate at all.
    const TMirrorLookup mirror = LookupMirror();
    if (mirror.wanted && !mirror.dir.empty() && IsFile(mirror.dir + kRoamdeskLibraryFile)) {
      return mirror.dir + kRoamdeskLibraryFile;
    }
    bool walkReachedDrive = true;
    const std::vector<std::u16string> beside = kind_ == TDeviceProbeKind::Launcher
                                                   ? LauncherLibraryCandidates(ownDir_)
                                                   : LibraryWalkCandidates(ownFile_, walkReachedDrive);
    for (const std::u16string& candidate : beside) {
      if (IsFile(candidate)) return candidate;
    }
    // When the walk did not reach a drive, neither the application directory nor the device
    // program is tried.
    if (!walkReachedDrive) return {};
    for (const std::u16string& candidate : AppDirLibraryCandidates(ApplicationDir())) {
      if (IsFile(candidate)) return candidate;
    }
    // Reached only when every candidate failed; an exception anywhere in the search also ends in
    // an empty result, without starting the program.
    StartDeviceProgram();
  } catch (const std::exception&) {
  }
  return {};
}

std::u16string TDeviceDiscovery::DeviceProgram() const {
  const TDriveRule rule = ProgramSearchRule();
  std::u16string program = FindOnDrives(kDeviceProgramFile, DRIVE_REMOVABLE, false, rule);
  if (!program.empty()) return program;
  const std::u16string marker = FindOnDrives(kCdVolumeMarker, DRIVE_CDROM, false, rule);
  if (marker.empty()) return {};
  // The autorun file and the program it opens are looked for in the marker's own directory.
  const std::u16string root = ExtractFilePath(marker);
  // A partition with the hardware probe starts its own software.
  if (kind_ == TDeviceProbeKind::Launcher && IsFile(root + kCdProbeMarker)) return {};
  const std::u16string open = ReadIniText(root + kCdAutorunFile, u"AutoRun", u"open");
  if (open.empty()) return {};
  program = root + open;
  return IsFile(program) ? program : std::u16string();
}

void TDeviceDiscovery::StartDeviceProgram() {
  // Once per process (per insertion for the library): every failed search
  // would otherwise start another copy.
  if (programStarted_) return;
  const std::u16string program = DeviceProgram();
  if (program.empty()) return;
  // The flag is set before the start, so a program that fails to start is not tried again, while
  // an empty search leaves it clear for the next call.
  programStarted_ = true;
  RunShellProcess(program, u"", SW_HIDE, false);
}
