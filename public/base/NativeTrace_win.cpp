#include <windows.h>

#include <atomic>

#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "public/base/NativeTrace.h"
#include "public/base/TextConv.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

std::atomic<TTraceTime (*)()> g_clock{nullptr};

TTraceTime SystemClock() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

void DebugOutputFailure(std::u16string_view message) {
  const std::string text = "[_NativeTrace]" + Utf16ToAnsi(message);
  OutputDebugStringA(text.c_str());
}

// Attempts at opening the file while a holder shares no writing, and at
// taking the turn from other writers, who hold it for one append.
constexpr int kOpenAttempts = 10;
constexpr int kTurnAttempts = 20;
void PauseBeforeAttempt(int attempt) { Sleep(attempt < 4 ? 0 : 1); }

// Shared with readers and writers: log viewers, scanners and the trace of
// another host process may hold the file, with write access too. Only a
// holder that shares no writing keeps the file busy: the writer retries
// briefly and then gives up its line.
unique_hfile OpenForAppending(const std::u16string& fileName) {
  for (int attempt = 1;; ++attempt) {
    // Appending only: every write goes to the end. Reading too, which the
    // system asks of a handle that locks (TWriterTurn).
    unique_hfile file(CreateFileW(as_wcstr(fileName.c_str()), FILE_APPEND_DATA | FILE_READ_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (file || GetLastError() != ERROR_SHARING_VIOLATION || attempt == kOpenAttempts) return file;
    PauseBeforeAttempt(attempt);
  }
}

// Writers of the trace, in this process and in others, append one at a time:
// not every file system appends atomically for writers sharing a file, and
// lines must neither mix nor overwrite each other. The turn is a lock on one
// byte far past the end of any trace file, so readers are never in its way.
// A writer that does not get its turn soon gives up its line.
class TWriterTurn {
 public:
  explicit TWriterTurn(HANDLE file) : file_(file) {
    for (int attempt = 1;; ++attempt) {
      OVERLAPPED at = Place();
      taken_ = LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
      if (taken_ || GetLastError() != ERROR_LOCK_VIOLATION || attempt == kTurnAttempts) return;
      PauseBeforeAttempt(attempt);
    }
  }
  ~TWriterTurn() {
    if (!taken_) return;
    OVERLAPPED at = Place();
    UnlockFileEx(file_, 0, 1, 0, &at);
  }
  TWriterTurn(const TWriterTurn&) = delete;
  TWriterTurn& operator=(const TWriterTurn&) = delete;
  bool Taken() const { return taken_; }

 private:
  static OVERLAPPED Place() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;
    return at;
  }

  HANDLE file_;
  bool taken_ = false;
};

}  // namespace

void SetTraceClockForTesting(TTraceTime (*clock)()) { g_clock.store(clock); }

void _NativeTrace(std::u16string_view text) noexcept {
  try {
    if (IsDebuggerPresent()) {
      const std::u16string copy(text);
      OutputDebugStringW(as_wcstr(copy.c_str()));
      return;
    }
    const auto clock = g_clock.load();
    const TTraceTime now = clock ? clock() : SystemClock();
    const std::u16string fileName = TraceFileName(HostExecutablePath(), now);
    const std::u16string dir = ExtractFileDir(fileName);
    if (!ForceDirectories(dir)) {
      DebugOutputFailure(u"Unable to create directory " + dir + u". " + SystemErrorMessage(GetLastError()));
      return;
    }
    const unique_hfile file = OpenForAppending(fileName);
    if (!file) {
      DebugOutputFailure(u"Cannot open file \"" + fileName + u"\". " + SystemErrorMessage(GetLastError()));
      return;
    }
    const std::string line = Utf16ToAnsi(TraceLine(now, text)) + "\r\n";
    const TWriterTurn turn(file.get());
    if (!turn.Taken()) {
      DebugOutputFailure(u"The file \"" + fileName + u"\" stays busy. " + SystemErrorMessage(GetLastError()));
      return;
    }
    DWORD written = 0;
    if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size()) {
      DebugOutputFailure(u"Stream write error. " + SystemErrorMessage(GetLastError()));
    }
  } catch (const std::bad_alloc&) {
    OutputDebugStringA("[_NativeTrace]Out of memory");
  } catch (const std::exception& e) {
    try {
      OutputDebugStringA(("[_NativeTrace]" + Utf16ToAnsi(Utf8ToUtf16(e.what()))).c_str());
    } catch (...) {
      OutputDebugStringA("[_NativeTrace]Out of memory");
    }
  } catch (...) {
    OutputDebugStringA("[_NativeTrace]Unknown error");
  }
}
