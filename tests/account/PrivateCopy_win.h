// The account and web form tests run in a private copy of this test program
// and of KVNative.dll, with the library doubles laid out around it: the
// bridge attaches to whatever it finds beside itself and the host, so a
// double in the build folder would attach to every other test, and each
// case needs its own process (attaching happens once per load).
//
//   TEST(Suite, Name) {
//     if (!InPrivateCopy({.doubles = {{u"account\\KVAccount.dll", u"KVAccount.dll"}}})) return;
//     TTestHost host(PrivateBridge());   // in the copy: the test proper
//     ...
//   }
//
// In the program CTest started, InPrivateCopy lays out a scratch folder,
// runs the current test in the copy, expects it to pass and returns false.
// In the copy it returns true for the case being run.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "public/base/NativePaths.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/files/FileTestSupport.h"

struct TPrivateDouble {
  std::u16string built = {};    // relative to the built doubles (bin\doubles\)
  std::u16string target = {};   // relative to the host's folder
  std::u16string control = {};  // its control file; empty for none
};

struct TPrivateLayout {
  std::vector<TPrivateDouble> doubles = {};
  // KVNative.dll's folder relative to the host's; empty: beside the host.
  std::u16string bridgeDir = {};
  // config.ini beside the host (ANSI text); empty: none.
  std::string configIni = {};
  // The copy's current folder relative to the host's; empty: the host's.
  std::u16string currentDir = {};
};

namespace private_copy {

inline const wchar_t kCaseVariable[] = L"KV_PRIVATE_CASE";
inline const wchar_t kBridgeVariable[] = L"KV_PRIVATE_BRIDGE";

inline std::u16string Variable(const wchar_t* name) {
  wchar_t value[32768] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return n ? std::u16string(as_u16cstr(value), n) : std::u16string();
}

inline bool IsCopy() { return GetEnvironmentVariableW(kCaseVariable, nullptr, 0) != 0; }

// Runs `exe` with `commandLine` in `cwd` with the two variables set; its
// output goes where this program's goes. Its exit code, or -1.
inline int RunCopy(const std::u16string& exe, std::u16string commandLine, const std::u16string& cwd,
                   const std::u16string& caseName, const std::u16string& bridge) {
  SetEnvironmentVariableW(kCaseVariable, W(caseName.empty() ? u"-" : caseName));
  SetEnvironmentVariableW(kBridgeVariable, W(bridge));
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  const BOOL started =
      CreateProcessW(W(exe), as_wcstr(commandLine.data()), nullptr, nullptr, TRUE, 0, nullptr, W(cwd), &si, &pi);
  SetEnvironmentVariableW(kCaseVariable, nullptr);
  SetEnvironmentVariableW(kBridgeVariable, nullptr);
  if (!started) {
    ADD_FAILURE() << "the private copy did not start: " << GetLastError();
    return -1;
  }
  const unique_handle process(pi.hProcess), thread(pi.hThread);
  if (WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the private copy did not end";
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 10000);
  }
  DWORD code = 1;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

}  // namespace private_copy

// In the copy: KVNative.dll as laid out, and the host's folder (with a
// trailing backslash).
inline std::u16string PrivateBridge() { return private_copy::Variable(private_copy::kBridgeVariable); }
inline std::u16string PrivateHostDir() { return ExtractFilePath(ModuleFileName(nullptr)); }

// See the top of the file. `caseName` tells the cases of one test apart;
// `after` runs in the original once the copy has ended, with the host's
// folder of the copy.
inline bool InPrivateCopy(const TPrivateLayout& layout, const char* caseName = "",
                          const std::function<void(const std::u16string& hostDir)>& after = {}) {
  const std::u16string name = AsciiToUtf16(caseName);
  if (private_copy::IsCopy()) return private_copy::Variable(private_copy::kCaseVariable) == (name.empty() ? u"-" : name);

  const TScratchDir root;
  const std::u16string host = root.Dir(u"app 应用") + u"\\";
  const std::u16string self = ModuleFileName(nullptr);
  const std::u16string exe = host + ExtractFileName(self);
  const std::u16string bridgeDir = layout.bridgeDir.empty() ? host : root.Dir(u"app 应用\\" + layout.bridgeDir) + u"\\";
  const std::u16string bridge = bridgeDir + u"KVNative.dll";
  if (!CopyFileW(W(self), W(exe), FALSE) || !CopyFileW(W(ExtractFilePath(self) + u"KVNative.dll"), W(bridge), FALSE)) {
    ADD_FAILURE() << "cannot copy the test program and the library";
    return false;
  }
  for (const TPrivateDouble& d : layout.doubles) PlaceDouble(d.built, host + d.target, d.control);
  if (!layout.configIni.empty()) WriteBytes(host + u"config.ini", layout.configIni);
  const std::u16string cwd = layout.currentDir.empty() ? host : root.Dir(u"app 应用\\" + layout.currentDir);

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::u16string filter = AsciiToUtf16(std::string(test->test_suite_name()) + "." + test->name());
  const int code = private_copy::RunCopy(exe, u"\"" + exe + u"\" --gtest_color=no --gtest_filter=" + filter, cwd,
                                         name, bridge);
  EXPECT_EQ(code, 0) << "the copy's case failed: " << caseName;
  if (after) after(host);
  return false;
}
