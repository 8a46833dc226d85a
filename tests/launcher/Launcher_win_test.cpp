// Ostrel.exe as the user starts it: copied with a DeskShell.exe double into
// a folder whose path has blanks and Chinese characters, with the device
// library double beside it, started from elsewhere. What the host double
// logged (its command line and current directory) shows the decision.
// CTest resource locks: device_drives x_desktop
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/LaunchCommand.h"
#include "tests/doubles/DeviceLayout.h"
#include "tests/doubles/DoubleFiles.h"

namespace {

struct TRun {
  DWORD exitCode = STILL_ACTIVE;
  std::vector<TDoubleCall> hostStarts;
};

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaceDouble(u"DeskShell.exe", host_);
    ASSERT_TRUE(CopyFileW(W(ExtractFilePath(ModuleFileName(nullptr)) + u"Ostrel.exe"), W(launcher_), FALSE));
  }

  // Places the device library double beside the launcher (none for an empty
  // control text); `built` is the variant.
  void Device(std::u16string_view control, std::u16string_view built = u"RDKAppGuard.dll") {
    if (!control.empty()) PlaceDouble(built, library_, control);
  }

  // Starts the launcher with `commandLine` (argument 0 included) in `cwd`.
  unique_handle Start(const std::u16string& commandLine, const std::u16string& cwd) {
    std::u16string line = commandLine;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(W(launcher_), as_wcstr(line), nullptr, nullptr, FALSE, 0, nullptr, W(cwd), &si, &pi)) {
      ADD_FAILURE() << "the launcher did not start: " << GetLastError();
      return unique_handle();
    }
    CloseHandle(pi.hThread);
    pid_ = pi.dwProcessId;
    return unique_handle(pi.hProcess);
  }

  // Waits for the launcher and for the host it started.
  TRun Finish(const unique_handle& process) {
    TRun run;
    if (!process) return run;
    if (WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the launcher did not end (a dialog where none belongs?)";
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 5000);
    }
    GetExitCodeProcess(process.get(), &run.exitCode);
    EXPECT_TRUE(WaitForProgramExit(host_, 20000));
    run.hostStarts = DoubleCalls(host_, "start");
    return run;
  }

  TRun Run(const std::u16string& args) {
    return Finish(Start(u"\"" + launcher_ + u"\"" + (args.empty() ? u"" : u" " + args), elsewhere_.Path()));
  }

  // The parameters the host got: its command line after its quoted path.
  std::u16string HostParams(const TDoubleCall& start) const {
    const std::u16string cmdline = start.Arg("cmdline");
    const std::u16string program = u"\"" + host_ + u"\"";
    EXPECT_EQ(cmdline.substr(0, program.size()), program);
    std::u16string params = cmdline.substr(std::min(program.size(), cmdline.size()));
    return params.empty() ? params : params.substr(1);
  }

  TDeviceLayout layout_;
  TScratchDir base_;
  TScratchDir elsewhere_;
  std::u16string dir_ = base_.Dir(u"办税 环境 (测试)") + u"\\";
  std::u16string launcher_ = dir_ + u"Ostrel.exe";
  std::u16string host_ = dir_ + u"DeskShell.exe";
  std::u16string library_ = dir_ + u"Roamdesk\\RDKAppGuard.dll";
  DWORD pid_ = 0;
};

