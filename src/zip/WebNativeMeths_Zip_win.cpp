// Web methods of the archive services.
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/WebNativeMeths_win.h"

namespace {

const TWebMethodBinding kBindings[] = {
    {u"ExtractZipFile",
     [](TWebCall& c) { c.Result(c.Native().ExtractZipFile(c.Text(u"zipFile"), c.Text(u"desDir"))); }},
};

}  // namespace

std::span<const TWebMethodBinding> ZipWebMethods() { return kBindings; }
