// TWindowMethod: the page's control of the host's frameless frame window.
// The page draws its own caption, borders and buttons; these operations let
// the system minimise, maximise, restore, close, move and size the window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

class TWindowMethod {
 public:
  explicit TWindowMethod(HWND window = nullptr) : window_(window) {}

  // The window the operations act on; replaced before every page call.
  HWND Handle() const { return window_; }
  void SetHandle(HWND window) { window_ = window; }

  // "min", "max", "restore" and "close" (any case) post the system command;
  // the drag commands ("caption", "hittopleft" ... "hitbottomright") hand the
  // mouse to the system's move or sizing loop, and are refused while the
  // window is maximised. False for other commands and when the handle is not
  // a window (a null handle would post to the calling thread's queue).
  bool Command(std::u16string_view command);
  // {"top","bottom","left","right","width","height"} in screen coordinates;
  // "{}" when the rectangle cannot be read.
  std::u16string Box();
  // A width or height of 0 keeps the current one; the window is repainted
  // only when its size changes.
  bool Move(int32_t x, int32_t y, int32_t width, int32_t height);
  bool BringToTop();
  bool IsZoomed();
  bool IsIconic();

 private:
  HWND window_;
};

// The frame window of a page whose browser window is `browser`: up the
// parent chain (owners are not followed, so an owned pop-up is its own
// frame), stopping below a "TApplication" window or at the top-level window.
// nullptr when `browser` is not a window.
HWND FrameWindowOf(HWND browser);
