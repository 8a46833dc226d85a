// The test side of the doubles kit: placing built doubles with their control
// files, reading their call logs, and waiting for started programs to end.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "public/base/NativePaths.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"
#include "tests/files/FileTestSupport.h"

// The built doubles: bin\doubles\ beside the test program.
inline std::u16string DoublesDir() { return ExtractFilePath(ModuleFileName(nullptr)) + u"doubles\\"; }

// The control file of the double at `doublePath` (UTF-16 with a byte-order
// mark, so that any text survives); an empty text removes it.
inline void WriteControl(const std::u16string& doublePath, std::u16string_view control) {
  const std::u16string path = doublePath + u".ctl";
  if (control.empty()) {
    DeleteFileW(W(path));
    return;
  }
  WriteBytes(path, "\xFF\xFE" + Utf16ToUtf16LeBytes(control));
}

// Copies the built double `built` (relative to DoublesDir()) to `target`,
// with `control` beside it and without an old log.
inline void PlaceDouble(std::u16string_view built, const std::u16string& target, std::u16string_view control = {}) {
  ForceDirectories(ExtractFileDir(target));
  const std::u16string source = DoublesDir() + std::u16string(built);
  if (!CopyFileW(W(source), W(target), FALSE)) ADD_FAILURE() << "cannot copy " << Utf16ToUtf8(source);
  DeleteFileW(W(target + u".log"));
  WriteControl(target, control);
}

// One logged call.
struct TDoubleCall {
  std::string function;
  std::map<std::string, std::u16string> args;
  std::u16string Arg(const std::string& name) const {
    const auto it = args.find(name);
    return it == args.end() ? std::u16string() : it->second;
  }
};

// The calls the double at `doublePath` logged, in order; only those of
// `function` when one is named.
inline std::vector<TDoubleCall> DoubleCalls(const std::u16string& doublePath, std::string_view function = {}) {
  std::vector<TDoubleCall> calls;
  const std::string log = ReadBytes(doublePath + u".log");
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    TDoubleCall call;
    size_t field = 0;
    for (bool first = true; field <= line.size(); first = false) {
      size_t next = line.find('\t', field);
      if (next == std::string::npos) next = line.size();
      const std::string item = line.substr(field, next - field);
      field = next + 1;
      if (first) {
        call.function = item;
        continue;
      }
      const size_t eq = item.find('=');
      std::string value;
      for (size_t i = eq == std::string::npos ? item.size() : eq + 1; i < item.size(); ++i) {
        if (item[i] == '\\' && i + 1 < item.size()) {
          const char c = item[++i];
          value += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
          value += item[i];
        }
      }
      call.args[item.substr(0, eq)] = Utf8ToUtf16(value);
    }
    if (function.empty() || call.function == function) calls.push_back(std::move(call));
  }
  return calls;
}

// Waits until no process runs from the program file `exePath`; false when
// one still runs after `timeoutMs`.
inline bool WaitForProgramExit(const std::u16string& exePath, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    bool running = false;
    const unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more && !running;
         more = Process32NextW(snapshot.get(), &entry)) {
      if (!SamePathText(as_u16view(entry.szExeFile), ExtractFileName(exePath))) continue;
      const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
      if (!process) continue;
      wchar_t image[MAX_PATH * 4] = {};
      DWORD size = static_cast<DWORD>(std::size(image));
      running = QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
                SamePathText(std::u16string_view(as_u16cstr(image), size), exePath);
    }
    if (!running) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
}
