/*
 * Draws image buttons and tracks their mouse state. The owner forwards mouse events, and each
 * handler updates the hot and pressed flags and returns whether the look changed, so the owner
 * knows when to repaint. Paint picks the image for the current state and draws it in the chosen
 * mode, and the Ex variant adds a caption on top.
 */
#include "launcher/ImageButton_win.h"

#include "public/win/WinText.h"

namespace {

Gdiplus::RectF RectOf(const RECT& r) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.left), static_cast<Gdiplus::REAL>(r.top),
                        static_cast<Gdiplus::REAL>(r.right - r.left), static_cast<Gdiplus::REAL>(r.bottom - r.top));
}

}  // namespace

// Disabled takes precedence over pressed, pressed needs the mouse over the button, and a press
// dragged off the button shows hover. A missing image falls back to the normal one.
Gdiplus::Bitmap* TPNGImageButton::CurrentImage() const {
  Gdiplus::Bitmap* image = nullptr;
  if (!enabled) image = disabledImage.get();
  else if (down_ && hot_) image = pressedImage.get();
  else if (hot_ || down_) image = hoverImage.get();
  return image ? image : normalImage.get();
}

void TPNGImageButton::Paint(Gdiplus::Graphics& g) const {
  if (!visible) return;
  Gdiplus::Bitmap* image = CurrentImage();
  if (!image) return;
  const INT w = static_cast<INT>(image->GetWidth()), h = static_cast<INT>(image->GetHeight());
  switch (drawMode) {
    case TImageDrawMode::Normal:
      // Draws at the image's own size from the top-left corner of the bounds.
      g.DrawImage(image, Gdiplus::Rect(bounds.left, bounds.top, w, h), 0, 0, w, h, Gdiplus::UnitPixel);
      break;
    case TImageDrawMode::Stretch: g.DrawImage(image, RectOf(bounds)); break;
    case TImageDrawMode::Tile: {
      Gdiplus::TextureBrush brush(image);
      // Tiles start at the button's corner rather than at the surface origin.
      brush.TranslateTransform(static_cast<Gdiplus::REAL>(bounds.left), static_cast<Gdiplus::REAL>(bounds.top));
      g.FillRectangle(&brush, RectOf(bounds));
      break;
    }
  }
}

bool TPNGImageButton::MouseMove(POINT p) {
  const bool hot = Contains(p) && enabled;
  if (hot == hot_) return false;
  hot_ = hot;
  return true;
}

bool TPNGImageButton::MouseLeave() {
  if (!hot_) return false;
  hot_ = false;
  return true;
}

bool TPNGImageButton::MouseDown(POINT p) {
  if (!Contains(p) || !enabled) return false;
  down_ = hot_ = true;
  return true;
}

bool TPNGImageButton::MouseUp(POINT p) {
  if (!down_) return false;
  down_ = false;
  // A click fires only on a release inside the button; the method returns true whenever a press
  // has ended.
  hot_ = Contains(p);
  if (hot_ && enabled && onClick) onClick();
  return true;
}

void TPNGImageButtonEx::Paint(Gdiplus::Graphics& g) const {
  TPNGImageButton::Paint(g);
  if (!visible || caption.empty() || !font) return;
  Gdiplus::RectF box = RectOf(bounds);
  Gdiplus::StringFormat format;
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  switch (align) {
    case TCaptionAlign::Left:
      format.SetAlignment(Gdiplus::StringAlignmentNear);
      // Leaves a 2-pixel margin on the aligned side.
      box.X += 2;
      box.Width -= 2;
      break;
    case TCaptionAlign::Right:
      format.SetAlignment(Gdiplus::StringAlignmentFar);
      box.Width -= 2;
      break;
    case TCaptionAlign::Center: format.SetAlignment(Gdiplus::StringAlignmentCenter); break;
  }
  box.X += static_cast<Gdiplus::REAL>(captionOffsetX);
  box.Y += static_cast<Gdiplus::REAL>(captionOffsetY);
  Gdiplus::Color color = captionColor;
  // Disabled captions use the system's grey text colour.
  if (!enabled) color.SetFromCOLORREF(GetSysColor(COLOR_GRAYTEXT));
  const Gdiplus::SolidBrush brush(color);
  g.DrawString(as_wcstr(caption.c_str()), static_cast<INT>(caption.size()), font.get(), box, &format, &brush);
}
