#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

// The framework's own timer: a platform timer (id 1) on a hidden window of
// the main thread, running while Interval is not 0, Enabled is set and
// OnTimer is set. Changes from other threads take effect on the main thread.
class TTimer {
 public:
  TTimer();
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  UINT Interval() const { return interval_; }
  void SetInterval(UINT milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Set it before the timer runs.
  void SetOnTimer(std::function<void(TTimer&)> handler);
  HWND Handle() const { return window_; }

 private:
  static LRESULT WindowThunk(void* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void UpdateTimer();

  std::atomic<UINT> interval_{1000};
  std::atomic<bool> enabled_{false};
  std::function<void(TTimer&)> onTimer_;
  HWND window_ = nullptr;
};
