// A soft drop shadow for a frameless window: a layered, never-activated tool
// window that lies behind its owner and reaches 16 pixels beyond each edge.
// It follows the owner by watching the owner's messages: moves and resizes
// with it, hides while the owner is hidden or minimised, and shows again when
// the owner becomes visible.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

class TFormShadow {
 public:
  static constexpr int kExtent = 16;

  explicit TFormShadow(HWND owner);
  ~TFormShadow();
  TFormShadow(const TFormShadow&) = delete;
  TFormShadow& operator=(const TFormShadow&) = delete;

  HWND Handle() const { return window_; }
  // Switches the shadow on: it appears within 20 ms while the owner is
  // visible, and from then on follows it.
  void Enable();

 private:
  static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
  static LRESULT CALLBACK ShadowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OwnerMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Places and draws the shadow around the owner and shows it.
  void Follow();
  void Hide();

  HWND owner_;
  HWND window_ = nullptr;
  bool enabled_ = false;
  SIZE drawnSize_ = {};
};

// The shadow's pixels for an owner of `width` x `height`: premultiplied BGRA
// rows of (width + 32) x (height + 32), black with the alpha of a softened
// 135 x 135 template whose corners are copied as 32 x 32 pieces and whose
// edges and middle are stretched. Under the owner itself it is clear.
std::vector<uint32_t> ShadowPixels(int width, int height);
