// The window methods on real windows: the test host's frame window (owned by
// a hidden "TApplication" window, the page's browser window its child) is
// minimised, maximised, restored, closed, moved, sized by real mouse drags,
// measured and raised through page calls. Needs a display (Xvfb here).
// CTest resource locks: x_desktop
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "public/win/WinHandle.h"
#include "tests/host/TestHost.h"
#include "tests/host/UnixScript_win.h"

namespace {

// The screen as a picture, for a look at the windows when a placement check
// fails; its file name, or why there is none.
std::string Screenshot(TTestHost& host, const char* name) {
  if (!UnderWine()) return "(no screenshot outside Wine)";
  const std::string file = UnixFileName(TempFileName(L"kv-window")) + "-" + name + ".png";
  TUnixScript script;
  if (!script.Start("import -window root '" + file + "'") || !script.Wait(host, 10000)) return "(no screenshot)";
  return file;
}

// The left mouse button as a user's hand works it: X events from xdotool
// under Wine (the display's own input, which Wine reads like any X client),
// SendInput on Windows. The steps run in the background.
class TRealMouse {
 public:
  struct TStep {
    enum Kind { MoveTo, Down, Up, Pause } kind;
    POINT point{};  // MoveTo
    int ms = 0;     // Pause
  };
  static TStep MoveTo(int x, int y) { return {TStep::MoveTo, {x, y}}; }
  static TStep Down() { return {TStep::Down}; }
  static TStep Up() { return {TStep::Up}; }
  static TStep Pause(int ms) { return {TStep::Pause, {}, ms}; }

  explicit TRealMouse(TTestHost& host) : host_(host) {}
  ~TRealMouse() {
    // Never leave the button down for the next test.
    if (pressed_ && Start({Up()})) Wait(5000);
    if (thread_.joinable()) thread_.join();
  }

  bool Start(const std::vector<TStep>& steps) {
    for (const TStep& s : steps) {
      if (s.kind == TStep::Down) pressed_ = true;
      if (s.kind == TStep::Up) pressed_ = false;
    }
    if (UnderWine()) {
      std::string script = "command -v xdotool >/dev/null";
      for (const TStep& s : steps) script += " && " + XdotoolStep(s);
      script_ = std::make_unique<TUnixScript>();
      return script_->Start(script);
    }
    if (thread_.joinable()) thread_.join();
    done_ = false;
    thread_ = std::thread([this, steps] {
      for (const TStep& s : steps) SendStep(s);
      done_ = true;
    });
    return true;
  }
  // Pumps the host's thread until the steps have run.
  bool Wait(DWORD timeoutMs) {
    if (script_) return script_->Wait(host_, timeoutMs);
    return host_.PumpUntil([this] { return done_.load(); }, timeoutMs);
  }

 private:
  static std::string XdotoolStep(const TStep& s) {
    switch (s.kind) {
      case TStep::MoveTo:
        return "xdotool mousemove " + std::to_string(s.point.x) + " " + std::to_string(s.point.y);
      case TStep::Down:
        return "xdotool mousedown 1";
      case TStep::Up:
        return "xdotool mouseup 1";
      case TStep::Pause:
        return "sleep " + std::to_string(s.ms / 1000.0);
    }
    return "false";
  }
  static void SendStep(const TStep& s) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    switch (s.kind) {
      case TStep::MoveTo:
        SetCursorPos(s.point.x, s.point.y);
        return;
      case TStep::Pause:
        Sleep(s.ms);
        return;
      case TStep::Down:
        input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        break;
      case TStep::Up:
        input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        break;
    }
    SendInput(1, &input, sizeof input);
  }

  TTestHost& host_;
  bool pressed_ = false;
  std::unique_ptr<TUnixScript> script_;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

std::string WindowRect(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return "no rectangle";
  return Text(r);
}

std::u16string BoxJson(const RECT& r) {
  char text[160];
  std::snprintf(text, sizeof text, R"({"top":%ld,"bottom":%ld,"left":%ld,"right":%ld,"width":%ld,"height":%ld})",
                r.top, r.bottom, r.left, r.right, r.right - r.left, r.bottom - r.top);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// A page call that answered a Boolean and finished with status 0.
bool BooleanCall(TTestHost& host, std::u16string_view method, const TParams& params = {}) {
  const TResponseRecord r = host.Call(method, params).response;
  EXPECT_TRUE(r.Finished()) << ToUtf8(method) << ": " << ToUtf8(r.message);
  EXPECT_EQ(r.finishCode, 0) << ToUtf8(method);
  EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::Boolean) << ToUtf8(method);
  return r.boolean;
}

std::u16string BoxCall(TTestHost& host) {
  const TResponseRecord r = host.Call(u"WindowBox").response;
  EXPECT_TRUE(r.Finished()) << ToUtf8(r.message);
  EXPECT_EQ(r.finishCode, 0);
  EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::Json);
  return r.text;
}

