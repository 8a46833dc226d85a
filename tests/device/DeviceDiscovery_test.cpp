// The portable device rules: version texts, ancestors, mirror names, the
// application-directory choice and the library's candidate paths.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "public/base/TextConv.h"
#include "public/device/DeviceDiscovery.h"

namespace {

// A short form for building trace texts.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

TEST(DeviceDiscovery, VersionNormalisation) {
  // The normal form is V, then the first part padded to two digits, the second with leading zeros
  // dropped, and the third padded to three. One v or V prefix is accepted. Anything but exactly
  // three digit parts, or a third part of more than three digits, gives empty.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"6.1.0", u"V06.1.000"},      {u"v6.1.0", u"V06.1.000"},   {u"V10.0.0", u"V10.0.000"},
      {u"6.01.0", u"V06.1.000"},     {u"123.45.6", u"V123.45.006"},  // wider parts are kept whole
      {u"0.0.999", u"V00.0.999"},    {u"6.1", u""},               {u"6.1.0.5", u""},
      {u"6.a.0", u""},               {u"6..0", u""},              {u"6.1.1000", u""},
      {u"VV6.1.0", u""},             {u" 6.1.0", u""},            {u"-6.1.0", u""},
      {u"", u""},
  };
  for (const auto& [version, normal] : cases) {
    SCOPED_TRACE(U8(version));
    EXPECT_EQ(NormalizeDeviceVersion(version), normal);
  }
}

TEST(DeviceDiscovery, VersionOrder) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int sign;
  };
  // Order is by number, not text: "6.9.0" is below "6.10.0", though as text "V06.9.000" sorts
  // after "V06.10.000". A version that does not normalise sorts below any valid one, and two such
  // versions are equal.
  const Case cases[] = {
      {u"6.0.9", u"6.1.0", -1}, {u"6.1.0", u"6.1.0", 0},  {u"V6.1.0", u"6.1.0", 0}, {u"10.0.0", u"6.1.0", 1},
      {u"", u"6.1.0", -1},      {u"6.1", u"6.1.0", -1},   {u"", u"x", 0},
      // Parts wider than their padding still order by value.
      {u"6.9.0", u"6.10.0", -1}, {u"99.0.0", u"100.0.0", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.a) + " vs " + U8(c.b));
    // (r > 0) - (r < 0) maps any result to -1, 0 or 1, so only the sign is checked.
    const int r = CompareDeviceVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  // Up to three dot-separated parts are kept; a text without dots, such as the comma form, comes
  // back whole.
  EXPECT_EQ(LeadingVersionParts(u"6.1.0.5"), u"6.1.0");
  EXPECT_EQ(LeadingVersionParts(u"6.1"), u"6.1");
  EXPECT_EQ(LeadingVersionParts(u"1, 2, 3, 4"), u"1, 2, 3, 4");
}

