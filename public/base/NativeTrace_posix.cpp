// Native build: portable modules log to standard error.
#include <cstdio>

#include "public/base/NativeTrace.h"
#include "public/base/TextConv.h"

void SetTraceClockForTesting(TTraceTime (*)()) {}

void _NativeTrace(std::u16string_view text) noexcept {
  try {
    const std::string line = Utf16ToUtf8(text);
    std::fprintf(stderr, "%s\n", line.c_str());
  } catch (...) {
    std::fputs("[_NativeTrace]Out of memory\n", stderr);
  }
}
