// INativeMethods: the system operations.
#include "src/bridge/NativeMethodCom_win.h"
#include "src/bridge/NativeMethod_win.h"

// The answer is a JSON array of the host's arguments, with the program itself left out.
HRESULT TNativeMethodInterface::GetCommandLine(BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetCommandLine(); });
}

// This slot gives the full path of the host executable. The three slots below give the file name
// only, the directory, and the directory with a trailing backslash.
HRESULT TNativeMethodInterface::CurrentProcessFile(BSTR* path) {
  return ComReturn(path, [&] { return owner_.CurrentProcessFile(); });
}

HRESULT TNativeMethodInterface::CurrentProcessFilename(BSTR* name) {
  return ComReturn(name, [&] { return owner_.CurrentProcessFilename(); });
}

HRESULT TNativeMethodInterface::CurrentProcessDir(BSTR* dir) {
  return ComReturn(dir, [&] { return owner_.CurrentProcessDir(); });
}

HRESULT TNativeMethodInterface::CurrentProcessPath(BSTR* dir) {
  return ComReturn(dir, [&] { return owner_.CurrentProcessPath(); });
}

// This is the id of the process the library is loaded in.
HRESULT TNativeMethodInterface::CurrentProcessId(DWORD* processId) {
  return ComReturn(processId, [&] { return owner_.CurrentProcessId(); });
}

HRESULT TNativeMethodInterface::EnvVarExists(LPCWSTR varName, BOOL* exists) {
  return ComReturn(exists, [&] { return owner_.EnvVarExists(ComText(varName)); });
}

HRESULT TNativeMethodInterface::GetEnvVar(LPCWSTR varName, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetEnvVar(ComText(varName)); });
}

// The owner's success flag is passed out through `done`.
HRESULT TNativeMethodInterface::SetEnvVar(LPCWSTR varName, LPCWSTR varValue, BOOL* done) {
  return ComReturn(done, [&] { return owner_.SetEnvVar(ComText(varName), ComText(varValue)); });
}

HRESULT TNativeMethodInterface::RegKeyExists(LPCWSTR keyName, BOOL* exists) {
  return ComReturn(exists, [&] { return owner_.RegKeyExists(ComText(keyName)); });
}

// The registry root is passed through unchanged as a UINT, next to the key's text.
HRESULT TNativeMethodInterface::GetRegKeyValue(UINT root, LPCWSTR keyName, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetRegKeyValue(root, ComText(keyName)); });
}

HRESULT TNativeMethodInterface::SetRegKeyValue(UINT root, LPCWSTR keyName, LPCWSTR keyValue, BOOL* done) {
  return ComReturn(done, [&] { return owner_.SetRegKeyValue(root, ComText(keyName), ComText(keyValue)); });
}

HRESULT TNativeMethodInterface::DeleteRegKey(UINT root, LPCWSTR keyName, BOOL* done) {
  return ComReturn(done, [&] { return owner_.DeleteRegKey(root, ComText(keyName)); });
}

// The section names come back as JSON text.
HRESULT TNativeMethodInterface::GetIniSections(LPCWSTR fileName, BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetIniSections(ComText(fileName)); });
}

HRESULT TNativeMethodInterface::GetIniSectionValues(LPCWSTR fileName, LPCWSTR section, BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetIniSectionValues(ComText(fileName), ComText(section)); });
}

// This form passes an explicit default value.
HRESULT TNativeMethodInterface::GetIniValue(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, LPCWSTR def,
                                            BSTR* value) {
  return ComReturn(
      value, [&] { return owner_.GetIniValue(ComText(fileName), ComText(section), ComText(key), ComText(def)); });
}

// This form has no default argument. It calls the same owner method, which falls back to its own
// default.
HRESULT TNativeMethodInterface::GetIniValue3(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, BSTR* value) {
  return ComReturn(value, [&] { return owner_.GetIniValue(ComText(fileName), ComText(section), ComText(key)); });
}

HRESULT TNativeMethodInterface::SetIniValue(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                            BOOL* done) {
  return ComReturn(
      done, [&] { return owner_.SetIniValue(ComText(fileName), ComText(section), ComText(key), ComText(value)); });
}

// The delete slots report their outcome through `done`.
HRESULT TNativeMethodInterface::DeleteIniSection(LPCWSTR fileName, LPCWSTR section, BOOL* done) {
  return ComReturn(done, [&] { return owner_.DeleteIniSection(ComText(fileName), ComText(section)); });
}

