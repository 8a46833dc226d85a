// Memory running out inside the handlers at the library's edges: a page
// call's method, the dispatch export and a COM slot each report the failure
// and return; nothing escapes to the host. The allocator of this test fails
// the next N allocations on request (counted so that none of them falls on
// the test host's own recording).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "public/base/NativeError.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/WebCall_win.h"
#include "src/bridge/WebNativeMeths_win.h"
#include "tests/bridge/ProbeModule.h"
#include "tests/host/TestHost.h"

namespace {

std::atomic<int> g_failures{0};

}  // namespace

void* operator new(std::size_t size) {
  for (int left = g_failures.load(); left > 0;) {
    if (g_failures.compare_exchange_weak(left, left - 1)) throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Makes the next `n` allocations fail once the scope is left, also by an
// exception: the exception in flight is whole, its handler finds no memory.
class TFailOnExit {
 public:
  explicit TFailOnExit(int n) : n_(n) {}
  ~TFailOnExit() { g_failures = n_; }

 private:
  int n_;
};

// A library error with a message that fits in a string's own buffer, so
// that copying it needs no memory.
void FailsWithLibraryError(TWebCall&) {
  TFailOnExit fail(1);
  throw ENativeError(u"bad");
}
void FailsWithForeignError(TWebCall&) {
  TFailOnExit fail(2);
  throw std::runtime_error("a foreign failure with a long text");
}

const TWebMethodEntry kProbeMethods[] = {
    {FindWebMethodRow(u"GetDebugMode"), FailsWithLibraryError},
    {FindWebMethodRow(u"SetDebugMode"), FailsWithForeignError},
};

class OutOfMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LibraryStartup();
    g_probeMethods = kProbeMethods;
    WebCall::RegisterModule(u"probe", kProbeClass, false, true);
  }
  static void TearDownTestSuite() { LibraryShutdown(false); }
  void TearDown() override { g_failures = 0; }
};

TEST_F(OutOfMemoryTest, DispatchReportsAndReturns) {
  const struct {
    const char* name;
    const char16_t* module;
    const char16_t* method;
    int failBeforeCall;  // allocations that fail from the export's start
    BOOL returned;
    const char16_t* message;
  } cases[] = {
      // No memory for the method's name: the error's own text.
      {"library error", u"probe", u"GetDebugMode", 0, TRUE, u"bad"},
      // No memory for the foreign text, nor for the dispatch's error.
      {"foreign error", u"probe", u"SetDebugMode", 0, FALSE, u"Out of memory"},
      // No memory in the dispatch itself: its handler needs none.
      {"dispatch", u"methods", u"GetDebugMode", 1, FALSE, u"Out of memory"},
  };
  TTestHost host(L"");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    static int failBeforeCall;
    static bool escaped;
    failBeforeCall = c.failBeforeCall;
    escaped = false;
    const TCallOutcome outcome = host.Invoke(
        [](IWebContext* context, IWebRequest* request, IWebResponse* response, BOOL* flag) -> BOOL {
          g_failures = failBeforeCall;
          try {
            return NativeLoadResourceImpl(context, request, response, flag);
          } catch (...) {
            escaped = true;
            return FALSE;
          }
        },
        c.method, {}, c.module);
    g_failures = 0;
    EXPECT_FALSE(escaped);
    EXPECT_EQ(outcome.returned, c.returned);
    EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::Error);
    EXPECT_EQ(outcome.response.message, c.message);
  }
}

// A COM slot whose error has no memory for its text left: E_FAIL with the
// message as error information, instead of ending the process.
TEST_F(OutOfMemoryTest, ComSlotsReportAndReturn) {
  const HRESULT hr = ComCall([] {
    TFailOnExit fail(1);
    throw ENativeError(u"a message longer than a string's own buffer");
  });
  g_failures = 0;
  EXPECT_EQ(hr, E_FAIL);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"a message longer than a string's own buffer");
  SysFreeString(text);
  info->Release();
}

}  // namespace
