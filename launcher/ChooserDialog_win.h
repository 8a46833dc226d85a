// The environment chooser: a small frameless dialog with its own title strip,
// a close button, two large coloured buttons and a soft drop shadow, shown
// modally.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/FormShadow_win.h"
#include "launcher/ImageButton_win.h"

// Modal results.
inline constexpr int kModalYes = IDYES;        // the first button
inline constexpr int kModalNo = IDNO;          // the second button
inline constexpr int kModalCancel = IDCANCEL;  // the close button, or any other close

// Shows the chooser with `prompt` in its title strip and returns 1 (portable
// device environment), 0 (local environment) or -1 (closed without a choice).
int ShowChooser(std::u16string_view prompt);

class Tfrm_CustomDlgNew {
 public:
  static constexpr int kClientWidth = 419;
  static constexpr int kClientHeight = 246;

  explicit Tfrm_CustomDlgNew(std::u16string_view prompt);
  ~Tfrm_CustomDlgNew();
  Tfrm_CustomDlgNew(const Tfrm_CustomDlgNew&) = delete;
  Tfrm_CustomDlgNew& operator=(const Tfrm_CustomDlgNew&) = delete;

  HWND Handle() const { return window_; }
  // Shows the dialog, runs its messages until a modal result is set and hides
  // it again; the result (kModalCancel when the window could not be made).
  int ShowModal();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam);
  void Paint(HDC dc);
  std::array<TPNGImageButton*, 5> Buttons();
  TPNGImageButton* ButtonAt(POINT p);
  void LayoutTitleButtons(int width);
  bool InTitleStrip(POINT p) const;
  void ToggleMaximized();
  void Invalidate() { InvalidateRect(window_, nullptr, FALSE); }

  HWND window_ = nullptr;
  std::u16string prompt_;  // lblSysTitle's caption
  int modalResult_ = 0;
  bool maximizeOffered_ = false;  // sbtn_Max visible when the dialog was made
  bool tracking_ = false;         // mouse-leave tracking requested
  RECT restoreBounds_ = {};
  std::unique_ptr<TFormShadow> shadow_;
  std::unique_ptr<Gdiplus::Font> titleFont_;
  TPNGImageButton sbtn_Close, sbtn_Max, sbtn_restore;
  TPNGImageButtonEx PNGImageButtonEx1, PNGImageButtonEx2;
};
