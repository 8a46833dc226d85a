// The runtime every double links: its control file and its call log. A
// double at "X:\dir\Name.dll" reads "X:\dir\Name.dll.ctl" (INI: one section
// per function) and appends one UTF-8 line per call to "X:\dir\Name.dll.log":
// the function's name and its arguments as name=value, separated by tabs
// (in values "\", tab, CR and LF are written "\\", "\t", "\r" and "\n").
//
// Control keys of a function's section (all optional):
//   result=N     the function's result (else the double's default)
//   delay=MS     sleep before answering
//   crash=av     an access violation inside the call
//   crash=raise  RaiseException with code=0xXXXXXXXX (default 0xE0000001)
//   answer=TEXT  the record written into the caller's buffer
//   overrun=N    instead of the answer, N bytes of "x" without a terminator
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace doubles {

using TArgs = std::initializer_list<std::pair<const char*, std::string>>;

// The double's own file (the module that holds this code).
std::wstring OwnPath();
// A control value ("" when absent) and an integer one.
std::string Control(const char* function, const char* key);
int ControlInt(const char* function, const char* key, int def);
// Appends the line for one call.
void Log(const char* function, TArgs args);

// Logs the call, then does what the control says: sleeps, crashes, or
// returns "result" (`def` when not given).
int Call(const char* function, TArgs args, int def);
// Writes the control's answer (or overrun) into a caller's buffer.
void Answer(const char* function, char* buffer);

// Texts for the log: ANSI (the caller's code page) and UTF-16 as UTF-8.
std::string FromAnsi(const char* text);
std::string FromWide(const std::wstring& text);
// UTF-8 (control values) as UTF-16.
std::wstring ToWide(const std::string& utf8);
std::string Number(long long value);

}  // namespace doubles
