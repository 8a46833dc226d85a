/*
 * Builds the trace file name and the stamped trace line, and sends the level and formatted entry
 * points on to _NativeTrace. When building the longer string throws, each entry point falls back
 * to the shorter text it already has.
 */
#include "public/base/NativeTrace.h"

#include "public/base/NativePaths.h"

std::u16string TraceFileName(std::u16string_view exePath, const TTraceTime& time) {
  // %04d and %02d pad with zeros, so every month gets a fixed-width six-digit suffix and the files
  // sort by name.
  return ChangeFileExt(exePath, StrFormat(u"_%04d%02d.log", {time.year, time.month}));
}

std::u16string TraceLine(const TTraceTime& time, std::u16string_view text) {
  const std::u16string stamp = StrFormat(u"%04d-%02d-%02d %02d:%02d:%02d",
                                         {time.year, time.month, time.day, time.hour, time.minute, time.second});
  return StrFormat(u"【%s】%s", {stamp, text});
}

namespace {

// The level prefix and the text as one line; out of memory, the text alone.
void TraceWithPrefix(std::u16string_view prefix, std::u16string_view text) noexcept {
  // The concatenation can throw bad_alloc; the catch then traces the text alone, and _NativeTrace
  // is itself noexcept, so nothing escapes.
  try {
    _NativeTrace(std::u16string(prefix) + std::u16string(text));
  } catch (...) {
    _NativeTrace(text);
  }
}

}  // namespace

void _NativeTraceInfo(std::u16string_view text) noexcept { TraceWithPrefix(u"【信息】", text); }

void _NativeTraceError(std::u16string_view text) noexcept { TraceWithPrefix(u"【异常】", text); }

void _NativeTraceFmt(std::u16string_view format, std::initializer_list<TFormatArg> args) noexcept {
  // If formatting throws, the raw format string is traced with its placeholders unfilled.
  try {
    _NativeTraceInfo(StrFormat(format, args));
  } catch (...) {
    _NativeTraceInfo(format);
  }
}
