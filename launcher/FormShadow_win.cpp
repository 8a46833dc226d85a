#include "launcher/FormShadow_win.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "public/win/WinHandle.h"

namespace {

constexpr wchar_t kShadowClass[] = L"TFormShadow";
constexpr UINT_PTR kSubclassId = 0x5348;  // one subclass per owner
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT kShowDelayMs = 10;

constexpr int kTemplateSize = 135;
constexpr int kCorner = 32;
// Opacity of the shadow right under the owner's edge region; it fades to
// nothing over the 16 pixels outside.
constexpr double kMaxOpacity = 0.6;

using TTemplate = std::array<uint8_t, kTemplateSize * kTemplateSize>;

// One pass of a box blur of radius `r` along rows (`step` 1) or columns.
void BoxBlur(std::array<double, kTemplateSize * kTemplateSize>& v, int r, bool rows) {
  std::array<double, kTemplateSize> line{};
  for (int a = 0; a < kTemplateSize; ++a) {
    for (int b = 0; b < kTemplateSize; ++b) {
      double sum = 0;
      for (int k = -r; k <= r; ++k) {
        const int c = std::clamp(b + k, 0, kTemplateSize - 1);
        sum += rows ? v[a * kTemplateSize + c] : v[c * kTemplateSize + a];
      }
      line[b] = sum / (2 * r + 1);
    }
    for (int b = 0; b < kTemplateSize; ++b) (rows ? v[a * kTemplateSize + b] : v[b * kTemplateSize + a]) = line[b];
  }
}

// The template's alpha: a black field with a white (opaque) square inset by
// the extent, softened by three box blurs (close to a Gaussian) so that the
// shadow fades outwards from the square's edge.
const TTemplate& ShadowTemplate() {
  static const TTemplate alpha = [] {
    std::array<double, kTemplateSize * kTemplateSize> v{};
    for (int y = 0; y < kTemplateSize; ++y) {
      for (int x = 0; x < kTemplateSize; ++x) {
        const bool inside = x >= TFormShadow::kExtent && x < kTemplateSize - TFormShadow::kExtent &&
                            y >= TFormShadow::kExtent && y < kTemplateSize - TFormShadow::kExtent;
        v[y * kTemplateSize + x] = inside ? 1.0 : 0.0;
      }
    }
    for (int pass = 0; pass < 3; ++pass) {
      BoxBlur(v, 5, true);
      BoxBlur(v, 5, false);
    }
    TTemplate out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(v[i] * kMaxOpacity * 255.0 + 0.5);
    return out;
  }();
  return alpha;
}

// The template coordinate for a target coordinate along one axis: the 32
// pixels at each end map one to one, the middle is stretched.
int TemplateCoord(int t, int size) {
  if (t < kCorner) return t;
  if (t >= size - kCorner) return kTemplateSize - (size - t);
  const int middle = kTemplateSize - 2 * kCorner, span = size - 2 * kCorner;
  return kCorner + static_cast<int>(static_cast<int64_t>(t - kCorner) * middle / std::max(span, 1));
}

}  // namespace

std::vector<uint32_t> ShadowPixels(int width, int height) {
  const int w = width + 2 * TFormShadow::kExtent, h = height + 2 * TFormShadow::kExtent;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  const TTemplate& alpha = ShadowTemplate();
  for (int y = 0; y < h; ++y) {
    const int ty = TemplateCoord(y, h);
    for (int x = 0; x < w; ++x) {
      const bool underOwner = x >= TFormShadow::kExtent && x < w - TFormShadow::kExtent &&
                              y >= TFormShadow::kExtent && y < h - TFormShadow::kExtent;
      const uint32_t a = underOwner ? 0 : alpha[ty * kTemplateSize + TemplateCoord(x, w)];
      pixels[static_cast<size_t>(y) * w + x] = a << 24;  // black, premultiplied
    }
  }
  return pixels;
}

TFormShadow::TFormShadow(HWND owner) : owner_(owner) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = ShadowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kShadowClass;
  RegisterClassExW(&wc);  // fails harmlessly when registered already
  // Layered and transparent: clicks pass through it; a tool window that is
  // never activated: it takes no focus and has no taskbar button.
  window_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kShadowClass,
                            L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, this);
  SetWindowSubclass(owner_, OwnerProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

TFormShadow::~TFormShadow() {
  RemoveWindowSubclass(owner_, OwnerProc, kSubclassId);
  if (window_) DestroyWindow(window_);
}

void TFormShadow::Enable() {
  enabled_ = true;
  SetTimer(window_, kShowTimer, kShowDelayMs, nullptr);
}

LRESULT CALLBACK TFormShadow::OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data) {
  reinterpret_cast<TFormShadow*>(data)->OwnerMessage(msg, wParam, lParam);
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void TFormShadow::OwnerMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos->flags & SWP_HIDEWINDOW) Hide();
      else if (IsWindowVisible(owner_) && !IsIconic(owner_)) Follow();
      break;
    }
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) Hide();
      break;
    case WM_DESTROY: Hide(); break;
  }
}

LRESULT CALLBACK TFormShadow::ShadowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TFormShadow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_TIMER:
      if (wParam == kShowTimer && self) {
        KillTimer(hwnd, kShowTimer);
        if (IsWindowVisible(self->owner_) && !IsIconic(self->owner_)) self->Follow();
      }
      return 0;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TFormShadow::Follow() {
  if (!enabled_ || !window_) return;
  RECT r;
  GetWindowRect(owner_, &r);
  const SIZE ownerSize = {r.right - r.left, r.bottom - r.top};
  const POINT at = {r.left - kExtent, r.top - kExtent};
  if (ownerSize.cx != drawnSize_.cx || ownerSize.cy != drawnSize_.cy || !IsWindowVisible(window_)) {
    SIZE size = {ownerSize.cx + 2 * kExtent, ownerSize.cy + 2 * kExtent};
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const TWindowDC screen(nullptr);
    const unique_hdc memory(CreateCompatibleDC(screen.get()));
    const unique_hgdiobj bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (memory && bitmap && bits) {
      const std::vector<uint32_t> pixels = ShadowPixels(ownerSize.cx, ownerSize.cy);
      std::copy(pixels.begin(), pixels.end(), static_cast<uint32_t*>(bits));
      const TSelectObject selected(memory.get(), bitmap.get());
      POINT origin = {0, 0};
      POINT position = at;
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      UpdateLayeredWindow(window_, screen.get(), &position, &size, memory.get(), &origin, 0, &blend, ULW_ALPHA);
      drawnSize_ = ownerSize;
      // A frame, not a sheet: where the owner lies the shadow has a hole, so
      // that it can never cover the owner or take its clicks, whatever the
      // stacking a display system gives it.
      const HRGN frame = CreateRectRgn(0, 0, size.cx, size.cy);
      const unique_hgdiobj hole(CreateRectRgn(kExtent, kExtent, kExtent + ownerSize.cx, kExtent + ownerSize.cy));
      CombineRgn(frame, frame, static_cast<HRGN>(hole.get()), RGN_DIFF);
      SetWindowRgn(window_, frame, TRUE);  // the window owns the region now
    }
  }
  // Behind the owner, without taking the activation from it.
  SetWindowPos(window_, owner_, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void TFormShadow::Hide() {
  if (window_ && IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
}
