// Calls into code that is not ours (the device and sibling libraries): a
// structured exception raised inside such a call (an access violation, a
// RaiseException of the library's own) ends that call, which then reports
// failure, instead of the process. C++ `catch (...)` does not see these.
// Also reading the texts such libraries leave in our buffers without
// trusting their terminators.
#pragma once

#include <windows.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "public/win/WinHandle.h"

namespace foreign_detail {
// Runs thunk(context) under a structured exception guard. True when it
// returned; false when an exception ended it, its code in `*code`.
bool RunGuarded(void (*thunk)(void*), void* context, DWORD* code);
}  // namespace foreign_detail

// Runs `body` under the guard: true when it returned, false when a
// structured exception ended it (its code in `*exceptionCode`). Frames of the
// foreign code are unwound before the failure returns, so the call can be
// repeated. A C++ exception of `body` itself passes to the caller unchanged.
template <typename F>
bool CallForeign(F&& body, DWORD* exceptionCode = nullptr) {
  struct TState {
    F* body;
    std::exception_ptr error;
  } state{&body, nullptr};
  // C++ exceptions must not unwind through the guard's frame: they are held
  // and rethrown once the guard is gone.
  const auto thunk = [](void* p) {
    auto* s = static_cast<TState*>(p);
    try {
      (*s->body)();
    } catch (...) {
      s->error = std::current_exception();
    }
  };
  DWORD code = 0;
  const bool returned = foreign_detail::RunGuarded(thunk, &state, &code);
  if (state.error) std::rethrow_exception(state.error);
  if (exceptionCode) *exceptionCode = code;
  return returned;
}

// The value `body` returns, or `failure` when a structured exception ended it.
template <typename R, typename F>
R CallForeignOr(R failure, F&& body) {
  R result = failure;
  if (!CallForeign([&] { result = body(); })) return failure;
  return result;
}

// The zero-terminated text a foreign call left in `buffer`, read no further
// than `size` bytes: without a terminator, the whole buffer.
inline std::string_view ForeignText(const char* buffer, size_t size) {
  if (!buffer) return {};
  size_t n = 0;
  while (n < size && buffer[n] != '\0') ++n;
  return std::string_view(buffer, n);
}

// A zero-filled buffer that the caller owns and a foreign function fills, or
// reads when a request was copied in first; Char is char for ANSI texts,
// char16_t for UTF-16 ones. Functions that take the address of the variable
// holding the buffer get the address of a copy of that variable: whatever
// such a function stores there, the buffer read and freed is this one.
template <typename Char>
class TForeignBuffer {
 public:
  explicit TForeignBuffer(size_t chars) : data_(new Char[chars]()), chars_(chars) {}
  TForeignBuffer(const TForeignBuffer&) = delete;
  TForeignBuffer& operator=(const TForeignBuffer&) = delete;

  Char* Data() { return data_.get(); }
  size_t Chars() const { return chars_; }
  // What to pass for "the address of the variable that holds the buffer".
  Char** Address() {
    passed_ = data_.get();
    return &passed_;
  }
  // Copies `text` and its terminator in; false, and nothing copied, when they
  // do not fit (a record is refused whole, never cut).
  bool Assign(std::basic_string_view<Char> text) {
    if (text.size() >= chars_) return false;
    text.copy(data_.get(), text.size());
    data_[text.size()] = Char();
    return true;
  }
  // The text up to its terminator, read no further than the buffer's end;
  // nothing when the buffer holds no terminator (the answer did not fit).
  std::optional<std::basic_string_view<Char>> Text() const {
    for (size_t n = 0; n < chars_; ++n) {
      if (data_[n] == Char()) return std::basic_string_view<Char>(data_.get(), n);
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<Char[]> data_;
  size_t chars_;
  Char* passed_ = nullptr;
};

// The export `name` of `module` as a function of type Fn; null when missing.
template <typename Fn>
Fn ForeignEntry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loads a foreign library by its full path, its own folder first in the
// search for the libraries it needs; its start-up code runs guarded. Empty
// when it cannot be loaded or its start-up crashed.
unique_hmodule LoadForeignLibrary(const std::u16string& path);
// Unloads it, its shut-down code guarded, and leaves `library` empty.
void FreeForeignLibrary(unique_hmodule& library);
