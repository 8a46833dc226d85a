// The HTTP client's portable parts: URL decoding, report texts, header line
// checks, response values, resume state values and the header list.
#include <gtest/gtest.h>

#include <string>

#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "public/http/HttpClientImpl.h"

namespace {

// Converts UTF-16 results to UTF-8 so gtest can print both sides of a failed comparison as
// readable text.
std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

// "%20" and "+" both become a space, "%%" becomes one "%", escaped bytes in either hex case are
// joined as UTF-8, and characters already outside ASCII, including a surrogate pair, pass through
// unchanged.
TEST(HttpUrlDecode, DecodesEscapesPlusSignsAndUtf8) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"http://h/a%20b", u"http://h/a b"},
      {u"http://h/a+b?q=1+2", u"http://h/a b?q=1 2"},
      {u"100%%", u"100%"},
      {u"%E4%B8%AD%e6%96%87", u"中文"},  // escaped UTF-8, either case
      {u"http://h/中文?x=é", u"http://h/中文?x=é"},  // characters stay themselves
      {u"a😀b", u"a😀b"},
      {u"%2B%25", u"+%"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    // Tags any failure with its input so a broken case inside the loop can be told apart.
    SCOPED_TRACE(U8(c.in));
    EXPECT_EQ(U8(HttpUrlDecode(c.in)), U8(c.out));
  }
}

// Positions are zero-based indexes of the "%" that opens the bad escape. In "abc%2" that "%" is at
// index 3 and too few characters follow, so the shorter message is used. In "%%%g1" the "%%" pair
// is consumed first, so the bad "%g1" starts at index 2.
TEST(HttpUrlDecode, NamesTheBadEscapeAndItsPosition) {
  const struct {
    std::u16string in, message;
  } cases[] = {
      {u"abc%2", u"Error decoding URL style (%XX) encoded string at position 3"},
      {u"%", u"Error decoding URL style (%XX) encoded string at position 0"},
      {u"a%zz", u"Invalid URL encoded character (%zz) at position 1"},
      {u"%%%g1", u"Invalid URL encoded character (%g1) at position 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.in));
    // Only ENativeError is caught; ADD_FAILURE marks a case that decoded without leaving the loop,
    // so later cases still run.
    try {
      HttpUrlDecode(c.in);
      ADD_FAILURE() << "decoded";
    } catch (const ENativeError& e) {
      EXPECT_EQ(U8(e.Message()), U8(c.message));
    }
  }
}

TEST(HttpTexts, SizeSpeedAndTimeTexts) {
  // Exactly 1024 stays "1024.00B" and 1048576 stays "1024.00KB", so a size moves up a unit only
  // once it is above 1024 of the current one; 1536 / 1024 gives 1.50KB.
  EXPECT_EQ(U8(HttpSizeText(1024)), "1024.00B");
  EXPECT_EQ(U8(HttpSizeText(1536)), "1.50KB");
  EXPECT_EQ(U8(HttpSizeText(1048576)), "1024.00KB");
  EXPECT_EQ(U8(HttpSizeText(int64_t{5} << 30)), "5.00GB");
  EXPECT_EQ(U8(HttpSpeedText(1536)), "1.50KB/s");
  // Times are milliseconds. A negative value gives the placeholder, and under a day shows hh:mm:ss
  // with the milliseconds dropped (3723999 gives 01:02:03). A day or more shows only the day
  // count, and 1000 days or more shows the capped text.
  const struct {
    int64_t ms;
    std::u16string text;
  } times[] = {
      {-1, u"--:--:--"},
      {0, u"00:00:00"},
      {3723 * 1000 + 999, u"01:02:03"},
      {86399999, u"23:59:59"},
      {25 * 3600 * 1000, u"1天 "},
      {int64_t{999} * 86400000, u"999天 "},
      {int64_t{1000} * 86400000, u"大于999天..."},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.ms);
    EXPECT_EQ(U8(HttpTimeText(t.ms)), U8(t.text));
  }
}

// Exact halves go to the even neighbour in both signs, so 0.5 and -0.5 give 0 and 2.5 gives 2;
// other values round to nearest, and a value past the int64_t range clamps to INT64_MAX.
TEST(HttpTexts, RoundsHalfToEven) {
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(-1.5), -2);
  EXPECT_EQ(RoundHalfEven(1e300), INT64_MAX);
}

// A line is refused when the name or value holds CR, LF or NUL, when the name holds a colon, or
// when the name is empty or only spaces; spaces around a name or value and an empty value are
// accepted.
TEST(HttpHeaderLines, RefusesTextThatWouldEndTheLine) {
  const struct {
    std::u16string name, value;
    bool allowed;
  } cases[] = {
      {u"X-Token", u"abc", true},
      {u" X-Token ", u" a b ", true},
      {u"X-Empty", u"", true},
      {u"X-Token", u"a\r\nX-Injected: 1", false},
      {u"X-Token", u"a\nb", false},
      {u"X-Token", std::u16string(u"a\0b", 3), false},
      {u"X\r\nInjected", u"1", false},
      {u"X:Y", u"1", false},
      {u"", u"1", false},
      {u"  ", u"1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.name) + " / " + U8(c.value));
    EXPECT_EQ(IsHeaderLineAllowed(c.name, c.value), c.allowed);
  }
}

// 5368709120 is 5 GiB, past 32 bits. Surrounding spaces are accepted, while a sign, trailing
// letters, an exponent, hex and a value past the int64_t range all fail.
TEST(HttpResponseValues, ContentLengthIsSixtyFourBit) {
  // Starts at -1 so the first check proves the parser wrote the value.
  int64_t length = -1;
  EXPECT_TRUE(ParseContentLength(u"5368709120", length));
  EXPECT_EQ(length, int64_t{5} << 30);
  EXPECT_TRUE(ParseContentLength(u" 0 ", length));
  EXPECT_EQ(length, 0);
  for (const char16_t* bad : {u"", u"-1", u"12a", u"1e3", u"99999999999999999999", u"0x10"}) {
    SCOPED_TRACE(U8(bad));
    EXPECT_FALSE(ParseContentLength(bad, length));
  }
}

// The unit matches without regard to case, and "*" for the total is stored as -1. The test refuses
// a missing first-last pair, last before first, trailing text, another unit, and a last byte at or
// past the total ("0-100/100" would name 101 bytes).
TEST(HttpResponseValues, ContentRange) {
  TContentRange r;
  ASSERT_TRUE(ParseContentRange(u"bytes 5368709120-5369757695/5369757696", r));
  EXPECT_EQ(r.First, int64_t{5} << 30);
  EXPECT_EQ(r.Last, 5369757695);
  EXPECT_EQ(r.Total, 5369757696);
  ASSERT_TRUE(ParseContentRange(u"Bytes 0-9/*", r));
  EXPECT_EQ(r.Total, -1);
  for (const char16_t* bad : {u"bytes */100", u"bytes 10-5/100", u"bytes 0-99/100x", u"items 0-1/2", u"bytes 0-100/100",
                              u""}) {
    SCOPED_TRACE(U8(bad));
    EXPECT_FALSE(ParseContentRange(bad, r));
  }
}

TEST(HttpDownloadState, DateTextsAndTheResumeOffset) {
  // 2023-11-14 22:13:20 UTC and the first day of the date-time scale.
  const double modified = 45244.0 + (22 * 3600 + 13 * 60 + 20) / 86400.0;
  // Dates count days from 1899-12-30, with the time as the day's fraction; 45244 days lands on
  // 2023-11-14, and -1.5 is a day and a half before the start, so noon on 1899-12-28.
  EXPECT_EQ(U8(StateDateText(modified)), "2023-11-14 22:13:20");
  EXPECT_EQ(U8(StateDateText(0)), "1899-12-30 00:00:00");
  EXPECT_EQ(U8(StateDateText(-1.5)), "1899-12-28 12:00:00");
  // A drift of 0.4 seconds leaves the seconds value unchanged, so dates are compared at whole
  // seconds.
  EXPECT_EQ(DateTimeSeconds(modified + 0.4 / 86400), DateTimeSeconds(modified));

  // 5368709120 + 12345 = 5368721465, the length text held in the state, so both the length and the
  // offsets exceed 32 bits.
  const int64_t big = (int64_t{5} << 30) + 12345;
  const TDownloadState state{true, u"5368721465", u"2023-11-14 22:13:20", u"5000000000"};
  const struct {
    const char* name;
    TDownloadState state;
    int64_t length;
    double modified;
    int64_t dataSize;
    int64_t offset;
    bool matches;
  } cases[] = {
      {"data file shorter than the record", state, big, modified, 4000000000, 4000000000, true},
      {"record shorter than the data file", state, big, modified, 5100000000, 5000000000, true},
      {"no date to compare", state, big, 0, 5100000000, 5000000000, true},
      {"another length", state, big + 1, modified, 5100000000, 0, false},
      {"another date", state, big, modified + 1, 5100000000, 0, false},
      {"no state file", TDownloadState{}, big, modified, 5100000000, 0, false},
      {"no data file", state, big, modified, -1, 0, false},
      {"unreadable record", TDownloadState{true, u"5368721465", u"2023-11-14 22:13:20", u"x"}, big, modified,
       5100000000, 0, true},
      {"record beyond the length", TDownloadState{true, u"100", u"", u"500"}, 100, 0, 400, 0, false},
  };
  // When length and date match, the offset is the smaller of the record and the data size; a zero
  // date skips the date check. Another length or date, an empty state or a data size of -1 gives 0
  // with no match. An unreadable record matches but restarts at 0, and a record past the length
  // gives 0 with no match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with the opposite of the expected value, so the check proves ResumeOffset assigned
    // it.
    bool matches = !c.matches;
    EXPECT_EQ(ResumeOffset(c.state, c.length, c.modified, c.dataSize, matches), c.offset);
    EXPECT_EQ(matches, c.matches);
  }
}

// Separator 0 splits on CR, LF or CR LF, and a final separator adds no line. Names compare without
// regard to case, Value gives the first line with that name, and SetValue replaces in place,
// appends when the name is absent and removes the line on a blank value.
TEST(HttpHeaderList, NamesIgnoreCaseValuesAreTrimmedAndOrderIsKept) {
  THttpHeaderList h;
  h.SetText(u"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=1\r\nset-cookie: b=2\r\n\r\n", 0);
  EXPECT_EQ(h.Count(), 5);  // the status line and the closing empty line are lines too
  EXPECT_EQ(U8(h.Value(u"content-type")), "text/html");
  EXPECT_EQ(U8(h.Value(u"SET-COOKIE")), "a=1");
  EXPECT_EQ(U8(h.Name(3)), "set-cookie");
  EXPECT_EQ(U8(h.ValueAt(3)), "b=2");
  EXPECT_EQ(U8(h.Value(u"Missing")), "");

  // The value is trimmed to "c=3" and the line takes the spelling of the name passed in.
  h.SetValue(u"Set-Cookie", u" c=3 ");  // replaces the first of that name
  EXPECT_EQ(U8(h.ValueAt(2)), "c=3");
  EXPECT_EQ(U8(h.Name(2)), "Set-Cookie");
  h.SetValue(u"X-New", u"1");  // appended
  EXPECT_EQ(h.IndexOfName(u"x-new"), 5);
  h.SetValue(u"set-cookie", u"  ");  // an empty value removes the line
  // With the first Set-Cookie removed, the remaining line b=2 is now the first of that name.
  EXPECT_EQ(U8(h.Value(u"Set-Cookie")), "b=2");
  // Remove gives the index the line had, or -1 when no name matches; X-New moved from 5 to 4 when
  // the line before it went.
  EXPECT_EQ(h.Remove(u"nothing"), -1);
  EXPECT_EQ(h.Remove(u"X-NEW"), 4);
  // Out-of-range indexes are ignored: neither call may throw.
  h.SetValueAt(99, u"ignored");
  h.Delete(-1);

  // Text joins the lines back with CR LF whatever separator split them, and a line without a colon
  // is a name with an empty value.
  h.SetText(u"a:1;b: 2;c", u';');
  EXPECT_EQ(U8(h.Text()), "a:1\r\nb: 2\r\nc");
  EXPECT_EQ(U8(h.Name(2)), "c");
  EXPECT_EQ(U8(h.ValueAt(2)), "");
  h.SetText(u"x:1\ny:2\rz:3\n", 0);
  EXPECT_EQ(h.Count(), 3);
}

}  // namespace
