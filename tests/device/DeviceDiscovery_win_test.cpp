// The device discovery procedures on real Wine drives (a removable R: and a
// CD-ROM Q:) with the device doubles: the device root, the mirror, the
// protected storage, the library search order and the device program start.
// CTest resource locks: device_drives
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "public/device/DeviceDiscovery_win.h"
#include "tests/doubles/DeviceLayout.h"
#include "tests/doubles/DoubleFiles.h"

namespace {

// Mirror folders named by the digests of the codes noted beside each; tests create or fill them to
// make that mirror exist.
constexpr char16_t kMirrorOfOwnCodes[] = u"C:\\RDKLocalMirror\\{1324e8b038c1694f0a447b157940ee48}\\";  // 10001 440300 M1
constexpr char16_t kMirrorOfOldCodes[] = u"C:\\RDKLocalMirror\\{fb5d7791d0f771f42517ba707bb0da1f}\\";  // portal 120000 OM
// RDKStatic.cfg text giving product 10001, zone 440300 and main product M1, the codes behind
// kMirrorOfOwnCodes.
constexpr char16_t kStaticConfig[] = u"[RDKInfo]\r\nCpbm=10001\r\nZoneCode=440300\r\nMainAppCpbm=M1\r\n";

class DeviceDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test needs the removable R: and the CD-ROM Q:; without them it is skipped, not failed.
    if (!TDeviceLayout::DrivesAvailable()) GTEST_SKIP() << "the prefix has no test drives R: and Q:";
  }

  TDeviceDiscovery Launcher() const { return TDeviceDiscovery(TDeviceProbeKind::Launcher, own_ + u"Ostrel.exe"); }
  TDeviceDiscovery Library() const { return TDeviceDiscovery(TDeviceProbeKind::Library, own_ + u"KVNative.dll"); }

  // Puts the storage double at kStorage with its control text, then removes its store folder so no
  // file is left from an earlier call. Up4t5.ini is written into the store only when codes are
  // given.
  static void PlaceStorage(std::u16string_view control = {}, std::u16string_view codes = {}) {
    PlaceDouble(u"UdiskUid.dll", kStorage, control);
    DeleteTree(std::u16string(kStorage) + u".store");
    if (!codes.empty()) TDeviceLayout::WriteText(std::u16string(kStorage) + u".store\\Up4t5.ini", codes);
  }

  static constexpr char16_t kStorage[] = u"R:\\Roamdesk\\UdiskUid.dll";
  TDeviceLayout layout_;
  TScratchDir dir_;
  // This is initialised after dir_, because dir_ is declared above it and members are built in
  // declaration order.
  std::u16string own_ = dir_.Dir(u"own") + u"\\";
};

TEST_F(DeviceDiscovery, DrivesAndVolumes) {
  const std::vector<std::u16string> roots = LogicalDriveRoots();
  for (const char16_t* root : {u"C:\\", u"R:\\", u"Q:\\"}) {
    EXPECT_NE(std::find(roots.begin(), roots.end(), root), roots.end()) << Utf16ToUtf8(root);
  }
  // A bare letter, a letter with colon and a root all name a ready volume.
  for (const char16_t* drive : {u"R", u"R:", u"R:\\", u"Q:\\", u"C:\\"}) EXPECT_TRUE(IsVolumeReady(drive));
  // The first letter from D: on that names no drive must report not ready; one such letter is
  // enough.
  for (char16_t letter = u'D'; letter <= u'Y'; ++letter) {
    const std::u16string root = std::u16string(1, letter) + u":\\";
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
      EXPECT_FALSE(IsVolumeReady(root)) << Utf16ToUtf8(root);
      break;
    }
  }
  // The probe silences disk prompts for its own thread only: the process's
  // mode, which every other thread reads, never changes meanwhile.
  const UINT previous = SetErrorMode(0);
  std::atomic<bool> done = false;
  std::thread probe([&] {
    for (int i = 0; i < 200; ++i) IsVolumeReady(u"R:\\");
    done = true;
  });
  // The main thread polls the process mode while the probe thread runs and counts each time the
  // flag is seen set.
  int silenced = 0;
  while (!done) silenced += (GetErrorMode() & SEM_FAILCRITICALERRORS) != 0;
  probe.join();
  // The earlier mode is put back before the expectation, so the result leaves the process as it
  // was.
  SetErrorMode(previous);
  EXPECT_EQ(silenced, 0);
}

