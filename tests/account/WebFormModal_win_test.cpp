// Modal web forms as real windows: the page call returns at once, the form
// runs on the host's main thread, a real click (xdotool) closes it, and the
// page's onDone receives the form's record. A second form opened while the
// first is up keeps its own record, and the first still gets its own.
// Needs a display (Xvfb here).
// CTest resource locks: x_desktop
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/account/PrivateCopy_win.h"
#include "tests/host/TestHost.h"
#include "tests/host/UnixScript_win.h"

namespace {

const char16_t kBuiltWebLogin[] = u"account\\KVWebLogin.dll";

// The double's form for `url`, once it is up.
HWND FormWindow(const std::u16string& url) { return FindWindowW(L"KVWebLoginDoubleForm", W(url)); }

std::vector<TFunctionCall> CallsOf(TTestHost& host, std::u16string_view name) {
  std::vector<TFunctionCall> calls;
  for (const TFunctionCall& c : host.FunctionCalls()) {
    if (c.name == name) calls.push_back(c);
  }
  return calls;
}

// Clicks into the form whose title matches `pattern`, as a user would.
std::string ClickForm(const std::string& pattern) {
  return "xdotool search --sync --onlyvisible --name '" + pattern + "' mousemove --window %1 30 30 click 1";
}

TEST(WebFormModal, RealFormsClosedByClicks) {
  if (!InPrivateCopy({.doubles = {{kBuiltWebLogin, u"KVWebLogin.dll"}}})) return;
  ASSERT_TRUE(UnderWine()) << "the forms are closed through the X display";
  const std::u16string library = PrivateHostDir() + u"KVWebLogin.dll";
  TTestHost host(W(PrivateBridge()));

  // Sizes below 1 start nothing.
  EXPECT_FALSE(PageFlag(host, u"WebFormShowModal", {{u"url", u"http://f"}, {u"width", u"0"}, {u"height", u"300"}}));
  EXPECT_FALSE(PageFlag(host, u"WebFormShowModal", {{u"url", u"http://f"}, {u"width", u"300"}}));

  const std::u16string first = u"http://forms.example/modal-one#7";
  const std::u16string second = u"http://forms.example/modal-two#{\"ok\":true}";
  EXPECT_TRUE(PageFlag(host, u"WebFormShowModal",
                       {{u"url", u"http:\\\\forms.example\\modal-one#7"},
                        {u"width", u"320"},
                        {u"height", u"200"},
                        {u"onDone", u"doneOne"}}));

  // While the first form is up the main thread runs its message loop, so the
  // rest is done from another thread: a second page call when the first
  // form shows (it arrives on the main thread inside the form's loop, as a
  // shell delivers it), then real clicks on the inner form and the outer.
  TCallOutcome secondCall;
  bool formsUp = false;
  TUnixScript clicks;
  bool clicking = false;
  DWORD formThreads[2] = {};
  std::thread user([&] {
    const auto waitFor = [](const std::u16string& url) {
      for (int i = 0; i < 300 && !FormWindow(url); ++i) Sleep(50);
      return FormWindow(url) != nullptr;
    };
    if (!waitFor(first)) return;
    formThreads[0] = GetWindowThreadProcessId(FormWindow(first), nullptr);
    secondCall = host.Call(u"WebFormShowModal",
                           {{u"url", second}, {u"width", u"300"}, {u"height", u"180"}, {u"onDone", u"doneTwo"}});
    formsUp = waitFor(second);
    formThreads[1] = GetWindowThreadProcessId(FormWindow(second), nullptr);
    if (formsUp) clicking = clicks.Start(ClickForm("modal-two") + " && sleep 0.3 && " + ClickForm("modal-one"));
    // Forms the clicks did not close are closed here, so that the test ends
    // with its failure instead of waiting in their loops.
    for (int i = 0; i < 600 && (FormWindow(first) || FormWindow(second)); ++i) Sleep(50);
    for (const std::u16string& url : {second, first}) {
      if (HWND form = FormWindow(url)) PostMessageW(form, WM_CLOSE, 0, 0);
    }
  });
  const bool closed = host.PumpUntil(
      [&] { return CallsOf(host, u"doneOne").size() == 1 && CallsOf(host, u"doneTwo").size() == 1; }, 60000);
  user.join();
  ASSERT_TRUE(formsUp) << "the forms did not show";
  ASSERT_TRUE(clicking);
  ASSERT_TRUE(closed) << "the forms were not closed (xdotool, which tools/setup.sh installs)";
  EXPECT_TRUE(secondCall.response.Finished());
  EXPECT_TRUE(secondCall.response.boolean);

  const std::vector<TFunctionCall> two = CallsOf(host, u"doneTwo");
  ASSERT_EQ(two[0].args.size(), 1u);
  EXPECT_EQ(two[0].args[0].kind, TCallArg::Kind::Script);
  EXPECT_EQ(two[0].args[0].text,
            uR"({"url":"http:\/\/forms.example\/modal-two#{\"ok\":true}","width":300,"height":180,"result":{"ok":true}})");
  const std::vector<TFunctionCall> one = CallsOf(host, u"doneOne");
  EXPECT_EQ(one[0].args[0].text, uR"({"url":"http:\/\/forms.example\/modal-one#7","width":320,"height":200,"result":7})");
  // Closed by the clicks, the inner one first.
  const std::vector<TDoubleCall> closings = DoubleCalls(library, "form closed");
  ASSERT_EQ(closings.size(), 2u);
  EXPECT_EQ(closings[0].Arg("url"), second);
  EXPECT_EQ(closings[0].Arg("by"), u"click");
  EXPECT_EQ(closings[1].Arg("url"), first);
  EXPECT_EQ(closings[1].Arg("by"), u"click");
  // Both ran on the host's main thread, through the text-result form.
  EXPECT_EQ(DoubleCalls(library, "ShowModalText").size(), 2u);
  EXPECT_EQ(formThreads[0], host.MainThread());
  EXPECT_EQ(formThreads[1], host.MainThread());

  // A service without the second interface: the integer form, its number as
  // the result.
  WriteControl(library, u"[QueryInterface]\r\nsecond=0\r\n[ShowModal]\r\nwindow=0\r\n");
  host.ClearFunctionCalls();
  EXPECT_TRUE(PageFlag(host, u"WebFormShowModal",
                       {{u"url", u"http://forms.example/old#12"}, {u"width", u"300"}, {u"height", u"180"},
                        {u"onDone", u"doneOld"}}));
  ASSERT_TRUE(host.PumpUntil([&] { return !CallsOf(host, u"doneOld").empty(); }, 15000));
  EXPECT_EQ(CallsOf(host, u"doneOld")[0].args[0].text,
            uR"({"url":"http:\/\/forms.example\/old#12","width":300,"height":180,"result":12})");
  EXPECT_EQ(DoubleCalls(library, "ShowModal").size(), 1u);
  EXPECT_TRUE(DoubleCalls(library, "unexpected slot").empty());
}

}  // namespace
