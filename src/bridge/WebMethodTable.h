// The web method table of module "methods": every method a page can call,
// with its parameters (name, kind, default) in the order the client script
// passes them, and the kind of its result. The rows below are the one place
// where a method's parameters are written; a method becomes callable when a
// binding in its capability's folder (src/<capability>/WebNativeMeths_*_win.cpp)
// connects its row to a service operation. Portable: no Windows header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

// The kind decides how a parameter's value is read before the operation gets it. In ReadParam,
// Text, TextOr, NullableTextOr and FunctionName all read as text, Flag and Integer by their own
// readers, JsonObject as JSON object text, and the four callback kinds as a callback. None is 0,
// so a slot left out of a row's braced list is None and ends the row's parameters.
enum class TWebParamKind : uint8_t {
  None,               // unused slot
  Text,               // used as read
  Flag,               // true exactly for the text "true"
  Integer,            // 32-bit, decimal or "$"/"0x" hexadecimal; else the default
  JsonObject,         // JSON object text; "{}" when it parses to nothing
  TextOr,             // empty text takes the default
  NullableTextOr,     // empty, "null" and "undefined" take the default
  Callback,           // page function name -> one-argument callback
  Callback2,          // page function name -> two-argument callback
  OptionalCallback,   // as Callback; no callback for "", "null", "undefined"
  OptionalCallback2,  // as Callback2; no callback for "", "null", "undefined"
  FunctionName,       // used directly as the name for CallFunction
  DialogCallback,     // page function name -> file-dialog callback
};

// The result kind chooses how the operation's value is written. WriteResult checks it when a
// binding compiles: Boolean needs bool, and Integer a non-bool integral type cast to 32 bits.
// Float takes any non-bool arithmetic type as double, and the three text kinds need something
// convertible to a u16string_view. None needs an operation that returns void.
enum class TWebResultKind : uint8_t {
  String,      // SetAsString
  Boolean,     // SetAsBoolean
  Integer,     // SetAsInteger (32-bit)
  Float,       // SetAsFloat
  Json,        // SetAsJson with the service's text
  JsonOrNull,  // SetAsJson; "null" for empty text
  None,        // Finish only
};

// One parameter slot. The member defaults make an omitted slot null-named, of kind None, with no
// defaults; that is how rows with fewer than kMaxWebParams parameters are padded.
struct TWebParam {
  const char16_t* name = nullptr;
  TWebParamKind kind = TWebParamKind::None;
  // Set only by the Integer builder. In the rows, every Integer parameter defaults to 0 except
  // showmode (1) and AppRepoExtEnum's index (-1).
  int32_t intDefault = 0;
  // Set only by TextOr and NullableTextOr and nullptr elsewhere. SaveStrToFile's encoding defaults
  // to "utf-8" and AppRepoKeeper's option to "{}".
  const char16_t* textDefault = nullptr;
};

// Every row has exactly this many slots. A row listing a sixth parameter has too many initializers
// and does not compile. Download and ShellExecute use all five.
constexpr size_t kMaxWebParams = 5;

// A method as the page names it, with its result kind and its parameters in the client script's
// order. Rows are constant aggregates in a constexpr array, so Bind can pass a pointer to one as a
// template argument and read its fields at compile time.
struct TWebMethodRow {
  const char16_t* name;
  TWebResultKind result;
  TWebParam params[kMaxWebParams];

  // Counts slots up to the first None, so parameters must fill the slots from the first without a
  // gap; a parameter after a None is not counted. Download gives 5 and CreateGUID gives 0. Being
  // constexpr, the count sizes the index sequence in Invoke and the arity check in Bind.
  constexpr size_t ParamCount() const {
    size_t n = 0;
    while (n < kMaxWebParams && params[n].kind != TWebParamKind::None) ++n;
    return n;
  }
  // The parameter named `name`, or nullptr.
  const TWebParam* FindParam(std::u16string_view name) const;
};

