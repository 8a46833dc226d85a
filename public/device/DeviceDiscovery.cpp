/*
 * Implements the platform-independent rules of device discovery. Version texts are parsed into
 * three bounded parts, normalised and ordered; directory paths are cut into ancestors without
 * passing the drive root. The application directory is chosen by trying the mirror lookups in a
 * fixed order through injected callbacks, and candidate library paths are produced in probe order
 * with duplicates dropped.
 */
#include "public/device/DeviceDiscovery.h"

#include <array>

#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"

namespace {

// The three parts of a valid version, or false.
bool VersionParts(std::u16string_view version, std::array<int, 3>& parts) {
  // Upper-casing first lets a leading 'v' be stripped as well.
  std::u16string text = UpperCaseAscii(version);
  std::u16string_view rest(text);
  if (!rest.empty() && rest.front() == u'V') rest.remove_prefix(1);
  for (size_t n = 0; n < parts.size(); ++n) {
    const size_t dot = rest.find(u'.');
    const bool last = n + 1 == parts.size();
    if (last != (dot == std::u16string_view::npos)) return false;
    const std::u16string_view part = rest.substr(0, dot);
    if (part.empty()) return false;
    int value = 0;
    for (const char16_t c : part) {
      if (c < u'0' || c > u'9') return false;
      value = value * 10 + (c - u'0');
      // Rejects 1000 and above, which also keeps the value from overflowing.
      if (value > 999) return false;
    }
    parts[n] = value;
    if (!last) rest.remove_prefix(dot + 1);
  }
  return true;
}

std::u16string Padded(int value, size_t width) {
  std::u16string digits = IntToStr(value);
  // Padded(1, 3) gives "001"; values already wider, such as Padded(12, 1), stay as they are.
  if (digits.size() < width) digits.insert(0, width - digits.size(), u'0');
  return digits;
}

bool IsRootText(std::u16string_view dir) {
  // "C:" or a UNC share "\\server\share" (no trailing backslash).
  if (dir.size() <= 2) return true;
  // Longer texts count as a root only when they consist of their drive part alone.
  return ExtractFileDrive(dir) == dir;
}

}  // namespace

std::u16string NormalizeDeviceVersion(std::u16string_view version) {
  std::array<int, 3> parts{};
  if (!VersionParts(version, parts)) return {};
  // "v6.1.0" gives parts {6, 1, 0} and the text "V06.1.000".
  return u"V" + Padded(parts[0], 2) + u"." + Padded(parts[1], 1) + u"." + Padded(parts[2], 3);
}

int CompareDeviceVersions(std::u16string_view a, std::u16string_view b) {
  std::array<int, 3> pa{}, pb{};
  const bool va = VersionParts(a, pa), vb = VersionParts(b, pb);
  // An invalid version sorts first: an invalid `a` with a valid `b` gives 0 - 1 = -1, and two
  // invalid versions give 0.
  if (!va || !vb) return static_cast<int>(va) - static_cast<int>(vb);
  for (size_t i = 0; i < pa.size(); ++i) {
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  }
  return 0;
}

std::u16string LeadingVersionParts(std::u16string_view version) {
  size_t end = 0;
  for (int dots = 0; end < version.size(); ++end) {
    if (version[end] == u'.' && ++dots == 3) break;
  }
  return std::u16string(version.substr(0, end));
}

bool IsFloppyDriveRoot(std::u16string_view root) {
  return root.size() == 3 && (UpperAscii(root[0]) == u'A' || UpperAscii(root[0]) == u'B') && root[1] == u':' &&
         root[2] == u'\\';
}

std::u16string AncestorDir(std::u16string_view dir, int i) {
  std::u16string path = ExcludeTrailingBackslash(dir);
  // A bare drive is returned exactly as passed in.
  if (path.size() <= 2) return std::u16string(dir);
  for (; i > 0 && !IsRootText(path); --i) {
    const size_t slash = path.rfind(u'\\');
    // "C:\A\B" with i = 5 cuts to "C:\A", then to "C:", where the root check stops it, and the
    // result is "C:\".
    if (slash == std::u16string::npos || slash == 0) break;
    path.resize(slash);
  }
  return path + u"\\";
}