bool LeftButtonDown() { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }

// True when `upper` is above `lower` in the z-order.
bool IsAbove(HWND upper, HWND lower) {
  for (HWND w = GetWindow(upper, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == lower) return true;
  }
  return false;
}

unique_hwnd PlainWindow(DWORD style, const RECT& r, HWND parentOrOwner) {
  return unique_hwnd(CreateWindowExW(0, L"STATIC", L"", style | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                     r.bottom - r.top, parentOrOwner, nullptr, GetModuleHandleW(nullptr), nullptr));
}

constexpr RECT kBounds{100, 50, 900, 650};

enum class TPlacement { Normal, Zoomed, Iconic, Gone };

const char* Name(TPlacement p) {
  switch (p) {
    case TPlacement::Normal: return "normal";
    case TPlacement::Zoomed: return "maximised";
    case TPlacement::Iconic: return "minimised";
    case TPlacement::Gone: return "closed";
  }
  return "?";
}

// The frame's state as the system sees it; "normal" only at kBounds, and
// "maximised" only when the window covers the work area.
std::string Placement(const TTestFrame& frame) {
  const HWND w = frame.Frame();
  if (!frame.Alive()) return Name(TPlacement::Gone);
  if (IsIconic(w)) return Name(TPlacement::Iconic);
  RECT r{};
  GetWindowRect(w, &r);
  if (IsZoomed(w)) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), &info);
    RECT both{};
    IntersectRect(&both, &r, &info.rcWork);
    return EqualRect(&both, &info.rcWork) ? Name(TPlacement::Zoomed) : "maximised at " + Text(r);
  }
  return EqualRect(&r, &kBounds) ? Name(TPlacement::Normal) : "normal at " + Text(r);
}

TEST(WindowCommand, EachCommandFromEachState) {
  struct TCase {
    int show;
    const char16_t* command;
    bool result;
    TPlacement after;
  };
  using P = TPlacement;
  const TCase cases[] = {
      {SW_SHOWNORMAL, u"min", true, P::Iconic},          {SW_SHOWNORMAL, u"MAX", true, P::Zoomed},
      {SW_SHOWNORMAL, u"restore", true, P::Normal},      {SW_SHOWNORMAL, u"close", true, P::Gone},
      {SW_SHOWNORMAL, u"minimize", false, P::Normal},    {SW_SHOWNORMAL, u"", false, P::Normal},
      {SW_SHOWMAXIMIZED, u"min", true, P::Iconic},       {SW_SHOWMAXIMIZED, u"Max", true, P::Zoomed},
      {SW_SHOWMAXIMIZED, u"Restore", true, P::Normal},   {SW_SHOWMAXIMIZED, u"close", true, P::Gone},
      {SW_SHOWMAXIMIZED, u"caption", false, P::Zoomed},  {SW_SHOWMAXIMIZED, u"hitBottomRight", false, P::Zoomed},
      {SW_SHOWMINIMIZED, u"min", true, P::Iconic},       {SW_SHOWMINIMIZED, u"max", true, P::Zoomed},
      {SW_SHOWMINIMIZED, u"restore", true, P::Normal},   {SW_SHOWMINIMIZED, u"close", true, P::Gone},
      {SW_SHOWMINIMIZED, u"unknown", false, P::Iconic},
  };
  TTestHost host;
  // One frame serves until a case closes it: without a window manager, Wine
  // waits two seconds for each visible frame that goes away.
  std::unique_ptr<TTestFrame> live;
  for (const TCase& c : cases) {
    if (live && live->Alive()) {
      live->Show(c.show);
    } else {
      live = std::make_unique<TTestFrame>(host, kBounds, c.show);
    }
    TTestFrame& frame = *live;
    const bool zoomed = c.show == SW_SHOWMAXIMIZED, iconic = c.show == SW_SHOWMINIMIZED;
    SCOPED_TRACE(std::string(zoomed ? "maximised" : iconic ? "minimised" : "normal") + " + \"" + ToUtf8(c.command) +
                 "\"");
    EXPECT_EQ(BooleanCall(host, u"WindowIsZoomed"), zoomed);
    EXPECT_EQ(BooleanCall(host, u"WindowIsIconic"), iconic);

    EXPECT_EQ(BooleanCall(host, u"WindowCommand", {{u"command", c.command}}), c.result);
    frame.Settle();
    EXPECT_EQ(Placement(frame), Name(c.after)) << "screen: " << Screenshot(host, "command");
    EXPECT_EQ(frame.DragStarts(), 0);
    if (frame.Alive()) {
      EXPECT_EQ(BooleanCall(host, u"WindowIsZoomed"), c.after == P::Zoomed);
      EXPECT_EQ(BooleanCall(host, u"WindowIsIconic"), c.after == P::Iconic);
    }
  }
}

