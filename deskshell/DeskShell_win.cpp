// DeskShell: a development host for pages that use KVNative. It loads
// KVNative.dll from its own folder, serves a page folder on 127.0.0.1 to any
// browser, gives the pages the bridge through /KVNative/require.js, and runs
// the library's calls on its main thread as a shell does.
//
//   DeskShell.exe [--root=<folder>] [--port=<n>] [--open]
//
//   --root=<folder>  the page folder (default: the "demo" folder beside
//                    DeskShell.exe); relative to the current folder
//   --port=<n>       the port on 127.0.0.1 (default 0: a free one)
//   --open           opens the address in the default browser
// Other arguments (those a launcher passes on, such as "runmode=qbz") are
// ignored; pages read them with kv.getCommandLine().
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "deskshell/ShellHost_win.h"
#include "deskshell/ShellServer_win.h"
#include "deskshell/ShellWindow_win.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

namespace {

struct TShellOptions {
  std::u16string root;
  int port = 0;
  bool open = false;
  bool help = false;
  std::vector<std::u16string> ignored;
  std::u16string error;
};

TShellOptions ParseOptions(const std::vector<std::u16string>& args) {
  TShellOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    const auto value = [&](std::u16string_view name, std::u16string& out) {
      if (a.starts_with(name) && a.size() > name.size() && a[name.size()] == u'=') {
        out = a.substr(name.size() + 1);
        return true;
      }
      if (a == name && i + 1 < args.size()) {
        out = args[++i];
        return true;
      }
      return false;
    };
    std::u16string text;
    if (value(u"--root", text)) {
      o.root = text;
    } else if (value(u"--port", text)) {
      const std::string digits = Utf16ToUtf8(text);
      char* end = nullptr;
      const long port = std::strtol(digits.c_str(), &end, 10);
      if (digits.empty() || *end || port < 0 || port > 65535) o.error = u"--port wants a number from 0 to 65535";
      else o.port = static_cast<int>(port);
    } else if (a == u"--open") {
      o.open = true;
    } else if (a == u"--help" || a == u"-h" || a == u"/?") {
      o.help = true;
    } else {
      o.ignored.push_back(a);
    }
  }
  return o;
}

void Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

std::string PageScript() {
  HRSRC info = FindResourceW(nullptr, L"DESKSHELL_PAGE", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, info)) : std::string();
}

DWORD g_mainThread = 0;

BOOL WINAPI OnConsoleControl(DWORD) {
  PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
  return TRUE;
}

int Run(const TShellOptions& options) {
  const std::u16string exeDir = HostExecutableDir();
  std::u16string root = options.root.empty() ? exeDir + u"\\demo" : options.root;
  root = SizedText([&](wchar_t* buffer, DWORD size) { return GetFullPathNameW(as_wcstr(root.c_str()), size, buffer, nullptr); });
  while (root.size() > 3 && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
  if (!IsDirectory(root)) {
    Print("DeskShell: the page folder " + Utf16ToUtf8(root) + " does not exist\n");
    return 2;
  }

  TShellHost host;
  const std::u16string loadError = host.Load(exeDir + u"\\KVNative.dll");
  if (!loadError.empty()) {
    Print("DeskShell: " + Utf16ToUtf8(loadError) + "\n");
    return 3;
  }
  TShellServer server(host, root, PageScript());
  const std::string listenError = server.Listen(static_cast<uint16_t>(options.port));
  if (!listenError.empty()) {
    Print("DeskShell: " + listenError + "\n");
    host.Unload();
    return 4;
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  host.SetBaseUrl(u"http://127.0.0.1:" + AsciiToUtf16(std::to_string(server.Port())) + u"/KVNative");

  TShellWindow window([&host] { return host.CallCount(); });
  if (window.Create(AsciiToUtf16(address), root)) host.SetWindow(window.Handle());
  else Print("DeskShell: no desktop for the window; the window methods will find none\n");

  server.Serve();
  for (const std::u16string& a : options.ignored) Print("DeskShell: ignoring the argument " + Utf16ToUtf8(a) + "\n");
  Print("DeskShell serving " + Utf16ToUtf8(root) + "\nOpen " + address +
        " in a browser (Ctrl+C or closing the DeskShell window stops it)\n");
  if (options.open) ShellExecuteW(nullptr, L"open", as_wcstr(AsciiToUtf16(address).c_str()), nullptr, nullptr, SW_SHOWNORMAL);

  g_mainThread = GetCurrentThreadId();
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // Connections end; calls they are waiting for still run here.
  server.BeginStop();
  host.StopEvents();
  if (!PumpMessagesUntil([&] { return server.Idle(); }, 10000)) {
    // A call that never returns keeps its connection: the library stays.
    Print("DeskShell: a page call did not end; leaving without unloading KVNative.dll\n");
    std::fflush(stdout);
    ExitProcess(5);
  }
  host.Unload();
  window.Destroy();
  Print("DeskShell stopped\n");
  return 0;
}

}  // namespace

int main() {
  SetConsoleOutputCP(CP_UTF8);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::u16string> args;
  for (int i = 1; argv && i < argc; ++i) args.emplace_back(as_u16view(argv[i]));
  LocalFree(argv);
  const TShellOptions options = ParseOptions(args);
  if (options.help || !options.error.empty()) {
    if (!options.error.empty()) Print("DeskShell: " + Utf16ToUtf8(options.error) + "\n");
    Print("DeskShell.exe [--root=<folder>] [--port=<n>] [--open]\n"
          "  --root=<folder>  the page folder (default: demo beside DeskShell.exe)\n"
          "  --port=<n>       the port on 127.0.0.1 (default: a free one)\n"
          "  --open           open the address in the default browser\n"
          "Other arguments are ignored. Pages include /KVNative/require.js and call the bridge as kv.\n");
    return options.help ? 0 : 1;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    Print(std::string("DeskShell: ") + e.what() + "\n");
    return 1;
  }
}
