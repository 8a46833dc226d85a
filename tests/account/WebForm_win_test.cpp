// The web form bridge through the real DLL: the web login library double is
// set up once when the web form methods are first used (initialised, the
// bridge's routines registered, the host's debug setting passed), shows
// modeless forms, and its events reach the page from the library's own
// thread; on unload the routines are taken back before it is detached.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/account/PrivateCopy_win.h"
#include "tests/host/TestHost.h"

namespace {

const char16_t kBuiltWebLogin[] = u"account\\KVWebLogin.dll";

using FireWebLoginEventFn = int(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR);

// Reduces recorded double calls to their function names, in the order recorded, so a whole call
// sequence can be compared as one vector.
std::vector<std::string> Functions(const std::vector<TDoubleCall>& calls) {
  std::vector<std::string> names;
  for (const TDoubleCall& c : calls) names.push_back(c.function);
  return names;
}

// Across the three configs, only a debug value of exactly "1" reaches SetDebugMode as "1". The
// text "true" and a missing config.ini both give "0".
TEST(WebForm, SetUpOnceWithTheHostsDebugSetting) {
  struct Case {
    const char* name;
    const char* config;
    const char16_t* debug;
  };
  const Case cases[] = {
      {"debug on", "[system]\r\ndebug=1\r\n", u"1"},
      {"debug other than 1", "[system]\r\ndebug=true\r\n", u"0"},
      {"no config.ini", "", u"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is passed to InPrivateCopy, and a false result skips with continue rather than
    // return, so the remaining cases still run.
    if (!InPrivateCopy({.doubles = {{kBuiltWebLogin, u"KVWebLogin.dll"}}, .configIni = c.config}, c.name)) continue;
    const std::u16string library = PrivateHostDir() + u"KVWebLogin.dll";
    TTestHost host(W(PrivateBridge()));
    EXPECT_TRUE(PageFlag(host, u"WebFormEnable"));
    EXPECT_EQ(PageText(host, u"WebFormGetCompanyBindType"), u"");
    EXPECT_TRUE(PageFlag(host, u"WebFormOnAddCompany", {{u"callback", u"added"}}));
    const std::vector<TDoubleCall> calls = DoubleCalls(library);
    // The sequence ends with GetCompanyBindType. The set-up (Initialize, the four routines,
    // SetDebugMode) happened inside WebFormEnable, and the later WebFormOnAddCompany added no
    // library call at all.
    EXPECT_EQ(Functions(calls),
              (std::vector<std::string>{"load", "attach", "Initialize", "SetAreaCodeRoutine", "SetAddCompanyRoutine",
                                        "SetUpdateUserInfoRoutine", "SetGetMessageRoutine", "SetDebugMode",
                                        "GetCompanyBindType"}));
    const std::vector<TDoubleCall> debug = DoubleCalls(library, "SetDebugMode");
    // SetDebugMode is expected exactly once per case, so the set-up is not repeated by the later
    // page calls.
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(debug[0].Arg("debug"), c.debug);
  }
}

TEST(WebForm, ShowsFormsAndPassesEventsOn) {
  if (!InPrivateCopy({.doubles = {{kBuiltWebLogin, u"KVWebLogin.dll"}}})) return;
  const std::u16string library = PrivateHostDir() + u"KVWebLogin.dll";
  TTestHost host(W(PrivateBridge()));

  // Page is used here because only the readback through WebFormGetCompanyBindType is checked.
  Page(host, u"WebFormSetCompanyBindType", {{u"bindType", u"2"}});
  EXPECT_EQ(PageText(host, u"WebFormGetCompanyBindType"), u"2");

  // result is WebFormShow's integer answer. A non-null stayOnTop is both the expected argument and
  // the sign that one Show call must follow.
  struct ShowCase {
    const char* name;
    TParams params;
    int32_t result;
    const char16_t* stayOnTop;  // nullptr: no form shown
  };
  // Written with backslashes; the double must receive it with forward slashes, as checked below.
  const std::u16string url = u"http:\\\\forms.example\\bind\\company?a=1";
  // Only a styles JSON object holding the Boolean true gives stayOnTop "1". Non-JSON styles or the
  // string "true" still show the form with "0". A missing height or a width of 0 answers 0 and
  // calls Show not at all.
  const ShowCase shows[] = {
      {"on top", {{u"url", url}, {u"width", u"400"}, {u"height", u"300"}, {u"styles", uR"({"stayOnTop":true})"}}, 1,
       u"1"},
      {"no styles", {{u"url", url}, {u"width", u"400"}, {u"height", u"300"}}, 1, u"0"},
      {"styles not JSON", {{u"url", url}, {u"width", u"400"}, {u"height", u"300"}, {u"styles", u"on top"}}, 1, u"0"},
      {"stayOnTop not a Boolean",
       {{u"url", url}, {u"width", u"400"}, {u"height", u"300"}, {u"styles", uR"({"stayOnTop":"true"})"}}, 1, u"0"},
      {"no height", {{u"url", url}, {u"width", u"400"}}, 0, nullptr},
      {"width 0", {{u"url", url}, {u"width", u"0"}, {u"height", u"300"}}, 0, nullptr},
  };
  for (const ShowCase& c : shows) {
    SCOPED_TRACE(c.name);
    // Counting Show calls before each case lets every case check only the call it caused, e.g.
    // before + 1 for "on top" and before + 0 for "width 0".
    const size_t before = DoubleCalls(library, "Show").size();
    const TResponseRecord r = Page(host, u"WebFormShow", c.params);
    EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::Integer);
    EXPECT_EQ(r.integer, c.result);
    const std::vector<TDoubleCall> shown = DoubleCalls(library, "Show");
    ASSERT_EQ(shown.size(), before + (c.stayOnTop ? 1 : 0));
    if (!c.stayOnTop) continue;
    EXPECT_EQ(shown.back().Arg("url"), u"http://forms.example/bind/company?a=1");
    EXPECT_EQ(shown.back().Arg("width"), u"400");
    EXPECT_EQ(shown.back().Arg("height"), u"300");
    EXPECT_EQ(shown.back().Arg("stayOnTop"), c.stayOnTop);
  }

  // The library's events, raised on its own thread, reach the page
  // functions registered for them.
  const auto fire = reinterpret_cast<FireWebLoginEventFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(W(library)), "FireWebLoginEvent")));
  // FireWebLoginEvent is an export of the double itself, found in the already loaded module, and
  // takes an event name and up to two strings.
  ASSERT_NE(fire, nullptr);
  EXPECT_TRUE(PageFlag(host, u"WebFormOnAddCompany", {{u"callback", u"added"}}));
  EXPECT_TRUE(PageFlag(host, u"WebFormOnUpdateUserInfo", {{u"callback", u"updated"}}));
  EXPECT_TRUE(PageFlag(host, u"WebFormOnGetMessage", {{u"callback", u"message"}}));
  EXPECT_EQ(fire(L"addCompany", LR"({"name":"甲公司"})", nullptr), 1);
  EXPECT_EQ(fire(L"updateUserInfo", LR"({"id":"u"})", nullptr), 1);
  EXPECT_EQ(fire(L"getMessage", L"通知", LR"({"count":2})"), 1);
  const std::vector<TFunctionCall> calls = host.FunctionCalls();
  // Each of the three events produced exactly one page function call, in the order fired.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, u"added");
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0].kind, TCallArg::Kind::Script);
  // The JSON payload is passed as a Script argument, so the page gets it as a value rather than as
  // quoted text. For getMessage, the first string goes as a String.
  EXPECT_EQ(calls[0].args[0].text, uR"({"name":"甲公司"})");
  EXPECT_EQ(calls[1].name, u"updated");
  EXPECT_EQ(calls[1].args[0].text, uR"({"id":"u"})");
  EXPECT_EQ(calls[2].name, u"message");
  ASSERT_EQ(calls[2].args.size(), 2u);
  EXPECT_EQ(calls[2].args[0].kind, TCallArg::Kind::String);
  EXPECT_EQ(calls[2].args[0].text, u"通知");
  EXPECT_EQ(calls[2].args[1].kind, TCallArg::Kind::Script);
  EXPECT_EQ(calls[2].args[1].text, uR"({"count":2})");
  // Every callback ran on a thread other than the host's main thread.
  for (const TFunctionCall& c : calls) EXPECT_NE(c.threadId, host.MainThread()) << ToUtf8(c.name);

  // A cleared callback: the event reaches nothing.
  host.ClearFunctionCalls();
  // Registering the callback "null" clears it. The library still accepts the event (returns 1),
  // but no page function is called.
  EXPECT_TRUE(PageFlag(host, u"WebFormOnAddCompany", {{u"callback", u"null"}}));
  EXPECT_EQ(fire(L"addCompany", L"{}", nullptr), 1);
  EXPECT_TRUE(host.FunctionCalls().empty());

  // The library asks for the area code.
  Page(host, u"SetAreaCode", {{u"value", u"330100"}});
  // The areaCode event carries no strings. The double records the value it obtained, which must be
  // the one just set through SetAreaCode.
  EXPECT_EQ(fire(L"areaCode", nullptr, nullptr), 1);
  const std::vector<TDoubleCall> areaCodes = DoubleCalls(library, "areaCode");
  ASSERT_EQ(areaCodes.size(), 1u);
  EXPECT_EQ(areaCodes[0].Arg("value"), u"330100");

  // On unload the routines go first; the library stays with nothing to call.
  host.Unload();
  const std::vector<TDoubleCall> all = DoubleCalls(library);
  // At least six calls must exist before the last six are sliced off with all.end() - 6.
  ASSERT_GE(all.size(), 6u);
  const std::vector<TDoubleCall> last(all.end() - 6, all.end());
  EXPECT_EQ(Functions(last), (std::vector<std::string>{"SetAreaCodeRoutine", "SetAddCompanyRoutine",
                                                       "SetUpdateUserInfoRoutine", "SetGetMessageRoutine", "detach",
                                                       "unload"}));
  // The first four of the last six reset each routine to "none". Index 4 is detach, and unload at
  // index 5 reports the library no longer attached.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(last[i].Arg("routine"), u"none");
  EXPECT_EQ(last[5].Arg("attached"), u"0");
  EXPECT_TRUE(DoubleCalls(library, "unexpected slot").empty());
}

