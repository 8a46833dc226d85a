/*
 * Runs TTimer on a hidden worker window. Each setter stores its atomic value and calls
 * UpdateTimer. On the window's own thread, UpdateTimer restarts the platform timer there; from any
 * other thread it posts kTimerUpdateMessage so that the window procedure repeats the update on the
 * window's thread. WindowThunk sends that message and WM_TIMER to the object, traces failures so
 * they never reach the system, and passes every other message to DefWindowProcW.
 */
#include "public/worker/WorkerTimer_win.h"

#include "public/win/NativePublic_win.h"
#include "public/base/NativeError.h"
#include "public/base/NativeTrace.h"
#include "public/worker/BackgroundWorker_win.h"
#include "public/worker/WorkerWindow_win.h"

namespace {

// A timer's request, from another thread, to apply its settings.
constexpr UINT kTimerUpdateMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;

}  // namespace

TTimer::TTimer() : window_(AllocateWorkerWindow(&TTimer::WindowThunk, this)) {
  if (!window_) throw ENativeError(SystemErrorMessage(GetLastError()));
}

TTimer::~TTimer() {
  // Destroying the window ends its timer.
  DeallocateWorkerWindow(window_);
}

void TTimer::SetInterval(UINT milliseconds) {
  // exchange returns the previous value, so setting the same interval again leaves a running timer
  // alone. A real change restarts the timer and its count.
  if (interval_.exchange(milliseconds) != milliseconds) UpdateTimer();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled_.exchange(enabled) != enabled) UpdateTimer();
}

void TTimer::SetOnTimer(std::function<void(TTimer&)> handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  // A timer belongs to its window's thread.
  if (!OnWindowThread(window_)) {
    PostMessageW(window_, kTimerUpdateMessage, 0, 0);
    return;
  }
  // The timer is killed first, so a new interval replaces the running timer. When the interval is
  // 0, the timer is disabled or no handler is set, no timer is left.
  KillTimer(window_, kTimerId);
  if (interval_ != 0 && enabled_ && onTimer_) {
    if (!SetTimer(window_, kTimerId, interval_, nullptr)) throw EOutOfResources(u"没有足够的可用计时器");
  }
}

LRESULT TTimer::WindowThunk(void* self, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* timer = static_cast<TTimer*>(self);
  if (message != WM_TIMER && message != kTimerUpdateMessage) return DefWindowProcW(window, message, wparam, lparam);
  try {
    if (message == kTimerUpdateMessage) {
      timer->UpdateTimer();
    } else if (timer->onTimer_) {
      timer->onTimer_(*timer);
    }
  } catch (const ENativeError& e) {
    _NativeTraceError(u"[TTimer.WndProc]" + e.Message());
  } catch (const std::exception& e) {
    TraceForeignFailure(u"[TTimer.WndProc]", &e);
  }
  return 0;
}