TEST_F(DeviceDiscovery, DeviceRootAndMirror) {
  TDeviceDiscovery probe = Launcher();
  // R: has no Roamdesk folder yet, so there is no device root.
  EXPECT_EQ(probe.DeviceRoot(), u"");
  CreateDirectoryW(L"R:\\Roamdesk", nullptr);
  EXPECT_EQ(probe.DeviceRoot(), u"R:\\");

  struct Case {
    const char* name;
    const char16_t* core;  // RDKCore.dat, or none
    bool cdPartition;
    bool mirrorExists;
    bool wanted;
    const char16_t* dir;
  };
  const Case cases[] = {
      {"named and there", u"[mir]\r\npath=KVTestMirror\\dev 1\r\n", false, true, true, u"C:\\KVTestMirror\\dev 1\\"},
      {"named, missing", u"[mir]\r\npath=KVTestMirror\\dev 1\r\n", false, false, true, u""},
      {"unnamed, no CD partition", u"[mir]\r\n", false, true, true, u""},
      {"unnamed, CD partition", nullptr, true, true, false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty test drives.
    TDeviceLayout::Clear();
    CreateDirectoryW(L"R:\\Roamdesk", nullptr);
    if (c.core) TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKCore.dat", c.core);
    // VolRes.dll on Q: makes it count as the CD partition.
    if (c.cdPartition) WriteBytes(u"Q:\\VolRes.dll", "MZ");
    if (c.mirrorExists) ForceDirectories(u"C:\\KVTestMirror\\dev 1");
    const TMirrorLookup mirror = probe.LookupMirror();
    EXPECT_EQ(mirror.wanted, c.wanted);
    EXPECT_EQ(mirror.dir, c.dir);
  }
  // A removed device is noticed although its root was cached.
  TDeviceLayout::Clear();
  EXPECT_EQ(probe.DeviceRoot(), u"");
}

TEST_F(DeviceDiscovery, InstalledLibraryByVersion) {
  const std::pair<const char16_t*, bool> cases[] = {
      {u"v6.0.9", false}, {u"v6.1", false}, {u"v6.1.0", true}, {u"v6.1.0.5", true}, {u"v10.0.0", true},
  };
  const std::u16string installed = u"C:\\KelVor\\CommonFiles\\PkgSetup\\RDKAppAPI.dll";
  for (const auto& [version, taken] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(version));
    PlaceDouble(std::u16string(version) + u"\\RDKAppAPI.dll", installed);
    EXPECT_EQ(Launcher().FindLibrary(), taken ? installed : u"");
  }
}

TEST_F(DeviceDiscovery, LibrarySearchOrder) {
  // Each case adds a place; the newest place that comes first in the search
  // order wins.
  const std::u16string besideOwn = own_ + u"RDKAppGuard.dll";
  const std::u16string ancestor = dir_.Path() + u"\\Roamdesk\\RDKAppGuard.dll";
  const std::u16string mirror = u"C:\\KVTestMirror\\dev 1\\Roamdesk\\RDKAppGuard.dll";
  const std::u16string appDir = std::u16string(kMirrorOfOwnCodes) + u"Roamdesk\\RDKAppGuard.dll";

  // The static codes make kMirrorOfOwnCodes the application directory, so a library placed there
  // is found.
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKStatic.cfg", kStaticConfig);
  PlaceDouble(u"RDKAppGuard.dll", appDir);
  EXPECT_EQ(Launcher().FindLibrary(), appDir);
  PlaceDouble(u"RDKAppGuard.dll", ancestor);
  EXPECT_EQ(Launcher().FindLibrary(), ancestor);
  PlaceDouble(u"RDKAppGuard.dll", besideOwn);
  EXPECT_EQ(Launcher().FindLibrary(), besideOwn);
  // Once RDKCore.dat names the mirror, the mirror comes before the folder beside the launcher.
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKCore.dat", u"[mir]\r\npath=KVTestMirror\\dev 1\r\n");
  PlaceDouble(u"RDKAppGuard.dll", mirror);
  EXPECT_EQ(Launcher().FindLibrary(), mirror);
  PlaceDouble(u"v6.1.0\\RDKAppAPI.dll", u"C:\\KelVor\\CommonFiles\\PkgSetup\\RDKAppAPI.dll");
  // The installed library at the fixed PkgSetup path comes before every other place once its
  // version is 6.1.0 or more.
  EXPECT_EQ(Launcher().FindLibrary(), u"C:\\KelVor\\CommonFiles\\PkgSetup\\RDKAppAPI.dll");

  // The bridge library walks up from its own file, not from the launcher's
  // directory's ancestors only.
  TDeviceLayout::Clear();
  DeleteFileW(W(besideOwn));
  // With the device files cleared and the copy beside own_ deleted, the library probe finds the
  // ancestor copy by walking up from its own file.
  EXPECT_EQ(Library().FindLibrary(), ancestor);
}

