// Web methods of the window group: each acts on the frame window of the
// calling page, found anew for every call.
#include "public/base/NativeError.h"
#include "src/bridge/WebMethodBind_win.h"
#include "src/window/WindowMethod_win.h"

// Runs after the row's parameters are read: the page's frame window becomes
// the service object's last window handle and the window methods' target.
TWindowMethod& ServiceObject(TWebCall& call, std::type_identity<TWindowMethod>) {
  HWND browser = nullptr;
  if (FAILED(call.Context()->GetWindowHandle(&browser))) browser = nullptr;
  TNativeMethod& native = call.Native();
  native.SetLastWindowHandle(FrameWindowOf(browser));
  TWindowMethod* methods = native.Window();
  if (!methods) throw ENativeError(u"The window methods are gone");
  return *methods;
}

namespace {

using W = TWindowMethod;

const TWebMethodBinding kBindings[] = {
    Bind<u"WindowCommand", &W::Command>(),
    Bind<u"WindowBox", &W::Box>(),
    Bind<u"WindowMove", &W::Move>(),
    Bind<u"WindowBringToTop", &W::BringToTop>(),
    Bind<u"WindowIsZoomed", &W::IsZoomed>(),
    Bind<u"WindowIsIconic", &W::IsIconic>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
