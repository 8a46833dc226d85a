// The device library double: each function logs its call (with the request
// record it was given and the tick count) and answers as the control file
// says. Default results: not inserted, start refused, every other function
// succeeds (RDKExistApp: the application does not exist).
//
// Control keys of a function's section, besides those of the kit:
//   swap=TEXT     (functions given the address of the buffer variable) after
//                 answering, point the variable at a buffer of the double's
//                 own holding TEXT
//   progress=...  (functions given a progress callback) the reports to make
//                 before answering, comma-separated: "pos" reports with the
//                 request's "Tag", "pos@N" with the tag N, "pos@" without a
//                 "Tag" item
//   interval=MS   the pause after each report (default 100)
//   msg=TEXT      the "Msg" of the reports (default "step")
// Each report is logged as "progress" (function, pos, tag, and the ticks
// before and after the callback ran); the end of a call with a progress
// callback as "exit" (function, tick).
#include <cstring>
#include <string>
#include <vector>

#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

using TProgressProc = void(WINAPI*)(const char* record);

namespace {

std::string Tick() { return Number(static_cast<long long>(GetTickCount64())); }

std::string Text(const char* text) { return text ? text : ""; }

// The value of `name` in a record written by the caller (unescaped as the
// record text does).
std::string RecordItem(const std::string& record, const std::string& name) {
  const size_t at = record.find(name + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + name.size() + 1;
  std::string value = record.substr(start, record.find(';', start) - start);
  for (const auto& [escaped, plain] : {std::pair<std::string, std::string>{"&eq%", "="}, {"&lim%", ";"}}) {
    for (size_t p = 0; (p = value.find(escaped, p)) != std::string::npos; p += plain.size()) {
      value.replace(p, escaped.size(), plain);
    }
  }
  return value;
}

std::string Escape(const std::string& value) {
  std::string out;
  for (const char c : value) {
    if (c == '=') out += "&eq%";
    else if (c == ';') out += "&lim%";
    else out += c;
  }
  return out;
}

// The control text in the caller's code page (the control file is UTF-16).
std::string AnsiControl(const char* function, const char* key, const char* def) {
  std::string text = Control(function, key);
  if (text.empty()) text = def;
  const int wn = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(wn, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), wn);
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
  std::string ansi(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), wn, ansi.data(), n, nullptr, nullptr);
  return ansi;
}

// Makes the reports of the control's progress script.
void RunProgress(const char* function, TProgressProc progress, const std::string& request) {
  const std::string script = Control(function, "progress");
  if (script.empty() || !progress) return;
  const int interval = ControlInt(function, "interval", 100);
  const std::string msg = AnsiControl(function, "msg", "step");
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find(',', start);
    if (end == std::string::npos) end = script.size();
    const std::string item = script.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t at = item.find('@');
    const std::string pos = item.substr(0, at);
    const bool tagged = at == std::string::npos || at + 1 < item.size();
    const std::string tag = at == std::string::npos ? RecordItem(request, "Tag") : item.substr(at + 1);
    std::string record = "Msg=" + Escape(msg) + ";Pos=" + pos + ";";
    if (tagged) record += "Tag=" + tag + ";";
    const std::string before = Tick();
    progress(record.c_str());
    Log("progress", {{"function", function}, {"pos", pos}, {"tag", tagged ? tag : "(none)"}, {"before", before},
                     {"after", Tick()}});
    if (interval > 0) Sleep(interval);
  }
}

// Answers into the buffer the variable points at; with "swap" the variable
// is then pointed elsewhere, as a library that hands back its own buffer.
void AnswerThrough(const char* function, char** variable) {
  if (!variable) return;
  Answer(function, *variable);
  const std::string swap = AnsiControl(function, "swap", "");
  if (swap.empty()) return;
  static std::string own;
  own = swap;
  *variable = own.data();
}

std::string RequestThrough(char** variable) { return variable && *variable ? *variable : "(null)"; }

void Exit(const char* function) { Log("exit", {{"function", function}, {"tick", Tick()}}); }

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("load", {{"pid", Number(GetCurrentProcessId())}});
  if (reason == DLL_PROCESS_DETACH) Log("unload", {{"pid", Number(GetCurrentProcessId())}});
  return TRUE;
}

extern "C" int WINAPI RDKIsInsert() { return Call("RDKIsInsert", {}, 0); }

extern "C" int WINAPI RDKStartup() { return Call("RDKStartup", {}, 0); }

// Answer: "Version"; through the address of the caller's buffer variable.
extern "C" int WINAPI GetRDKVersion(char** buffer) {
  const int result = Call("GetRDKVersion", {{"request", RequestThrough(buffer)}}, 0);
  AnswerThrough("GetRDKVersion", buffer);
  return result;
}

namespace {

// The run kinds: 0, the progress callback, the buffer variable's address
// (request "SoftName", "RunExtParam", "Tag").
int RunKind(const char* function, int zero, TProgressProc progress, char** buffer) {
  const std::string request = RequestThrough(buffer);
  const int result = Call(function, {{"zero", Number(zero)}, {"request", FromAnsi(request.c_str())}, {"tick", Tick()}}, 0);
  RunProgress(function, progress, request);
  AnswerThrough(function, buffer);
  Exit(function);
  return result;
}

// A function given the buffer itself: logs its request, answers into it.
int BufferCall(const char* function, char* buffer) {
  const int result = Call(function, {{"request", FromAnsi(buffer ? buffer : "(null)")}}, 0);
  Answer(function, buffer);
  return result;
}

}  // namespace

