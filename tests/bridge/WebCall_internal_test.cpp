// The call-handling exports against what the real library cannot show: a
// module whose script starts with a byte-order mark and repeats the
// placeholder, a module without a script, and a context whose RunMethod does
// not run the method.
#include <gtest/gtest.h>

#include <stdexcept>

#include "src/bridge/LibraryLifecycle_win.h"
#include "public/base/NativeError.h"
#include "src/bridge/NativeMethod_win.h"
#include "tests/bridge/ProbeModule.h"
#include "tests/host/TestHost.h"
#include "public/base/TextConv.h"
#include "src/bridge/WebCall_win.h"
#include "src/bridge/WebNativeMeths_win.h"
#include "public/win/WinHandle.h"

namespace {

// Each test that sets a library module frees that module through `unique_hmodule` when it ends, so
// `TearDown` clears the library's handle to keep it from reaching the next test.
class WebCallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { LibraryStartup(); }
  static void TearDownTestSuite() { LibraryShutdown(false); }
  void TearDown() override { SetLibraryModule(nullptr); }

  // `NativeResourceRequireImpl` takes no flag, so the lambda drops the `BOOL*` the host supplies.
  static TCallOutcome ServeScript(TTestHost& host) {
    return host.Invoke([](IWebContext* c, IWebRequest* q, IWebResponse* r, BOOL*) {
      return NativeResourceRequireImpl(c, q, r);
    });
  }
  // Calls the named method of the module registered as "methods" with no parameters. The optional
  // context is handed to `Invoke` as it is.
  static TCallOutcome Dispatch(TTestHost& host, std::u16string_view method, IWebContext* context = nullptr) {
    return host.Invoke(NativeLoadResourceImpl, method, {}, u"methods", context);
  }
};

// `ScriptRes.dll` provides the script. The expected text has no mark in front, and only the
// placeholder inside the function body holds the page URL passed to the host.
TEST_F(WebCallTest, MarkSkippedAndOnlyTheFirstPlaceholderReplaced) {
  unique_hmodule module(LoadLibraryW(L"ScriptRes.dll"));
  ASSERT_TRUE(module);
  SetLibraryModule(module.get());
  TTestHost host(L"", u"http://h/x");
  TCallOutcome outcome = ServeScript(host);
  ASSERT_TRUE(outcome.returned);
  EXPECT_TRUE(outcome.response.Finished());
  // The first placeholder, whatever its case, is the one replaced.
  EXPECT_EQ(outcome.response.text, u"(function (u) { return [u, \"http://h/x\", \"%url%\"]; })(\"%Url%\")");
}

// The module has no script resource, so the answer is a 404 error code naming the resource, and
// the call does not count as returned.
TEST_F(WebCallTest, MissingScriptAnswers404) {
  unique_hmodule module(LoadLibraryW(L"NoScript.dll"));
  ASSERT_TRUE(module);
  SetLibraryModule(module.get());
  TTestHost host(L"");
  TCallOutcome outcome = ServeScript(host);
  EXPECT_FALSE(outcome.returned);
  EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::ErrorCode);
  EXPECT_EQ(outcome.response.status, 404);
  EXPECT_EQ(outcome.response.message, u"resource [NativeRequire.js] not found!");
}

// With no module handle, the call neither returns true nor writes any ending or result.
TEST_F(WebCallTest, UnknownModuleHandleWritesNothing) {
  SetLibraryModule(nullptr);
  TTestHost host(L"");
  TCallOutcome outcome = ServeScript(host);
  EXPECT_FALSE(outcome.returned);
  EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::None);
  EXPECT_EQ(outcome.response.resultKind, TResponseRecord::ResultKind::None);
}

