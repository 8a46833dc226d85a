// The window methods sub-object of the service object and the handle it acts on.
#include "src/bridge/NativeMethod_win.h"
#include "src/window/WindowMethod_win.h"

TWindowMethod* TNativeMethod::Window() {
  return SubObject(window_, [this] { return new TWindowMethod(lastWindowHandle_); });
}

void TNativeMethod::SetLastWindowHandle(HWND window) {
  lastWindowHandle_ = window;
  if (TWindowMethod* methods = Window()) methods->SetHandle(window);
}