// With no double placed in the private copy, the library is absent.
TEST(WebForm, WithoutTheLibrary) {
  if (!InPrivateCopy({})) return;
  TTestHost host(W(PrivateBridge()));
  EXPECT_FALSE(PageFlag(host, u"WebFormEnable"));
  for (const char16_t* method : {u"WebFormOnUpdateUserInfo", u"WebFormOnAddCompany", u"WebFormOnGetMessage"}) {
    SCOPED_TRACE(ToUtf8(method));
    // host.Call is used instead of PageFlag so the error ending and its message can be inspected.
    const TCallOutcome call = host.Call(method, {{u"callback", u"f"}});
    EXPECT_EQ(call.response.ending, TResponseRecord::Ending::Error);
    EXPECT_EQ(call.response.message, u"WebForm不可用！");
    EXPECT_EQ(call.response.resultKind, TResponseRecord::ResultKind::None);
  }
  EXPECT_EQ(PageText(host, u"WebFormGetCompanyBindType"), u"");
  // Setting a bind type without the library is accepted silently, yet the readback above stays
  // empty.
  Page(host, u"WebFormSetCompanyBindType", {{u"bindType", u"1"}});
  const TResponseRecord shown =
      Page(host, u"WebFormShow", {{u"url", u"http://f"}, {u"width", u"400"}, {u"height", u"300"}});
  EXPECT_EQ(shown.integer, 0);

  // A modal form without the library closes at once, without a result.
  EXPECT_TRUE(PageFlag(host, u"WebFormShowModal",
                       {{u"url", u"http://f"}, {u"width", u"400"}, {u"height", u"300"}, {u"onDone", u"done"}}));
  // The modal call returns at once, and onDone arrives later through the host's message pump,
  // waited for here up to the given limit.
  ASSERT_TRUE(host.PumpUntil([&] { return !host.FunctionCalls().empty(); }, 10000));
  const std::vector<TFunctionCall> calls = host.FunctionCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, u"done");
  // Without the library, the record has no "result" member, and slashes in the URL are written
  // escaped as \/.
  EXPECT_EQ(calls[0].args[0].text, uR"({"url":"http:\/\/f","width":400,"height":300})");
}

}  // namespace
