// Calls into foreign libraries under the structured exception guard, against
// the device library double: crashes inside it become the call's failure,
// again and again, and texts it leaves are read within their buffer.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "public/device/DeviceLibrary_win.h"
#include "public/win/ForeignCall_win.h"
#include "tests/doubles/DoubleFiles.h"

namespace {

class ForeignCall : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaceDouble(u"RDKAppGuard.dll", library_);
    module_ = LoadForeignLibrary(library_);
    ASSERT_TRUE(module_);
    isInsert_ = reinterpret_cast<int(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(module_.get(), "RDKIsInsert")));
    version_ = reinterpret_cast<int(WINAPI*)(char**)>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "GetRDKVersion")));
    ASSERT_TRUE(isInsert_ && version_);
  }
  void TearDown() override { FreeForeignLibrary(module_); }

  void Control(std::u16string_view text) { WriteControl(library_, text); }

  TScratchDir dir_;
  std::u16string library_ = dir_ / u"RDKAppGuard.dll";
  unique_hmodule module_;
  int(WINAPI* isInsert_)() = nullptr;
  int(WINAPI* version_)(char**) = nullptr;
};

TEST_F(ForeignCall, ResultsPassThrough) {
  Control(u"[RDKIsInsert]\r\nresult=1\r\n");
  DWORD code = 1;
  int result = 0;
  EXPECT_TRUE(CallForeign([&] { result = isInsert_(); }, &code));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(CallForeignOr(-1, [&] { return isInsert_(); }), 1);
}

TEST_F(ForeignCall, StructuredExceptionsBecomeFailures) {
  struct Case {
    const char16_t* control;
    DWORD code;
  };
  const Case cases[] = {
      {u"[RDKIsInsert]\r\ncrash=av\r\n", EXCEPTION_ACCESS_VIOLATION},
      {u"[RDKIsInsert]\r\ncrash=raise\r\ncode=0xE06D7363\r\n", 0xE06D7363},  // a foreign C++ exception
      {u"[RDKIsInsert]\r\ncrash=raise\r\ncode=0xC0000094\r\n", 0xC0000094},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.control));
    Control(c.control);
    // The guard unwinds and can be entered again at once, many times.
    for (int i = 0; i < 50; ++i) {
      DWORD code = 0;
      ASSERT_FALSE(CallForeign([&] { isInsert_(); }, &code));
      ASSERT_EQ(code, c.code);
    }
    EXPECT_EQ(CallDeviceFunction(isInsert_, 0, -7), -7);
  }
  // Afterwards the thread's own exception handling still works.
  Control(u"[RDKIsInsert]\r\nresult=3\r\n");
  EXPECT_EQ(CallDeviceFunction(isInsert_, 0, -7), 3);
  EXPECT_THROW(throw std::runtime_error("ours"), std::runtime_error);
}

TEST_F(ForeignCall, NestedGuardsAndOurOwnExceptions) {
  Control(u"[RDKIsInsert]\r\ncrash=av\r\n");
  bool innerFailed = false;
  EXPECT_TRUE(CallForeign([&] { innerFailed = !CallForeign([&] { isInsert_(); }); }));
  EXPECT_TRUE(innerFailed);
  // A C++ exception of the guarded code itself reaches the caller, and the
  // guard is gone from the thread afterwards.
  EXPECT_THROW(CallForeign([] { throw std::runtime_error("ours"); }), std::runtime_error);
  EXPECT_FALSE(CallForeign([&] { isInsert_(); }));
  // A guard on another thread is its own.
  bool otherFailed = false;
  std::thread other([&] { otherFailed = !CallForeign([&] { isInsert_(); }); });
  other.join();
  EXPECT_TRUE(otherFailed);
}

TEST_F(ForeignCall, TextsAreReadWithinTheBuffer) {
  // A 1 MiB work buffer that ends where an inaccessible page begins: reading
  // one byte past it faults.
  constexpr size_t kBuffer = 1 << 20;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  char* base = static_cast<char*>(VirtualAlloc(nullptr, kBuffer + info.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(base + kBuffer, info.dwPageSize, PAGE_NOACCESS, &old));
  char* buffer = base;

  Control(u"[GetRDKVersion]\r\nanswer=Version=6.1.0;\r\n");
  EXPECT_EQ(CallDeviceFunction(version_, -1, -1, &buffer), 0);
  EXPECT_EQ(ForeignText(buffer, kBuffer), "Version=6.1.0;");

  // The library filled the whole buffer without a terminator.
  Control(u"[GetRDKVersion]\r\noverrun=1048576\r\n");
  EXPECT_EQ(CallDeviceFunction(version_, -1, -1, &buffer), 0);
  const std::string_view text = ForeignText(buffer, kBuffer);
  EXPECT_EQ(text.size(), kBuffer);
  EXPECT_EQ(text.back(), 'x');
  EXPECT_TRUE(ForeignText(nullptr, kBuffer).empty());
  VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace
