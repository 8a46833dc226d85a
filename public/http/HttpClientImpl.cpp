/*
 * Helpers for the HTTP client: URL decoding, texts for size, speed and remaining time, rounding
 * and date formatting for the saved download state, parsers for header values, and the header
 * list. THttpHeaderList stores each header as one "Name:Value" line and finds names
 * case-insensitively after trimming blanks. ResumeOffset compares a saved state against the
 * server's length and date, and it compares the date as the text StateDateText builds from a day
 * count since 1899-12-30.
 */
#include "public/http/HttpClientImpl.h"

#include <algorithm>
#include <cmath>

#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool ParseDecimal(std::u16string_view text, int64_t& value) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  int64_t result = 0;
  for (char16_t c : text) {
    // Only ASCII digits: a sign, a decimal point or inner blanks make the text invalid.
    if (c < u'0' || c > u'9') return false;
    const int digit = c - u'0';
    // Overflow check before the multiply: with result 922337203685477580 a digit 7 passes, giving
    // INT64_MAX, but 8 fails.
    if (result > (INT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// Year, month and day of a day count from 1970-01-01.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  // The shift moves day 0 to 0000-03-01 so each year ends with its leap day, and 146097 is the day
  // count of a 400-year era. Example: z 0 gives era 4, doe 135080, yoe 369, doy 306, mp 10, so
  // 1970-01-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Floor division for the negative seconds of dates before 1899-12-30.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool SameName(std::u16string_view a, std::u16string_view b) { return SameTextAscii(TrimBlanks(a), TrimBlanks(b)); }

std::u16string_view LineName(std::u16string_view line) {
  const size_t colon = line.find(u':');
  // Without a colon the whole line is the name, and LineValue then gives an empty value.
  return TrimBlanks(colon == std::u16string_view::npos ? line : line.substr(0, colon));
}

std::u16string_view LineValue(std::u16string_view line) {
  const size_t colon = line.find(u':');
  return colon == std::u16string_view::npos ? std::u16string_view() : TrimBlanks(line.substr(colon + 1));
}

std::u16string MakeLine(std::u16string_view name, std::u16string_view value) {
  std::u16string line(name);
  line += u':';
  line += value;
  return line;
}

}  // namespace

std::u16string HttpUrlDecode(std::u16string_view url) {
  std::string bytes;
  bytes.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    const char16_t c = url[i];
    if (c == u'%') {
      // A doubled percent sign stands for one literal percent sign.
      if (i + 1 < url.size() && url[i + 1] == u'%') {
        bytes += '%';
        ++i;
        continue;
      }
      // Fewer than two characters after the percent sign throw: "a%2" fails at position 1, while
      // "%41" gives "A".
      if (i + 2 >= url.size()) {
        throw ENativeError(StrFormat(u"Error decoding URL style (%%XX) encoded string at position %d",
                                     {static_cast<long long>(i)}));
      }
      const int high = HexDigit(url[i + 1]);
      const int low = HexDigit(url[i + 2]);
      if (high < 0 || low < 0) {
        throw ENativeError(StrFormat(u"Invalid URL encoded character (%s) at position %d",
                                     {url.substr(i, 3), static_cast<long long>(i)}));
      }
      // The escapes build raw bytes, so "%C3%A9" turns into one character once the bytes are read
      // as UTF-8.
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == u'+') {
      bytes += ' ';
    } else if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      // Every other character keeps its meaning: its UTF-8 bytes, a
      // surrogate pair taken together.
      const size_t n = IsHighSurrogate(c) && i + 1 < url.size() && IsLowSurrogate(url[i + 1]) ? 2 : 1;
      bytes += Utf16ToUtf8(url.substr(i, n));
      i += n - 1;
    }
  }
  return Utf8ToUtf16(bytes);
}

std::u16string HttpSizeText(int64_t size) { return FormatSizeText(size); }

std::u16string HttpSpeedText(int64_t bytesPerSecond) { return FormatSizeText(bytesPerSecond) + u"/s"; }

std::u16string HttpTimeText(int64_t milliseconds) {
  if (milliseconds < 0) return u"--:--:--";
  const int64_t s = milliseconds / 1000;
  const int64_t days = s / 86400;
  // Past 999 days a fixed text is returned instead of a count.
  if (days >= 1000) return u"大于999天...";
  // From one day on only the days are shown: 90061000 ms gives "1天 "; below a day, 3661000 ms
  // gives "01:01:01".
  if (days >= 1) return IntToStr(days) + u"天 ";
  return StrFormat(u"%02d:%02d:%02d", {static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                                       static_cast<long long>(s % 60)});
}

void SetDownloadInfoTexts(THttpDownloadInfo& info) {
  info.SizeText = HttpSizeText(info.Size);
  info.LeftTimeText = HttpTimeText(info.LeftTime);
  info.SpeedText = HttpSpeedText(info.Speed);
}

int64_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  // Out-of-range values clamp to the int64 limits, so the cast below only sees values it can hold.
  if (value >= 9.2233720368547748e18) return INT64_MAX;
  if (value <= -9.2233720368547758e18) return INT64_MIN;
  const double whole = std::floor(value);
  const double fraction = value - whole;
  int64_t result = static_cast<int64_t>(whole);
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2 (floor -3, fraction
  // 0.5, odd).
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) ++result;
  return result;
}

bool IsHeaderLineAllowed(std::u16string_view name, std::u16string_view value) {
  const auto unsafe = [](std::u16string_view text) {
    // The explicit length 3 keeps the NUL in the set of forbidden characters.
    return text.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string_view::npos;
  };
  const std::u16string_view trimmed = TrimBlanks(name);
  return !trimmed.empty() && trimmed.find(u':') == std::u16string_view::npos && !unsafe(name) && !unsafe(value);
}

