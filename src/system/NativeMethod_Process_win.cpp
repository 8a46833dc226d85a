// System methods: processes, the host's own process, the shell and the
// elevation check.
#include "src/bridge/NativeMethod_win.h"  // <windows.h> first

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "public/json/JsonValue.h"
#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "src/system/NativeSystemText.h"
#include "public/win/ShellProcess_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

// The full path of the process's executable; empty when the process cannot
// be opened. The image name is asked for instead of the first module's,
// which a 32-bit process cannot read from a 64-bit one (and which needs
// rights to read the process's memory).
std::u16string FirstModulePath(DWORD processId) {
  // Id 0 is answered empty without opening anything.
  if (processId == 0) return {};
  // Limited query rights are enough for QueryFullProcessImageNameW and are granted more widely
  // than read access.
  const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return {};
  // The callback returns the written length on success. While the buffer is too small and under
  // 0x8000 characters, it returns double the size to ask for. Otherwise it returns 0.
  return SizedText([&](wchar_t* buffer, DWORD size) {
    DWORD n = size;
    if (QueryFullProcessImageNameW(process.get(), 0, buffer, &n)) return n;
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER && size < 0x8000 ? size * 2 : 0;
  });
}

// The first process whose executable is `procName` (a full path); 0 when
// none is.
DWORD FindProcessByPath(const std::u16string& procName) {
  const std::u16string fileName = ExtractFileName(procName);
  // A path with no file part cannot match any process.
  if (fileName.empty()) return 0;
  const unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry = {};
  // Process32FirstW needs dwSize to be set before it is called.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    // The cheap name comparison runs first, so only processes with a matching file name are opened
    // to compare their full paths.
    if (!SamePathText(as_u16view(entry.szExeFile), fileName)) continue;
    if (SamePathText(FirstModulePath(entry.th32ProcessID), procName)) return entry.th32ProcessID;
  }
  return 0;
}

// Lets this process open processes of other users for termination; a
// failure leaves the token as it was.
void EnableDebugPrivilege() {
  unique_handle token;
  // Without a token that can be adjusted, nothing changes.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &privileges.Privileges[0].Luid)) return;
  // The outcome is not checked, and the caller goes on either way.
  AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof(privileges), nullptr, nullptr);
}

// The host's arguments, the program excluded.
std::vector<std::u16string> HostArguments() {
  std::vector<std::u16string> args = SplitCommandLine(as_u16view(::GetCommandLineW()));
  // The first element is the program, and it is dropped.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool StartWithShell(const std::u16string& file, const std::u16string& params, int showCmd, bool runAsAdmin) {
  // The result of RunShellProcess is reduced to whether it succeeded.
  return static_cast<bool>(RunShellProcess(file, params, showCmd, runAsAdmin));
}

// An empty text is passed to ShellExecuteW as null, so the shell uses its default for that
// argument, such as the default verb.
const wchar_t* TextOrNull(const std::u16string& text) { return text.empty() ? nullptr : as_wcstr(text.c_str()); }

}  // namespace

// Processes

DWORD TNativeMethod::GetProcessID(const std::u16string& procName) { return FindProcessByPath(procName); }

std::u16string TNativeMethod::GetProcessFile(DWORD processId) { return FirstModulePath(processId); }

bool TNativeMethod::KillProcess(const std::u16string& procName) {
  // The privilege is enabled before the search so that processes of other users can be opened for
  // termination.
  EnableDebugPrivilege();
  const DWORD processId = FindProcessByPath(procName);
  if (processId == 0) return false;
  const unique_handle process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  // The process ends with exit code 0, and the answer is false when it cannot be opened or
  // terminated.
  return process && TerminateProcess(process.get(), 0) != FALSE;
}

DWORD TNativeMethod::CurrentProcessId() { return ::GetCurrentProcessId(); }

std::u16string TNativeMethod::GetCommandLine() {
  IJsonArrayPtr args = NewJsonArray();
  for (const std::u16string& arg : HostArguments()) args->AddString(arg);
  return args->ToJson();
}

std::u16string TNativeMethod::CurrentProcessFile() { return HostExecutablePath(); }

std::u16string TNativeMethod::CurrentProcessFilename() { return ExtractFileName(HostExecutablePath()); }

std::u16string TNativeMethod::CurrentProcessDir() { return HostExecutableDir(); }

std::u16string TNativeMethod::CurrentProcessPath() { return IncludeTrailingBackslash(HostExecutableDir()); }

// The shell

void TNativeMethod::Restart() {
  const std::u16string exe = HostExecutablePath();
  // The restart command carries this process's id, its executable and its arguments.
  const std::u16string text = RestartCommandText(::GetCurrentProcessId(), exe, HostArguments());
  // An injected restartStarter_ takes the place of the shell starter when one is set.
  const TRestartStarter start = restartStarter_ ? restartStarter_ : StartWithShell;
  // The command runs in a hidden cmd.exe, elevated when the host executable needs it.
  start(u"cmd.exe", text, SW_HIDE, NeedAdminPrivileges(exe));
}

bool TNativeMethod::ExecAndWait(const std::u16string& exeFile, const std::u16string& cmdLine, int showMode) {
  return RunShellProcessAndWait(exeFile, cmdLine, showMode, NeedAdminPrivileges(exeFile));
}

bool TNativeMethod::ShellExecute(const std::u16string& operation, const std::u16string& fileName,
                                 const std::u16string& params, const std::u16string& dir, int showCmd) {
  // An empty file name is refused before the shell is asked.
  if (fileName.empty()) return false;
  const HINSTANCE result = ::ShellExecuteW(nullptr, TextOrNull(operation), as_wcstr(fileName.c_str()),
                                           TextOrNull(params), TextOrNull(dir), showCmd);
  // ShellExecuteW signals success with a value greater than 32.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

bool TNativeMethod::NeedAdminPrivileges(const std::u16string& exeFile) {
  // An installer-like name is enough, even for a file that does not exist.
  if (NameSuggestsInstaller(ExtractFileName(exeFile))) return true;
  if (exeFile.empty()) return false;
  const std::u16string manifestFile = exeFile + u".manifest";
  // A manifest file beside the program counts whenever it exists. Its text is not read.
  if (GetFileAttributesW(as_wcstr(manifestFile.c_str())) != INVALID_FILE_ATTRIBUTES) return true;
  // The file is mapped only as data, so none of its code runs.
  const unique_hmodule module(LoadLibraryExW(as_wcstr(exeFile.c_str()), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return false;
  // This looks up resource id 1 of type 24, the application manifest.
  const HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  if (!resource) return false;
  const DWORD size = SizeofResource(module.get(), resource);
  const HGLOBAL loaded = LoadResource(module.get(), resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return false;
  // Only the embedded manifest's bytes, with the size the resource reports, are checked for the
  // administrator request.
  return ManifestRequiresAdministrator(std::string_view(static_cast<const char*>(data), size));
}