TEST_F(Launcher, DecisionsWithoutTheChooser) {
  struct Case {
    const char* name;
    const char16_t* args;
    const char16_t* device;  // the library's control; empty = no library
    const char16_t* params;  // nullptr: the host is not started
    const char16_t* built = u"RDKAppGuard.dll";
  };
  const Case cases[] = {
      {"no device library", u"", u"", u""},
      {"device absent", u"a b", u"[RDKIsInsert]\r\nresult=0\r\n", u"a b"},
      {"presence crashes", u"", u"[RDKIsInsert]\r\ncrash=av\r\n", u""},
      {"portable start", u"RunMode=QBZ x", u"[RDKIsInsert]\r\nresult=1\r\n[RDKStartup]\r\nresult=1\r\n",
       u"RunMode=QBZ x"},
      {"portable start refused", u"runmode=qbz", u"[RDKIsInsert]\r\nresult=1\r\n[RDKStartup]\r\nresult=0\r\n",
       nullptr},
      {"portable start crashes", u"runmode=qbz", u"[RDKStartup]\r\ncrash=av\r\n", u"runmode=qbz"},
      {"portable start without a library", u"a;RUNMODE=QBZ", u"", u"a;RUNMODE=QBZ"},
      {"empty first argument", u"\"\" x", u"", u" x"},
      // A library without the two functions: not present, and no refusal.
      {"functions not exported", u"a", u"[GetRDKVersion]\r\n", u"a", u"bare\\RDKAppGuard.dll"},
      {"functions not exported, portable start", u"runmode=qbz", u"[GetRDKVersion]\r\n", u"runmode=qbz",
       u"bare\\RDKAppGuard.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteTree(dir_ + u"Roamdesk");
    Device(c.device, c.built);
    DeleteFileW(W(host_ + u".log"));
    const TRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.hostStarts.size(), c.params ? 1u : 0u);
    if (c.params) {
      EXPECT_EQ(HostParams(run.hostStarts[0]), c.params);
      EXPECT_EQ(run.hostStarts[0].Arg("cwd") + u"\\", dir_);
    }
    if (std::u16string_view(c.device).empty()) continue;
    // Loaded once, asked, and unloaded on the way out; the portable start
    // never asks for the device's presence.
    const std::vector<TDoubleCall> calls = DoubleCalls(library_);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().function, "load");
    EXPECT_EQ(DoubleCalls(library_, "load").size(), 1u);
    EXPECT_EQ(DoubleCalls(library_, "RDKIsInsert").empty(),
              HasRunModeOption({u"", c.args}) || std::u16string_view(c.built) != u"RDKAppGuard.dll");
    if (std::u16string_view(c.device).find(u"crash") == std::u16string_view::npos) {
      EXPECT_EQ(calls.back().function, "unload");
    }
  }
}

TEST_F(Launcher, ArgumentsReachTheHostWhole) {
  const TRun run = Run(u"\"a b\" \"say \\\"hi\\\"\" \"C:\\my dir\\\\\" plain");
  ASSERT_EQ(run.hostStarts.size(), 1u);
  const std::u16string cmdline = run.hostStarts[0].Arg("cmdline");
  int count = 0;
  const unique_hlocal argv(CommandLineToArgvW(W(cmdline), &count));
  const auto* items = static_cast<wchar_t* const*>(argv.get());
  std::vector<std::u16string> args;
  for (int i = 1; items && i < count; ++i) args.emplace_back(as_u16view(items[i]));
  EXPECT_EQ(args, (std::vector<std::u16string>{u"a b", u"say \"hi\"", u"C:\\my dir\\", u"plain"}))
      << Utf16ToUtf8(cmdline);
}

TEST_F(Launcher, FindsTheHostBesideItselfWhenStartedByBareName) {
  // Argument 0 is a bare name and the current directory holds another host:
  // the launcher's own directory still decides.
  const std::u16string decoy = elsewhere_ / u"DeskShell.exe";
  PlaceDouble(u"DeskShell.exe", decoy);
  const TRun run = Finish(Start(u"Ostrel.exe a", elsewhere_.Path()));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.hostStarts.size(), 1u);
  EXPECT_EQ(HostParams(run.hostStarts[0]), u"a");
  EXPECT_EQ(run.hostStarts[0].Arg("cwd") + u"\\", dir_);
  EXPECT_TRUE(WaitForProgramExit(decoy, 20000));
  EXPECT_TRUE(DoubleCalls(decoy).empty());
}

