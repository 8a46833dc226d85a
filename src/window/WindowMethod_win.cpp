#include "src/window/WindowMethod_win.h"

#include <iterator>

#include "public/base/NativeStrings.h"
#include "public/json/JsonValue.h"

namespace {

struct TNamedCode {
  std::u16string_view name;
  WPARAM code;
};

// Window buttons: carried out by the window's own thread whatever its state.
constexpr TNamedCode kSystemCommands[] = {
    {u"min", SC_MINIMIZE},
    {u"max", SC_MAXIMIZE},
    {u"restore", SC_RESTORE},
    {u"close", SC_CLOSE},
};

// Drag starts from the page's drawn caption and borders, as the hit-test
// code of the part of a framed window the mouse went down on.
constexpr TNamedCode kDragStarts[] = {
    {u"caption", HTCAPTION},         {u"hittopleft", HTTOPLEFT}, {u"hitleft", HTLEFT},
    {u"hitbottomleft", HTBOTTOMLEFT}, {u"hittop", HTTOP},         {u"hitbottom", HTBOTTOM},
    {u"hittopright", HTTOPRIGHT},     {u"hitright", HTRIGHT},     {u"hitbottomright", HTBOTTOMRIGHT},
};

const TNamedCode* FindCode(const auto& table, std::u16string_view name) {
  for (const TNamedCode& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool IsApplicationWindow(HWND window) {
  wchar_t name[64];
  const int n = GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return std::wstring_view(name, n > 0 ? n : 0) == L"TApplication";
}

// A handle the operations may act on. PostMessage to a null handle posts to
// the calling thread's queue and succeeds, so null must not reach it.
bool IsTarget(HWND window) { return window && ::IsWindow(window); }

}  // namespace

bool TWindowMethod::Command(std::u16string_view command) {
  if (!IsTarget(window_)) return false;
  const std::u16string name = LowerCaseAscii(command);
  if (const TNamedCode* c = FindCode(kSystemCommands, name)) {
    return PostMessageW(window_, WM_SYSCOMMAND, c->code, 0) != FALSE;
  }
  // The system neither moves nor sizes a maximised window.
  if (::IsZoomed(window_)) return false;
  if (const TNamedCode* c = FindCode(kDragStarts, name)) {
    // The page's mouse-down left the capture with the browser window; the
    // system's loop takes the mouse from here until the button goes up.
    ReleaseCapture();
    return PostMessageW(window_, WM_NCLBUTTONDOWN, c->code, 0) != FALSE;
  }
  return false;
}

std::u16string TWindowMethod::Box() {
  RECT r;
  if (!IsTarget(window_) || !GetWindowRect(window_, &r)) return u"{}";
  IJsonObjectPtr box = NewJsonObject();
  box->AddInteger(u"top", r.top);
  box->AddInteger(u"bottom", r.bottom);
  box->AddInteger(u"left", r.left);
  box->AddInteger(u"right", r.right);
  box->AddInteger(u"width", r.right - r.left);
  box->AddInteger(u"height", r.bottom - r.top);
  return box->ToJson();
}

bool TWindowMethod::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
  RECT r;
  if (!IsTarget(window_) || !GetWindowRect(window_, &r)) return false;
  const int32_t currentWidth = r.right - r.left;
  const int32_t currentHeight = r.bottom - r.top;
  if (width == 0) width = currentWidth;
  if (height == 0) height = currentHeight;
  const bool resized = width != currentWidth || height != currentHeight;
  return MoveWindow(window_, x, y, width, height, resized ? TRUE : FALSE) != FALSE;
}

bool TWindowMethod::BringToTop() { return IsTarget(window_) && BringWindowToTop(window_) != FALSE; }

bool TWindowMethod::IsZoomed() { return IsTarget(window_) && ::IsZoomed(window_) != FALSE; }

bool TWindowMethod::IsIconic() { return IsTarget(window_) && ::IsIconic(window_) != FALSE; }

HWND FrameWindowOf(HWND browser) {
  if (!IsTarget(browser) || browser == GetDesktopWindow()) return nullptr;
  // Parent links only: GetParent would answer a top-level window's owner,
  // and a page in an owned pop-up would then act on the window that owns it.
  const HWND root = GetAncestor(browser, GA_ROOT);
  HWND current = browser;
  while (current != root) {
    const HWND parent = GetAncestor(current, GA_PARENT);
    if (!parent || IsApplicationWindow(parent)) break;
    current = parent;
  }
  return current;
}
