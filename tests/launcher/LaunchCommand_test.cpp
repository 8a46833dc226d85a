// The launcher's decisions: the run-mode scan, the host's command line and
// the choice of environment.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/LaunchCommand.h"
#include "public/base/TextConv.h"

namespace {

using Args = std::vector<std::u16string>;

// Three rules follow from the cases. Argument 0 is skipped. The match ignores case and may sit
// anywhere inside one argument: "xrunmode=qbzy" and "a;runmode=qbz;b" both count. It must be one
// argument without blanks around '=', so split or spaced forms do not count.
TEST(LaunchCommand, RunModeScan) {
  const std::pair<Args, bool> cases[] = {
      {{u"Ostrel.exe"}, false},
      {{u"Ostrel.exe", u"runmode=qbz"}, true},
      {{u"Ostrel.exe", u"RunMode=QBZ"}, true},
      {{u"Ostrel.exe", u"a;runmode=qbz;b"}, true},
      {{u"Ostrel.exe", u"xrunmode=qbzy"}, true},
      {{u"Ostrel.exe", u"a", u"b", u"RUNMODE=QBZ"}, true},
      {{u"runmode=qbz"}, false},  // the program's own path does not count
      {{u"Ostrel.exe", u"runmode=qb", u"z"}, false},
      {{u"Ostrel.exe", u"runmode = qbz"}, false},
  };
  for (const auto& [args, portable] : cases) {
    // The last argument names the failing case, since each case puts the text under test last.
    SCOPED_TRACE(Utf16ToUtf8(args.back()));
    EXPECT_EQ(HasRunModeOption(args), portable);
  }
}

// Quotes are added only for blanks, tabs or quotes, and backslashes are doubled only where a quote
// follows them. For example, "C:\my dir\" gains a closing quote, so its final backslash becomes
// two.
TEST(LaunchCommand, QuotingFollowsThePlatformRules) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"plain", u"plain"},
      {u"", u""},
      {u"C:\\dir\\", u"C:\\dir\\"},  // backslashes alone need nothing
      {u"a b", u"\"a b\""},
      {u"a\tb", u"\"a\tb\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},  // doubled before the closing quote
      {u"a\\\"b", u"\"a\\\\\\\"b\""},             // backslash before a quote doubled, quote escaped
      {u"\u529e\u7a0e \u73af\u5883", u"\"\u529e\u7a0e \u73af\u5883\""},
  };
  for (const auto& [arg, quoted] : cases) {
    SCOPED_TRACE(Utf16ToUtf8(arg));
    EXPECT_EQ(QuoteArgument(arg), quoted);
  }
}

// The option is trimmed and joined to the first argument after argument 0 with ';' before quoting.
// So {"a b","c d","e"} gives "a b;runmode=qbz" as one quoted item. Items are separated by single
// spaces, and an empty option leaves the arguments as they are.
TEST(LaunchCommand, HostParameters) {
  struct Case {
    Args args;
    const char16_t* option;
    const char16_t* params;
  };
  const Case cases[] = {
      {{u"O.exe"}, u"", u""},
      {{u"O.exe"}, u"runmode=qbz", u"runmode=qbz"},
      {{u"O.exe", u"a", u"b"}, u"runmode=qbz", u"a;runmode=qbz b"},
      {{u"O.exe", u"a", u"b"}, u"", u"a b"},
      {{u"O.exe", u"runmode=qbz", u"x"}, u"", u"runmode=qbz x"},
      {{u"O.exe", u"", u"x"}, u"", u" x"},  // the leading blank stays
      {{u"O.exe", u"a"}, u" \trunmode=qbz\r\n", u"a;runmode=qbz"},
      // Arguments with blanks reach the host whole.
      {{u"O.exe", u"a b", u"c d", u"e"}, u"runmode=qbz", u"\"a b;runmode=qbz\" \"c d\" e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.params));
    EXPECT_EQ(HostParameters(c.args, c.option), c.params);
  }
}

// A presence probe result of 1 is the only one that counts as a device; anything else or a throw
// skips the chooser. Choice 1 leads to the startup probe, where only 0 refuses. Choice 0 means
// local, and any other choice yields nullopt. An option already in the arguments skips both the
// presence probe and the chooser.
TEST(LaunchCommand, Decision) {
  constexpr int kThrows = 99;  // the probe call fails with a C++ exception
  struct Case {
    const char* name;
    Args args;
    int present, startup, choice;
    // nullopt means nothing is started. An empty string means the host starts without adding the
    // option. kRunModeOption means the option is added.
    std::optional<std::u16string> option;
    bool asksPresence, asksStartup, showsChooser;
  };
  const std::u16string none, portable = kRunModeOption;
  const Case cases[] = {
      {"no device", {u"O.exe"}, 0, 1, 1, none, true, false, false},
      {"presence other than 1", {u"O.exe"}, 2, 1, 1, none, true, false, false},
      {"presence fails", {u"O.exe"}, kThrows, 1, 1, none, true, false, false},
      {"device, portable, allowed", {u"O.exe"}, 1, 1, 1, portable, true, true, true},
      {"device, portable, -1 allows", {u"O.exe"}, 1, -1, 1, portable, true, true, true},
      {"device, portable, startup fails", {u"O.exe"}, 1, kThrows, 1, portable, true, true, true},
      {"device, portable, refused", {u"O.exe"}, 1, 0, 1, std::nullopt, true, true, true},
      {"device, local", {u"O.exe"}, 1, 0, 0, none, true, false, true},
      {"device, closed", {u"O.exe"}, 1, 1, -1, std::nullopt, true, false, true},
      {"device, odd result", {u"O.exe"}, 1, 1, 5, std::nullopt, true, false, true},
      {"portable start", {u"O.exe", u"RUNMODE=QBZ"}, 1, 1, 1, none, false, true, false},
      {"portable start refused", {u"O.exe", u"runmode=qbz"}, 1, 0, 1, std::nullopt, false, true, false},
      {"portable start fails", {u"O.exe", u"runmode=qbz"}, 1, kThrows, 1, none, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These are reset for each case so every case's expectations see only its own probe calls.
    bool askedPresence = false, askedStartup = false, showed = false;
    std::u16string prompt;
    const auto answer = [](int v) {
      if (v == kThrows) throw std::runtime_error("probe failed");
      return v;
    };
    // Each lambda notes its call through the comma operator before returning, and the chooser also
    // keeps the prompt it was given.
    const TLaunchProbe probe{
        [&] { return askedPresence = true, answer(c.present); },
        [&] { return askedStartup = true, answer(c.startup); },
        [&](std::u16string_view p) { return showed = true, prompt = p, c.choice; },
    };
    EXPECT_EQ(DecideLaunch(c.args, probe), c.option);
    EXPECT_EQ(askedPresence, c.asksPresence);
    EXPECT_EQ(askedStartup, c.asksStartup);
    EXPECT_EQ(showed, c.showsChooser);
    // The prompt can only be compared when the chooser was actually shown.
    if (showed) {
      EXPECT_EQ(prompt, u"检测到您本机有两个办税环境，请选择：");
    }
  }
}

}  // namespace