HRESULT TNativeMethodInterface::DeleteIniKey(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, BOOL* done) {
  return ComReturn(done, [&] { return owner_.DeleteIniKey(ComText(fileName), ComText(section), ComText(key)); });
}

// The owner's success flag is passed out through `done`.
HRESULT TNativeMethodInterface::CopyStrToClip(LPCWSTR text, BOOL* done) {
  return ComReturn(done, [&] { return owner_.CopyStrToClip(ComText(text)); });
}

// `procName` is a full path. The answer is 0 when no running process has that exact executable.
HRESULT TNativeMethodInterface::GetProcessID(LPCWSTR procName, DWORD* processId) {
  return ComReturn(processId, [&] { return owner_.GetProcessID(ComText(procName)); });
}

// The answer is empty when the process cannot be opened.
HRESULT TNativeMethodInterface::GetProcessFile(DWORD processId, BSTR* path) {
  return ComReturn(path, [&] { return owner_.GetProcessFile(processId); });
}

// The process is found by its full path, as in GetProcessID.
HRESULT TNativeMethodInterface::KillProcess(LPCWSTR procName, BOOL* done) {
  return ComReturn(done, [&] { return owner_.KillProcess(ComText(procName)); });
}

// Restart returns nothing, so this slot uses ComCall.
HRESULT TNativeMethodInterface::Restart() {
  return ComCall([&] { owner_.Restart(); });
}

// The program is started elevated when NeedAdminPrivileges says so for `exeFile`.
HRESULT TNativeMethodInterface::ExecAndWait(LPCWSTR exeFile, LPCWSTR cmdLine, INT32 showMode, BOOL* done) {
  return ComReturn(done, [&] { return owner_.ExecAndWait(ComText(exeFile), ComText(cmdLine), showMode); });
}

// This is the full form, with an explicit show command.
HRESULT TNativeMethodInterface::ShellExecute(LPCWSTR operation, LPCWSTR fileName, LPCWSTR params, LPCWSTR dir,
                                             INT32 showCmd, BOOL* done) {
  return ComReturn(done, [&] {
    return owner_.ShellExecute(ComText(operation), ComText(fileName), ComText(params), ComText(dir), showCmd);
  });
}

// The shorter forms below leave their missing trailing arguments to the owner method's defaults.
HRESULT TNativeMethodInterface::ShellExecute4(LPCWSTR operation, LPCWSTR fileName, LPCWSTR params, LPCWSTR dir,
                                              BOOL* done) {
  return ComReturn(
      done, [&] { return owner_.ShellExecute(ComText(operation), ComText(fileName), ComText(params), ComText(dir)); });
}

HRESULT TNativeMethodInterface::ShellExecute3(LPCWSTR operation, LPCWSTR fileName, LPCWSTR params, BOOL* done) {
  return ComReturn(done, [&] { return owner_.ShellExecute(ComText(operation), ComText(fileName), ComText(params)); });
}

// Only the operation and the file are passed here.
HRESULT TNativeMethodInterface::ShellExecute2(LPCWSTR operation, LPCWSTR fileName, BOOL* done) {
  return ComReturn(done, [&] { return owner_.ShellExecute(ComText(operation), ComText(fileName)); });
}

// The answer is true for an installer-like name, for a manifest file beside the program, or for an
// embedded manifest that asks for administrator rights.
HRESULT TNativeMethodInterface::NeedAdminPrivileges(LPCWSTR exeFile, BOOL* needed) {
  return ComReturn(needed, [&] { return owner_.NeedAdminPrivileges(ComText(exeFile)); });
}

// The loaded module's handle is passed out as an HMODULE.
HRESULT TNativeMethodInterface::LoadLibrary(LPCWSTR dllFile, HMODULE* module) {
  return ComReturn(module, [&] { return owner_.LoadLibrary(ComText(dllFile)); });
}

// The module handle comes back from the page exactly as LoadLibrary gave it out.
HRESULT TNativeMethodInterface::FreeLibrary(HMODULE module, BOOL* done) {
  return ComReturn(done, [&] { return owner_.FreeLibrary(module); });
}

// The last three slots pass JSON text describing the system out through the BSTR.
HRESULT TNativeMethodInterface::GetOSInfo(BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetOSInfo(); });
}

HRESULT TNativeMethodInterface::GetMacAddress(BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetMacAddress(); });
}

HRESULT TNativeMethodInterface::GetMemoryStatus(BSTR* json) {
  return ComReturn(json, [&] { return owner_.GetMemoryStatus(); });
}
