// The account bridge through the real DLL: the account library double is
// found beside the bridge or the host (never through the current folder),
// attached on first use, configured and asked through page calls; its
// user-changed handler reaches the page from the library's own thread; on
// unload the handler is taken back before the library is detached.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "public/base/NativeStrings.h"
#include "tests/account/PrivateCopy_win.h"
#include "tests/host/DebugOutputCapture_win.h"
#include "tests/host/TestHost.h"

namespace {

const char16_t kBuiltAccount[] = u"account\\KVAccount.dll";

using FireUserChangedFn = int(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD);

// The double's event hook, from the copy the bridge loaded.
FireUserChangedFn FireUserChanged(const std::u16string& doublePath) {
  return reinterpret_cast<FireUserChangedFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(W(doublePath)), "FireUserChanged")));
}

std::vector<std::string> Functions(const std::vector<TDoubleCall>& calls) {
  std::vector<std::string> names;
  for (const TDoubleCall& c : calls) names.push_back(c.function);
  return names;
}

bool Logged(const std::u16string& text) {
  for (const std::u16string& t : TDebugOutputCapture::Texts()) {
    if (t == text) return true;
  }
  return false;
}

std::string LoggedTexts() {
  std::string all;
  for (const std::u16string& t : TDebugOutputCapture::Texts()) all += ToUtf8(t) + "\n";
  return all;
}

// The page calls of `name` since the last clear.
std::vector<TFunctionCall> CallsOf(TTestHost& host, std::u16string_view name) {
  std::vector<TFunctionCall> calls;
  for (const TFunctionCall& c : host.FunctionCalls()) {
    if (c.name == name) calls.push_back(c);
  }
  return calls;
}

TEST(KVAccount, ConfiguresAndSignsInThroughTheLibrary) {
  if (!InPrivateCopy({.doubles = {{kBuiltAccount, u"KVAccount.dll"}}})) return;
  const std::u16string library = PrivateHostDir() + u"KVAccount.dll";
  TTestHost host(W(PrivateBridge()));
  ASSERT_TRUE(host.Loaded());
  // Loading the bridge attaches nothing: that waits for the first use.
  EXPECT_EQ(GetModuleHandleW(W(library)), nullptr);
  EXPECT_TRUE(DoubleCalls(library).empty());

  EXPECT_TRUE(PageFlag(host, u"KVAccountEnable"));
  const std::vector<TDoubleCall> attached = DoubleCalls(library);
  ASSERT_EQ(Functions(attached), (std::vector<std::string>{"load", "attach"}));
  EXPECT_TRUE(SamePathText(attached[1].Arg("caller"), PrivateBridge()));

  struct TConfigCase {
    const char16_t* appId;
    const char16_t* appSecret;
    bool result;
  };
  for (const TConfigCase& c : {TConfigCase{u"", u"s", false}, TConfigCase{u"id", u"undefined", false},
                               TConfigCase{u"undefined", u"s", false}, TConfigCase{u"应用", u"secret", true}}) {
    SCOPED_TRACE(ToUtf8(c.appId) + "/" + ToUtf8(c.appSecret));
    EXPECT_EQ(PageFlag(host, u"KVAccountConfig", {{u"appId", c.appId}, {u"appSecret", c.appSecret}}), c.result);
  }
  const std::vector<TDoubleCall> configured = DoubleCalls(library, "Configure");
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].Arg("reserved"), u"0");
  EXPECT_EQ(PageText(host, u"KVAccountAppID"), u"应用");
  EXPECT_EQ(PageText(host, u"KVAccountSecret"), u"secret");
  Page(host, u"KVAccountSetDomain", {{u"domain", u"accounts.example"}});
  EXPECT_EQ(PageText(host, u"KVAccountGetDomain"), u"accounts.example");

  EXPECT_FALSE(PageFlag(host, u"KVAccountLogined"));
  EXPECT_EQ(PageText(host, u"KVAccountGetLoginedUser"), u"null");
  EXPECT_TRUE(PageFlag(host, u"KVAccountOnLoginUserChanged", {{u"callback", u"changed"}}));

  // A user is taken only with all three identifying texts.
  EXPECT_FALSE(PageFlag(host, u"KVAccountSetLoginedUser", {{u"data", uR"({"id":"u1","name":"张三"})"}}));
  EXPECT_FALSE(PageFlag(host, u"KVAccountLogined"));
  const std::u16string user = uR"({"id":"u1","name":"张三","token":"t"})";
  EXPECT_TRUE(PageFlag(host, u"KVAccountSetLoginedUser", {{u"data", user}}));
  EXPECT_TRUE(PageFlag(host, u"KVAccountLogined"));
  EXPECT_EQ(PageText(host, u"KVAccountGetLoginedUser"), user);

  // The library told of the change on a thread of its own.
  const std::u16string pid = IntToStr(GetCurrentProcessId());
  std::vector<TFunctionCall> changes = CallsOf(host, u"changed");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].threadId, host.MainThread());
  ASSERT_EQ(changes[0].args.size(), 1u);
  EXPECT_EQ(changes[0].args[0].kind, TCallArg::Kind::Script);
  EXPECT_EQ(changes[0].args[0].text, uR"({"newUser":)" + user + uR"(,"changer":{"isCurrentProcess":true,"processId":)" +
                                         pid + uR"(,"appId":"应用"}})");

  // Signing out with "undefined".
  host.ClearFunctionCalls();
  EXPECT_TRUE(PageFlag(host, u"KVAccountSetLoginedUser", {{u"data", u"undefined"}}));
  EXPECT_FALSE(PageFlag(host, u"KVAccountLogined"));
  changes = CallsOf(host, u"changed");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].args[0].text, uR"({"oldUser":)" + user + uR"(,"changer":{"isCurrentProcess":true,"processId":)" +
                                         pid + uR"(,"appId":"应用"}})");

  // Another program signs someone in.
  host.ClearFunctionCalls();
  const FireUserChangedFn fire = FireUserChanged(library);
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire(L"", LR"({"id":"u2"})", L"other-app", 4242), 1);
  changes = CallsOf(host, u"changed");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].threadId, host.MainThread());
  EXPECT_EQ(changes[0].args[0].text,
            uR"({"newUser":{"id":"u2"},"changer":{"isCurrentProcess":false,"processId":4242,"appId":"other-app"}})");

  // Without a callback the handler stays and calls nothing.
  host.ClearFunctionCalls();
  EXPECT_TRUE(PageFlag(host, u"KVAccountOnLoginUserChanged", {{u"callback", u"undefined"}}));
  EXPECT_EQ(fire(L"", LR"({"id":"u3"})", L"other-app", 4243), 1);
  EXPECT_TRUE(host.FunctionCalls().empty());

  // On unload the handler goes first, then the bridge detaches and unloads
  // what it loaded.
  host.Unload();
  EXPECT_EQ(GetModuleHandleW(W(library)), nullptr);
  const std::vector<TDoubleCall> calls = DoubleCalls(library);
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3].function, "Session.SetUserChangedHandler");
  EXPECT_EQ(calls[calls.size() - 3].Arg("routine"), u"none");
  EXPECT_EQ(calls[calls.size() - 2].function, "detach");
  EXPECT_EQ(calls.back().function, "unload");
  EXPECT_EQ(calls.back().Arg("attached"), u"0");
  EXPECT_TRUE(DoubleCalls(library, "unexpected slot").empty());
}