// Row builders and the rows themselves.
namespace web_rows {

// One builder per kind fills the name and kind. The other fields keep their defaults of zero and
// nullptr, except where a builder takes a default for its kind.
constexpr TWebParam Text(const char16_t* name) { return {name, TWebParamKind::Text}; }
constexpr TWebParam Flag(const char16_t* name) { return {name, TWebParamKind::Flag}; }
// The only builder that needs a number; the page's value falls back to it when the text is not a
// 32-bit decimal or hexadecimal number.
constexpr TWebParam Integer(const char16_t* name, int32_t def) { return {name, TWebParamKind::Integer, def}; }
constexpr TWebParam JsonObject(const char16_t* name) { return {name, TWebParamKind::JsonObject}; }
constexpr TWebParam TextOr(const char16_t* name, const char16_t* def) {
  return {name, TWebParamKind::TextOr, 0, def};
}
// Unlike TextOr, the texts "null" and "undefined" also take the default, as well as empty text.
constexpr TWebParam NullableTextOr(const char16_t* name, const char16_t* def) {
  return {name, TWebParamKind::NullableTextOr, 0, def};
}
constexpr TWebParam Callback(const char16_t* name) { return {name, TWebParamKind::Callback}; }
constexpr TWebParam Callback2(const char16_t* name) { return {name, TWebParamKind::Callback2}; }
// Reads the same way as Callback in ReadParam. A name of "", "null" or "undefined" gives no
// callback rather than one that does nothing.
constexpr TWebParam OptionalCallback(const char16_t* name) { return {name, TWebParamKind::OptionalCallback}; }
constexpr TWebParam OptionalCallback2(const char16_t* name) { return {name, TWebParamKind::OptionalCallback2}; }
// The only function-name kind that stays text: the name goes to CallFunction itself, with no
// callback object made around it.
constexpr TWebParam FunctionName(const char16_t* name) { return {name, TWebParamKind::FunctionName}; }
constexpr TWebParam DialogCallback(const char16_t* name) { return {name, TWebParamKind::DialogCallback}; }

// Short aliases that keep each row on one line.
constexpr TWebResultKind kString = TWebResultKind::String;
constexpr TWebResultKind kBoolean = TWebResultKind::Boolean;
constexpr TWebResultKind kInteger = TWebResultKind::Integer;
constexpr TWebResultKind kFloat = TWebResultKind::Float;
constexpr TWebResultKind kJson = TWebResultKind::Json;
constexpr TWebResultKind kJsonOrNull = TWebResultKind::JsonOrNull;
constexpr TWebResultKind kNone = TWebResultKind::None;

// A row is found by its index: WebMethodRowIndex returns the first row with a given name, so a
// duplicated name would leave the later row unreachable. Being inline constexpr, the array is a
// single object across translation units, so &kRows[index] is one address wherever a binding is
// compiled. Rows written with {} have no parameters: all five slots are None.
inline constexpr TWebMethodRow kRows[] = {
    {u"HttpConfig", kBoolean, {Text(u"config")}},
    {u"Download", kBoolean, {Text(u"url"), Text(u"filename"), Text(u"md5"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"IsDownloading", kBoolean, {Text(u"url"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"StopDownload", kBoolean, {Text(u"url"), Flag(u"abort")}},
    {u"Install", kBoolean, {Text(u"installFile"), Text(u"cmdline"), Callback(u"onDone")}},
    {u"SilentInstall", kBoolean, {Text(u"installFile"), Text(u"cmdline"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"IsInstalling", kBoolean, {Text(u"cmdline"), Callback(u"onDone")}},
    {u"GetAllDownloadUrls", kJson, {}},
    {u"GetAllInstallInfos", kJson, {}},
    {u"PostMultipartFormData", kBoolean, {Text(u"url"), JsonObject(u"header"), JsonObject(u"data"), Callback2(u"onDone")}},
    {u"GetMultipartFormData", kBoolean, {Text(u"url"), JsonObject(u"header"), Callback2(u"onDone")}},
    {u"CreateTimeStamp", kString, {}},
    {u"CreateAppKey", kString, {Text(u"appId"), Text(u"appSecret"), Text(u"timeStamp")}},
    {u"CreateGUID", kString, {}},
    {u"GetStrMd5Code", kString, {Text(u"str")}},
    {u"GetStrSHA1Code", kString, {Text(u"str")}},
    {u"GetCommandLine", kJson, {}},
    {u"CurrentProcessFile", kString, {}},
    {u"CurrentProcessFilename", kString, {}},
    {u"CurrentProcessDir", kString, {}},
    {u"CurrentProcessPath", kString, {}},
    {u"CurrentProcessId", kInteger, {}},
    {u"ChangeFileExt", kString, {Text(u"filename"), Text(u"ext")}},
    {u"ExtractFilePath", kString, {Text(u"filename")}},
    {u"ExtractFileDir", kString, {Text(u"filename")}},
    {u"ExtractFileDrive", kString, {Text(u"filename")}},
    {u"ExtractFileName", kString, {Text(u"filename")}},
    {u"ExtractFileExt", kString, {Text(u"filename")}},
    {u"ExtractZipFile", kBoolean, {Text(u"zipFile"), Text(u"desDir")}},
    {u"ForceDir", kBoolean, {Text(u"dirname")}},
    {u"FileExists", kBoolean, {Text(u"filename")}},
    {u"GetFileSize", kInteger, {Text(u"filename")}},
    {u"GetFileMd5Code", kString, {Text(u"filename")}},
    {u"GetFileSha1Code", kString, {Text(u"filename")}},
    {u"GetFileStr", kString, {Text(u"filename"), Flag(u"utf8")}},
    {u"SaveStrToFile", kBoolean, {Text(u"filename"), Text(u"str"), TextOr(u"encoding", u"utf-8")}},
    {u"DirExists", kBoolean, {Text(u"dirname")}},
    {u"CopyFile", kBoolean, {Text(u"srcFile"), Text(u"desFile"), Flag(u"failIfExists")}},
    {u"CopyDir", kBoolean, {Text(u"srcDir"), Text(u"desDir"), Flag(u"ignoreIfExists")}},
    {u"DeleteFile", kBoolean, {Text(u"filename")}},
    {u"RenameFile", kBoolean, {Text(u"oldname"), Text(u"newname")}},
    {u"RemoveDir", kBoolean, {Text(u"dirname")}},
    {u"EmptyDir", kNone, {Text(u"dirname"), Flag(u"recursive")}},
    {u"GetFileVersion", kString, {Text(u"filename")}},
    {u"GetFileLastModified", kFloat, {Text(u"filename")}},
    {u"GetSystemDrive", kString, {}},
    {u"GetDesktopDir", kString, {Flag(u"common")}},
    {u"GetFontsDir", kString, {}},
    {u"GetProgramsDir", kString, {Flag(u"common")}},
    {u"GetSendToDir", kString, {}},
    {u"GetStartMenuDir", kString, {Flag(u"common")}},
    {u"GetStartupDir", kString, {Flag(u"common")}},
    {u"GetPathFromLink", kString, {Text(u"linkfile")}},
    {u"GetWorkPathFromLink", kString, {Text(u"linkfile")}},
    {u"SetPathOfLink", kBoolean, {Text(u"linkfile"), Text(u"path")}},
    {u"CreateLink", kBoolean, {Text(u"linkfile"), Text(u"programPath"), Text(u"programArg"), Text(u"desc")}},
    {u"EnvVarExists", kBoolean, {Text(u"varname")}},
    {u"GetEnvVar", kString, {Text(u"varname")}},
    {u"SetEnvVar", kBoolean, {Text(u"varname"), Text(u"varvalue")}},
    {u"RegKeyExists", kBoolean, {Text(u"keyname")}},
    {u"GetRegKeyValue", kString, {Integer(u"root", 0), Text(u"keyname")}},
    {u"SetRegKeyValue", kBoolean, {Integer(u"root", 0), Text(u"keyname"), Text(u"keyvalue")}},
    {u"DeleteRegKey", kBoolean, {Integer(u"root", 0), Text(u"keyname")}},
    {u"GetIniSections", kJson, {Text(u"filename")}},
    {u"GetIniSectionValues", kJson, {Text(u"filename"), Text(u"section")}},
    {u"GetIniValue", kString, {Text(u"filename"), Text(u"section"), Text(u"key"), Text(u"def")}},
    {u"SetIniValue", kBoolean, {Text(u"filename"), Text(u"section"), Text(u"key"), Text(u"value")}},
    {u"DeleteIniSection", kBoolean, {Text(u"filename"), Text(u"section")}},
    {u"DeleteIniKey", kBoolean, {Text(u"filename"), Text(u"section"), Text(u"key")}},
    {u"CopyStrToClip", kBoolean, {Text(u"str")}},
    {u"GetProcessID", kInteger, {Text(u"procname")}},
    {u"GetProcessFile", kString, {Integer(u"processid", 0)}},
    {u"KillProcess", kBoolean, {Text(u"procname")}},
    {u"Restart", kNone, {Text(u"cmdline")}},
    {u"ExecAndWait", kBoolean, {Text(u"exefile"), Text(u"cmdline"), Integer(u"showmode", 1)}},
    {u"ShellExecute", kBoolean, {Text(u"opera"), Text(u"filename"), Text(u"params"), Text(u"dir"), Integer(u"showmode", 1)}},
    {u"GetFilesOfDir", kJson, {Text(u"dirname")}},
    {u"GetDirInfos", kJsonOrNull, {Text(u"dirname")}},
    {u"GetAllDrivers", kJson, {}},
    {u"DiskFree", kFloat, {Text(u"drive")}},
    {u"DiskSize", kFloat, {Text(u"drive")}},
    {u"NeedAdminPrivileges", kBoolean, {Text(u"exefile")}},
    {u"GetMemStore", kJson, {Text(u"path")}},
    {u"SetMemStore", kBoolean, {Text(u"path"), Text(u"value")}},
    {u"LoadLibrary", kInteger, {Text(u"dllfile")}},
    {u"FreeLibrary", kBoolean, {Integer(u"libModule", 0)}},
    {u"Log", kNone, {Text(u"msg")}},
    {u"EvalEncryptScript", kBoolean, {Text(u"encryptScript"), FunctionName(u"onDone")}},
    {u"GetEPortalAppInfo", kJsonOrNull, {Text(u"filename")}},
    {u"GetEPortalNsrInfos", kJson, {Text(u"eppath")}},
    {u"GetMacAddress", kJson, {}},
    {u"GetUrlParams", kJson, {Text(u"url")}},
    {u"GetOSInfo", kJson, {}},
    {u"GetMemoryStatus", kJson, {}},
    {u"HotGatherEnable", kBoolean, {}},
    {u"HotGatherTrack", kBoolean, {Text(u"uid"), Text(u"pid"), Text(u"theme"), Text(u"data")}},
    {u"RunFileDialog", kBoolean, {Text(u"type"), Text(u"title"), Text(u"defaultFileName"), Text(u"acceptTypes"), DialogCallback(u"callback")}},
    {u"AESEncrypt", kString, {Text(u"data"), Text(u"key")}},
    {u"AESDecrypt", kString, {Text(u"data"), Text(u"key")}},
    {u"Base64Encode", kString, {Text(u"str")}},
    {u"Base64Decode", kString, {Text(u"str")}},
    {u"GetAreaCode", kString, {}},
    {u"SetAreaCode", kNone, {Text(u"value")}},
    {u"GetDownloadDir", kString, {}},
    {u"SetDownloadDir", kNone, {Text(u"dir")}},
    {u"GetDebugMode", kBoolean, {}},
    {u"SetDebugMode", kNone, {Flag(u"mode")}},
    {u"WindowCommand", kBoolean, {Text(u"command")}},
    {u"WindowBox", kJson, {}},
    {u"WindowMove", kBoolean, {Integer(u"x", 0), Integer(u"y", 0), Integer(u"width", 0), Integer(u"height", 0)}},
    {u"WindowBringToTop", kBoolean, {}},
    {u"WindowIsZoomed", kBoolean, {}},
    {u"WindowIsIconic", kBoolean, {}},
    {u"RDKInserted", kBoolean, {}},
    {u"RDKID", kString, {}},
    {u"RDKVersion", kString, {}},
    {u"RDKLocalMirrorPath", kString, {}},
    {u"RDKSN", kString, {}},
    {u"RDKDriver", kString, {}},
    {u"RDKExistApp", kJsonOrNull, {Text(u"appId"), Text(u"rdkSoftId")}},
    {u"RDKUserDataPath", kString, {Text(u"productCode")}},
    {u"RDKLocalAppPath", kString, {Text(u"productCode")}},
    {u"RDKAppInstallPath", kString, {Text(u"appId")}},
    {u"RDKAddApp", kBoolean, {Text(u"app"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"RDKInstallApp", kBoolean, {Text(u"appId"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"RDKGetAllAddApps", kJson, {}},
    {u"RDKGetAllInstallApps", kJson, {}},
    {u"RDKAddTaxpayer", kBoolean, {Text(u"data")}},
    {u"RDKDelTaxpayer", kBoolean, {Text(u"nsrsbh")}},
    {u"RDKGetTaxpayers", kJson, {Text(u"nsrsbh")}},
    {u"RDKModifyTaxpayer", kBoolean, {Text(u"sh"), Text(u"data")}},
    {u"RDKShowPanel", kBoolean, {}},
    {u"RDKPullOut", kBoolean, {}},
    {u"RDKOnPullOut", kBoolean, {OptionalCallback(u"callback")}},
    {u"RDKOnPullIn", kBoolean, {OptionalCallback(u"callback")}},
    {u"RDKRunBsSoft", kBoolean, {Text(u"rdkSoftId"), Text(u"options"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"RDKAppInitToLocal", kBoolean, {Text(u"rdkSoftId"), Text(u"options"), Callback(u"onProgress"), Callback(u"onDone")}},
    {u"AppRepoEnable", kBoolean, {}},
    {u"AppRepoRootPath", kString, {}},
    {u"AppRepoLibFile", kString, {}},
    {u"AppRepoPIDList", kJson, {}},
    {u"AppRepoAdd", kBoolean, {Text(u"pid"), Text(u"version"), Text(u"path"), Text(u"option")}},
    {u"AppRepoUpdate", kBoolean, {Text(u"pid"), Text(u"version"), Text(u"path")}},
    {u"AppRepoDelete", kBoolean, {Text(u"pid")}},
    {u"AppRepoQuery", kJsonOrNull, {Text(u"pid")}},
    {u"AppRepoExtCount", kInteger, {Text(u"pid")}},
    {u"AppRepoExtGet", kString, {Text(u"pid"), Text(u"key")}},
    {u"AppRepoExtSet", kBoolean, {Text(u"pid"), Text(u"key"), Text(u"value")}},
    {u"AppRepoExtDelete", kBoolean, {Text(u"pid"), Text(u"key")}},
    {u"AppRepoExtEnum", kJsonOrNull, {Text(u"pid"), Integer(u"index", -1)}},
    {u"AppRepoKeeper", kBoolean, {Text(u"pid"), Text(u"appPath"), NullableTextOr(u"option", u"{}")}},
    {u"KVAccountEnable", kBoolean, {}},
    {u"KVAccountConfig", kBoolean, {Text(u"appId"), Text(u"appSecret")}},
    {u"KVAccountAppID", kString, {}},
    {u"KVAccountGetDomain", kString, {}},
    {u"KVAccountSetDomain", kNone, {Text(u"domain")}},
    {u"KVAccountSecret", kString, {}},
    {u"KVAccountLogined", kBoolean, {}},
    {u"KVAccountGetLoginedUser", kJsonOrNull, {}},
    {u"KVAccountSetLoginedUser", kBoolean, {Text(u"data")}},
    {u"KVAccountOnLoginUserChanged", kBoolean, {OptionalCallback(u"callback")}},
    {u"WebFormEnable", kBoolean, {}},
    {u"WebFormGetCompanyBindType", kString, {}},
    {u"WebFormSetCompanyBindType", kNone, {Text(u"bindType")}},
    {u"WebFormShow", kInteger, {Text(u"url"), Integer(u"width", 0), Integer(u"height", 0), Text(u"styles")}},
    {u"WebFormShowModal", kBoolean, {Text(u"url"), Integer(u"width", 0), Integer(u"height", 0), OptionalCallback(u"onDone")}},
    {u"WebFormOnUpdateUserInfo", kBoolean, {OptionalCallback(u"callback")}},
    {u"WebFormOnAddCompany", kBoolean, {OptionalCallback(u"callback")}},
    {u"WebFormOnGetMessage", kBoolean, {OptionalCallback2(u"callback")}},
    {u"RDKGetQbzInfo", kJson, {Text(u"nsrsbh")}},
};

}  // namespace web_rows

// The index of the row named exactly `name` among the rows, or
// kNoWebMethodRow; usable at compile time.
inline constexpr size_t kNoWebMethodRow = static_cast<size_t>(-1);
// A linear scan over all rows. In Bind it runs at compile time, so a misspelled or miscased name,
// such as "changefileext", fails Bind's static_assert instead of failing a page call. At run time
// it costs one compare per row until the match.
constexpr size_t WebMethodRowIndex(std::u16string_view name) {
  for (size_t i = 0; i < std::size(web_rows::kRows); ++i) {
    if (name == web_rows::kRows[i].name) return i;
  }
  return kNoWebMethodRow;
}

// The rows as a span over the same array Bind and FindWebMethodRow index, in declaration order.
std::span<const TWebMethodRow> WebMethodTable();
// The row named exactly `name`, or nullptr.
const TWebMethodRow* FindWebMethodRow(std::u16string_view name);

// Readable names for parameter and result kinds, for text shown to people, such as listings of the
// table or messages about a parameter; "?" for a value that is not an enumerator.
const char16_t* ParamKindName(TWebParamKind kind);
const char16_t* ResultKindName(TWebResultKind kind);
