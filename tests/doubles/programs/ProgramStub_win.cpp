// A started program: logs "start" with its whole command line ("cmdline")
// and its current directory ("cwd"), then ends.
#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::wstring cwd(32768, L'\0');
  cwd.resize(GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
  return Call("start", {{"cmdline", FromWide(GetCommandLineW())}, {"cwd", FromWide(cwd)}}, 0);
}