TEST(DeviceDiscovery, FloppyRootsAndAncestors) {
  EXPECT_TRUE(IsFloppyDriveRoot(u"A:\\"));
  EXPECT_TRUE(IsFloppyDriveRoot(u"b:\\"));
  EXPECT_FALSE(IsFloppyDriveRoot(u"C:\\"));
  EXPECT_FALSE(IsFloppyDriveRoot(u"A:"));

  struct Case {
    const char16_t* dir;
    int i;
    const char16_t* ancestor;
  };
  // The ancestor is i levels up and never above the root: the drive root for C:, the share for a
  // UNC path. A missing final backslash is treated as present, but "C:" alone comes back
  // unchanged.
  const Case cases[] = {
      {u"C:\\a\\b\\", 0, u"C:\\a\\b\\"}, {u"C:\\a\\b\\", 1, u"C:\\a\\"},   {u"C:\\a\\b\\", 2, u"C:\\"},
      {u"C:\\a\\b\\", 7, u"C:\\"},       {u"C:\\a\\b", 1, u"C:\\a\\"},     {u"C:\\", 3, u"C:\\"},
      {u"C:", 1, u"C:"},                 {u"\\\\srv\\share\\x\\", 5, u"\\\\srv\\share\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.dir) + " " + std::to_string(c.i));
    EXPECT_EQ(AncestorDir(c.dir, c.i), c.ancestor);
  }
}

TEST(DeviceDiscovery, MirrorNames) {
  // The digest's input is ANSI (GBK): one byte per ASCII letter, two per
  // Chinese character.
  EXPECT_EQ(LocalMirrorSeed(u"0704", u"4403", u""), "07044403");
  // The three texts are joined with no separator between them.
  EXPECT_EQ(LocalMirrorSeed(u"a", u"税", u"b"), "a\xCB\xB0" "b");
  // The digest is placed in braces under RDKLocalMirror, with a trailing backslash.
  EXPECT_EQ(LocalMirrorName(u"0123456789abcdef0123456789abcdef"),
            u"RDKLocalMirror\\{0123456789abcdef0123456789abcdef}\\");
  // Zone 4403 selects the 3.0 folder and any other zone starting with 44 the GD folder; every
  // other zone gets 3.0.
  EXPECT_EQ(EPortalAppsFolder(u"440300"), u"Apps\\EPPORTAL3.0_USB\\");
  EXPECT_EQ(EPortalAppsFolder(u"440100"), u"Apps\\EPPORTALGD_USB\\");
  EXPECT_EQ(EPortalAppsFolder(u"44"), u"Apps\\EPPORTALGD_USB\\");
  EXPECT_EQ(EPortalAppsFolder(u"130100"), u"Apps\\EPPORTAL3.0_USB\\");
}

// Mirrors that exist, by (product, area, main product); records what the
// rules asked for.
struct TFakeMachine {
  // Keyed by "product|area|main product"; the value is the mirror folder returned.
  std::map<std::u16string, std::u16string> mirrors;
  bool storageHasCodes = false;
  TOldDeviceCodes oldCodes;
  // Counts calls of the second source, so the test can check when the storage is consulted.
  int storageAsked = 0;

  // The three sources capture this, so they must not outlive the machine; here they are used only
  // within the statement that makes them.
  TAppDirSources Sources() {
    return {
        [this](std::u16string_view p, std::u16string_view a, std::u16string_view m) {
          const auto it = mirrors.find(std::u16string(p) + u"|" + std::u16string(a) + u"|" + std::u16string(m));
          return it == mirrors.end() ? std::u16string() : it->second;
        },
        [this] {
          ++storageAsked;
          return storageHasCodes;
        },
        [this] { return oldCodes; },
    };
  }
};

TEST(DeviceDiscovery, ApplicationDirRules) {
  const std::u16string portal = kEPortalProduct;
  struct Case {
    const char* name;
    TDeviceStaticInfo info;
    std::map<std::u16string, std::u16string> mirrors;
    bool storageHasCodes;
    TOldDeviceCodes old;
    const char16_t* dir;
  };
  // The device's own mirror wins. Otherwise, and only with codes in the storage, the portal mirror
  // of the device's area is used, with area 13 also trying 130013 and using the EPPORTAL1.2
  // folder. Failing that, the portal mirror of the old codes is used, with the folder
  // EPortalAppsFolder gives for the current zone.
  const Case cases[] = {
      {"own mirror first", {u"P", u"130100", u"M"}, {{u"P|130100|M", u"C:\\m1\\"}, {portal + u"|130100|M", u"C:\\x\\"}},
       true, {}, u"C:\\m1\\"},
      {"area 13, portal mirror of the area", {u"P", u"130100", u"M"}, {{portal + u"|130100|M", u"C:\\m2\\"}}, true, {},
       u"C:\\m2\\Apps\\EPPORTAL1.2_USB\\"},
      {"area 13, portal mirror of 130013", {u"P", u"130100", u"M"}, {{portal + u"|130013|M", u"C:\\m3\\"}}, true, {},
       u"C:\\m3\\Apps\\EPPORTAL1.2_USB\\"},
      {"moved to 4403", {u"P", u"440300", u"M"}, {{portal + u"|120000|OM", u"D:\\m4\\"}}, true, {u"120000", u"OM"},
       u"D:\\m4\\Apps\\EPPORTAL3.0_USB\\"},
      {"moved to 44", {u"P", u"440100", u"M"}, {{portal + u"|120000|OM", u"D:\\m4\\"}}, true, {u"120000", u"OM"},
       u"D:\\m4\\Apps\\EPPORTALGD_USB\\"},
      {"area 13 falls back to the old codes", {u"P", u"130100", u"M"}, {{portal + u"|120000|", u"D:\\m5\\"}}, true,
       {u"120000", u""}, u"D:\\m5\\Apps\\EPPORTAL3.0_USB\\"},
      {"storage without codes", {u"P", u"130100", u"M"}, {{portal + u"|130100|M", u"C:\\m2\\"}}, false,
       {u"120000", u"OM"}, u""},
      {"no mirror at all", {u"P", u"440300", u"M"}, {}, true, {u"120000", u"OM"}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Aggregate order is mirrors, storage answer, then old codes; storageAsked starts at zero for
    // each case.
    TFakeMachine machine{c.mirrors, c.storageHasCodes, c.old};
    EXPECT_EQ(ResolveApplicationDir(c.info, machine.Sources()), c.dir);
    // The storage is only asked once the device's own mirror is missing.
    EXPECT_EQ(machine.storageAsked, c.mirrors.count(c.info.product + u"|" + c.info.zone + u"|" + c.info.mainProduct)
                                        ? 0
                                        : 1);
  }
}

TEST(DeviceDiscovery, LibraryCandidates) {
  // Each folder, from the launcher's own up to the drive root, gives two candidates, the Roamdesk
  // subfolder first.
  EXPECT_EQ(LauncherLibraryCandidates(u"C:\\a\\b\\"),
            (std::vector<std::u16string>{u"C:\\a\\b\\Roamdesk\\RDKAppGuard.dll", u"C:\\a\\b\\RDKAppGuard.dll",
                                         u"C:\\a\\Roamdesk\\RDKAppGuard.dll", u"C:\\a\\RDKAppGuard.dll",
                                         u"C:\\Roamdesk\\RDKAppGuard.dll", u"C:\\RDKAppGuard.dll"}));
  // The launcher's ancestors stop at ten levels up.
  std::u16string deep = u"C:\\";
  for (int i = 1; i <= 12; ++i) deep += u"d" + AsciiToUtf16(std::to_string(i)) + u"\\";
  const std::vector<std::u16string> far = LauncherLibraryCandidates(deep);
  // Ten levels up from d12 is d2, so the list ends there without reaching C:\.
  EXPECT_EQ(far.back(), u"C:\\d1\\d2\\RDKAppGuard.dll");

  bool reachedDrive = false;
  // The walk starts at the library's own folder and, unlike the launcher list, adds nothing for
  // the drive root once it reaches it: four candidates here, against six above.
  EXPECT_EQ(LibraryWalkCandidates(u"C:\\a\\b\\KVNative.dll", reachedDrive),
            (std::vector<std::u16string>{u"C:\\a\\b\\Roamdesk\\RDKAppGuard.dll", u"C:\\a\\b\\RDKAppGuard.dll",
                                         u"C:\\a\\Roamdesk\\RDKAppGuard.dll", u"C:\\a\\RDKAppGuard.dll"}));
  EXPECT_TRUE(reachedDrive);
  // Eleven levels without reaching the drive: the walk gives up there.
  const std::vector<std::u16string> walk = LibraryWalkCandidates(deep + u"KVNative.dll", reachedDrive);
  EXPECT_FALSE(reachedDrive);
  // Eleven folders, d12 up to d2, give two candidates each.
  EXPECT_EQ(walk.size(), 22u);
  EXPECT_EQ(walk.back(), u"C:\\d1\\d2\\RDKAppGuard.dll");

  EXPECT_TRUE(AppDirLibraryCandidates(u"").empty());
  // A trailing backslash is added to the application directory when it is missing.
  EXPECT_EQ(AppDirLibraryCandidates(u"D:\\m\\Apps"),
            (std::vector<std::u16string>{u"D:\\m\\Apps\\Roamdesk\\RDKAppGuard.dll", u"D:\\m\\Apps\\RDKAppGuard.dll"}));
}

}  // namespace
