// Destroying the device methods while a long operation is inside the device
// library (outside the library's unload, where nothing else holds the
// device call up): destruction waits for the device to return, and ends
// the worker of a device that does not return after a bounded time.
// CTest resource locks: device_drives
#include <gtest/gtest.h>

#include <windows.h>

#include "public/win/NativePublic_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/device/RDKExtInterface_win.h"
#include "src/device/RDKMethods_win.h"
#include "tests/device/DeviceTestSupport.h"

namespace {

class TWorkerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetMainThreadId(GetCurrentThreadId());
    InitializeWorkerFramework();
  }
  void TearDown() override { FinalizeWorkerFramework(); }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new TWorkerEnvironment);

TEST(RDKMethodsDestruction, WaitsForTheDeviceThenEndsWhatHangs) {
  const TDeviceLayout layout;
  // The device library goes before the layout is cleared.
  struct TRelease {
    ~TRelease() { ReleaseRDKExtInterface(); }
  } release;
  // The process keeps the device library loaded from here on: one double,
  // its control changed between the cases.
  PlaceInstalledLibrary(u"[RDKAddApp]\r\ndelay=600\r\nprogress=10,20\r\ninterval=50\r\n");
  const std::u16string app = u"{\"appId\":\"A1\"}";
  // Loads nothing: its message loop serves the workers of the library's
  // objects linked in here.
  TTestHost host(L"");
  const auto entered = [&](size_t n) {
    return host.PumpUntil([n] { return DoubleCalls(kInstalledLibrary, "RDKAddApp").size() >= n; }, 5000);
  };

  auto* methods = new TRDKMethods();
  ASSERT_TRUE(methods->AddApp(app, TVariant(), TVariant()));
  ASSERT_TRUE(entered(1));
  delete methods;
  // The device call ran to its end, reports included, before the object went.
  EXPECT_EQ(DoubleExits(kInstalledLibrary, "RDKAddApp").size(), 1u);
  EXPECT_EQ(DoubleCalls(kInstalledLibrary, "progress").size(), 2u);

  WriteControl(kInstalledLibrary, u"[RDKAddApp]\r\ndelay=60000\r\n");
  methods = new TRDKMethods();
  ASSERT_TRUE(methods->AddApp(app, TVariant(), TVariant()));
  ASSERT_TRUE(entered(2));
  const ULONGLONG start = GetTickCount64();
  delete methods;
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 6000u);
  EXPECT_EQ(DoubleExits(kInstalledLibrary, "RDKAddApp").size(), 1u);

  // A new object works with the library as before.
  WriteControl(kInstalledLibrary, u"[GetRDKVersion]\r\nanswer=Version=7;\r\n");
  TRDKMethods fresh;
  EXPECT_EQ(fresh.GetVersion(), u"7");
}

}  // namespace
