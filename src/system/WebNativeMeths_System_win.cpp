// Web methods of the system services: environment, registry, INI files,
// clipboard, processes, the shell, libraries and system information.
#include "public/json/JsonValue.h"
#include "src/system/NativeSystemText.h"
#include "src/bridge/WebMethodBind_win.h"
#include "public/win/WinText.h"

namespace {

// Handles cross pages as 32-bit integers, as the product is 32-bit.
int32_t HandleNumber(HMODULE module) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(module)); }
HMODULE HandleOf(int32_t number) {
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(static_cast<uint32_t>(number)));
}

// The query parameters of a URL as a JSON object: values decoded by the
// host, names as written, a repeated name keeping its last value.
std::u16string UrlParams(TWebCall& c, std::u16string_view url) {
  IJsonObjectPtr params = NewJsonObject();
  for (const auto& [name, value] : SplitUrlQuery(url)) {
    TBstr decoded;
    const bool ok = SUCCEEDED(c.Context()->UrlDecode(as_wcstr(value.c_str()), decoded.put()));
    params->SetString(name, ok ? decoded.view() : std::u16string_view(value));
  }
  return params->ToJson();
}

void GetUrlParams(TWebCall& c) { c.Result(UrlParams(c, c.Text(u"url"))); }

using N = TNativeMethod;

const TWebMethodBinding kBindings[] = {
    Bind<u"GetCommandLine", &N::GetCommandLine>(),
    Bind<u"CurrentProcessFile", &N::CurrentProcessFile>(),
    Bind<u"CurrentProcessFilename", &N::CurrentProcessFilename>(),
    Bind<u"CurrentProcessDir", &N::CurrentProcessDir>(),
    Bind<u"CurrentProcessPath", &N::CurrentProcessPath>(),
    Bind<u"CurrentProcessId", &N::CurrentProcessId>(),
    Bind<u"EnvVarExists", &N::EnvVarExists>(),
    Bind<u"GetEnvVar", &N::GetEnvVar>(),
    Bind<u"SetEnvVar", &N::SetEnvVar>(),
    Bind<u"RegKeyExists", &N::RegKeyExists>(),
    Bind<u"GetRegKeyValue", &N::GetRegKeyValue>(),
    Bind<u"SetRegKeyValue", &N::SetRegKeyValue>(),
    Bind<u"DeleteRegKey", &N::DeleteRegKey>(),
    Bind<u"GetIniSections", &N::GetIniSections>(),
    Bind<u"GetIniSectionValues", &N::GetIniSectionValues>(),
    Bind<u"GetIniValue", &N::GetIniValue>(),
    Bind<u"SetIniValue", &N::SetIniValue>(),
    Bind<u"DeleteIniSection", &N::DeleteIniSection>(),
    Bind<u"DeleteIniKey", &N::DeleteIniKey>(),
    Bind<u"CopyStrToClip", &N::CopyStrToClip>(),
    Bind<u"GetProcessID", &N::GetProcessID>(),
    Bind<u"GetProcessFile", &N::GetProcessFile>(),
    Bind<u"KillProcess", &N::KillProcess>(),
    // The client script sends "cmdline"; the host's own arguments are used.
    Bind<u"Restart", [](N& n, const std::u16string&) { n.Restart(); }>(),
    Bind<u"ExecAndWait", &N::ExecAndWait>(),
    Bind<u"ShellExecute", &N::ShellExecute>(),
    Bind<u"NeedAdminPrivileges", &N::NeedAdminPrivileges>(),
    Bind<u"LoadLibrary", [](N& n, const std::u16string& file) { return HandleNumber(n.LoadLibrary(file)); }>(),
    Bind<u"FreeLibrary", [](N& n, int32_t module) { return n.FreeLibrary(HandleOf(module)); }>(),
    Bind<u"GetMacAddress", &N::GetMacAddress>(),
    {u"GetUrlParams", GetUrlParams},
    Bind<u"GetOSInfo", &N::GetOSInfo>(),
    Bind<u"GetMemoryStatus", &N::GetMemoryStatus>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
