// What the device method tests share: the device library double placed
// where the bridge library finds it, the page calls it receives, and the
// trace lines written meanwhile.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "public/base/NativeTrace.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "tests/doubles/DeviceLayout.h"
#include "tests/doubles/DoubleFiles.h"
#include "tests/host/TestHost.h"

// The installed form of the device library: the first place looked at.
inline const std::u16string kInstalledLibrary = u"C:\\KelVor\\CommonFiles\\PkgSetup\\RDKAppAPI.dll";

// Installs the device library double (a version the search takes) with
// `control`.
inline void PlaceInstalledLibrary(std::u16string_view control) {
  PlaceDouble(u"v6.1.0\\RDKAppAPI.dll", kInstalledLibrary, control);
}

// The trace lines written from now on.
class TTraceTail {
 public:
  TTraceTail() : path_(Path()), start_(ReadAll(path_).size()) {}
  std::u16string Text() const {
    const std::string all = ReadAll(path_);
    return all.size() > start_ ? AnsiToUtf16(all.substr(start_)) : std::u16string();
  }
  bool Has(std::u16string_view line) const { return Text().find(line) != std::u16string::npos; }

 private:
  static std::u16string Path() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return TraceFileName(HostExecutablePath(), {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond});
  }
  static std::string ReadAll(const std::u16string& path) {
    std::ifstream in(ToUtf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::u16string path_;
  size_t start_;
};

// The script texts of the one-argument page calls of `name`, in order.
inline std::vector<std::u16string> CallsTo(const TTestHost& host, std::u16string_view name) {
  std::vector<std::u16string> texts;
  for (const TFunctionCall& call : host.FunctionCalls()) {
    if (call.name == name && call.args.size() == 1) texts.push_back(call.args[0].text);
  }
  return texts;
}

inline bool WaitForCalls(TTestHost& host, std::u16string_view name, size_t count, DWORD timeoutMs) {
  return host.PumpUntil([&] { return CallsTo(host, name).size() >= count; }, timeoutMs);
}

// What the system broadcasts when a device comes or goes.
inline void BroadcastDeviceChange() {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 2000, &result);
}

// The calls of `function` the double logged that ended ("exit" lines).
inline std::vector<TDoubleCall> DoubleExits(const std::u16string& doublePath, std::string_view function) {
  std::vector<TDoubleCall> exits;
  for (TDoubleCall& call : DoubleCalls(doublePath, "exit")) {
    if (call.Arg("function") == Utf8ToUtf16(function)) exits.push_back(std::move(call));
  }
  return exits;
}

inline uint64_t Tick(const TDoubleCall& call, const std::string& name = "tick") {
  return std::stoull(ToUtf8(call.Arg(name)));
}
