// DeskShell's own window: a frameless top-level window that stands where a
// shell's browser window would, so that the window methods have a window to
// act on. It shows where the pages are served; the body drags it; closing
// it ends DeskShell.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "public/win/WinHandle.h"

class TShellWindow {
 public:
  // `calls` tells how many page calls were made, for the window to show.
  explicit TShellWindow(std::function<uint64_t()> calls) : calls_(std::move(calls)) {}

  // Creates and shows the window; false when there is no desktop to show it
  // on (pages are served all the same, the window methods then find none).
  bool Create(const std::u16string& address, const std::u16string& root);
  HWND Handle() const { return window_.get(); }
  void Destroy() { window_.reset(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Paint(HWND window);

  std::function<uint64_t()> calls_;
  std::u16string address_, root_;
  uint64_t shownCalls_ = UINT64_MAX;
  unique_hwnd window_;
};
