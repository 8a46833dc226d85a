/*
 * Builds and runs a modal, frameless chooser window drawn entirely with GDI+: a bordered title
 * strip showing the prompt, a close button, and two coloured bar buttons whose clicks set the
 * modal result. ShowChooser keeps a GDI+ session open for the dialog's whole life and maps that
 * result to 1, 0 or -1. The constructor registers the window class, lays out each button and
 * renders its images, then creates the window, passing itself through creation so WindowProc can
 * route messages to Message. Message feeds mouse input to every button, repaints when a state
 * changes and drags the window by its title strip. Paint composes each frame off-screen before
 * copying it to the window, and ShowModal pumps messages until modalResult_ becomes nonzero.
 */
#include "launcher/ChooserDialog_win.h"

#include <windowsx.h>


#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

// Window class of the dialog, registered by each constructor.
constexpr wchar_t kDialogClass[] = L"Tfrm_CustomDlgNew";
// Face that DialogFace looks for first.
constexpr wchar_t kPreferredFace[] = L"微软雅黑";
// A move driven by the mouse: SC_MOVE with the caption's hit-test code, as
// the system itself sends for a caption drag. (Other codes in the low bits
// leave the window where it is in some move loops.)
constexpr UINT kDragCommand = SC_MOVE | HTCAPTION;

// Geometry inside the client area (pnlBody's border is 1 pixel wide).
constexpr int kBorder = 1;
constexpr int kTitleHeight = 44;   // pnl_Titile, its last row the line
constexpr int kTopRightWidth = 100;  // brixPnlTopRight
constexpr POINT kLabelAt = {16, 9};  // lblSysTitle in pnl_Titile
constexpr RECT kCloseIn = {71, 3, 71 + 24, 3 + 24};   // sbtn_Close in brixPnlTopRight
constexpr RECT kMaxIn = {42, 3, 42 + 24, 3 + 24};     // sbtn_Max and sbtn_restore
constexpr RECT kButton1In = {64, 32, 64 + 290, 32 + 48};    // PNGImageButtonEx1 in pnl_client
constexpr RECT kButton2In = {64, 120, 64 + 290, 120 + 48};  // PNGImageButtonEx2

const Gdiplus::Color kWhite(255, 255, 255, 255);
// Colour of the outer border and of the title strip's bottom line.
const Gdiplus::Color kLine(255, 0xCA, 0xCA, 0xCA);
const Gdiplus::Color kTitleText(255, 0x33, 0x33, 0x33);
// Fill of the first choice button; its hover and pressed images are darker copies made by
// SetBarImages.
const Gdiplus::Color kPortableBar(255, 0xF0, 0xAD, 0x4E);
const Gdiplus::Color kLocalBar(255, 0x31, 0xC3, 0x7C);
// Plate colours of the close button's normal, hover and pressed images.
const Gdiplus::Color kCloseNormal(255, 0xB4, 0xB4, 0xB4);
const Gdiplus::Color kCloseHover(255, 0xE8, 0x4E, 0x40);
const Gdiplus::Color kClosePressed(255, 0xC0, 0x39, 0x2B);

// Caption of the first choice button, whose click gives kModalYes.
constexpr char16_t kPortableCaption[] = u"进入行税匣（安全U盾）";
// Caption of the second choice button, whose click gives kModalNo.
constexpr char16_t kLocalCaption[] = u"进入硬盘版";

// Keeps GDI+ started for its own lifetime. Shutdown runs only when startup succeeded, using the
// token startup returned, and copying is deleted so that shutdown cannot run twice.
class TGdiplusSession {
 public:
  TGdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~TGdiplusSession() {
    if (ok_) Gdiplus::GdiplusShutdown(token_);
  }
  TGdiplusSession(const TGdiplusSession&) = delete;
  TGdiplusSession& operator=(const TGdiplusSession&) = delete;

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

// Font enumeration callback that writes the first acceptable face name into the std::wstring
// passed as `found`. Returning 0 ends the enumeration, while returning 1 skips to the next face.
int CALLBACK NoteFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
  // Vertical ("@") faces draw sideways.
  if (font->lfFaceName[0] == L'@') return 1;
  *reinterpret_cast<std::wstring*>(found) = font->lfFaceName;
  return 0;
}