TEST_F(Launcher, DeviceProgramStartsOncePerRun) {
  if (!TDeviceLayout::DrivesAvailable()) GTEST_SKIP() << "the prefix has no test drives R: and Q:";
  // No library anywhere: the launcher searches when its probe is made and
  // again for the presence question.
  const std::u16string program = u"R:\\Roamdesk\\RDKLauncher.exe";
  PlaceDouble(u"RDKLauncher.exe", program);
  const TRun run = Run(u"");
  EXPECT_EQ(run.hostStarts.size(), 1u);
  ASSERT_TRUE(WaitForProgramExit(program, 20000));
  EXPECT_EQ(DoubleCalls(program, "start").size(), 1u);
}

TEST_F(Launcher, NeverLoadsALibraryFromTheCurrentDirectory) {
  if (!TDeviceLayout::DrivesAvailable()) GTEST_SKIP() << "the prefix has no test drives R: and Q:";
  // The device names a mirror that is not there; the current directory
  // holds a library that would say the device is present.
  TDeviceLayout::WriteText(u"R:\\Roamdesk\\RDKCore.dat", u"[mir]\r\npath=KVTestMirror\\missing\r\n");
  const std::u16string stray = elsewhere_ / u"Roamdesk\\RDKAppGuard.dll";
  PlaceDouble(u"RDKAppGuard.dll", stray, u"[RDKIsInsert]\r\nresult=1\r\n");
  const TRun run = Run(u"");
  ASSERT_EQ(run.hostStarts.size(), 1u);
  EXPECT_EQ(HostParams(run.hostStarts[0]), u"");
  EXPECT_TRUE(DoubleCalls(stray).empty());
}

// The top-level windows of process `pid` with class `name`.
struct TWindowQuery {
  DWORD pid;
  const wchar_t* name;
  std::vector<HWND> found;
};

BOOL CALLBACK NoteWindow(HWND hwnd, LPARAM p) {
  auto* q = reinterpret_cast<TWindowQuery*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (owner == q->pid && wcscmp(cls, q->name) == 0) q->found.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> WindowsOf(DWORD pid, const wchar_t* name) {
  TWindowQuery query{pid, name, {}};
  EnumWindows(NoteWindow, reinterpret_cast<LPARAM>(&query));
  return query.found;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

RECT Inflated(RECT r, int by) {
  InflateRect(&r, by, by);
  return r;
}

bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST_F(Launcher, ChooserWindowAndItsShadow) {
  wchar_t display[64] = {};
  if (!GetEnvironmentVariableW(L"DISPLAY", display, 64)) GTEST_SKIP() << "no display";
  Device(u"[RDKIsInsert]\r\nresult=1\r\n[RDKStartup]\r\nresult=1\r\n");
  const unique_handle process = Start(u"\"" + launcher_ + u"\"", elsewhere_.Path());
  HWND dialog = nullptr, shadow = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto dialogs = WindowsOf(pid_, L"Tfrm_CustomDlgNew");
        const auto shadows = WindowsOf(pid_, L"TFormShadow");
        dialog = dialogs.empty() ? nullptr : dialogs[0];
        shadow = shadows.empty() ? nullptr : shadows[0];
        return dialog && shadow && IsWindowVisible(dialog) && IsWindowVisible(shadow);
      },
      20000));

  // A frameless 419 x 246 window in the middle of the screen, with the prompt
  // as its text, in front.
  RECT client, frame;
  GetClientRect(dialog, &client);
  GetWindowRect(dialog, &frame);
  EXPECT_EQ(client.right, 419);
  EXPECT_EQ(client.bottom, 246);
  EXPECT_EQ(frame.right - frame.left, 419);
  EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 419) / 2);
  EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - 246) / 2);
  EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & (WS_POPUP | WS_CAPTION | WS_THICKFRAME), WS_POPUP);
  wchar_t text[64] = {};
  GetWindowTextW(dialog, text, 64);
  EXPECT_EQ(std::u16string(as_u16cstr(text)), kChooserPrompt);
  EXPECT_EQ(GetForegroundWindow(), dialog);

  // The shadow: 16 pixels around it, behind it, never active, no taskbar
  // button, transparent to clicks.
  const LONG ex = GetWindowLongW(shadow, GWL_EXSTYLE);
  const LONG wanted = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
  EXPECT_EQ(ex & (wanted | WS_EX_APPWINDOW), wanted);
  RECT around;
  GetWindowRect(shadow, &around);
  EXPECT_TRUE(around == Inflated(frame, 16));
  bool dialogFirst = false;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == dialog) dialogFirst = true;
    if (w == shadow) break;
  }
  EXPECT_TRUE(dialogFirst);

  // It follows the dialog.
  SetWindowPos(dialog, nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(WaitFor(
      [&] {
        GetWindowRect(dialog, &frame);
        GetWindowRect(shadow, &around);
        return frame.left == 100 && around == Inflated(frame, 16);
      },
      5000));
  EXPECT_EQ(GetForegroundWindow(), dialog);

  // Closed without a choice: nothing starts.
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  const TRun run = Finish(process);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.hostStarts.empty());
  EXPECT_TRUE(DoubleCalls(library_, "RDKStartup").empty());
}

