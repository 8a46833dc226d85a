// DeskShell's checks of what a browser sends: URL components, request
// targets below the page folder, Host and Origin; and the JSON strings it
// sends back.
#include <gtest/gtest.h>

#include "deskshell/ShellText.h"
#include "public/base/TextConv.h"

namespace {

TEST(PercentDecode, DecodesUtf8EscapesAndKeepsWhatIsNotAnEscape) {
  // An escape is % followed by two hex digits of either case. A % without two hex digits after it
  // stays as written, and '+' is not turned into a space.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a%20b", u"a b"},
      {u"%E4%BD%A0%E5%A5%BD", u"你好"},
      {u"%e4%bd%a0", u"你"},
      {u"1+2", u"1+2"},
      {u"%zz%", u"%zz%"},
      {u"%4", u"%4"},
      {u"50%", u"50%"},
      {u"%E4%BD", u"\uFFFD"},         // cut short
      {u"%FFa", u"\uFFFDa"},          // never UTF-8
      {u"%E4%BDx%A0", u"\uFFFDx\uFFFD"},  // a sequence broken by a plain character
      {u"%00", std::u16string(1, u'\0')},
      {u"", u""},
  };
  // Decoded bytes are read as UTF-8: each cut or broken sequence and each stray byte gives one
  // U+FFFD, while %00 gives a real NUL character.
  for (const auto& [text, decoded] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(PercentDecode(text), decoded);
  }
}

TEST(PageFilePath, NamesOnlyFilesBelowThePageFolder) {
  // The target must start with "/". Query and fragment are dropped, a trailing "/" names
  // index.html, and "/" or an escaped %2f becomes a backslash.
  const std::pair<const char*, std::u16string> cases[] = {
      {"/", u"index.html"},
      {"/a/b.js?x=1#top", u"a\\b.js"},
      {"/docs/", u"docs\\index.html"},
      {"/%E4%BD%A0.html", u"你.html"},
      {"/a%2fb.txt", u"a\\b.txt"},
      {"/com10.txt", u"com10.txt"},
      {"/.well-known/x", u".well-known\\x"},
      // Refused: outside the folder, Windows path syntax, names Windows
      // opens as something else.
      {"", u""},
      {"index.html", u""},
      {"/../KVNative.dll", u""},
      {"/a/./b", u""},
      {"/%2e%2e/KVNative.dll", u""},
      {"/a/..%5c..%5cKVNative.dll", u""},
      {"/a%5cb", u""},
      {"/C:%5cwindows", u""},
      {"/a:stream", u""},
      {"//server/share", u""},
      {"/a//b", u""},
      {"/index.html.", u""},
      {"/index.html%20", u""},
      {"/index%00.html", u""},
      {"/a%0ab", u""},
      {"/CON", u""},
      {"/con.txt", u""},
      {"/Nul .txt", u""},
      {"/assets/COM1.log", u""},
      {"/LPT9", u""},
      {"/a*.txt", u""},
      {"/a%3F.txt", u""},
  };
  // An empty result is a refusal. Checks follow decoding, so escaped dots, backslashes, NULs and
  // line breaks are caught as if typed. COM10 passes, while CON, NUL, COM1 and LPT9 are refused
  // even with an extension or a trailing blank.
  for (const auto& [target, path] : cases) {
    SCOPED_TRACE(target);
    EXPECT_EQ(PageFilePath(target), path);
  }
}

TEST(RefusalReason, AllowsOnlyTheServedAddressAndPage) {
  struct Case {
    const char* host;
    const char* origin;
    const char* fetchSite;
    bool bridge;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "", "", true, true},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "same-origin", true, true},
      {"127.0.0.1:8080", "", "none", false, true},
      {"127.0.0.1:8080", "", "cross-site", false, true},  // a link to a page file
      {"127.0.0.1:8080", "", "cross-site", true, false},
      {"127.0.0.1:8080", "", "same-site", true, false},
      {"127.0.0.1:8080", "http://127.0.0.1:9090", "", true, false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/", "", true, false},
      {"127.0.0.1:8080", "null", "", false, false},
      {"127.0.0.1:8080", "https://127.0.0.1:8080", "", false, false},
      {"localhost:8080", "", "", false, false},
      {"127.0.0.1", "", "", false, false},
      {"127.0.0.1:80800", "", "", false, false},
      {"evil.test:8080", "http://evil.test:8080", "same-origin", true, false},
      {"", "", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.origin + " " + c.fetchSite + (c.bridge ? " bridge" : " file"));
    // 8080 is the served port that host and origin must match; an empty reason means the request
    // is allowed.
    EXPECT_EQ(RefusalReason(c.host, c.origin, c.fetchSite, c.bridge, 8080).empty(), c.allowed);
  }
}

TEST(AppendJsonString, AnyTextMakesAValidJsonString) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"plain", "\"plain\""},
      {u"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {u"\n\r\t\b\f", "\"\\n\\r\\t\\u0008\\u000c\""},
      {std::u16string(u"a\0b", 3), "\"a\\u0000b\""},
      {u"\x1f\x7f", "\"\\u001f\x7f\""},
      {u"\u2028\u2029", "\"\\u2028\\u2029\""},
      {u"你好", "\"你好\""},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\"\xEF\xBF\xBDx\""},
  };
  for (const auto& [text, json] : cases) {
    SCOPED_TRACE(json);
    // out starts with "[" so the check shows that the string is appended after existing text, not
    // written over it.
    std::string out = "[";
    AppendJsonString(out, text);
    EXPECT_EQ(out, "[" + json);
  }
}

TEST(FormatStrings, FillsEachPlaceholderInTurn) {
  // Only %s is a placeholder; a missing argument becomes empty text, and any other % stays as
  // written.
  EXPECT_EQ(FormatStrings(u"[%s] not found [%s] method!", {u"methods", u"X"}), u"[methods] not found [X] method!");
  EXPECT_EQ(FormatStrings(u"[%s] and [%s]", {u"a"}), u"[a] and []");
  EXPECT_EQ(FormatStrings(u"100% %d %", {u"a"}), u"100% %d %");
}

}  // namespace