// The host loaded the library before the bridge: the bridge uses it as it
// is, leaves it loaded at its own unload, and leaves nothing of itself in
// it.
TEST(KVAccount, UsesTheLibraryTheHostLoaded) {
  if (!InPrivateCopy({.doubles = {{kBuiltAccount, u"own\\KVAccount.dll"}}})) return;
  const std::u16string library = PrivateHostDir() + u"own\\KVAccount.dll";
  const unique_hmodule loaded(LoadLibraryW(W(library)));
  ASSERT_TRUE(loaded);
  {
    TTestHost host(W(PrivateBridge()));
    EXPECT_TRUE(PageFlag(host, u"KVAccountEnable"));
    EXPECT_TRUE(PageFlag(host, u"KVAccountOnLoginUserChanged", {{u"callback", u"changed"}}));
    EXPECT_EQ(FireUserChanged(library)(L"", LR"({"id":"u"})", L"a", 1), 1);
    EXPECT_EQ(CallsOf(host, u"changed").size(), 1u);
  }
  EXPECT_EQ(GetModuleHandleW(W(library)), loaded.get());
  EXPECT_EQ(DoubleCalls(library, "load").size(), 1u);
  EXPECT_EQ(DoubleCalls(library, "detach").size(), 1u);
  // The handler was taken back: the library has nothing left to call.
  EXPECT_EQ(FireUserChanged(library)(L"", LR"({"id":"u"})", L"a", 1), 0);
}

// Without the library every account method but the unguarded three is
// refused, and the unguarded ones call nothing.
TEST(KVAccount, WithoutTheLibrary) {
  if (!InPrivateCopy({})) return;
  TDebugOutputCapture capture;
  TTestHost host(W(PrivateBridge()));
  EXPECT_FALSE(PageFlag(host, u"KVAccountEnable"));
  const std::u16string expected = PrivateHostDir() + u"KVAccount.dll";
  EXPECT_TRUE(Logged(u"[" + expected + u"]加载失败：[" + expected + u"]不存在！")) << LoggedTexts();

  const TParams params = {{u"appId", u"a"}, {u"appSecret", u"s"}, {u"data", u"{}"}, {u"callback", u"f"}};
  for (const char16_t* method : {u"KVAccountConfig", u"KVAccountAppID", u"KVAccountSecret", u"KVAccountLogined",
                                 u"KVAccountGetLoginedUser", u"KVAccountSetLoginedUser",
                                 u"KVAccountOnLoginUserChanged"}) {
    SCOPED_TRACE(ToUtf8(method));
    const TCallOutcome call = host.Call(method, params);
    EXPECT_EQ(call.response.ending, TResponseRecord::Ending::Error);
    EXPECT_EQ(call.response.message, u"KVAccount不可用！");
    EXPECT_EQ(call.response.resultKind, TResponseRecord::ResultKind::None);
  }
  EXPECT_EQ(PageText(host, u"KVAccountGetDomain"), u"");
  Page(host, u"KVAccountSetDomain", {{u"domain", u"d"}});
}