extern "C" int WINAPI RDKAppInitToLocal(int zero, TProgressProc progress, char** buffer) {
  return RunKind("RDKAppInitToLocal", zero, progress, buffer);
}

extern "C" int WINAPI RDKAppRuning(int zero, TProgressProc progress, char** buffer) {
  return RunKind("RDKAppRuning", zero, progress, buffer);
}

extern "C" int WINAPI RDKPullOut(int zero, char** buffer) {
  const int result = Call("RDKPullOut", {{"zero", Number(zero)}, {"request", FromAnsi(RequestThrough(buffer).c_str())}}, 0);
  AnswerThrough("RDKPullOut", buffer);
  return result;
}

extern "C" int WINAPI GetRDKUserDataPath(const char* product, char** buffer) {
  const int result = Call("GetRDKUserDataPath", {{"product", FromAnsi(product)}}, 0);
  AnswerThrough("GetRDKUserDataPath", buffer);
  return result;
}

extern "C" int WINAPI GetRDKLocalAppPath(const char* product, char** buffer) {
  const int result = Call("GetRDKLocalAppPath", {{"product", FromAnsi(product)}}, 0);
  AnswerThrough("GetRDKLocalAppPath", buffer);
  return result;
}

extern "C" int WINAPI GetRDKLocalMirrorPath(char** buffer) {
  const int result = Call("GetRDKLocalMirrorPath", {}, 0);
  AnswerThrough("GetRDKLocalMirrorPath", buffer);
  return result;
}

extern "C" int WINAPI GetRDKSerialNumber(char** buffer) {
  const int result = Call("GetRDKSerialNumber", {}, 0);
  AnswerThrough("GetRDKSerialNumber", buffer);
  return result;
}

extern "C" int WINAPI RDKRemovableDisk(char* buffer) { return BufferCall("RDKRemovableDisk", buffer); }

extern "C" int WINAPI RDKExistApp(const char* appId, const char* softId, char* buffer) {
  const int result = Call("RDKExistApp", {{"appId", FromAnsi(appId)}, {"softId", FromAnsi(softId)}}, 0);
  Answer("RDKExistApp", buffer);
  return result;
}

extern "C" int WINAPI RDKAddApp(int zero, bool flag, char* buffer, TProgressProc progress) {
  const std::string request = Text(buffer);
  const int result = Call("RDKAddApp",
                          {{"zero", Number(zero)}, {"flag", Number(flag)}, {"request", FromAnsi(request.c_str())},
                           {"tick", Tick()}},
                          0);
  RunProgress("RDKAddApp", progress, request);
  Answer("RDKAddApp", buffer);
  Exit("RDKAddApp");
  return result;
}

extern "C" int WINAPI RDKInstallApp(int zero, const char* appId, bool flag, TProgressProc progress, char* buffer) {
  const std::string request = Text(buffer);
  const int result = Call("RDKInstallApp",
                          {{"zero", Number(zero)}, {"appId", FromAnsi(appId)}, {"flag", Number(flag)},
                           {"request", FromAnsi(request.c_str())}, {"tick", Tick()}},
                          0);
  RunProgress("RDKInstallApp", progress, request);
  Answer("RDKInstallApp", buffer);
  Exit("RDKInstallApp");
  return result;
}

extern "C" int WINAPI RDKAppMirrorPath(char* buffer) { return BufferCall("RDKAppMirrorPath", buffer); }

extern "C" int WINAPI RDKAddTaxpayer(char* buffer) { return BufferCall("RDKAddTaxpayer", buffer); }

extern "C" int WINAPI RDKDelTaxpayer(char* buffer) { return BufferCall("RDKDelTaxpayer", buffer); }

extern "C" int WINAPI RDKGetTaxpayer(char* buffer) { return BufferCall("RDKGetTaxpayer", buffer); }

extern "C" int WINAPI RDKModifyTaxpayer(char* buffer) { return BufferCall("RDKModifyTaxpayer", buffer); }

extern "C" int WINAPI RDKControlShowNew(char* buffer) { return BufferCall("RDKControlShowNew", buffer); }

// Resolved by the bridge library but never called: their arguments are not
// known, and a call is logged so that a test would see one.
extern "C" int WINAPI RDKAppDataBack() { return Call("RDKAppDataBack", {}, 0); }
extern "C" int WINAPI RDKAppDataRecover() { return Call("RDKAppDataRecover", {}, 0); }
extern "C" int WINAPI RDKRunBsSoft() { return Call("RDKRunBsSoft", {}, 0); }
extern "C" int WINAPI GetRDK5Sign() { return Call("GetRDK5Sign", {}, 0); }
extern "C" int WINAPI GetRDKCBSDevice() { return Call("GetRDKCBSDevice", {}, 0); }