TEST_F(DeviceDiscovery, NoCandidateFromTheCurrentDirectory) {
  // A mirror that is named but missing, and an application directory that
  // is not found, name no file: the library beside the current directory is
  // never taken.
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKCore.dat", u"[mir]\r\npath=KVTestMirror\\missing\r\n");
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKStatic.cfg", kStaticConfig);
  const TScratchDir cwd;
  PlaceDouble(u"RDKAppGuard.dll", cwd / u"Roamdesk\\RDKAppGuard.dll");
  PlaceDouble(u"RDKAppGuard.dll", cwd / u"RDKAppGuard.dll");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  // If the directory cannot be changed, the test stops here, before there is anything to restore.
  ASSERT_TRUE(SetCurrentDirectoryW(W(cwd.Path())));
  // The current directory is put back before any expectation, so later tests run where they
  // started.
  const std::u16string found = Launcher().FindLibrary();
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(found, u"");
}

TEST_F(DeviceDiscovery, ApplicationDirectoryOfAMovedDevice) {
  // Area 4403 now; the old codes in the protected storage name the mirror.
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKStatic.cfg", kStaticConfig);
  PlaceStorage({}, u"[info]\r\nOldZoneCode=120000\r\nOldMainAppCpbm=OM\r\n");
  // Zone 440300 with old codes 120000 and OM gives the portal mirror of the old codes, in the 3.0
  // folder that zone 4403 selects.
  const std::u16string apps = std::u16string(kMirrorOfOldCodes) + u"Apps\\EPPORTAL3.0_USB\\";
  PlaceDouble(u"RDKAppGuard.dll", apps + u"RDKAppGuard.dll");
  TDeviceDiscovery probe = Launcher();
  EXPECT_EQ(probe.ApplicationDir(), apps);
  EXPECT_EQ(probe.FindLibrary(), apps + u"RDKAppGuard.dll");
  // The device's own mirror comes first.
  ForceDirectories(kMirrorOfOwnCodes);
  // The same probe sees the newly made own mirror, so the directory is looked up again on each
  // call.
  EXPECT_EQ(probe.ApplicationDir(), kMirrorOfOwnCodes);
}

TEST_F(DeviceDiscovery, OldCodesComeThroughATemporaryCopy) {
  PlaceStorage({}, u"[info]\r\nOldZoneCode=120000\r\nOldMainAppCpbm=OM\r\n");
  // A stale copy from another device in the program's own directory plays no part.
  TDeviceLayout::WriteText(own_ + u"Up4t5.ini", u"[info]\r\nOldZoneCode=999999\r\nOldMainAppCpbm=STALE\r\n");
  TDeviceDiscovery probe = Launcher();
  EXPECT_TRUE(probe.StorageHasCodes());
  const TOldDeviceCodes codes = probe.OldCodes();
  EXPECT_EQ(codes.zone, u"120000");
  EXPECT_EQ(codes.mainProduct, u"OM");

  const std::vector<TDoubleCall> calls = DoubleCalls(kStorage);
  std::vector<std::string> names;
  for (const TDoubleCall& c : calls) names.push_back(c.function);
  // There are two sessions of Init, SelectDevice, one file call and Free: the first checks that
  // Up4t5.ini exists, and the second reads it.
  EXPECT_EQ(names, (std::vector<std::string>{"Brix_Init", "Brix_SelectDevice", "Brix_FileIsExist", "Brix_Free",
                                             "Brix_Init", "Brix_SelectDevice", "Brix_ReadFile", "Brix_Free"}));
  for (const TDoubleCall& c : calls) {
    // Brix_Init gets a fresh work area, and the later calls of that session use the same one.
    EXPECT_EQ(c.Arg("work"), c.function == "Brix_Init" ? u"fresh" : u"same") << c.function;
  }
  EXPECT_EQ(calls[0].Arg("text"), u"");
  EXPECT_EQ(calls[1].Arg("index"), u"0");
  EXPECT_EQ(calls[2].Arg("name"), u"Up4t5.ini");
  // calls[6] is Brix_ReadFile; its target must be in the temp folder and already gone after the
  // read.
  const std::u16string target = calls[6].Arg("target");
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  EXPECT_EQ(ExtractFilePath(target), std::u16string(as_u16cstr(temp))) << Utf16ToUtf8(target);
  EXPECT_FALSE(Exists(target));

  // Without the file in the storage there are no codes, whatever lies around.
  PlaceStorage();
  // A new probe is made, so nothing read from the first storage carries over.
  TDeviceDiscovery fresh = Launcher();
  EXPECT_FALSE(fresh.StorageHasCodes());
  EXPECT_EQ(fresh.OldCodes().zone, u"");
}