// Where the libraries are looked for: the bridge's folder, then the host's,
// never the current folder; what a library that fails to publish itself or
// crashes while attaching leaves.
TEST(SiblingLibraries, FoundByFullPathOnly) {
  struct Case {
    const char* name;
    TPrivateLayout layout;
    bool accountEnabled;
    bool webFormEnabled;
    const char16_t* loaded;  // the double that was loaded; nullptr: none
    const char16_t* message;  // a diagnostic ("%s": the host's folder); nullptr: none
  };
  const Case cases[] = {
      {"beside the bridge before the host",
       {.doubles = {{kBuiltAccount, u"bridge\\KVAccount.dll"}, {kBuiltAccount, u"KVAccount.dll"}},
        .bridgeDir = u"bridge"},
       true, false, u"bridge\\KVAccount.dll", nullptr},
      {"beside the host", {.doubles = {{kBuiltAccount, u"KVAccount.dll"}}, .bridgeDir = u"bridge"}, true, false,
       u"KVAccount.dll", nullptr},
      {"only in the current folder",
       {.doubles = {{kBuiltAccount, u"cwd\\KVAccount.dll"}, {u"account\\KVWebLogin.dll", u"cwd\\KVWebLogin.dll"}},
        .bridgeDir = u"bridge",
        .currentDir = u"cwd"},
       false, false, nullptr, u"[%sbridge\\KVWebLogin.dll]加载失败：[%sbridge\\KVWebLogin.dll]不存在！"},
      {"no class registered", {.doubles = {{kBuiltAccount, u"KVAccount.dll", u"[load]\r\nregister=0\r\n"}}}, false,
       false, u"KVAccount.dll", u"[%sKVAccount.dll]加载失败：未找到全局注册信息！"},
      {"attach crashes", {.doubles = {{kBuiltAccount, u"KVAccount.dll", u"[attach]\r\ncrash=av\r\n"}}}, false, false,
       u"KVAccount.dll", u"[LoadKVAccount]外部库调用异常（0xC0000005）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!InPrivateCopy(c.layout, c.name)) continue;
    TDebugOutputCapture capture;
    TTestHost host(W(PrivateBridge()));
    EXPECT_EQ(PageFlag(host, u"KVAccountEnable"), c.accountEnabled);
    EXPECT_EQ(PageFlag(host, u"WebFormEnable"), c.webFormEnabled);
    for (const TPrivateDouble& d : c.layout.doubles) {
      const bool expected = c.loaded && d.target == c.loaded;
      EXPECT_EQ(DoubleCalls(PrivateHostDir() + d.target, "load").size(), expected ? 1u : 0u) << ToUtf8(d.target);
    }
    if (c.message) {
      const std::u16string dir = PrivateHostDir();
      EXPECT_TRUE(Logged(StrFormat(c.message, {dir, dir}))) << LoggedTexts();
    }
    // A library that could not be attached is not kept loaded.
    if (c.loaded && !c.accountEnabled) {
      EXPECT_EQ(GetModuleHandleW(W(PrivateHostDir() + c.loaded)), nullptr);
    }
  }
}

// At process exit the bridge calls nothing of the libraries: the system
// takes them down in an order of its own.
TEST(SiblingLibraries, NothingCalledAtProcessExit) {
  const std::u16string library = u"KVAccount.dll";
  const auto checkLog = [&](const std::u16string& hostDir) {
    const std::vector<TDoubleCall> calls = DoubleCalls(hostDir + library);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().function, "unload");
    EXPECT_EQ(calls.back().Arg("exit"), u"1");
    EXPECT_TRUE(DoubleCalls(hostDir + library, "detach").empty());
    EXPECT_EQ(DoubleCalls(hostDir + library, "Session.SetUserChangedHandler").size(), 1u);
  };
  if (!InPrivateCopy({.doubles = {{kBuiltAccount, library}}}, "", checkLog)) return;
  auto* host = new TTestHost(W(PrivateBridge()));
  EXPECT_TRUE(PageFlag(*host, u"KVAccountOnLoginUserChanged", {{u"callback", u"changed"}}));
  fflush(stdout);
  ExitProcess(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