// The page's mouse-down handler on its drawn caption or border strip calls
// the command; the system's move or sizing loop then follows the real mouse
// until the button goes up.
TEST(WindowCommand, DragsFollowTheRealMouse) {
  struct TCase {
    const char16_t* command;
    POINT down, via, up;
    RECT after;
  };
  // Presses land some pixels inside the frame, as on a page's strips. (Wine
  // leaves a sizing border's width at a frame's edge out of its X window, so
  // a press on the very edge would miss it there.)
  const TCase cases[] = {
      // Moved by the mouse's distance (70, 35), the size kept.
      {u"caption", {120, 60}, {150, 80}, {190, 95}, {110, 75, 510, 375}},
      // The corner followed the mouse by (40, 30); the opposite one stayed.
      {u"hitbottomright", {430, 330}, {460, 350}, {470, 360}, {40, 40, 480, 370}},
      {u"HitTopLeft", {50, 50}, {40, 45}, {20, 30}, {10, 20, 440, 340}},
  };
  TTestHost host;
  TTestFrame frame(host, {40, 40, 440, 340});
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    frame.Show(SW_SHOWNORMAL);
    SetForegroundWindow(frame.Frame());
    const int dragStarts = frame.DragStarts();
    TRealMouse mouse(host);
    ASSERT_TRUE(mouse.Start({TRealMouse::MoveTo(c.down.x, c.down.y), TRealMouse::Down()}));
    ASSERT_TRUE(mouse.Wait(10000)) << "no mouse input (xdotool, which tools/setup.sh installs)";
    ASSERT_TRUE(host.PumpUntil(LeftButtonDown, 5000));

    EXPECT_TRUE(BooleanCall(host, u"WindowCommand", {{u"command", c.command}}));
    ASSERT_TRUE(mouse.Start({TRealMouse::Pause(200), TRealMouse::MoveTo(c.via.x, c.via.y), TRealMouse::Pause(150),
                             TRealMouse::MoveTo(c.up.x, c.up.y), TRealMouse::Pause(150), TRealMouse::Up()}));
    ASSERT_TRUE(mouse.Wait(15000));
    frame.Settle();
    EXPECT_EQ(frame.DragStarts(), dragStarts + 1);
    EXPECT_EQ(WindowRect(frame.Frame()), Text(c.after)) << "screen: " << Screenshot(host, "drag");
  }
}