// A free port on 127.0.0.1, and the status line of "GET /" there (empty
// while nothing answers).
class TLoopback {
 public:
  TLoopback() { WSAStartup(MAKEWORD(2, 2), &data_); }
  ~TLoopback() { WSACleanup(); }

  int FreePort() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = Address(0);
    int size = sizeof(a);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    closesocket(s);
    return ntohs(a.sin_port);
  }

  std::string StatusLine(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const DWORD timeout = 3000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sockaddr_in a = Address(port);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
      const std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
      send(s, request.data(), static_cast<int>(request.size()), 0);
      char buffer[256];
      const int n = recv(s, buffer, sizeof(buffer), 0);
      if (n > 0) reply.assign(buffer, n);
    }
    closesocket(s);
    return reply.substr(0, reply.find('\r'));
  }

 private:
  static sockaddr_in Address(int port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
  }
  WSADATA data_;
};

TEST(LauncherChain, StartsTheDevelopmentHost) {
  // The build's own Ostrel.exe beside the development host: without a device
  // it starts DeskShell, which then serves its demo page.
  wchar_t display[64] = {};
  if (!GetEnvironmentVariableW(L"DISPLAY", display, 64)) GTEST_SKIP() << "no display";
  const std::u16string bin = ExtractFilePath(ModuleFileName(nullptr));
  const std::u16string host = bin + u"DeskShell.exe";
  if (!Exists(host)) GTEST_SKIP() << "no development host in this build";
  const TDeviceLayout layout;
  TLoopback loopback;
  const int port = loopback.FreePort();
  std::u16string line = u"\"" + bin + u"Ostrel.exe\" \"\" --port=" + AsciiToUtf16(std::to_string(port));
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, as_wcstr(line), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  const unique_handle launcher(pi.hProcess);
  ASSERT_EQ(WaitForSingleObject(launcher.get(), 30000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  GetExitCodeProcess(launcher.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u);
  std::string status;
  const DWORD start = GetTickCount();
  while ((status = loopback.StatusLine(port)).empty() && GetTickCount() - start < 30000) Sleep(200);
  EXPECT_EQ(status.substr(0, 5) + status.substr(8, 4), "HTTP/ 200") << status;
  // The host runs until it is closed: end the one the launcher started.
  const unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID != pi.dwProcessId) continue;
    const unique_handle child(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    if (child && TerminateProcess(child.get(), 0)) WaitForSingleObject(child.get(), 10000);
  }
  EXPECT_TRUE(WaitForProgramExit(host, 10000));
}

}  // namespace
