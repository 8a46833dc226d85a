// Ostrel.exe: decides between the local and the portable tax environment and
// starts the host program DeskShell.exe from its own directory.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/ChooserDialog_win.h"
#include "launcher/LaunchCommand.h"
#include "launcher/RDKExtInterface_win.h"
#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "public/win/ShellProcess_win.h"
#include "public/win/WinComObject.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

std::vector<std::u16string> Arguments() {
  int count = 0;
  const unique_hlocal list(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::u16string> args;
  const auto* items = static_cast<wchar_t* const*>(list.get());
  for (int i = 0; items && i < count; ++i) args.emplace_back(as_u16view(items[i]));
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const TComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const std::vector<std::u16string> args = Arguments();
  const TLaunchProbe probe{
      [] { return RDKExtInterface().GetRDKIsInsert(); },
      [] { return RDKExtInterface().GetRDKStartup(); },
      [](std::u16string_view prompt) { return ShowChooser(prompt); },
  };
  if (const auto option = DecideLaunch(args, probe)) {
    // The host lies beside the launcher, wherever the launcher was started
    // from: its own file, not argument 0 (often relative or a bare name).
    const std::u16string ownDir = ExtractFilePath(ModuleFileName(nullptr));
    RunShellProcess(ownDir + u"DeskShell.exe", HostParameters(args, *option), SW_SHOW, false);
  }
  ReleaseRDKExtInterface();
  return 0;
}
