#pragma once
// A test scope that may hang (a deadlock between a worker and the main
// thread hangs the message loop itself) runs under a watchdog that ends the
// process with a message, so that the run fails at once instead of at the
// test runner's time-out.

#include <windows.h>

#include <cstdio>
#include <thread>

#include "public/win/WinHandle.h"

class TWatchdog {
 public:
  explicit TWatchdog(const char* what, DWORD ms = 60000)
      : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), thread_([this, what, ms] {
          if (WaitForSingleObject(done_.get(), ms) == WAIT_TIMEOUT) {
            std::fprintf(stderr, "hung: %s\n", what);
            std::fflush(stderr);
            ExitProcess(99);
          }
        }) {}
  ~TWatchdog() {
    SetEvent(done_.get());
    thread_.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

 private:
  unique_handle done_;
  std::thread thread_;
};
