#include "launcher/LaunchCommand.h"

#include <exception>

#include "public/base/NativeStrings.h"

bool HasRunModeOption(const std::vector<std::u16string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    if (LowerCaseAscii(u";" + args[i] + u";").find(kRunModeOption) != std::u16string::npos) return true;
  }
  return false;
}

std::u16string QuoteArgument(std::u16string_view arg) {
  if (arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) return std::u16string(arg);
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled, and
    // the quote itself escaped.
    out.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote, too.
  out.append(backslashes * 2, u'\\');
  out += u'"';
  return out;
}

std::u16string HostParameters(const std::vector<std::u16string>& args, std::u16string_view option) {
  std::u16string first = args.size() > 1 ? args[1] : std::u16string();
  const std::u16string_view extra = TrimBlanks(option);
  if (!extra.empty()) {
    if (!first.empty()) first += u';';
    first += extra;
  }
  std::u16string params = QuoteArgument(first);
  for (size_t i = 2; i < args.size(); ++i) params += u" " + QuoteArgument(args[i]);
  return params;
}

namespace {

// The start-up answer; a failure of the call counts as consent, as the host
// is started whenever the device does not refuse.
bool StartupAllows(const TLaunchProbe& probe) {
  try {
    return probe.startup() != 0;
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

std::optional<std::u16string> DecideLaunch(const std::vector<std::u16string>& args, const TLaunchProbe& probe) {
  // Started in portable mode already: the option is in the arguments.
  if (HasRunModeOption(args)) {
    if (!StartupAllows(probe)) return std::nullopt;
    return std::u16string();
  }
  int present = 0;
  try {
    present = probe.isInsert();
  } catch (const std::exception&) {
  }
  if (present != 1) return std::u16string();
  switch (probe.choose(kChooserPrompt)) {
    case kChoseLocal: return std::u16string();
    case kChosePortable:
      if (!StartupAllows(probe)) return std::nullopt;
      return std::u16string(kRunModeOption);
    default: return std::nullopt;
  }
}
