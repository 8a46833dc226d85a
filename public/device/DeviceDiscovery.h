// The portable half of the device discovery procedures shared by the launcher
// and the bridge library: the names of the device's files, version texts,
// the directory and mirror naming rules, the library's candidate paths and
// the choice of the application directory. The drive walks, file probes and
// loading are in DeviceDiscovery_win.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Which caller's variant of the procedures runs: the launcher's, or the bridge
// library's (which starts its walk from its own file, looks for the installed
// library under %SYSTEMDRIVE%, and is more lenient with the drives it takes).
enum class TDeviceProbeKind { Launcher, Library };

// Files on and around the device, relative to a drive root or a directory
// with a trailing backslash.
inline constexpr char16_t kRoamdeskFolder[] = u"Roamdesk\\";
inline constexpr char16_t kDeviceCoreFile[] = u"Roamdesk\\RDKCore.dat";
inline constexpr char16_t kDeviceStaticFile[] = u"Roamdesk\\RDKStatic.cfg";
inline constexpr char16_t kDeviceProgramFile[] = u"Roamdesk\\RDKLauncher.exe";
inline constexpr char16_t kUdiskLibraryFile[] = u"Roamdesk\\UdiskUid.dll";
inline constexpr char16_t kCdVolumeMarker[] = u"VolRes.dll";
inline constexpr char16_t kCdProbeMarker[] = u"HwProbe.dll";
inline constexpr char16_t kCdAutorunFile[] = u"AUTORUN.INF";
inline constexpr char16_t kInstalledLibraryDir[] = u"\\KelVor\\CommonFiles\\PkgSetup\\";
inline constexpr char16_t kInstalledLibraryName[] = u"RDKAppAPI.dll";
inline constexpr char16_t kDeviceLibraryName[] = u"RDKAppGuard.dll";
inline constexpr char16_t kRoamdeskLibraryFile[] = u"Roamdesk\\RDKAppGuard.dll";
// Names inside the device's protected storage (ANSI texts for UdiskUid.dll).
inline constexpr char kStorageCodesFile[] = "Up4t5.ini";
// The oldest installed library taken.
inline constexpr char16_t kMinInstalledLibraryVersion[] = u"6.1.0";
// The product code of the e-portal applications mirrored for older devices.
inline constexpr char16_t kEPortalProduct[] = u"07040100030000";

// "V" + the three parts padded to the widths 2, 1 and 3 ("6.1.0" gives
// "V06.1.000"); a leading "V" and letter case are ignored. Anything but
// exactly three decimal parts of 0 to 999 gives the empty text.
std::u16string NormalizeDeviceVersion(std::u16string_view version);
// Orders versions by their normalised parts, an invalid (empty) one first.
// The same order as comparing the normalised texts wherever every part fits
// its width, and the right one where a part is wider (6.9.0 < 6.10.0).
int CompareDeviceVersions(std::u16string_view a, std::u16string_view b);
// The first three "."-separated parts of a file version ("6.1.0.5" gives
// "6.1.0"; shorter texts are unchanged).
std::u16string LeadingVersionParts(std::u16string_view version);

// "A:\" and "B:\" in either case: the floppy letters that most walks skip.
bool IsFloppyDriveRoot(std::u16string_view root);

// Ancestor `i` of a directory: `dir` without its last `i` components, with a
// trailing backslash; never above the drive root (or UNC share). A bare
// drive ("C:", "C:\") is its own ancestor.
std::u16string AncestorDir(std::u16string_view dir, int i);

// The local mirror of a device configuration: the MD5 input (the three texts
// concatenated, in the ANSI code page) and the folder name, relative to a
// drive root, for the digest's 32 lower-case hexadecimal digits.
std::string LocalMirrorSeed(std::u16string_view product, std::u16string_view area, std::u16string_view mainProduct);
std::u16string LocalMirrorName(std::u16string_view md5Hex);

// The e-portal applications' folder inside an old codes mirror, chosen by the
// device's current area code.
std::u16string EPortalAppsFolder(std::u16string_view zoneCode);

// The device's static configuration ("Roamdesk\RDKStatic.cfg").
struct TDeviceStaticInfo {
  std::u16string product;      // "Cpbm"
  std::u16string zone;         // "ZoneCode"
  std::u16string mainProduct;  // "MainAppCpbm"
};
// The codes a device had before it was moved to another area ("Up4t5.ini").
struct TOldDeviceCodes {
  std::u16string zone;         // "OldZoneCode"
  std::u16string mainProduct;  // "OldMainAppCpbm"
};
// What the application-directory rules look up on the machine.
struct TAppDirSources {
  // The local mirror directory for (product, area, main product), or empty.
  std::function<std::u16string(std::u16string_view, std::u16string_view, std::u16string_view)> mirrorDir;
  // Whether the protected storage holds "Up4t5.ini".
  std::function<bool()> storageHasCodes;
  std::function<TOldDeviceCodes()> oldCodes;
};
// The directory where the portable application's files lie on the local
// disk for a device configured as `info`; empty when no rule finds one.
std::u16string ResolveApplicationDir(const TDeviceStaticInfo& info, const TAppDirSources& sources);

// Where the launcher looks for the device library beside itself: its own
// directory's "Roamdesk\" and ancestors 0 to 10 of it, each with and without
// "Roamdesk\", in order.
std::vector<std::u16string> LauncherLibraryCandidates(std::u16string_view ownDir);
// Where the bridge library looks beside its own file: up to 11 levels up from
// it (the first is its own directory), each with and without "Roamdesk\".
// `reachedDrive` tells whether the walk arrived at the bare drive, after
// which the application directory is tried and the device program started.
std::vector<std::u16string> LibraryWalkCandidates(std::u16string_view libraryFile, bool& reachedDrive);
// The device library inside an application directory; none for an empty one
// (a relative path would name a file of the current directory).
std::vector<std::u16string> AppDirLibraryCandidates(std::u16string_view appDir);
