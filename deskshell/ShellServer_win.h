// DeskShell's HTTP server: serves the page folder, the page script with the
// library's client script, page calls and each page's event stream on
// 127.0.0.1, one thread per connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "deskshell/ShellHost_win.h"

class TShellServer {
 public:
  // `root`: the page folder; `pageScript`: the script that gives pages the
  // host's globals, served ahead of the client script.
  TShellServer(TShellHost& host, std::u16string root, std::string pageScript);
  ~TShellServer();
  TShellServer(const TShellServer&) = delete;
  TShellServer& operator=(const TShellServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port). Empty text on success,
  // else the reason.
  std::string Listen(uint16_t port);
  uint16_t Port() const { return port_; }
  // Starts taking connections (once the host knows its address).
  void Serve();

  // Stops accepting and ends every connection. Connection threads may be
  // waiting for the main thread: it keeps pumping messages until Idle().
  void BeginStop();
  bool Idle() const { return connections_ == 0 && !accepting_; }

 private:
  struct TState;
  void AcceptLoop();
  void Session(void* socket);
  void Events(void* socket, const std::string& pageId);

  std::unique_ptr<TState> state_;
  uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> accepting_{false};
  std::atomic<bool> stopping_{false};
};