// The dialog's face: the preferred one where it is installed, else the first
// simplified-Chinese face of the system (empty: the system's own choice).
const std::wstring& DialogFace() {
  // Worked out once, on the first call, and kept for the rest of the process.
  static const std::wstring face = [] {
    const TWindowDC screen(nullptr);
    LOGFONTW query = {};
    // With a face name set, the enumeration reports only that face in this character set; an empty
    // name lists every face in it.
    query.lfCharSet = GB2312_CHARSET;
    std::wstring found;
    wcscpy(query.lfFaceName, kPreferredFace);
    EnumFontFamiliesExW(screen.get(), &query, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    if (!found.empty()) return found;
    // The preferred face is not installed, so the name is cleared to take the first face of the
    // character set instead; an empty result leaves the choice to the system in DialogFont.
    query.lfFaceName[0] = L'\0';
    EnumFontFamiliesExW(screen.get(), &query, NoteFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
  }();
  return face;
}

// A font of the dialog's face `pixels` high (the em height); GDI+ takes it
// from a GDI font, which also works for faces it cannot name itself.
std::unique_ptr<Gdiplus::Font> DialogFont(int pixels, bool bold) {
  LOGFONTW lf = {};
  // A negative height asks for the em height rather than the cell height, so 19 gives a 19-pixel
  // em.
  lf.lfHeight = -pixels;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = GB2312_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  // lf is zero-filled, so copying at most LF_FACESIZE - 1 characters leaves the name terminated.
  wcsncpy(lf.lfFaceName, DialogFace().c_str(), LF_FACESIZE - 1);
  const unique_hgdiobj font(CreateFontIndirectW(&lf));
  const TWindowDC screen(nullptr);
  // GDI+ builds its font from the one selected into this DC.
  const TSelectObject selected(screen.get(), font.get());
  return std::make_unique<Gdiplus::Font>(screen.get(), static_cast<HFONT>(font.get()));
}

Gdiplus::Color Darker(const Gdiplus::Color& c, double factor) {
  // Scales each colour channel, rounding to nearest, and keeps alpha. For 0xF0 (240) at 0.94:
  // 225.6 + 0.5 = 226.1, truncated to 226.
  const auto scale = [factor](BYTE v) { return static_cast<BYTE>(v * factor + 0.5); };
  return Gdiplus::Color(c.GetA(), scale(c.GetR()), scale(c.GetG()), scale(c.GetB()));
}

std::unique_ptr<Gdiplus::Bitmap> NewImage(int width, int height) {
  // Premultiplied 32-bit pixels, so antialiased edges blend over what lies beneath.
  return std::make_unique<Gdiplus::Bitmap>(width, height, PixelFormat32bppPARGB);
}

// A flat bar with slightly rounded corners.
std::unique_ptr<Gdiplus::Bitmap> BarImage(int width, int height, const Gdiplus::Color& color) {
  auto image = NewImage(width, height);
  Gdiplus::Graphics g(image.get());
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  constexpr Gdiplus::REAL d = 6;  // corner diameter
  const Gdiplus::REAL w = static_cast<Gdiplus::REAL>(width), h = static_cast<Gdiplus::REAL>(height);
  Gdiplus::GraphicsPath path;
  // Four quarter arcs of diameter 6, clockwise from the top-left corner. The path joins each arc
  // to the previous one with a straight edge, and CloseFigure adds the left edge.
  path.AddArc(0.0f, 0.0f, d, d, 180, 90);
  path.AddArc(w - d, 0.0f, d, d, 270, 90);
  path.AddArc(w - d, h - d, d, d, 0, 90);
  path.AddArc(0.0f, h - d, d, d, 90, 90);
  path.CloseFigure();
  const Gdiplus::SolidBrush brush(color);
  g.FillPath(&brush, &path);
  return image;
}

// The close icon: a white cross on a round plate.
std::unique_ptr<Gdiplus::Bitmap> CloseImage(const Gdiplus::Color& plate) {
  auto image = NewImage(24, 24);
  Gdiplus::Graphics g(image.get());
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  const Gdiplus::SolidBrush brush(plate);
  // The plate has a diameter of 20 and is inset 2 pixels in the 24 x 24 image. Each stroke of the
  // cross runs from 8.5 to 15.5 on both axes, centred on 12.
  g.FillEllipse(&brush, 2.0f, 2.0f, 20.0f, 20.0f);
  Gdiplus::Pen pen(kWhite, 1.8f);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
  g.DrawLine(&pen, 8.5f, 8.5f, 15.5f, 15.5f);
  g.DrawLine(&pen, 15.5f, 8.5f, 8.5f, 15.5f);
  return image;
}

// Moves a rectangle by (dx, dy), turning panel-relative rectangles into client coordinates.
RECT Offset(const RECT& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

void SetBarImages(TPNGImageButton& button, const Gdiplus::Color& color) {
  // The images take the size of the bounds, so the bounds must be set first; for the choice
  // buttons that size is 290 x 48.
  const int w = button.bounds.right - button.bounds.left, h = button.bounds.bottom - button.bounds.top;
  button.normalImage = BarImage(w, h, color);
  // All three states use the same bar shape: hover is slightly darker and pressed darker still.
  button.hoverImage = BarImage(w, h, Darker(color, 0.94));
  button.pressedImage = BarImage(w, h, Darker(color, 0.86));
}

}  // namespace

int ShowChooser(std::u16string_view prompt) {
  // GDI+ must be running before the dialog makes its fonts and bitmaps, and it must outlive them.
  const TGdiplusSession gdiplus;
  int result = kModalCancel;
  {
    Tfrm_CustomDlgNew dialog(prompt);
    result = dialog.ShowModal();
  }
  // The close button, WM_CLOSE, a quit message or a window that could not be made all give -1.
  switch (result) {
    case kModalYes: return 1;
    case kModalNo: return 0;
    default: return -1;
  }
}

Tfrm_CustomDlgNew::Tfrm_CustomDlgNew(std::u16string_view prompt) : prompt_(prompt) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kDialogClass;
  // A second dialog's registration fails because the class already exists, and creation below then
  // uses that class.
  RegisterClassExW(&wc);

  // The fixed layout: the title strip with its label and, at its right end,
  // the window buttons; below it the two choices.
  LayoutTitleButtons(kClientWidth);
  sbtn_Close.normalImage = CloseImage(kCloseNormal);
  sbtn_Close.hoverImage = CloseImage(kCloseHover);
  sbtn_Close.pressedImage = CloseImage(kClosePressed);
  // Setting the result is enough, because ShowModal's loop checks it after every message.
  sbtn_Close.onClick = [this] { modalResult_ = kModalCancel; };
  sbtn_Max.visible = sbtn_restore.visible = false;
  sbtn_Max.onClick = sbtn_restore.onClick = [this] { ToggleMaximized(); };
  const int clientTop = kBorder + kTitleHeight;
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  struct TChoice {
    TPNGImageButtonEx& button;
    RECT at;
    Gdiplus::Color color;
    const char16_t* caption;
    int result;
  };
  for (const TChoice& c : {TChoice{PNGImageButtonEx1, kButton1In, kPortableBar, kPortableCaption, kModalYes},
                           TChoice{PNGImageButtonEx2, kButton2In, kLocalBar, kLocalCaption, kModalNo}}) {
    // The panel-relative rectangle is moved below the border and the title strip, so kButton1In
    // becomes {65, 77, 355, 125}.
    c.button.bounds = Offset(c.at, kBorder, clientTop);
    SetBarImages(c.button, c.color);
    c.button.caption = c.caption;
    c.button.font = DialogFont(19, true);
    c.button.captionColor = kWhite;
    c.button.cursor = hand;
    // The result is copied so that each lambda keeps its own value rather than referring to the
    // loop's temporary entry.
    const int result = c.result;
    c.button.onClick = [this, result] { modalResult_ = result; };
  }
  titleFont_ = DialogFont(15, false);
  maximizeOffered_ = sbtn_Max.visible;

  // Centred on the primary screen; for example, on a screen 1920 pixels wide, x = (1920 - 419) / 2
  // = 750.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kClientWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kClientHeight) / 2;
  // Frameless, so the window is its client area; fixed pixels whatever the
  // screen's DPI (the program declares itself DPI-aware).
  window_ = CreateWindowExW(WS_EX_APPWINDOW, kDialogClass, as_wcstr(prompt_.c_str()), WS_POPUP | WS_CLIPCHILDREN, x, y,
                            kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  // The shadow is made only for a real window, whose messages it then watches in order to follow
  // it.
  if (window_) shadow_ = std::make_unique<TFormShadow>(window_);
}

Tfrm_CustomDlgNew::~Tfrm_CustomDlgNew() {
  // WM_DESTROY, handled in Message, releases the shadow while this window still exists.
  if (window_) DestroyWindow(window_);
}

int Tfrm_CustomDlgNew::ShowModal() {
  if (!window_) return kModalCancel;
  // Zero means "no result yet". Each kModal value is a nonzero dialog ID, so any click, close or
  // failure ends the loop.
  modalResult_ = 0;
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  UpdateWindow(window_);
  MSG msg;
  while (modalResult_ == 0) {
    // GetMessageW returns -1 on error and 0 for WM_QUIT; both end the dialog as a cancel.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // The loop that owns the quit request must see it too.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      modalResult_ = kModalCancel;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The window is hidden, not destroyed; the destructor destroys it.
  ShowWindow(window_, SW_HIDE);
  return modalResult_;
}

LRESULT CALLBACK Tfrm_CustomDlgNew::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The creation parameter is the dialog passed by the constructor, and it is stored at the first
  // message that carries it so later messages can find it. window_ is set here because Message
  // uses it before CreateWindowExW returns.
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Tfrm_CustomDlgNew*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Tfrm_CustomDlgNew*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE have no object attached yet.
  if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->Message(msg, wParam, lParam);
}

std::array<TPNGImageButton*, 5> Tfrm_CustomDlgNew::Buttons() {
  // The order matters to ButtonAt, where the first button containing the point wins, and it is
  // also the painting order.
  return {&PNGImageButtonEx1, &PNGImageButtonEx2, &sbtn_Close, &sbtn_Max, &sbtn_restore};
}

TPNGImageButton* Tfrm_CustomDlgNew::ButtonAt(POINT p) {
  for (TPNGImageButton* b : Buttons()) {
    if (b->Contains(p)) return b;
  }
  return nullptr;
}

void Tfrm_CustomDlgNew::LayoutTitleButtons(int width) {
  // brixPnlTopRight keeps to the title strip's right end.
  const int right = width - kBorder - kTopRightWidth;
  sbtn_Close.bounds = Offset(kCloseIn, right, kBorder);
  sbtn_Max.bounds = sbtn_restore.bounds = Offset(kMaxIn, right, kBorder);
}

// True for client rows 1 to 44, from just below the top border to the strip's bottom line; x is
// not checked.
bool Tfrm_CustomDlgNew::InTitleStrip(POINT p) const {
  // pnl_Titile with lblSysTitle and brixPnlTopRight on it.
  return p.y >= kBorder && p.y < kBorder + kTitleHeight;
}

void Tfrm_CustomDlgNew::ToggleMaximized() {
  if (!IsZoomed(window_)) {
    // Remembers the window's place and size so that restoring can return to them.
    GetWindowRect(window_, &restoreBounds_);
    RECT tray = {};
    // The taskbar's height, or zero when no taskbar window is found.
    if (const HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr)) GetWindowRect(taskbar, &tray);
    ShowWindow(window_, SW_SHOWMAXIMIZED);
    // The maximised size is replaced by the full screen width and by the screen height less the
    // taskbar's height.
    SetWindowPos(window_, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN) - (tray.bottom - tray.top), SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    ShowWindow(window_, SW_RESTORE);
    SetWindowPos(window_, nullptr, restoreBounds_.left, restoreBounds_.top, restoreBounds_.right - restoreBounds_.left,
                 restoreBounds_.bottom - restoreBounds_.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The button visibility follows the window's actual state after the change.
  const bool maximized = IsZoomed(window_) != FALSE;
  sbtn_Max.visible = !maximized;
  sbtn_restore.visible = maximized;
  Invalidate();
}

LRESULT Tfrm_CustomDlgNew::Message(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Only meaningful for mouse messages, whose lParam holds client coordinates.
  const POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const auto buttons = Buttons();
  switch (msg) {
    case WM_ACTIVATE:
      // Each activation re-enables the shadow, which then appears after its short timer.
      if (LOWORD(wParam) != WA_INACTIVE && shadow_) shadow_->Enable();
      break;
    case WM_DESTROY: shadow_.reset(); break;
    // LOWORD(lParam) is the new client width, which keeps the title buttons at the strip's right
    // end.
    case WM_SIZE: LayoutTitleButtons(LOWORD(lParam)); break;
    // Returning without DefWindowProcW keeps the window from being destroyed here; the dialog ends
    // through ShowModal and the destructor instead.
    case WM_CLOSE: modalResult_ = kModalCancel; return 0;
    // Paint covers the whole client area, so skipping the erase avoids a flash of background.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(window_, &ps);
      Paint(dc);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_SETCURSOR:
      // Handled only over the client area. The cursor position is read because WM_SETCURSOR
      // carries no point, and a button's own cursor (the choice buttons' hand) wins over the
      // arrow.
      if (LOWORD(lParam) == HTCLIENT) {
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(window_, &at);
        const TPNGImageButton* b = ButtonAt(at);
        SetCursor(b && b->cursor ? b->cursor : LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE: {
      // Leave tracking is one-shot, so it is requested again on the first move after each
      // WM_MOUSELEAVE.
      if (!tracking_) {
        TRACKMOUSEEVENT track = {sizeof(track), TME_LEAVE, window_, 0};
        tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      bool changed = false;
      // Every button sees the move, so the button the mouse just left loses its hover too; one
      // repaint covers all the changes.
      for (TPNGImageButton* b : buttons) changed |= b->MouseMove(p);
      if (changed) Invalidate();
      return 0;
    }
    case WM_MOUSELEAVE: {
      tracking_ = false;
      bool changed = false;
      for (TPNGImageButton* b : buttons) changed |= b->MouseLeave();
      if (changed) Invalidate();
      return 0;
    }
    case WM_LBUTTONDOWN:
      // A press on an enabled button captures the mouse, so the release reaches this window even
      // outside it.
      if (TPNGImageButton* b = ButtonAt(p)) {
        if (b->MouseDown(p)) {
          SetCapture(window_);
          Invalidate();
        }
      } else if (InTitleStrip(p) && !IsZoomed(window_)) {
        // Dragging the title strip moves the dialog.
        ReleaseCapture();
        // Enters the system's move loop, and SendMessageW returns when the drag ends. Dragging is
        // not offered while the window is maximised.
        SendMessageW(window_, WM_SYSCOMMAND, kDragCommand, 0);
      }
      return 0;
    case WM_LBUTTONUP: {
      bool changed = false;
      // Only the pressed button reacts. Its onClick runs when the release is inside it, which may
      // set the modal result and end ShowModal's loop.
      for (TPNGImageButton* b : buttons) changed |= b->MouseUp(p);
      // After the click: giving up the capture cancels a press still held.
      if (GetCapture() == window_) ReleaseCapture();
      if (changed) Invalidate();
      return 0;
    }
    case WM_CAPTURECHANGED: {
      // Capture taken away mid-press: no click.
      bool changed = false;
      // (-1, -1) lies outside every button, so MouseUp clears the press without firing a click.
      for (TPNGImageButton* b : buttons) changed |= b->MouseUp({-1, -1});
      if (changed) Invalidate();
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      // Double-clicks arrive because the class has CS_DBLCLKS. This one acts only on an empty part
      // of the strip, and only while a max or restore button is shown.
      if (InTitleStrip(p) && !ButtonAt(p) && (sbtn_Max.visible || sbtn_restore.visible)) ToggleMaximized();
      return 0;
  }
  return DefWindowProcW(window_, msg, wParam, lParam);
}

void Tfrm_CustomDlgNew::Paint(HDC dc) {
  RECT client;
  GetClientRect(window_, &client);
  const int width = client.right, height = client.bottom;
  // Drawn off-screen in one go, so that nothing flickers.
  const unique_hdc memory(CreateCompatibleDC(dc));
  const unique_hgdiobj bitmap(CreateCompatibleBitmap(dc, width, height));
  if (!memory || !bitmap) return;
  const TSelectObject selected(memory.get(), bitmap.get());
  {
    // The Graphics object lives only inside this block, so all its drawing is finished before
    // BitBlt copies the bitmap.
    Gdiplus::Graphics g(memory.get());
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.Clear(kWhite);
    const Gdiplus::SolidBrush line(kLine);
    // pnlBody's border and the title strip's bottom line.
    g.FillRectangle(&line, 0, 0, width, kBorder);
    g.FillRectangle(&line, 0, height - kBorder, width, kBorder);
    g.FillRectangle(&line, 0, 0, kBorder, height);
    g.FillRectangle(&line, width - kBorder, 0, kBorder, height);
    // The title line sits at y = 1 + 44 - 1 = 44, the strip's last row, between the side borders.
    g.FillRectangle(&line, kBorder, kBorder + kTitleHeight - 1, width - 2 * kBorder, 1);
    if (titleFont_) {
      const Gdiplus::SolidBrush text(kTitleText);
      // The label is drawn at (17, 10): lblSysTitle's position shifted by the border.
      const Gdiplus::PointF at(static_cast<Gdiplus::REAL>(kBorder + kLabelAt.x),
                               static_cast<Gdiplus::REAL>(kBorder + kLabelAt.y));
      g.DrawString(as_wcstr(prompt_.c_str()), static_cast<INT>(prompt_.size()), titleFont_.get(), at, &text);
    }
    // Buttons are painted in Buttons() order, and hidden buttons draw nothing.
    for (const TPNGImageButton* b : Buttons()) b->Paint(g);
  }
  BitBlt(dc, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}
