// Image buttons: graphic controls (no window of their own) that their parent
// paints and feeds with mouse input. TPNGImageButton paints an image with
// per-pixel alpha for its state (normal, hover, pressed, disabled), drawn as
// it is, stretched or tiled; TPNGImageButtonEx also draws a caption over it.
#pragma once

#include <windows.h>
// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <gdiplus.h>

#include <functional>
#include <memory>
#include <string>

enum class TImageDrawMode { Normal, Stretch, Tile };
enum class TCaptionAlign { Left, Right, Center };

class TPNGImageButton {
 public:
  virtual ~TPNGImageButton() = default;

  RECT bounds = {};  // in the parent's client area
  bool visible = true;
  bool enabled = true;
  TImageDrawMode drawMode = TImageDrawMode::Normal;
  HCURSOR cursor = nullptr;  // over the control; none = the parent's
  std::unique_ptr<Gdiplus::Bitmap> normalImage, hoverImage, pressedImage, disabledImage;
  std::function<void()> onClick;

  bool Contains(POINT p) const { return visible && PtInRect(&bounds, p); }
  bool Hot() const { return hot_; }
  virtual void Paint(Gdiplus::Graphics& g) const;

  // Mouse input in the parent's client coordinates; each returns whether the
  // control's look changed.
  bool MouseMove(POINT p);
  bool MouseLeave();
  bool MouseDown(POINT p);
  // Fires onClick when the button is released over the control.
  bool MouseUp(POINT p);

 protected:
  Gdiplus::Bitmap* CurrentImage() const;

 private:
  bool hot_ = false;
  bool down_ = false;
};

class TPNGImageButtonEx : public TPNGImageButton {
 public:
  std::u16string caption;
  std::unique_ptr<Gdiplus::Font> font;
  Gdiplus::Color captionColor{255, 0, 0, 0};
  TCaptionAlign align = TCaptionAlign::Center;
  int captionOffsetX = 0, captionOffsetY = 0;

  void Paint(Gdiplus::Graphics& g) const override;
};
