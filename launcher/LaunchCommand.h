// The launcher's decisions: whether it was started in portable mode, which
// environment to start, and the host program's command line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The run-mode option: looked for in the launcher's arguments and appended
// to the host's first argument for the portable environment.
inline constexpr char16_t kRunModeOption[] = u"runmode=qbz";
// The chooser's prompt when both environments exist.
inline constexpr char16_t kChooserPrompt[] = u"检测到您本机有两个办税环境，请选择：";

// Chooser results.
inline constexpr int kChosePortable = 1;
inline constexpr int kChoseLocal = 0;
inline constexpr int kChoseNothing = -1;

// Whether any of the arguments after the program (args[0]) holds the
// run-mode option, in any letter case, anywhere in it.
bool HasRunModeOption(const std::vector<std::u16string>& args);

// One argument as the platform's command-line rules read it back: quoted
// when it holds blanks, tabs, line breaks or quotes (with its quotes and the
// backslashes before them escaped), else unchanged, also when empty.
std::u16string QuoteArgument(std::u16string_view arg);

// The host's parameters: the launcher's first argument with `option` (trimmed)
// appended as one more ";"-separated item, then the other arguments, each
// after one blank.
std::u16string HostParameters(const std::vector<std::u16string>& args, std::u16string_view option);

// What the decision asks of the device and of the user.
struct TLaunchProbe {
  std::function<int()> isInsert;  // 1 = the device is present
  std::function<int()> startup;   // 0 = the host must not start
  std::function<int(std::u16string_view prompt)> choose;
};

// The option to start the host with (empty or the run-mode option), or
// nothing when the host is not to be started.
std::optional<std::u16string> DecideLaunch(const std::vector<std::u16string>& args, const TLaunchProbe& probe);