// A context whose RunMethod returns without running the method.
class TIdleContext final : public TContextTraps {
 public:
  // `QueryInterface` refuses every interface. `AddRef` and `Release` return fixed counts, so the
  // object on the stack is never released by counting.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetWindowHandle(HWND*) override { return E_NOTIMPL; }
  // `E_ACCESSDENIED` is 0x80070005, which is the code the dispatch message quotes in the test
  // below.
  HRESULT STDMETHODCALLTYPE RunMethod(BOOL, KVWebMethodProc, void*) override { return E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE UrlDecode(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CallFunction(LPCWSTR, const VARIANT*, UINT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenFileDialog(LPCWSTR, LPCWSTR, LPCWSTR, IWebRunFileDialogCallback*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenFilesDialog(LPCWSTR, LPCWSTR, LPCWSTR, IWebRunFileDialogCallback*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SaveFileDialog(LPCWSTR, LPCWSTR, LPCWSTR, IWebRunFileDialogCallback*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE OpenFolderDialog(LPCWSTR, LPCWSTR, IWebRunFileDialogCallback*) override {
    return E_NOTIMPL;
  }
};

// The host did not run the method, so the dispatch reports an error with that code, returns false
// and leaves the flag unset.
TEST_F(WebCallTest, AMethodTheHostDidNotRunIsADispatchFailure) {
  TTestHost host(L"");
  TIdleContext idle;
  TCallOutcome outcome = Dispatch(host, u"GetDebugMode", &idle);
  EXPECT_FALSE(outcome.returned);
  EXPECT_FALSE(outcome.flag);
  EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::Error);
  EXPECT_EQ(outcome.response.message, u"IWebContext.RunMethod did not run the method (0x80070005)");
}

TEST_F(WebCallTest, NoContextIsADispatchFailure) {
  TTestHost host(L"");
  // The lambda discards the host's context and passes null, so the dispatch has no context to run
  // the method through.
  TCallOutcome outcome = host.Invoke(
      [](IWebContext*, IWebRequest* q, IWebResponse* r, BOOL* flag) { return NativeLoadResourceImpl(nullptr, q, r, flag); },
      u"GetDebugMode");
  EXPECT_FALSE(outcome.returned);
  EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::Error);
}

TEST_F(WebCallTest, TheSharedInstanceServesEveryCall) {
  TTestHost host(L"");
  ASSERT_TRUE(Dispatch(host, u"GetDebugMode").returned);
  // The module was registered in lower case, so finding it by "METHODS" shows that module lookup
  // ignores case.
  TWebCallInfo* info = WebCall::FindModule(u"METHODS");
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(info->DirectCall);
  EXPECT_TRUE(info->SingleInstance);
  TWebModule* first = info->Instance.get();
  ASSERT_NE(first, nullptr);
  // Because the module is single-instance, the second method finds the object the first call
  // created rather than a new one.
  ASSERT_TRUE(Dispatch(host, u"SetDebugMode").returned);
  EXPECT_EQ(info->Instance.get(), first);
}

// Every binding names a row, no two bind the same row, and the dispatch
// finds each one by its row.
TEST_F(WebCallTest, EveryBindingIsReachable) {
  const TWebCallInfo* info = WebCall::FindModule(u"methods");
  ASSERT_NE(info, nullptr);
  size_t bindings = 0;
  // Each binding's name must find a table row, and the module's entry for that name must point to
  // that same row and carry the binding's handler.
  for (const TWebMethodBinding& binding : RegisteredWebMethodBindings()) {
    ++bindings;
    const TWebMethodRow* row = FindWebMethodRow(binding.name);
    EXPECT_NE(row, nullptr) << Utf16ToUtf8(binding.name);
    const TWebMethodEntry* entry = info->ModuleClass->findMethod(binding.name);
    ASSERT_NE(entry, nullptr) << Utf16ToUtf8(binding.name);
    EXPECT_EQ(entry->row, row);
    EXPECT_EQ(entry->handler, binding.handler) << Utf16ToUtf8(binding.name);
  }
  // The number of bound methods must equal the number of bindings.
  EXPECT_EQ(BoundWebMethods().size(), bindings);
}

// The probe methods of this test (tests/bridge/ProbeModule.h).
std::u16string g_headerSent;

// `FailsWithLibraryError` throws the library's own error type, and `FailsWithForeignError` throws
// a standard exception. The two are expected to be reported differently.
void FailsWithLibraryError(TWebCall&) { throw ENativeError(u"bad input"); }
void FailsWithForeignError(TWebCall&) { throw std::runtime_error("foreign"); }
void ReadsJsonObject(TWebCall& call) {
  g_headerSent = call.JsonObjectText(u"header");
  call.Result(true);
}

// The probe handlers are bound to three existing rows, which gives them those rows' names and
// parameters.
const TWebMethodEntry kProbeMethods[] = {
    {FindWebMethodRow(u"GetDebugMode"), FailsWithLibraryError},
    {FindWebMethodRow(u"SetDebugMode"), FailsWithForeignError},
    {FindWebMethodRow(u"PostMultipartFormData"), ReadsJsonObject},
};

TEST_F(WebCallTest, MethodErrorsAndForeignFailures) {
  g_probeMethods = kProbeMethods;
  // Registration lasts beyond a single test, so the probe module is registered only if it is not
  // already present.
  if (!WebCall::FindModule(u"probe")) WebCall::RegisterModule(u"probe", kProbeClass, false, true);
  TTestHost host(L"");

  // The library's own error: reported with the method's name, and the call counts as made.
  TCallOutcome outcome = host.Invoke(NativeLoadResourceImpl, u"GetDebugMode", {}, u"probe");
  EXPECT_TRUE(outcome.returned);
  EXPECT_FALSE(outcome.flag);
  EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::Error);
  EXPECT_EQ(outcome.response.message, u"[GetDebugMode]bad input");

  // Anything else is a failure of the dispatch itself.
  outcome = host.Invoke(NativeLoadResourceImpl, u"SetDebugMode", {}, u"probe");
  EXPECT_FALSE(outcome.returned);
  EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::Error);
  EXPECT_EQ(outcome.response.message, u"foreign");

  // A JSON object parameter reaches the service as an object's text.
  for (const auto& [sent, received] : std::vector<std::pair<std::u16string, std::u16string>>{
           {u"{\"X-Token\":\"t\"}", u"{\"X-Token\":\"t\"}"}, {u"[1]", u"{}"}, {u"", u"{}"}}) {
    // An object passes through unchanged, while an array or empty text reaches the handler as
    // "{}".
    outcome = host.Invoke(NativeLoadResourceImpl, u"PostMultipartFormData", {{u"header", sent}}, u"probe");
    EXPECT_TRUE(outcome.returned);
    EXPECT_EQ(g_headerSent, received);
  }
}

// A host that calls once unload has begun gets nothing: no result, no error,
// no service object created anew.
TEST_F(WebCallTest, CallsAfterUnloadBeganGetNothing) {
  unique_hmodule module(LoadLibraryW(L"ScriptRes.dll"));
  ASSERT_TRUE(module);
  SetLibraryModule(module.get());
  // Unload begins while the module handle is still set, so only the shutdown can explain why
  // nothing is written.
  LibraryShutdown(false);
  TTestHost host(L"", u"http://h/x");
  const TCallOutcome dispatched = Dispatch(host, u"GetDebugMode");
  EXPECT_FALSE(dispatched.flag);
  // Both the method dispatch and the script serving are checked the same way.
  for (const TCallOutcome& outcome : {dispatched, ServeScript(host)}) {
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.response.ending, TResponseRecord::Ending::None);
    EXPECT_EQ(outcome.response.resultKind, TResponseRecord::ResultKind::None);
  }
  // No service object was created for the dispatched call.
  EXPECT_EQ(*NativeMethodReference(), nullptr);
  // Starting the library again restores the state that later tests and the suite's teardown rely
  // on.
  LibraryStartup();
}

}  // namespace