std::string LocalMirrorSeed(std::u16string_view product, std::u16string_view area, std::u16string_view mainProduct) {
  std::u16string text(product);
  text += area;
  text += mainProduct;
  // The ANSI conversion fixes the bytes that are hashed, so the mirror name depends on the system
  // code page.
  return Utf16ToAnsi(text);
}

std::u16string LocalMirrorName(std::u16string_view md5Hex) {
  return u"RDKLocalMirror\\{" + std::u16string(md5Hex) + u"}\\";
}

std::u16string EPortalAppsFolder(std::u16string_view zoneCode) {
  // Zones outside "44", and zones starting "4403", use the 3.0 folder; every other "44" zone uses
  // the GD folder.
  if (zoneCode.substr(0, 2) != u"44") return u"Apps\\EPPORTAL3.0_USB\\";
  if (zoneCode.substr(0, 4) != u"4403") return u"Apps\\EPPORTALGD_USB\\";
  return u"Apps\\EPPORTAL3.0_USB\\";
}

std::u16string ResolveApplicationDir(const TDeviceStaticInfo& info, const TAppDirSources& sources) {
  std::u16string dir = sources.mirrorDir(info.product, info.zone, info.mainProduct);
  // A mirror of the device's own codes is returned as it is, with no application subfolder.
  if (!dir.empty()) return dir;
  // Devices of area 13 and devices moved from another area keep their
  // e-portal application in a mirror of its own product code.
  if (!sources.storageHasCodes()) return {};
  const bool area13 = info.zone.substr(0, 2) == u"13";
  constexpr char16_t kArea13Folder[] = u"Apps\\EPPORTAL1.2_USB\\";
  if (area13) {
    dir = sources.mirrorDir(kEPortalProduct, info.zone, info.mainProduct);
    if (!dir.empty()) return dir + kArea13Folder;
    // A fixed area code is tried after the device's own zone.
    dir = sources.mirrorDir(kEPortalProduct, u"130013", info.mainProduct);
    if (!dir.empty()) return dir + kArea13Folder;
  }
  // The old codes are consulted only after the area-13 lookups fail or do not apply.
  const TOldDeviceCodes old = sources.oldCodes();
  dir = sources.mirrorDir(kEPortalProduct, old.zone, old.mainProduct);
  if (!dir.empty()) return dir + EPortalAppsFolder(info.zone);
  return {};
}

std::vector<std::u16string> LauncherLibraryCandidates(std::u16string_view ownDir) {
  std::vector<std::u16string> out;
  const auto add = [&out](std::u16string path) {
    // Ancestors stop at the root: the same names would only be probed again.
    for (const auto& p : out) {
      if (p == path) return;
    }
    out.push_back(std::move(path));
  };
  // Ancestor 0 repeats this Roamdesk path, which add then drops: for "C:\X" the list starts
  // "C:\X\Roamdesk\RDKAppGuard.dll" and then "C:\X\RDKAppGuard.dll".
  add(IncludeTrailingBackslash(ownDir) + kRoamdeskLibraryFile);
  for (int i = 0; i <= 10; ++i) {
    const std::u16string dir = AncestorDir(ownDir, i);
    add(dir + kRoamdeskLibraryFile);
    add(dir + kDeviceLibraryName);
  }
  return out;
}

std::vector<std::u16string> LibraryWalkCandidates(std::u16string_view libraryFile, bool& reachedDrive) {
  std::vector<std::u16string> out;
  reachedDrive = false;
  std::u16string dir(libraryFile);
  for (int step = 0; step < 11; ++step) {
    const size_t slash = dir.rfind(u'\\');
    // A path with no backslash becomes empty, which counts as reaching the drive.
    dir.resize(slash == std::u16string::npos ? 0 : slash);
    // For "D:\A\lib.dll" the first step gives "D:\A" and adds two candidates; the next step gives
    // "D:" and ends the walk.
    if (dir.size() <= 2) {
      reachedDrive = true;
      break;
    }
    out.push_back(dir + u"\\" + kRoamdeskLibraryFile);
    out.push_back(dir + u"\\" + kDeviceLibraryName);
  }
  return out;
}

std::vector<std::u16string> AppDirLibraryCandidates(std::u16string_view appDir) {
  if (appDir.empty()) return {};
  const std::u16string dir = IncludeTrailingBackslash(appDir);
  return {dir + kRoamdeskLibraryFile, dir + kDeviceLibraryName};
}
