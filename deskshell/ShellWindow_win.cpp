/*
 * Shows a small frameless status window with the served address, the page folder and the number of
 * page calls. A 500 ms timer repaints it only when the count returned by calls_ has changed.
 * Create passes the object as the creation parameter; WindowProc stores it in GWLP_USERDATA on
 * WM_NCCREATE and sends timer and paint messages to it. Destroying the window posts the quit
 * message.
 */
#include "deskshell/ShellWindow_win.h"

#include "public/win/WinText.h"

namespace {

const wchar_t kWindowClass[] = L"DeskShellWindow";
constexpr UINT_PTR kRefreshTimer = 1;

// Deletes the GDI object when Paint returns, which comes after EndPaint.
struct TGdiObject {
  explicit TGdiObject(HGDIOBJ o) : object(o) {}
  ~TGdiObject() { DeleteObject(object); }
  HGDIOBJ object;
};

}  // namespace

bool TShellWindow::Create(const std::u16string& address, const std::u16string& root) {
  address_ = address;
  root_ = root;
  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  // Frameless, but with the styles that let the system minimise, maximise,
  // move and size it as the window methods ask.
  const std::u16string title = u"DeskShell - " + address;
  window_.reset(CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, as_wcstr(title.c_str()),
                                WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 60, 60, 520,
                                150, nullptr, nullptr, GetModuleHandleW(nullptr), this));
  if (!window_) return false;
  ShowWindow(window_.get(), SW_SHOWNOACTIVATE);
  SetTimer(window_.get(), kRefreshTimer, 500, nullptr);
  return true;
}

LRESULT CALLBACK TShellWindow::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages that come before WM_NCCREATE find no object in GWLP_USERDATA, which is why `self` is
  // checked below.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  auto* self = reinterpret_cast<TShellWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_NCCALCSIZE:
      // No frame: the client area is the whole window.
      if (wparam) return 0;
      break;
    case WM_NCHITTEST: {
      const LRESULT hit = DefWindowProcW(window, message, wparam, lparam);
      // Turning client hits into caption hits lets a drag anywhere move the window, while the
      // border hits from WS_THICKFRAME still size it.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_TIMER:
      // Repaints only when the count differs from the one last drawn; an empty calls_ never
      // repaints.
      if (self && self->calls_ && self->calls_() != self->shownCalls_) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      if (self) {
        self->Paint(window);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      // Returning 1 skips erasing, since Paint fills the whole client area itself.
      return 1;
    case WM_DESTROY:
      // Closing the window ends DeskShell, as closing a shell's window does.
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void TShellWindow::Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT rc;
  GetClientRect(window, &rc);
  TGdiObject background(CreateSolidBrush(RGB(0x17, 0x1c, 0x2b)));
  FillRect(dc, &rc, static_cast<HBRUSH>(background.object));
  RECT band = rc;
  band.right = band.left + 6;
  TGdiObject accent(CreateSolidBrush(RGB(0x3b, 0x82, 0xf6)));
  FillRect(dc, &band, static_cast<HBRUSH>(accent.object));
  SetBkMode(dc, TRANSPARENT);

  const auto font = [](int height, int weight) {
    return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  };
  TGdiObject titleFont(font(20, FW_BOLD));
  TGdiObject textFont(font(14, FW_NORMAL));
  const auto line = [&](HGDIOBJ f, COLORREF color, int top, const std::u16string& text) {
    SelectObject(dc, f);
    SetTextColor(dc, color);
    // Each line is 26 pixels high and is cut with an ellipsis instead of wrapping.
    RECT r{rc.left + 22, top, rc.right - 16, top + 26};
    DrawTextW(dc, as_wcstr(text.c_str()), static_cast<int>(text.size()), &r,
              DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  };
  // Recorded at paint time, so the timer compares against the value actually shown.
  shownCalls_ = calls_ ? calls_() : 0;
  line(titleFont.object, RGB(0xf8, 0xfa, 0xfc), 14, u"DeskShell");
  line(textFont.object, RGB(0x93, 0xc5, 0xfd), 46, address_);
  line(textFont.object, RGB(0x94, 0xa3, 0xb8), 70, root_);
  const std::string calls = std::to_string(shownCalls_) + (shownCalls_ == 1 ? " page call" : " page calls");
  // The text holds only ASCII digits and letters, so widening each byte gives the right UTF-16.
  line(textFont.object, RGB(0xcb, 0xd5, 0xe1), 102, std::u16string(calls.begin(), calls.end()));
  EndPaint(window, &ps);
}
