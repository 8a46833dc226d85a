// The portable parts of the HTTP client: URL decoding, the records a
// download reports and splits URLs into, the size and time texts of reports,
// the checks on request header lines, the response values a download relies
// on (Content-Length, Content-Range) and the values of its resume state file.
// The client itself sits on the platform's HTTP service (HttpClientImpl_win.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "public/base/NativeError.h"

// A URL as the platform's cracker splits it (no decoding or escaping).
struct TURLParts {
  int32_t Scheme = 0;  // 1 http, 2 https, other values for other schemes
  std::u16string SchemeName;
  std::u16string HostName;
  int32_t Port = 0;
  std::u16string UserName;
  std::u16string Password;
  std::u16string UrlPath;
  std::u16string ExtraInfo;
};

// Kinds of download reports.
enum THttpDownloadStatus : uint8_t {
  hdsStart = 0,
  hdsProgress = 1,
  hdsDone = 2,
  hdsError = 3,
};

// One report of a download to its progress handler. Sizes, positions and
// durations are 64-bit; the tag is pointer-sized so that a caller's record
// fits on every build.
struct THttpDownloadInfo {
  std::u16string Url;  // as the caller gave it
  uint8_t Status = hdsStart;
  int64_t Position = 0;  // bytes done
  int64_t Size = 0;      // bytes expected; 0 when unknown
  std::u16string SizeText;
  intptr_t Tag = 0;
  std::u16string Message;
  int64_t LeftTime = 0;  // ms; -1 when it cannot be told
  std::u16string LeftTimeText;
  int64_t Speed = 0;  // bytes per second
  std::u16string SpeedText;
  bool NoUpdate = false;
  int32_t ResultCode = -1;  // 0 success, 1 cancelled, -1 failure
};

// Fills SizeText, LeftTimeText and SpeedText from the numbers.
void SetDownloadInfoTexts(THttpDownloadInfo& info);

// "%%" gives "%", "%XX" the byte 0xXX, "+" a space; other characters give
// their UTF-8 bytes; the bytes are then read as UTF-8. Raises ENativeError
// for an escape cut short or one that is not hexadecimal, naming the
// position of its "%" (counted in characters from 0).
std::u16string HttpUrlDecode(std::u16string_view url);

// The size text of a byte count ("1.50KB"), the speed text ("1.50KB/s")
// and the time text of a duration in milliseconds ("01:02:03", "3天 ",
// "大于999天...", "--:--:--" when negative).
std::u16string HttpSizeText(int64_t size);
std::u16string HttpSpeedText(int64_t bytesPerSecond);
std::u16string HttpTimeText(int64_t milliseconds);

// Round to the nearest integer, ties to even; values beyond the 64-bit range
// are clamped.
int64_t RoundHalfEven(double value);

// A header line "name:value" is refused when the trimmed name is empty or
// holds ":", or when the name or value holds CR, LF or NUL: such text would
// end the line and smuggle in lines of its own.
bool IsHeaderLineAllowed(std::u16string_view name, std::u16string_view value);

// A Content-Length value: decimal digits with optional blanks around them,
// within the signed 64-bit range. False for anything else.
bool ParseContentLength(std::u16string_view text, int64_t& length);

// A Content-Range value "bytes first-last/total" ("/*" gives total -1).
struct TContentRange {
  int64_t First = 0;
  int64_t Last = 0;
  int64_t Total = -1;
};
bool ParseContentRange(std::u16string_view text, TContentRange& range);

// Date-time values: days since 1899-12-30, the time of day as fraction.
// Whole seconds of a date-time (rounded), for comparisons at the resolution
// of HTTP dates.
int64_t DateTimeSeconds(double dateTime);
// "yyyy-mm-dd hh:nn:ss" of a date-time, to the nearest second.
std::u16string StateDateText(double dateTime);

// The resume state file's values.
struct TDownloadState {
  bool Exists = false;
  std::u16string ContentLen;    // section "server", decimal text
  std::u16string LastModified;  // section "server", StateDateText
  std::u16string DownloadedSize;  // section "download", decimal text
};

// Where an interrupted download may go on: 0 (start over) unless the state
// matches the server's length and date (LastModified 0 is not compared), in
// which case the smaller of the data file's size and the recorded size
// (a missing or unreadable record counts 0). `matches` tells whether the
// state belongs to this version of the file.
int64_t ResumeOffset(const TDownloadState& state, int64_t contentLength, double lastModified, int64_t dataFileSize,
                     bool& matches);

// Ordered header lines "name:value" as callers and responses give them.
// Names compare ignoring ASCII case; a name may appear more than once.
class THttpHeaderList {
 public:
  int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
  // The text before the first ":" (the whole line when there is none),
  // trimmed; empty for an index out of range.
  std::u16string Name(int32_t index) const;
  // The trimmed text after the first ":" of the first line named `name`;
  // empty when absent.
  std::u16string Value(std::u16string_view name) const;
  std::u16string ValueAt(int32_t index) const;
  // Replaces the first line of that name, or appends one; an empty (trimmed)
  // value removes the line.
  void SetValue(std::u16string_view name, std::u16string_view value);
  // Replaces the value of the line at `index` (ignored when out of range).
  void SetValueAt(int32_t index, std::u16string_view value);
  int32_t IndexOfName(std::u16string_view name) const;
  void Delete(int32_t index);
  // Deletes the first line of that name; its index, or -1.
  int32_t Remove(std::u16string_view name);
  void Clear() { lines_.clear(); }
  // Replaces all lines: by the lines of `text` (CR LF, LF or CR breaks) when
  // `delimiter` is 0, else by the parts between delimiters. A break or
  // delimiter at the very end makes no empty last line.
  void SetText(std::u16string_view text, char16_t delimiter);
  // All lines joined by CR LF.
  std::u16string Text() const;
  const std::vector<std::u16string>& Lines() const { return lines_; }

 private:
  std::vector<std::u16string> lines_;
};