bool ParseContentLength(std::u16string_view text, int64_t& length) { return ParseDecimal(text, length); }

bool ParseContentRange(std::u16string_view text, TContentRange& range) {
  text = TrimBlanks(text);
  // The unit is matched without regard to case and must be followed, after blanks, by
  // "first-last/total".
  if (text.size() < 5 || !SameTextAscii(text.substr(0, 5), u"bytes")) return false;
  text = TrimBlanks(text.substr(5));
  const size_t dash = text.find(u'-');
  const size_t slash = text.find(u'/');
  if (dash == std::u16string_view::npos || slash == std::u16string_view::npos || slash < dash) return false;
  TContentRange r;
  if (!ParseDecimal(text.substr(0, dash), r.First) || !ParseDecimal(text.substr(dash + 1, slash - dash - 1), r.Last) ||
      r.Last < r.First) {
    return false;
  }
  const std::u16string_view total = TrimBlanks(text.substr(slash + 1));
  if (total == u"*") {
    r.Total = -1;
  } else if (!ParseDecimal(total, r.Total) || r.Total <= r.Last) {
    return false;
  }
  range = r;
  return true;
}

// Day fractions become whole seconds: 0.5 gives 43200.
int64_t DateTimeSeconds(double dateTime) { return RoundHalfEven(dateTime * 86400.0); }

std::u16string StateDateText(double dateTime) {
  constexpr int64_t kDaysFrom1899To1970 = 25569;
  const int64_t seconds = DateTimeSeconds(dateTime);
  // Floor division keeps inDay in 0..86399 for times before the epoch day.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t inDay = seconds - days * 86400;
  int64_t year = 0;
  int month = 0, day = 0;
  // Example: 25569.5 gives 2209204800 seconds, day 25569 and inDay 43200, so "1970-01-01
  // 12:00:00".
  CivilFromDays(days - kDaysFrom1899To1970, year, month, day);
  return StrFormat(u"%04d-%02d-%02d %02d:%02d:%02d",
                   {static_cast<long long>(year), month, day, static_cast<long long>(inDay / 3600),
                    static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60)});
}

int64_t ResumeOffset(const TDownloadState& state, int64_t contentLength, double lastModified, int64_t dataFileSize,
                     bool& matches) {
  matches = false;
  if (!state.Exists || contentLength <= 0 || dataFileSize < 0) return 0;
  // The length is compared as decimal text against the trimmed record.
  if (TrimBlanks(state.ContentLen) != IntToStr(contentLength)) return 0;
  if (lastModified != 0 && TrimBlanks(state.LastModified) != StateDateText(lastModified)) return 0;
  int64_t recorded = 0;
  if (!ParseDecimal(state.DownloadedSize, recorded)) recorded = 0;
  // The resume point is the smaller of the data file size and the record: a 500-byte file with 800
  // recorded resumes at 500.
  const int64_t offset = std::min(dataFileSize, recorded);
  // A record beyond the length belongs to no version the server has.
  if (offset > contentLength) return 0;
  matches = true;
  return offset;
}

std::u16string THttpHeaderList::Name(int32_t index) const {
  if (index < 0 || index >= Count()) return {};
  return std::u16string(LineName(lines_[index]));
}

std::u16string THttpHeaderList::Value(std::u16string_view name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? std::u16string() : ValueAt(index);
}

std::u16string THttpHeaderList::ValueAt(int32_t index) const {
  if (index < 0 || index >= Count()) return {};
  return std::u16string(LineValue(lines_[index]));
}

void THttpHeaderList::SetValue(std::u16string_view name, std::u16string_view value) {
  value = TrimBlanks(value);
  const int32_t index = IndexOfName(name);
  // An empty or blank value removes the header instead of storing it.
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index >= 0) {
    // An existing line keeps its own name spelling; only the value changes.
    lines_[index] = MakeLine(LineName(lines_[index]), value);
  } else {
    lines_.push_back(MakeLine(TrimBlanks(name), value));
  }
}

void THttpHeaderList::SetValueAt(int32_t index, std::u16string_view value) {
  if (index < 0 || index >= Count()) return;
  lines_[index] = MakeLine(LineName(lines_[index]), TrimBlanks(value));
}

int32_t THttpHeaderList::IndexOfName(std::u16string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SameName(LineName(lines_[i]), name)) return static_cast<int32_t>(i);
  }
  return -1;
}

void THttpHeaderList::Delete(int32_t index) {
  if (index >= 0 && index < Count()) lines_.erase(lines_.begin() + index);
}

// Returns the removed index, or -1 when no line had that name.
int32_t THttpHeaderList::Remove(std::u16string_view name) {
  const int32_t index = IndexOfName(name);
  Delete(index);
  return index;
}

void THttpHeaderList::SetText(std::u16string_view text, char16_t delimiter) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    size_t next = 0;
    // Delimiter 0 splits at CR, LF or CR LF, taking CR LF as one break: "a" CR LF CR LF "b" gives
    // "a", "", "b", and a final break adds no empty line.
    if (delimiter == 0) {
      while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
      next = end;
      if (next < text.size() && text[next] == u'\r') ++next;
      if (next < text.size() && text[next] == u'\n') ++next;
    } else {
      while (end < text.size() && text[end] != delimiter) ++end;
      next = end < text.size() ? end + 1 : end;
    }
    lines_.emplace_back(text.substr(start, end - start));
    start = next;
  }
}

std::u16string THttpHeaderList::Text() const {
  std::u16string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Lines are joined by CR LF, with no break after the last one.
    if (i) text += u"\r\n";
    text += lines_[i];
  }
  return text;
}
