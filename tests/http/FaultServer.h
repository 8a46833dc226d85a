// The fault server of the HTTP tests (tests/fixtures/faultserver), started
// once per test program on first use. The server connects back to a port
// this program listens on, reports its ports there and takes commands on
// that connection; when the program ends, the connection closes and the
// server exits with it.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "public/win/WinText.h"

// Byte `offset` of every body the server generates.
inline unsigned char PatternByte(int64_t offset) {
  const int64_t j = offset % 65521;
  return static_cast<unsigned char>((j * 7919 + (j >> 8)) & 0xFF);
}

class TFaultServer {
 public:
  static TFaultServer& Get() {
    static TFaultServer server;
    return server;
  }

  // Empty when the server could not be started.
  const std::string& StartError() const { return error_; }

  std::u16string Url(std::u16string_view pathAndQuery) const { return Base(u"http", u"127.0.0.1", http_) + std::u16string(pathAndQuery); }
  std::u16string HttpsUrl(std::u16string_view pathAndQuery) const {
    return Base(u"https", u"127.0.0.1", https_) + std::u16string(pathAndQuery);
  }
  // A name only the server's proxy resolves: reachable through it alone.
  std::u16string ProxiedUrl(std::u16string_view pathAndQuery, bool https = false) const {
    return Base(https ? u"https" : u"http", u"kvfault.test", https ? https_ : http_) + std::u16string(pathAndQuery);
  }
  int HttpPort() const { return http_; }
  int ProxyPort() const { return proxy_; }

  // One command; its JSON answer (an empty object when the server is gone).
  IJsonObjectPtr Command(const std::string& line) {
    std::string reply;
    if (control_ == INVALID_SOCKET || !SendLine(line) || !ReadLine(reply)) return NewJsonObject();
    return ParseJsonObject(Utf8ToUtf16(reply));
  }
  void Reset() { Command("reset"); }
  // The requests for `path` (without query) since the last reset.
  IJsonObjectPtr Records(const std::string& path) { return Command("records " + path); }
  int64_t Count(const std::string& path) { return Records(path)->GetInteger(u"count"); }
  // A header of the `index`th request for `path` (names in lower case).
  std::u16string RequestHeader(const std::string& path, int32_t index, std::u16string_view name) {
    const IJsonArrayPtr requests = Records(path)->GetArray(u"requests");
    if (index >= requests->GetCount()) return u"<no request>";
    return requests->GetObject(index)->GetObject(u"headers")->GetString(name);
  }
  std::u16string Md5(int64_t size) { return Command("md5 " + std::to_string(size))->GetString(u"md5"); }

 private:
  TFaultServer() { Start(); }
  ~TFaultServer() {
    if (control_ != INVALID_SOCKET) closesocket(control_);
  }

  static std::u16string Base(std::u16string_view scheme, std::u16string_view host, int port) {
    return std::u16string(scheme) + u"://" + std::u16string(host) + u":" + IntToStr(port);
  }

  void Start() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      error_ = "no control socket";
      return;
    }
    std::u16string commandLine = Launcher() + u" --control 127.0.0.1:" + IntToStr(ntohs(address.sin_port));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, as_wcstr(commandLine), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      error_ = "cannot start " + Utf16ToUtf8(commandLine);
      closesocket(listener);
      return;
    }
    // 64-bit Wine starts a host program (env here) without handles and
    // leaves its process id where the thread handle goes: closing that
    // "handle" closed whatever of ours had that value (seen: the listener,
    // found dead at the wait below). Without a process handle there is
    // nothing to close.
    if (process.hProcess) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    // The server needs a moment for its certificate; a few seconds more on
    // a busy machine.
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener, &ready);
    timeval wait{30, 0};
    const int ready_count = select(0, &ready, nullptr, nullptr, &wait);
    if (ready_count != 1) {
      error_ = (ready_count == 0 ? std::string("the fault server did not report within 30 s: ")
                                 : "waiting for the fault server failed (" + std::to_string(WSAGetLastError()) +
                                       "): ") +
               Utf16ToUtf8(commandLine);
      closesocket(listener);
      return;
    }
    control_ = accept(listener, nullptr, nullptr);
    closesocket(listener);
    DWORD timeout = 60000;
    setsockopt(control_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string line;
    if (control_ == INVALID_SOCKET || !ReadLine(line)) {
      error_ = "the fault server reported no ports";
      return;
    }
    const IJsonObjectPtr ports = ParseJsonObject(Utf8ToUtf16(line));
    http_ = static_cast<int>(ports->GetInteger(u"http"));
    https_ = static_cast<int>(ports->GetInteger(u"https"));
    proxy_ = static_cast<int>(ports->GetInteger(u"proxy"));
  }

  // The interpreter and the script beside this program. Under Wine the
  // server is a host program, started by its host path.
  static std::u16string Launcher() {
    wchar_t exe[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::u16string script(as_u16cstr(exe), n);
    script = script.substr(0, script.rfind(u'\\') + 1) + u"faultserver.py";
    std::u16string python = u"python";
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName) {
      if (char* name = unixName(as_wcstr(script.c_str()))) {
        script = Utf8ToUtf16(name);
        HeapFree(GetProcessHeap(), 0, name);
      }
      python = u"/usr/bin/env python3";
    }
    if (const char* configured = std::getenv("KV_PYTHON")) python = Utf8ToUtf16(configured);
    return python + u" \"" + script + u"\"";
  }

  bool SendLine(const std::string& line) {
    const std::string text = line + "\n";
    return send(control_, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
  }

  bool ReadLine(std::string& line) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
      }
      char buffer[4096];
      const int n = recv(control_, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      pending_.append(buffer, n);
    }
  }

  SOCKET control_ = INVALID_SOCKET;
  std::string pending_;
  std::string error_;
  int http_ = 0, https_ = 0, proxy_ = 0;
};