TEST(WindowMethods, BoxMoveAndBringToTop) {
  TTestHost host;
  TTestFrame frame(host, kBounds);
  EXPECT_EQ(BoxCall(host), uR"({"top":50,"bottom":650,"left":100,"right":900,"width":800,"height":600})");

  struct TCase {
    TParams params;
    RECT after;
    bool redraw;
  };
  const TCase moves[] = {
      // Position only: the size is kept and no repaint is forced.
      {{{u"x", u"200"}, {u"y", u"120"}}, {200, 120, 1000, 720}, false},
      // As the page's window.move(x, y) arrives.
      {{{u"x", u"210"}, {u"y", u"130"}, {u"width", u"undefined"}, {u"height", u"undefined"}},
       {210, 130, 1010, 730},
       false},
      {{{u"x", u"0x20"}, {u"y", u"40"}, {u"width", u"640"}, {u"height", u"480"}}, {32, 40, 672, 520}, true},
      // Unreadable numbers count as 0; one new dimension is a new size.
      {{{u"x", u"left"}, {u"width", u"500"}}, {0, 0, 500, 480}, true},
  };
  for (const TCase& c : moves) {
    SCOPED_TRACE(Text(c.after));
    EXPECT_TRUE(BooleanCall(host, u"WindowMove", c.params));
    EXPECT_EQ((frame.LastPositionFlags() & SWP_NOREDRAW) == 0, c.redraw);
    EXPECT_EQ(WindowRect(frame.Frame()), Text(c.after));
    EXPECT_EQ(BoxCall(host), BoxJson(c.after));
  }

  const unique_hwnd other = PlainWindow(WS_POPUP, {50, 50, 300, 300}, nullptr);
  SetWindowPos(other.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ASSERT_TRUE(IsAbove(other.get(), frame.Frame()));
  EXPECT_TRUE(BooleanCall(host, u"WindowBringToTop"));
  EXPECT_TRUE(IsAbove(frame.Frame(), other.get()));
}

// The target is the top-level window reached through parents; owners are
// not followed, and a "TApplication" parent ends the walk.
TEST(WindowTarget, TheFrameIsFoundUpTheParentChain) {
  TTestHost host;
  TTestFrame frame(host, kBounds);
  const unique_hwnd nested = PlainWindow(WS_CHILD, {10, 10, 210, 110}, frame.Browser());
  const unique_hwnd deeper = PlainWindow(WS_CHILD, {5, 5, 55, 45}, nested.get());
  // A second page in a pop-up the frame owns.
  const unique_hwnd popup = PlainWindow(WS_POPUP, {300, 200, 620, 440}, frame.Frame());
  const unique_hwnd popupPage = PlainWindow(WS_CHILD, {10, 10, 110, 90}, popup.get());
  const unique_hwnd applicationChild = PlainWindow(WS_CHILD, {0, 0, 30, 20}, frame.Application());

  struct TCase {
    const char* name;
    HWND page;
    HWND target;
  } const cases[] = {
      {"browser", frame.Browser(), frame.Frame()},
      {"nested in the browser", deeper.get(), frame.Frame()},
      {"the frame itself", frame.Frame(), frame.Frame()},
      {"page of an owned pop-up", popupPage.get(), popup.get()},
      {"child of the application window", applicationChild.get(), applicationChild.get()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    host.SetBrowserWindow(c.page);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(c.target, &r));
    EXPECT_EQ(BoxCall(host), BoxJson(r));
  }

  // "close" from the pop-up's page closes the pop-up, not the frame that owns it.
  host.SetBrowserWindow(popupPage.get());
  EXPECT_TRUE(BooleanCall(host, u"WindowCommand", {{u"command", u"close"}}));
  frame.Settle();
  EXPECT_FALSE(IsWindow(popup.get()));
  EXPECT_TRUE(frame.Alive());
  EXPECT_EQ(Placement(frame), Name(TPlacement::Normal));
}

// Without a window to act on, every method reports false or {}: nothing is
// posted to the calling thread's queue and no rectangle is made up.
TEST(WindowTarget, NoWindowGivesFalseOrAnEmptyBox) {
  TTestHost host;
  HWND destroyed = nullptr;
  {
    TTestFrame gone(host, kBounds);
    destroyed = gone.Browser();
  }
  const struct {
    const char* name;
    HWND page;
  } handles[] = {
      {"none", nullptr},
      {"destroyed", destroyed},
      {"not a window", reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7654320))},
  };
  const struct {
    const char16_t* method;
    TParams params;
  } calls[] = {
      {u"WindowCommand", {{u"command", u"min"}}},
      {u"WindowCommand", {{u"command", u"close"}}},
      {u"WindowCommand", {{u"command", u"caption"}}},
      {u"WindowMove", {{u"x", u"10"}, {u"y", u"10"}}},
      {u"WindowBringToTop", {}},
      {u"WindowIsZoomed", {}},
      {u"WindowIsIconic", {}},
  };
  for (const auto& h : handles) {
    SCOPED_TRACE(h.name);
    host.SetBrowserWindow(h.page);
    EXPECT_EQ(BoxCall(host), u"{}");
    for (const auto& c : calls) {
      SCOPED_TRACE(ToUtf8(c.method) + (c.params.empty() ? "" : " " + ToUtf8(c.params.begin()->second)));
      EXPECT_FALSE(BooleanCall(host, c.method, c.params));
    }
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
        << "a message reached the thread's queue: " << message.message;
  }
}

}  // namespace
