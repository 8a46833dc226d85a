// The binary layout as a host written from the interface tables alone sees
// it. The tables below are transcribed by hand from the interface
// definitions, not taken from the headers: the host objects get vtables
// built from them, the service object is called through raw vtable indices,
// and the headers' declarations are checked against them. The last slot
// asks for a sibling library beside this program, where other tests put
// one.
// CTest resource locks: beside_host
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KVNativeMethods.h"
#include "tests/host/TestHost.h"

// Defined outside this file as a host written in C: given the NativeLoadResource address, it runs
// one page call of the named method with one parameter and writes the result text into out, whose
// size in characters is capacity; 0 means success, as the last test expects.
extern "C" int CHostCall(void* load, const wchar_t* method, const wchar_t* paramName, const wchar_t* paramValue,
                         wchar_t* out, size_t capacity);

namespace {

// ---------------------------------------------------------------------------
// The transcribed tables.

enum TIface { kRequest, kResponse, kContext, kPostData, kIfaceCount };

// One host interface: its name as used in recorded call strings, the count of its own operations
// after IWebBase's single one, and its identifier.
struct TIfaceInfo {
  const char* name;
  int ownSlots;
  GUID iid;
};

// Identifiers are written out here rather than taken from the headers; the header tests compare
// them with the headers' IID constants.
constexpr GUID kIWebBase = {0x2891159D, 0x4C15, 0x4019, {0xAF, 0x70, 0x6B, 0xE0, 0xCD, 0x08, 0x87, 0xB0}};
constexpr GUID kIWebScript = {0xF85FEC5F, 0x3630, 0x4637, {0x8C, 0xD7, 0x2C, 0x75, 0xF4, 0x65, 0xEE, 0xF5}};
constexpr GUID kIWebRunFileDialogCallback = {0x49095A80, 0x6ADA, 0x45F0,
                                             {0x87, 0x4D, 0x1D, 0xC8, 0x05, 0xB2, 0xA2, 0x32}};
constexpr GUID kINativeMethods = {0x55E5DB93, 0xEBF6, 0x4592, {0xAB, 0x53, 0x22, 0xA3, 0x54, 0xCC, 0x68, 0x49}};
constexpr GUID kINativeMethodsAlt = {0xA1660309, 0xF3B6, 0x49BC, {0xA9, 0x26, 0x25, 0x76, 0x8D, 0xCB, 0x6A, 0x85}};

// Indexed by TIface, so the order must match the enum. ownSlots decides each vtable's length:
// IWebRequest with 23 gets 3 + 1 + 23 = 27 entries, its last own slot at index 26.
const TIfaceInfo kIfaces[kIfaceCount] = {
    {"IWebRequest", 23, {0x63E1F81A, 0xD586, 0x4394, {0xB5, 0x5B, 0x3D, 0xE7, 0x92, 0x4C, 0xB3, 0xA8}}},
    {"IWebResponse", 20, {0x6FD9B2D4, 0xBE06, 0x456B, {0xAC, 0x45, 0x18, 0x65, 0xD7, 0x89, 0x04, 0xC2}}},
    {"IWebContext", 18, {0xDB718499, 0x4F7F, 0x4F98, {0xAA, 0xA1, 0xA7, 0x50, 0x57, 0x88, 0xEF, 0xAF}}},
    {"IWebPostData", 18, {0x8B64B054, 0xF1A8, 0x4EF9, {0x91, 0x37, 0x85, 0x03, 0xA5, 0x07, 0xA4, 0x23}}},
};

// The operations the library calls; every other slot only holds its place.
struct THostSlot {
  TIface iface;
  int slot;  // among the interface's own operations, from 1
  const char* name;
};

// Every entry needs an implementation in Implementation() and a slot no larger than its
// interface's ownSlots, or building the vtable throws from at().
const THostSlot kHostSlots[] = {
    {kRequest, 1, "GetUrl"},          {kRequest, 7, "GetMethodName"},   {kRequest, 8, "GetModuleName"},
    {kRequest, 10, "GetParam"},       {kResponse, 7, "GetData"},        {kResponse, 11, "SetContentType"},
    {kResponse, 14, "Finish"},        {kResponse, 15, "SetError"},      {kResponse, 18, "SetErrorCode"},
    {kResponse, 19, "SetErrorFmt"},   {kContext, 5, "GetWindowHandle"}, {kContext, 6, "RunMethod"},
    {kContext, 9, "UrlDecode"},       {kContext, 11, "CallFunction"},   {kContext, 15, "OpenFileDialog"},
    {kContext, 16, "OpenFilesDialog"}, {kContext, 17, "SaveFileDialog"}, {kContext, 18, "OpenFolderDialog"},
    {kPostData, 3, "GetAsBoolean"},   {kPostData, 8, "SetAsString"},    {kPostData, 9, "SetAsBoolean"},
    {kPostData, 11, "SetAsInteger"},  {kPostData, 12, "SetAsFloat"},    {kPostData, 13, "SetAsJson"},
};

// INativeMethods, operations 1 to 123; an operation with several forms
// appears once per form.
const char* const kNativeOps[] = {
    "GetAreaCode", "GetDownloadDir", "GetDebugMode", "SetAreaCode", "SetDownloadDir", "SetDebugMode",
    "GetImplementor", "HttpConfig", "FunctionToDispatch", "CrackUrl", "DownloadFile", "Download", "IsDownloading",
    "StopDownload", "Install", "IsInstalling", "SilentInstall", "PostMultipartFormData", "GetMultipartFormData",
    "CreateTimeStamp", "CreateAppKey", "GetStrMd5Code", "GetStrSHA1Code", "GetAllDownloadUrls", "GetAllInstallInfos",
    "CreateGUID", "GetCommandLine", "CurrentProcessFile", "CurrentProcessFilename", "CurrentProcessDir",
    "CurrentProcessPath", "CurrentProcessId", "ChangeFileExt", "ExtractFilePath", "ExtractFileDir",
    "ExtractFileDrive", "ExtractFileName", "ExtractFileExt", "ExtractZipFile", "ExtractZipRes", "DecompressGZip",
    "ForceDir", "FileExists", "GetFileSize", "GetFileMd5Code", "GetFileSHA1Code", "GetFileStr", "GetFileStr",
    "SaveStrToFile", "SaveStrToFile", "DirExists", "CopyFile", "CopyFile", "CopyDir", "CopyDir", "DeleteFile",
    "RenameFile", "RemoveDir", "EmptyDir", "EmptyDir", "GetFileVersion", "GetFileLastModified", "GetSystemDrive",
    "GetDesktopDir", "GetDesktopDir", "GetFontsDir", "GetProgramsDir", "GetProgramsDir", "GetSendToDir",
    "GetStartMenuDir", "GetStartMenuDir", "GetStartupDir", "GetStartupDir", "GetPathFromLink", "GetWorkPathFromLink",
    "SetPathOfLink", "CreateLink", "CreateLink", "CreateLink", "EnvVarExists", "GetEnvVar", "SetEnvVar",
    "RegKeyExists", "GetRegKeyValue", "SetRegKeyValue", "DeleteRegKey", "GetIniSections", "GetIniSectionValues",
    "GetIniValue", "GetIniValue", "SetIniValue", "DeleteIniSection", "DeleteIniKey", "CopyStrToClip",
    "GetProcessID", "GetProcessFile", "KillProcess", "Restart", "ExecAndWait", "ShellExecute", "ShellExecute",
    "ShellExecute", "ShellExecute", "GetFilesOfDir", "GetAllDrivers", "DiskFree", "DiskSize",
    "NeedAdminPrivileges", "LoadLibrary", "FreeLibrary", "Log", "GetEPortalAppInfo", "GetOSInfo", "GetMacAddress",
    "GetMemoryStatus", "AESEncrypt", "AESEncrypt", "AESDecrypt", "AESDecrypt", "Base64Encode", "Base64Decode",
    "FindCefLib", "GetEPortalNsrInfos",
};
// The count ties the list to operation 123, the last slot both the header test and the raw-slot
// test reach.
static_assert(std::size(kNativeOps) == 123);

// Raw vtable index of an interface's own operation `slot`: IUnknown takes 0
// to 2, IWebBase's operation 3.
int HostIndex(int slot) { return 3 + slot; }
// Service operations are numbered from 1 and have no IWebBase slot, so operation 1 is index 3 and
// operation 123 is index 125. A host's slot 0, IWebBase's operation, is index 3 and slot 1 is
// index 4.
int NativeIndex(int op) { return 3 + op - 1; }

// ---------------------------------------------------------------------------
// The headers against the tables. Under the Itanium C++ ABI (GCC, also for
// Windows targets) a pointer to a virtual member holds 1 + the member's byte
// offset in the vtable.

template <typename Pmf>
int VtableIndex(Pmf pmf) {
  // A member function pointer in that ABI is two words, the function word and the this-adjustment;
  // the static_assert stops a build where it is laid out otherwise.
  static_assert(sizeof(Pmf) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  std::memcpy(words, &pmf, sizeof words);
  // Bit 0 of the first word marks a virtual member; for a plain function address the division
  // below would give no index.
  EXPECT_EQ(words[0] & 1, 1) << "not a virtual member";
  // With 8-byte pointers a member at byte offset 24 is stored as 25, giving (25 - 1) / 8 = 3, the
  // first slot after IUnknown.
  return static_cast<int>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// Strips trailing digits so the headers' overload names match the table: GetFileStr1,
// ShellExecute4 and GetDesktopDir0 become their plain names. The digits say nothing of order:
// CreateLink3 sits at 78, before CreateLink2 at 79.
std::string Stem(std::string name) {
  while (!name.empty() && name.back() >= '0' && name.back() <= '9') name.pop_back();
  return name;
}

// One header member checked against the tables: its transcribed operation or slot number, its name
// for trace messages, and the vtable index the compiler gave it.
struct THeaderSlot {
  int op;
  const char* member;
  int index;
};

// Takes the member's address from the header's INativeMethods, so a member added, removed or moved
// there shifts its index away from the table.
#define NATIVE(op, member) THeaderSlot{op, #member, VtableIndex(&INativeMethods::member)}

TEST(Layout, TheServiceInterfaceHeaderFollowsTheTable) {
  const THeaderSlot slots[] = {
      NATIVE(1, GetAreaCode), NATIVE(2, GetDownloadDir), NATIVE(3, GetDebugMode), NATIVE(4, SetAreaCode),
      NATIVE(5, SetDownloadDir), NATIVE(6, SetDebugMode), NATIVE(7, GetImplementor), NATIVE(8, HttpConfig),
      NATIVE(9, FunctionToDispatch), NATIVE(10, CrackUrl), NATIVE(11, DownloadFile), NATIVE(12, Download),
      NATIVE(13, IsDownloading), NATIVE(14, StopDownload), NATIVE(15, Install), NATIVE(16, IsInstalling),
      NATIVE(17, SilentInstall), NATIVE(18, PostMultipartFormData), NATIVE(19, GetMultipartFormData),
      NATIVE(20, CreateTimeStamp), NATIVE(21, CreateAppKey), NATIVE(22, GetStrMd5Code), NATIVE(23, GetStrSHA1Code),
      NATIVE(24, GetAllDownloadUrls), NATIVE(25, GetAllInstallInfos), NATIVE(26, CreateGUID),
      NATIVE(27, GetCommandLine), NATIVE(28, CurrentProcessFile), NATIVE(29, CurrentProcessFilename),
      NATIVE(30, CurrentProcessDir), NATIVE(31, CurrentProcessPath), NATIVE(32, CurrentProcessId),
      NATIVE(33, ChangeFileExt), NATIVE(34, ExtractFilePath), NATIVE(35, ExtractFileDir),
      NATIVE(36, ExtractFileDrive), NATIVE(37, ExtractFileName), NATIVE(38, ExtractFileExt),
      NATIVE(39, ExtractZipFile), NATIVE(40, ExtractZipRes), NATIVE(41, DecompressGZip), NATIVE(42, ForceDir),
      NATIVE(43, FileExists), NATIVE(44, GetFileSize), NATIVE(45, GetFileMd5Code), NATIVE(46, GetFileSHA1Code),
      NATIVE(47, GetFileStr), NATIVE(48, GetFileStr1), NATIVE(49, SaveStrToFile), NATIVE(50, SaveStrToFile2),
      NATIVE(51, DirExists), NATIVE(52, CopyFile), NATIVE(53, CopyFile2), NATIVE(54, CopyDir), NATIVE(55, CopyDir2),
      NATIVE(56, DeleteFile), NATIVE(57, RenameFile), NATIVE(58, RemoveDir), NATIVE(59, EmptyDir),
      NATIVE(60, EmptyDir1), NATIVE(61, GetFileVersion), NATIVE(62, GetFileLastModified), NATIVE(63, GetSystemDrive),
      NATIVE(64, GetDesktopDir), NATIVE(65, GetDesktopDir0), NATIVE(66, GetFontsDir), NATIVE(67, GetProgramsDir),
      NATIVE(68, GetProgramsDir0), NATIVE(69, GetSendToDir), NATIVE(70, GetStartMenuDir),
      NATIVE(71, GetStartMenuDir0), NATIVE(72, GetStartupDir), NATIVE(73, GetStartupDir0),
      NATIVE(74, GetPathFromLink), NATIVE(75, GetWorkPathFromLink), NATIVE(76, SetPathOfLink),
      NATIVE(77, CreateLink), NATIVE(78, CreateLink3), NATIVE(79, CreateLink2), NATIVE(80, EnvVarExists),
      NATIVE(81, GetEnvVar), NATIVE(82, SetEnvVar), NATIVE(83, RegKeyExists), NATIVE(84, GetRegKeyValue),
      NATIVE(85, SetRegKeyValue), NATIVE(86, DeleteRegKey), NATIVE(87, GetIniSections),
      NATIVE(88, GetIniSectionValues), NATIVE(89, GetIniValue), NATIVE(90, GetIniValue3), NATIVE(91, SetIniValue),
      NATIVE(92, DeleteIniSection), NATIVE(93, DeleteIniKey), NATIVE(94, CopyStrToClip), NATIVE(95, GetProcessID),
      NATIVE(96, GetProcessFile), NATIVE(97, KillProcess), NATIVE(98, Restart), NATIVE(99, ExecAndWait),
      NATIVE(100, ShellExecute), NATIVE(101, ShellExecute4), NATIVE(102, ShellExecute3), NATIVE(103, ShellExecute2),
      NATIVE(104, GetFilesOfDir), NATIVE(105, GetAllDrivers), NATIVE(106, DiskFree), NATIVE(107, DiskSize),
      NATIVE(108, NeedAdminPrivileges), NATIVE(109, LoadLibrary), NATIVE(110, FreeLibrary), NATIVE(111, Log),
      NATIVE(112, GetEPortalAppInfo), NATIVE(113, GetOSInfo), NATIVE(114, GetMacAddress),
      NATIVE(115, GetMemoryStatus), NATIVE(116, AESEncrypt), NATIVE(117, AESEncrypt1), NATIVE(118, AESDecrypt),
      NATIVE(119, AESDecrypt1), NATIVE(120, Base64Encode), NATIVE(121, Base64Decode), NATIVE(122, FindCefLib),
      NATIVE(123, GetEPortalNsrInfos),
  };
  // Guards against an entry missing from the list above; each entry must then carry the table's
  // name at its op and the index NativeIndex derives.
  ASSERT_EQ(std::size(slots), std::size(kNativeOps));
  for (const THeaderSlot& s : slots) {
    SCOPED_TRACE(s.member);
    EXPECT_EQ(Stem(s.member), kNativeOps[s.op - 1]);
    EXPECT_EQ(s.index, NativeIndex(s.op));
  }
  EXPECT_TRUE(IsEqualGUID(IID_INativeMethods, kINativeMethods));
  EXPECT_TRUE(IsEqualGUID(IID_INativeMethodsAlt, kINativeMethodsAlt));
}

// Records the name as Interface::Member for the trace. Slot 0 is IWebBase's operation and each
// Reserved member is its interface's last slot, so both ends of every vtable are pinned.
#define HOST(iface, slot, member) THeaderSlot{slot, #iface "::" #member, VtableIndex(&iface::member)}

TEST(Layout, TheHostInterfaceHeaderFollowsTheTables) {
  // Every operation the library calls, and the last slot of each interface.
  const THeaderSlot slots[] = {
      HOST(IWebBase, 0, BaseReserved),
      HOST(IWebRequest, 1, GetUrl), HOST(IWebRequest, 7, GetMethodName), HOST(IWebRequest, 8, GetModuleName),
      HOST(IWebRequest, 10, GetParam), HOST(IWebRequest, 23, Reserved23),
      HOST(IWebResponse, 7, GetData), HOST(IWebResponse, 11, SetContentType), HOST(IWebResponse, 14, Finish),
      HOST(IWebResponse, 15, SetError), HOST(IWebResponse, 18, SetErrorCode), HOST(IWebResponse, 19, SetErrorFmt),
      HOST(IWebResponse, 20, Reserved20),
      HOST(IWebContext, 5, GetWindowHandle), HOST(IWebContext, 6, RunMethod), HOST(IWebContext, 9, UrlDecode),
      HOST(IWebContext, 11, CallFunction), HOST(IWebContext, 15, OpenFileDialog),
      HOST(IWebContext, 16, OpenFilesDialog), HOST(IWebContext, 17, SaveFileDialog),
      HOST(IWebContext, 18, OpenFolderDialog),
      HOST(IWebPostData, 3, GetAsBoolean), HOST(IWebPostData, 8, SetAsString), HOST(IWebPostData, 9, SetAsBoolean),
      HOST(IWebPostData, 11, SetAsInteger), HOST(IWebPostData, 12, SetAsFloat), HOST(IWebPostData, 13, SetAsJson),
      HOST(IWebPostData, 18, Reserved18),
  };
  for (const THeaderSlot& s : slots) {
    SCOPED_TRACE(s.member);
    EXPECT_EQ(s.index, HostIndex(s.op));
  }
  // Each of these two has its one own operation at index 3, right after IUnknown, which is where
  // ScriptText and the dialog callback test call them.
  EXPECT_EQ(VtableIndex(&IWebScript::GetScript), 3);
  EXPECT_EQ(VtableIndex(&IWebRunFileDialogCallback::OnResult), 3);
  EXPECT_TRUE(IsEqualGUID(IID_IWebBase, kIWebBase));
  EXPECT_TRUE(IsEqualGUID(IID_IWebScript, kIWebScript));
  EXPECT_TRUE(IsEqualGUID(IID_IWebRunFileDialogCallback, kIWebRunFileDialogCallback));
  EXPECT_TRUE(IsEqualGUID(IID_IWebRequest, kIfaces[kRequest].iid));
  EXPECT_TRUE(IsEqualGUID(IID_IWebResponse, kIfaces[kResponse].iid));
  EXPECT_TRUE(IsEqualGUID(IID_IWebContext, kIfaces[kContext].iid));
  EXPECT_TRUE(IsEqualGUID(IID_IWebPostData, kIfaces[kPostData].iid));
}

// ---------------------------------------------------------------------------
// A host built from the tables: raw objects whose vtables put each operation
// at its transcribed slot and a recording trap everywhere else.

class TTableHost;

// A raw COM object: vtbl comes first, so a TRawObject* can be passed wherever the library expects
// an interface pointer. One struct serves all four interfaces, each using only its own fields.
// refs starts at 1 for the creator's reference.
struct TRawObject {
  void* const* vtbl;
  TTableHost* host;
  TIface iface;
  ULONG refs = 1;
  // IWebRequest
  std::wstring url, module, method;
  std::map<std::wstring, std::wstring> params;
  // IWebResponse: its result holder
  TRawObject* data = nullptr;
};

// What the library did through the host objects of one page call.
struct TRecord {
  std::vector<std::string> calls;  // "IWebResponse.14" for each named slot called
  std::vector<std::string> traps;  // the same for reserved slots
  std::string ending;              // Finish, SetError, SetErrorCode, SetErrorFmt
  // Holds Finish's code or the status given to an error call.
  int status = 0;
  std::wstring message, contentType, resultKind, text;
  BOOL boolean = FALSE;
  INT32 integer = 0;
  double number = 0;
  std::vector<std::vector<std::wstring>> functionCalls;  // name, then each argument as "kind:text"
  // Holds a reference taken in Dialog; the fixture releases it in TearDown or before the next
  // dialog.
  IUnknown* dialogCallback = nullptr;
};

// State shared by every raw object of one host: each object points back here, so all calls of one
// page call land in one record.
class TTableHost {
 public:
  TRecord record;
  HWND window = nullptr;

  // Records a call of a named operation under its transcribed slot number; GetData on the response
  // becomes IWebResponse.7. A name absent from kHostSlots fails the test instead of being
  // recorded.
  void Note(TIface iface, const char* name) {
    for (const THostSlot& s : kHostSlots) {
      if (s.iface == iface && std::strcmp(s.name, name) == 0) {
        record.calls.push_back(std::string(kIfaces[iface].name) + "." + std::to_string(s.slot));
        return;
      }
    }
    ADD_FAILURE() << "no slot for " << name;
  }
};

TRawObject* NewObject(TTableHost& host, TIface iface);

// Answers IUnknown, IWebBase and the object's own interface with itself, adding a reference; any
// other identifier gets a null pointer and E_NOINTERFACE.
HRESULT STDMETHODCALLTYPE QueryInterfaceImpl(TRawObject* self, REFIID iid, void** object) {
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, kIWebBase) || IsEqualGUID(iid, kIfaces[self->iface].iid)) {
    ++self->refs;
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE AddRefImpl(TRawObject* self) { return ++self->refs; }
// On the last reference a response also drops its result holder, so releasing a response frees
// both objects Call() made for it.
ULONG STDMETHODCALLTYPE ReleaseImpl(TRawObject* self) {
  const ULONG n = --self->refs;
  if (n == 0) {
    if (self->data) ReleaseImpl(self->data);
    delete self;
  }
  return n;
}

// One trap per interface and slot, so the recorded name tells which reserved slot was reached; the
// call answers E_NOTIMPL.
template <int Iface, int Slot>
HRESULT STDMETHODCALLTYPE TrapImpl(TRawObject* self) {
  self->host->record.traps.push_back(std::string(kIfaces[Iface].name) + "." + std::to_string(Slot));
  return E_NOTIMPL;
}

// Expands to one TrapImpl address per index: index_sequence<24> gives slots 0 to 23 of an
// interface.
template <int Iface, size_t... Slots>
std::vector<void*> TrapsFor(std::index_sequence<Slots...>) {
  return {reinterpret_cast<void*>(&TrapImpl<Iface, static_cast<int>(Slots)>)...};
}

// Widens one code unit at a time; on Windows wchar_t and char16_t both hold UTF-16.
std::wstring AsWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Allocates by length, so embedded NULs survive; under COM out-parameter rules the caller frees
// the BSTR.
BSTR Copy(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// IWebRequest
HRESULT STDMETHODCALLTYPE GetUrlImpl(TRawObject* self, BSTR* out) {
  self->host->Note(kRequest, "GetUrl");
  *out = Copy(self->url);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetMethodNameImpl(TRawObject* self, BSTR* out) {
  self->host->Note(kRequest, "GetMethodName");
  *out = Copy(self->method);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE GetModuleNameImpl(TRawObject* self, BSTR* out) {
  self->host->Note(kRequest, "GetModuleName");
  *out = Copy(self->module);
  return S_OK;
}
// An absent parameter comes back as a null BSTR with S_OK, not as an error.
HRESULT STDMETHODCALLTYPE GetParamImpl(TRawObject* self, LPCWSTR name, BSTR* out) {
  self->host->Note(kRequest, "GetParam");
  const auto it = self->params.find(name);
  *out = it == self->params.end() ? nullptr : Copy(it->second);
  return S_OK;
}

// IWebPostData
HRESULT STDMETHODCALLTYPE GetAsBooleanImpl(TRawObject* self, BOOL* value) {
  self->host->Note(kPostData, "GetAsBoolean");
  *value = self->host->record.boolean;
  return S_OK;
}
// The resultKind spellings, including Boolean and JSON, are what the result-kind test compares, so
// they must match its cases.
HRESULT STDMETHODCALLTYPE SetAsStringImpl(TRawObject* self, LPCWSTR value) {
  self->host->Note(kPostData, "SetAsString");
  self->host->record.resultKind = L"string";
  self->host->record.text = value;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetAsBooleanImpl(TRawObject* self, BOOL value) {
  self->host->Note(kPostData, "SetAsBoolean");
  self->host->record.resultKind = L"Boolean";
  self->host->record.boolean = value;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetAsIntegerImpl(TRawObject* self, INT32 value) {
  self->host->Note(kPostData, "SetAsInteger");
  self->host->record.resultKind = L"integer";
  self->host->record.integer = value;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetAsFloatImpl(TRawObject* self, double value) {
  self->host->Note(kPostData, "SetAsFloat");
  self->host->record.resultKind = L"float";
  self->host->record.number = value;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetAsJsonImpl(TRawObject* self, LPCWSTR value) {
  self->host->Note(kPostData, "SetAsJson");
  self->host->record.resultKind = L"JSON";
  self->host->record.text = value;
  return S_OK;
}

// IWebResponse
HRESULT STDMETHODCALLTYPE GetDataImpl(TRawObject* self, TRawObject** data) {
  self->host->Note(kResponse, "GetData");
  ++self->data->refs;
  *data = self->data;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetContentTypeImpl(TRawObject* self, LPCWSTR value) {
  self->host->Note(kResponse, "SetContentType");
  self->host->record.contentType = value;
  return S_OK;
}
// ending is appended to, not set, so a page call that ended twice would show both names, such as
// FinishSetError.
HRESULT STDMETHODCALLTYPE FinishImpl(TRawObject* self, INT32 code) {
  self->host->Note(kResponse, "Finish");
  self->host->record.ending += "Finish";
  self->host->record.status = code;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetErrorImpl(TRawObject* self, LPCWSTR message) {
  self->host->Note(kResponse, "SetError");
  self->host->record.ending += "SetError";
  self->host->record.message = message;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE SetErrorCodeImpl(TRawObject* self, INT32 status, LPCWSTR message) {
  self->host->Note(kResponse, "SetErrorCode");
  self->host->record.ending += "SetErrorCode";
  self->host->record.status = status;
  self->host->record.message = message;
  return S_OK;
}
// Expands the format only as far as the tests need: each %s takes the next argument, printed if it
// is a BSTR and dropped otherwise, and other text is copied. With [%s] not found! and nomodule the
// message is [nomodule] not found!.
HRESULT STDMETHODCALLTYPE SetErrorFmtImpl(TRawObject* self, INT32 status, LPCWSTR format, const VARIANT* args,
                                          UINT count) {
  self->host->Note(kResponse, "SetErrorFmt");
  self->host->record.ending += "SetErrorFmt";
  self->host->record.status = status;
  std::wstring out;
  UINT next = 0;
  for (const wchar_t* p = format; *p; ++p) {
    if (p[0] == L'%' && p[1] == L's') {
      if (next < count && args[next].vt == VT_BSTR) out += args[next].bstrVal;
      // Advances past the argument even when it was not printed, so later %s still line up with
      // their arguments.
      ++next;
      ++p;
    } else {
      out += *p;
    }
  }
  self->host->record.message = out;
  return S_OK;
}

// IWebContext
HRESULT STDMETHODCALLTYPE GetWindowHandleImpl(TRawObject* self, HWND* window) {
  self->host->Note(kContext, "GetWindowHandle");
  *window = self->host->window;
  return S_OK;
}
// Runs the procedure at once, ignoring the BOOL, so the recorded sequence shows RunMethod
// immediately followed by the method's own calls.
HRESULT STDMETHODCALLTYPE RunMethodImpl(TRawObject* self, BOOL, void(STDMETHODCALLTYPE* proc)(void*), void* data) {
  self->host->Note(kContext, "RunMethod");
  proc(data);  // every call of this host comes from its main thread
  return S_OK;
}
HRESULT STDMETHODCALLTYPE UrlDecodeImpl(TRawObject* self, LPCWSTR text, BSTR* decoded) {
  self->host->Note(kContext, "UrlDecode");
  *decoded = Copy(AsWide(HostUrlDecode(reinterpret_cast<const char16_t*>(text))));
  return S_OK;
}
// The script text of an IWebScript argument, through its transcribed slot.
std::wstring ScriptText(IUnknown* unknown) {
  // Queries the transcribed IWebScript identifier and calls index 3, its first own operation;
  // returns ? when the argument lacks that interface. Both the returned BSTR and the queried
  // reference are released here.
  void* script = nullptr;
  if (FAILED(unknown->QueryInterface(kIWebScript, &script))) return L"?";
  auto getScript = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, BSTR*)>((*static_cast<void***>(script))[3]);
  BSTR text = nullptr;
  getScript(script, &text);
  std::wstring result = text ? text : L"";
  SysFreeString(text);
  static_cast<IUnknown*>(script)->Release();
  return result;
}
// Records the function name, then each argument tagged by its VARIANT type: booleans as bool:true
// or bool:false, strings as string:text, objects as script: plus their script text, and anything
// else as other.
HRESULT STDMETHODCALLTYPE CallFunctionImpl(TRawObject* self, LPCWSTR name, const VARIANT* args, UINT count) {
  self->host->Note(kContext, "CallFunction");
  std::vector<std::wstring> call{name};
  for (UINT i = 0; i < count; ++i) {
    const VARIANT& v = args[i];
    if (v.vt == VT_BOOL) call.push_back(v.boolVal ? L"bool:true" : L"bool:false");
    else if (v.vt == VT_BSTR) call.push_back(std::wstring(L"string:") + v.bstrVal);
    else if (v.vt == VT_UNKNOWN) call.push_back(L"script:" + ScriptText(v.punkVal));
    else call.push_back(L"other");
  }
  self->host->record.functionCalls.push_back(call);
  return S_OK;
}
// Shared by the four dialog slots: records the slot and keeps the callback with its own reference,
// so the test can invoke it after the page call has finished.
HRESULT Dialog(TRawObject* self, const char* name, IUnknown* callback) {
  self->host->Note(kContext, name);
  callback->AddRef();
  self->host->record.dialogCallback = callback;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE OpenFileDialogImpl(TRawObject* self, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown* callback) {
  return Dialog(self, "OpenFileDialog", callback);
}
HRESULT STDMETHODCALLTYPE OpenFilesDialogImpl(TRawObject* self, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown* callback) {
  return Dialog(self, "OpenFilesDialog", callback);
}
HRESULT STDMETHODCALLTYPE SaveFileDialogImpl(TRawObject* self, LPCWSTR, LPCWSTR, LPCWSTR, IUnknown* callback) {
  return Dialog(self, "SaveFileDialog", callback);
}
HRESULT STDMETHODCALLTYPE OpenFolderDialogImpl(TRawObject* self, LPCWSTR, LPCWSTR, IUnknown* callback) {
  return Dialog(self, "OpenFolderDialog", callback);
}

// Maps an operation name to the function placed in its slot, per interface in TIface order; at()
// throws for a name without an implementation.
void* Implementation(TIface iface, const std::string& name) {
  static const std::map<std::string, void*> kImpls[kIfaceCount] = {
      {{"GetUrl", reinterpret_cast<void*>(&GetUrlImpl)},
       {"GetMethodName", reinterpret_cast<void*>(&GetMethodNameImpl)},
       {"GetModuleName", reinterpret_cast<void*>(&GetModuleNameImpl)},
       {"GetParam", reinterpret_cast<void*>(&GetParamImpl)}},
      {{"GetData", reinterpret_cast<void*>(&GetDataImpl)},
       {"SetContentType", reinterpret_cast<void*>(&SetContentTypeImpl)},
       {"Finish", reinterpret_cast<void*>(&FinishImpl)},
       {"SetError", reinterpret_cast<void*>(&SetErrorImpl)},
       {"SetErrorCode", reinterpret_cast<void*>(&SetErrorCodeImpl)},
       {"SetErrorFmt", reinterpret_cast<void*>(&SetErrorFmtImpl)}},
      {{"GetWindowHandle", reinterpret_cast<void*>(&GetWindowHandleImpl)},
       {"RunMethod", reinterpret_cast<void*>(&RunMethodImpl)},
       {"UrlDecode", reinterpret_cast<void*>(&UrlDecodeImpl)},
       {"CallFunction", reinterpret_cast<void*>(&CallFunctionImpl)},
       {"OpenFileDialog", reinterpret_cast<void*>(&OpenFileDialogImpl)},
       {"OpenFilesDialog", reinterpret_cast<void*>(&OpenFilesDialogImpl)},
       {"SaveFileDialog", reinterpret_cast<void*>(&SaveFileDialogImpl)},
       {"OpenFolderDialog", reinterpret_cast<void*>(&OpenFolderDialogImpl)}},
      {{"GetAsBoolean", reinterpret_cast<void*>(&GetAsBooleanImpl)},
       {"SetAsString", reinterpret_cast<void*>(&SetAsStringImpl)},
       {"SetAsBoolean", reinterpret_cast<void*>(&SetAsBooleanImpl)},
       {"SetAsInteger", reinterpret_cast<void*>(&SetAsIntegerImpl)},
       {"SetAsFloat", reinterpret_cast<void*>(&SetAsFloatImpl)},
       {"SetAsJson", reinterpret_cast<void*>(&SetAsJsonImpl)}},
  };
  return kImpls[iface].at(name);
}

// The vtable of `iface`, built from the transcribed table.
void* const* Vtable(TIface iface) {
  // Built on first use and kept for the process, so every object of an interface shares one table
  // and its pointers stay valid.
  static const std::array<std::vector<void*>, kIfaceCount> tables = [] {
    std::array<std::vector<void*>, kIfaceCount> built;
    // The 24, 21, 19 and 19 traps are ownSlots + 1 for each interface; the at() below throws if a
    // count falls short.
    const std::vector<void*> traps[kIfaceCount] = {
        TrapsFor<kRequest>(std::make_index_sequence<24>()), TrapsFor<kResponse>(std::make_index_sequence<21>()),
        TrapsFor<kContext>(std::make_index_sequence<19>()), TrapsFor<kPostData>(std::make_index_sequence<19>())};
    for (int i = 0; i < kIfaceCount; ++i) {
      std::vector<void*>& vt = built[i];
      vt = {reinterpret_cast<void*>(&QueryInterfaceImpl), reinterpret_cast<void*>(&AddRefImpl),
            reinterpret_cast<void*>(&ReleaseImpl)};
      // IWebBase's operation is slot 0; the interface's own follow.
      for (int slot = 0; slot <= kIfaces[i].ownSlots; ++slot) vt.push_back(traps[i].at(slot));
      // Overwrites the traps at the named slots using HostIndex, the same rule the header test
      // checks.
      for (const THostSlot& s : kHostSlots) {
        if (s.iface == i) vt.at(HostIndex(s.slot)) = Implementation(static_cast<TIface>(i), s.name);
      }
    }
    return built;
  }();
  // The vector's buffer is the vtable: entry 0 is QueryInterface and index 3 + n is the
  // interface's own slot n.
  return tables[iface].data();
}

// Returns an object with one reference owned by the caller, who drops it with ReleaseImpl.
TRawObject* NewObject(TTableHost& host, TIface iface) {
  auto* object = new TRawObject;
  object->vtbl = Vtable(iface);
  object->host = &host;
  object->iface = iface;
  return object;
}

using TLoadResourceFn = BOOL(STDMETHODCALLTYPE*)(void*, void*, void*, BOOL*);
using TRequireFn = BOOL(STDMETHODCALLTYPE*)(void*, void*, void*);
using TNativeMethodFn = void**(STDMETHODCALLTYPE*)();

class LayoutHost : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryW(L"KVNative.dll");
    ASSERT_NE(library_, nullptr);
    // Only the two exports a host drives pages with; the service object is reached through
    // NativeMethod in the LayoutNative tests.
    load_ = reinterpret_cast<TLoadResourceFn>(reinterpret_cast<void*>(GetProcAddress(library_, "NativeLoadResource")));
    require_ = reinterpret_cast<TRequireFn>(reinterpret_cast<void*>(GetProcAddress(library_, "NativeResourceRequire")));
    ASSERT_NE(load_, nullptr);
    ASSERT_NE(require_, nullptr);
    // One context object serves all page calls of a test; requests and responses are made afresh
    // per call.
    context_ = NewObject(host_, kContext);
  }
  void TearDown() override {
    // Released before FreeLibrary, since the callback object comes from the library and its
    // Release runs library code.
    if (host_.record.dialogCallback) host_.record.dialogCallback->Release();
    if (context_) ReleaseImpl(context_);
    if (library_) FreeLibrary(library_);
  }

  // One page call of module "methods" through NativeLoadResource.
  BOOL Call(const std::wstring& method, std::map<std::wstring, std::wstring> params = {},
            const std::wstring& module = L"methods") {
    // Clears what the previous call recorded, so each check sees only this page call.
    host_.record = TRecord();
    TRawObject* request = NewObject(host_, kRequest);
    request->url = L"http://table.host";
    request->module = module;
    request->method = method;
    request->params = std::move(params);
    TRawObject* response = NewObject(host_, kResponse);
    response->data = NewObject(host_, kPostData);
    // Starts TRUE so the expectation below shows the library cleared it.
    BOOL flag = TRUE;
    // TRUE when the page call reached a method, FALSE for an unknown module or method, as the
    // failure test shows.
    const BOOL ran = load_(context_, request, response, &flag);
    EXPECT_FALSE(flag);
    // Releasing the response also frees its result holder.
    ReleaseImpl(request);
    ReleaseImpl(response);
    // gtest builds the message only on failure, so front() is read only when a trap was recorded.
    EXPECT_TRUE(host_.record.traps.empty()) << "reserved slot called: " << host_.record.traps.front();
    return ran;
  }

  TTableHost host_;
  HMODULE library_ = nullptr;
  TLoadResourceFn load_ = nullptr;
  TRequireFn require_ = nullptr;
  TRawObject* context_ = nullptr;
};

using TCalls = std::vector<std::string>;

TEST_F(LayoutHost, EveryResultKindReachesItsSlot) {
  struct TCase {
    std::wstring method;
    std::map<std::wstring, std::wstring> params;
    const char* setter;
    std::wstring kind;
  };
  // One method for each result setter; the slot strings are the transcribed numbers, so
  // SetAsBoolean is IWebPostData.9.
  const TCase cases[] = {
      {L"GetStrMd5Code", {{L"str", L"abc"}}, "IWebPostData.8", L"string"},
      {L"FileExists", {{L"filename", L"C:\\windows"}}, "IWebPostData.9", L"Boolean"},
      {L"CurrentProcessId", {}, "IWebPostData.11", L"integer"},
      {L"DiskSize", {{L"drive", L"C:\\"}}, "IWebPostData.12", L"float"},
      {L"GetCommandLine", {}, "IWebPostData.13", L"JSON"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.method.begin(), c.method.end()));
    EXPECT_TRUE(Call(c.method, c.params));
    EXPECT_EQ(host_.record.ending, "Finish");
    EXPECT_EQ(host_.record.resultKind, c.kind);
    // Module, method, the run on the host's thread, then the result.
    const TCalls& calls = host_.record.calls;
    // The middle of the sequence varies with each method's parameter reads, so only its fixed
    // start and end are checked.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(calls[0], "IWebRequest.8");
    EXPECT_EQ(calls[1], "IWebRequest.7");
    EXPECT_EQ(calls[2], "IWebContext.6");
    EXPECT_EQ(calls[calls.size() - 3], "IWebResponse.7");
    EXPECT_EQ(calls[calls.size() - 2], c.setter);
    EXPECT_EQ(calls.back(), "IWebResponse.14");
  }
  Call(L"GetStrMd5Code", {{L"str", L"abc"}});
  // The MD5 digest of abc in lower-case hex, sent through SetAsString.
  EXPECT_EQ(host_.record.text, L"900150983cd24fb0d6963f7d28e17f72");
  Call(L"CurrentProcessId");
  EXPECT_EQ(host_.record.integer, static_cast<INT32>(GetCurrentProcessId()));
}

TEST_F(LayoutHost, ANoneResultOnlyFinishes) {
  // No GetData and no setter: the single parameter read sits between RunMethod and Finish.
  EXPECT_TRUE(Call(L"SetDebugMode", {{L"mode", L"true"}}));
  EXPECT_EQ(host_.record.calls, (TCalls{"IWebRequest.8", "IWebRequest.7", "IWebContext.6", "IWebRequest.10",
                                        "IWebResponse.14"}));
}

TEST_F(LayoutHost, FailuresReachTheirSlots) {
  // An unknown method still reads both names before ending in SetErrorFmt with 404, and the load
  // call returns FALSE.
  EXPECT_FALSE(Call(L"NoSuchMethod"));
  EXPECT_EQ(host_.record.calls.back(), "IWebResponse.19");
  EXPECT_EQ(host_.record.status, 404);
  EXPECT_EQ(host_.record.message, L"[methods] not found [NoSuchMethod] method!");

  EXPECT_FALSE(Call(L"GetDebugMode", {}, L"nomodule"));
  // An unknown module ends right after its name is read; the method name is never asked for.
  EXPECT_EQ(host_.record.calls, (TCalls{"IWebRequest.8", "IWebResponse.19"}));
  EXPECT_EQ(host_.record.message, L"[nomodule] not found!");

  // A method's own failure.
  EXPECT_TRUE(Call(L"GetFileStr", {{L"filename", L"C:\\no\\such\\file.txt"}}));
  EXPECT_EQ(host_.record.ending, "SetError");
  EXPECT_EQ(host_.record.calls.back(), "IWebResponse.15");
  // rfind from position 0 tests for a prefix.
  EXPECT_EQ(host_.record.message.rfind(L"[GetFileStr]", 0), 0u) << std::string(host_.record.message.begin(), host_.record.message.end());
}

TEST_F(LayoutHost, TheScriptIsServedThroughItsSlots) {
  host_.record = TRecord();
  TRawObject* request = NewObject(host_, kRequest);
  request->url = L"http://table.host";
  TRawObject* response = NewObject(host_, kResponse);
  response->data = NewObject(host_, kPostData);
  // The script is served without a context object; the URL the request reports is written into its
  // text.
  EXPECT_TRUE(require_(nullptr, request, response));
  ReleaseImpl(request);
  ReleaseImpl(response);
  EXPECT_TRUE(host_.record.traps.empty());
  // The text goes into the result holder before the content type is set, and Finish comes last.
  EXPECT_EQ(host_.record.calls, (TCalls{"IWebRequest.1", "IWebResponse.7", "IWebPostData.8", "IWebResponse.11",
                                        "IWebResponse.14"}));
  EXPECT_EQ(host_.record.contentType, L"application/javascript");
  EXPECT_NE(host_.record.text.find(L"http://table.host"), std::wstring::npos);
}

TEST_F(LayoutHost, UrlDecodeAndCallbacksReachTheirSlots) {
  // The percent-encoded value arrives in the JSON as one character, which needs UrlDecode at
  // context slot 9.
  EXPECT_TRUE(Call(L"GetUrlParams", {{L"url", L"http://x/?a=%E4%B8%AD&b=1"}}));
  EXPECT_NE(std::find(host_.record.calls.begin(), host_.record.calls.end(), "IWebContext.9"),
            host_.record.calls.end());
  EXPECT_EQ(host_.record.text, L"{\"a\":\"\u4e2d\",\"b\":\"1\"}");

  // Each RunFileDialog type reaches its own context slot; Dialog adds a reference each round, so
  // the previous callback is released first.
  const struct {
    const wchar_t* type;
    const char* slot;
  } dialogs[] = {{L"open", "IWebContext.15"},
                 {L"openm", "IWebContext.16"},
                 {L"save", "IWebContext.17"},
                 {L"openfolder", "IWebContext.18"}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.slot);
    if (host_.record.dialogCallback) host_.record.dialogCallback->Release();
    EXPECT_TRUE(Call(L"RunFileDialog", {{L"type", d.type}, {L"callback", L"onFiles"}}));
    EXPECT_NE(std::find(host_.record.calls.begin(), host_.record.calls.end(), d.slot), host_.record.calls.end());
    ASSERT_NE(host_.record.dialogCallback, nullptr);
  }
  // The library's callback object: OnResult is its first own slot.
  void* callback = nullptr;
  // Only the last dialog's callback is driven. OnResult is its first own operation, at index 3, as
  // the header test checks.
  ASSERT_EQ(host_.record.dialogCallback->QueryInterface(kIWebRunFileDialogCallback, &callback), S_OK);
  auto onResult = reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(void*, LPCWSTR)>((*static_cast<void***>(callback))[3]);
  // A semicolon-separated file list, which the library hands to the page function named by the
  // callback parameter as a JSON array of paths.
  EXPECT_EQ(onResult(callback, L"C:\\a.txt;C:\\b.txt"), S_OK);
  static_cast<IUnknown*>(callback)->Release();
  // The last Call() reset the record, so the only function call is the one OnResult just made,
  // through CallFunction at context slot 11.
  ASSERT_EQ(host_.record.functionCalls.size(), 1u);
  EXPECT_EQ(host_.record.functionCalls[0],
            (std::vector<std::wstring>{L"onFiles", L"script:[\"C:\\\\a.txt\",\"C:\\\\b.txt\"]"}));
  EXPECT_EQ(host_.record.calls.back(), "IWebContext.11");
}

// ---------------------------------------------------------------------------
// The service object through raw vtable indices.

template <typename Fn>
Fn NativeSlot(void* native, int op) {
  // Reads the service object's vtable directly, as a host without the headers would, at the index
  // NativeIndex gives for op.
  return reinterpret_cast<Fn>((*static_cast<void***>(native))[NativeIndex(op)]);
}

// Uses the stored length so embedded NULs survive, then frees the BSTR; a null BSTR becomes an
// empty string.
std::wstring TakeBstr(BSTR text) {
  std::wstring result = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

TEST(LayoutNative, OperationsAnswerAtTheirTranscribedSlots) {
  HMODULE library = LoadLibraryW(L"KVNative.dll");
  ASSERT_NE(library, nullptr);
  auto nativeMethod =
      reinterpret_cast<TNativeMethodFn>(reinterpret_cast<void*>(GetProcAddress(library, "NativeMethod")));
  ASSERT_NE(nativeMethod, nullptr);
  // NativeMethod returns the address of the service object pointer; dereferencing it gives the
  // object.
  void* native = *nativeMethod();
  ASSERT_NE(native, nullptr);

  void* implementor = nullptr;
  // Operation 7 is GetImplementor.
  EXPECT_EQ((NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, void**)>(native, 7)(native, &implementor)), S_OK);
  EXPECT_NE(implementor, nullptr);

  // Operations 6 and 3 are SetDebugMode and GetDebugMode; the flag is put back to FALSE
  // afterwards, leaving the service at its default.
  NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, BOOL)>(native, 6)(native, TRUE);
  BOOL mode = FALSE;
  NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*)>(native, 3)(native, &mode);
  EXPECT_TRUE(mode);
  NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, BOOL)>(native, 6)(native, FALSE);

  using TextFn = HRESULT(STDMETHODCALLTYPE*)(void*, LPCWSTR, BSTR*);
  const struct {
    int op;
    const wchar_t* in;
    const wchar_t* out;
  } texts[] = {
      {22, L"abc", L"900150983cd24fb0d6963f7d28e17f72"},
      {23, L"abc", L"A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {34, L"C:\\a\\b.txt", L"C:\\a\\"},
      {35, L"C:\\a\\b.txt", L"C:\\a"},
      {36, L"C:\\a\\b.txt", L"C:"},
      {37, L"C:\\a\\b.txt", L"b.txt"},
      {38, L"C:\\a\\b.txt", L".txt"},
      {120, L"abc", L"YWJj"},
      {121, L"YWJj", L"abc"},
      // The last slot (no registry library beside this program: an empty
      // list), so the table is as long as transcribed.
      {123, L"", L"[]"},
  };
  // Each entry names an operation by number and pins its output; ExtractFilePath keeps the
  // trailing separator while ExtractFileDir drops it.
  for (const auto& t : texts) {
    SCOPED_TRACE(kNativeOps[t.op - 1]);
    BSTR out = nullptr;
    EXPECT_EQ(NativeSlot<TextFn>(native, t.op)(native, t.in, &out), S_OK);
    EXPECT_EQ(TakeBstr(out), t.out);
  }

  DWORD pid = 0;
  // Operation 32, CurrentProcessId, writes a DWORD rather than a string.
  EXPECT_EQ((NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, DWORD*)>(native, 32)(native, &pid)), S_OK);
  EXPECT_EQ(pid, GetCurrentProcessId());

  BSTR changed = nullptr;
  // ChangeFileExt takes the new extension with its dot.
  NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, LPCWSTR, LPCWSTR, BSTR*)>(native, 33)(native, L"a.txt", L".ini",
                                                                                      &changed);
  EXPECT_EQ(TakeBstr(changed), L"a.ini");

  // Operations whose service is not in this build hold their places and
  // answer E_NOTIMPL with their out-value cleared.
  for (int op : {24}) {
    SCOPED_TRACE(kNativeOps[op - 1]);
    // Seeded non-null so the check sees the out-value cleared.
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ((NativeSlot<HRESULT(STDMETHODCALLTYPE*)(void*, BSTR*)>(native, op)(native, &out)), E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
  }
  FreeLibrary(library);
}

TEST(LayoutNative, AHostWrittenInCRunsAPageCall) {
  HMODULE library = LoadLibraryW(L"KVNative.dll");
  ASSERT_NE(library, nullptr);
  wchar_t text[64] = L"unset";
  // The C host gets only the NativeLoadResource address and must produce the same SHA-1 text as
  // the raw-slot test gets at operation 23.
  EXPECT_EQ(CHostCall(reinterpret_cast<void*>(GetProcAddress(library, "NativeLoadResource")), L"GetStrSHA1Code",
                      L"str", L"abc", text, std::size(text)),
            0);
  EXPECT_STREQ(text, L"A9993E364706816ABA3E25717850C26C9CD0D89D");
  FreeLibrary(library);
}

}  // namespace
