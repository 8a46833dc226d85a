// Web methods of the downloads and the download directory.
#include "src/bridge/WebMethodBind_win.h"

namespace {

using N = TNativeMethod;

const TWebMethodBinding kBindings[] = {
    Bind<u"Download", &N::Download>(),
    Bind<u"IsDownloading", &N::IsDownloading>(),
    Bind<u"StopDownload", &N::StopDownload>(),
    Bind<u"GetAllDownloadUrls", &N::GetAllDownloadUrls>(),
    Bind<u"GetDownloadDir", &N::GetDownloadDir>(),
    Bind<u"SetDownloadDir", &N::SetDownloadDir>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