TEST_F(DeviceDiscovery, StorageFailures) {
  struct Case {
    const char* name;
    const char16_t* control;
    bool readsFile;
  };
  const Case cases[] = {
      {"not ready", u"[Brix_Init]\r\nresult=1\r\n", false},
      {"init crashes", u"[Brix_Init]\r\ncrash=av\r\n", false},
      {"read crashes", u"[Brix_ReadFile]\r\ncrash=av\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The storage holds valid codes each time, so an empty zone can come only from the failure.
    PlaceStorage(c.control, u"[info]\r\nOldZoneCode=120000\r\nOldMainAppCpbm=OM\r\n");
    TDeviceDiscovery probe = Launcher();
    EXPECT_EQ(probe.OldCodes().zone, u"");
    // Not ready, or a crash in Init, ends the session before any read.
    EXPECT_EQ(DoubleCalls(kStorage, "Brix_ReadFile").size(), c.readsFile ? 1u : 0u);
    // Brix_Free is called whenever it is exported.
    EXPECT_EQ(DoubleCalls(kStorage, "Brix_Free").size(), 1u);
  }
}

TEST_F(DeviceDiscovery, OldCodesAreKeptAsEachCallerDoes) {
  // Only the area code is known: the launcher asks the device again, the
  // bridge library keeps what it read.
  for (const TDeviceProbeKind kind : {TDeviceProbeKind::Launcher, TDeviceProbeKind::Library}) {
    SCOPED_TRACE(kind == TDeviceProbeKind::Launcher ? "launcher" : "library");
    PlaceStorage({}, u"[info]\r\nOldZoneCode=120000\r\n");
    TDeviceDiscovery probe(kind, own_ + u"x.exe");
    probe.OldCodes();
    // Only the second OldCodes call is compared; the read count shows whether the first call's
    // result was kept.
    EXPECT_EQ(probe.OldCodes().zone, u"120000");
    EXPECT_EQ(DoubleCalls(kStorage, "Brix_ReadFile").size(), kind == TDeviceProbeKind::Launcher ? 2u : 1u);
  }
}

TEST_F(DeviceDiscovery, DeviceProgramStartsOnce) {
  const std::u16string program = u"R:\\Roamdesk\\RDKLauncher.exe";
  PlaceDouble(u"RDKLauncher.exe", program);
  TDeviceDiscovery probe = Launcher();
  EXPECT_EQ(probe.FindLibrary(), u"");
  EXPECT_EQ(probe.FindLibrary(), u"");
  // FindLibrary finds nothing here but starts the device program; waiting for its exit lets its
  // start record be complete before it is read.
  ASSERT_TRUE(WaitForProgramExit(program, 20000));
  std::vector<TDoubleCall> starts = DoubleCalls(program, "start");
  // Two searches lead to one start, because the start is remembered by the probe.
  ASSERT_EQ(starts.size(), 1u);
  // The program runs with its own folder as the current directory.
  EXPECT_EQ(starts[0].Arg("cwd"), u"R:\\Roamdesk");
  // A new insertion may start it again.
  probe.ForgetDevice();
  EXPECT_EQ(probe.FindLibrary(), u"");
  ASSERT_TRUE(WaitForProgramExit(program, 20000));
  EXPECT_EQ(DoubleCalls(program, "start").size(), 2u);
}

TEST_F(DeviceDiscovery, AutorunProgramOfTheCdPartition) {
  const std::u16string program = u"Q:\\Setup\\Start.exe";
  struct Case {
    const char* name;
    TDeviceProbeKind kind;
    bool hardwareProbe;
    bool starts;
  };
  const Case cases[] = {
      {"launcher", TDeviceProbeKind::Launcher, false, true},
      {"launcher, hardware probe present", TDeviceProbeKind::Launcher, true, false},
      {"library ignores the hardware probe", TDeviceProbeKind::Library, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDeviceLayout::Clear();
    // VolRes.dll makes Q: the CD partition, and the open entry of AUTORUN.INF names the program
    // relative to Q:\.
    WriteBytes(u"Q:\\VolRes.dll", "MZ");
    if (c.hardwareProbe) WriteBytes(u"Q:\\HwProbe.dll", "MZ");
    TDeviceLayout::WriteText(u"Q:\\AUTORUN.INF", u"[AutoRun]\r\nopen=Setup\\Start.exe\r\n");
    PlaceDouble(u"RDKLauncher.exe", program);
    TDeviceDiscovery probe(c.kind, own_ + u"x.exe");
    EXPECT_EQ(probe.FindLibrary(), u"");
    ASSERT_TRUE(WaitForProgramExit(program, 20000));
    // The launcher skips the autorun program when HwProbe.dll is on the partition; the library
    // starts it anyway.
    EXPECT_EQ(DoubleCalls(program, "start").size(), c.starts ? 1u : 0u);
  }
}

}  // namespace
