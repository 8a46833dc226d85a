// The repository library double. Products live in "<own file>.store.ini"
// (UTF-16): section "app:<pid>" with "version", "path" and "settings", and
// section "ext:<pid>" with the product's extensions. Every call logs its
// arguments (buffers as the text found in them) and answers from the store
// unless the control says otherwise; beside the kit's keys a function's
// section may hold:
//   answer=TEXT  the text written into each out-buffer instead
//   overrun=N    N units of "x" without a terminator in each out-buffer
//   replace=1    after answering, the caller's buffer variables are pointed
//                at a buffer of the double's own holding "decoy"
#include <string>
#include <vector>

#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

namespace {

// The size, in UTF-16 units, taken for every caller buffer. BufferText stops reading there, Give
// stops writing there, and Read asks for no more.
constexpr size_t kBufferChars = 10240;

std::wstring Store() {
  // The path is worked out again on each call, next to the library's own file. A new store is
  // created holding only the byte-order mark. CREATE_NEW never overwrites a file that already
  // exists.
  const std::wstring file = OwnPath() + L".store.ini";
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The mark makes the profile functions keep the file in UTF-16.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(h, "\xFF\xFE", 2, &written, nullptr);
      CloseHandle(h);
    }
  }
  return file;
}

// Both char16_t and wchar_t are 16-bit on Windows, so the cast keeps the text; null gives "".
std::wstring Text(const char16_t* text) { return text ? std::wstring(reinterpret_cast<const wchar_t*>(text)) : L""; }

// A caller's buffer read no further than its size.
std::wstring BufferText(char16_t* const* address) {
  // A null variable or a null buffer is logged as "(null)". A buffer with no terminator is cut
  // after 10240 units.
  if (!address || !*address) return L"(null)";
  const wchar_t* buffer = reinterpret_cast<const wchar_t*>(*address);
  size_t n = 0;
  while (n < kBufferChars && buffer[n]) ++n;
  return std::wstring(buffer, n);
}

std::wstring Read(const std::wstring& section, const std::wstring& key, bool* found = nullptr) {
  std::wstring value(kBufferChars, L'\0');
  // "\x01" as the default tells a missing key from an empty one: a missing key sets `found` false
  // and returns "". The API returns the length without the terminator, so the resize trims the
  // padding. Values longer than the buffer come back cut short.
  value.resize(GetPrivateProfileStringW(section.c_str(), key.c_str(), L"\x01", value.data(),
                                        static_cast<DWORD>(value.size()), Store().c_str()));
  const bool present = value != L"\x01";
  if (found) *found = present;
  return present ? value : L"";
}

void Write(const std::wstring& section, const wchar_t* key, const std::wstring& value) {
  WritePrivateProfileStringW(section.c_str(), key, value.c_str(), Store().c_str());
}

bool Exists(const std::wstring& pid) {
  bool found = false;
  // A product exists only if its "app:" section has a "version" key. A section holding only "path"
  // does not count.
  Read(L"app:" + pid, L"version", &found);
  return found;
}

// The keys of a section in file order.
std::vector<std::wstring> Keys(const std::wstring& section) {
  // A null key name makes the API write every key, each ending in a null. For keys "a" and "b" the
  // list is "a\0b\0" (length 4): the loop yields "a" and "b" and stops at 4. An empty section
  // gives an empty list. The npos check handles a last key that was cut off without its null.
  std::wstring list(65536, L'\0');
  list.resize(GetPrivateProfileStringW(section.c_str(), nullptr, L"", list.data(), static_cast<DWORD>(list.size()),
                                       Store().c_str()));
  std::vector<std::wstring> keys;
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find(L'\0', at);
    keys.push_back(list.substr(at, end - at));
    if (end == std::wstring::npos) break;
    at = end + 1;
  }
  return keys;
}

// Writes the answer into the caller's buffer, as the control says.
void Give(const char* function, char16_t** address, const std::wstring& text) {
  // Nothing is written when the variable or its buffer is null.
  if (!address || !*address) return;
  wchar_t* buffer = reinterpret_cast<wchar_t*>(*address);
  const int overrun = ControlInt(function, "overrun", 0);
  // An overrun writes N units of 'x', but never more than 10240, and adds no terminator.
  if (overrun > 0) {
    for (int i = 0; i < overrun && static_cast<size_t>(i) < kBufferChars; ++i) buffer[i] = L'x';
    return;
  }
  const std::string control = Control(function, "answer");
  // The control's answer (UTF-8, widened) takes the place of the store's text. At most 10239 units
  // are copied and a terminator follows. Example: "abc" fills buffer[0..2] and buffer[3]=0.
  const std::wstring answer = control.empty() ? text : ToWide(control);
  answer.copy(buffer, kBufferChars - 1);
  buffer[answer.size() < kBufferChars ? answer.size() : kBufferChars - 1] = L'\0';
}

void Replace(const char* function, std::initializer_list<char16_t**> addresses) {
  // This runs whatever the result. Every non-null variable is pointed at one static buffer, which
  // all functions and calls share.
  if (Control(function, "replace") != "1") return;
  static char16_t decoy[kBufferChars] = u"decoy";
  for (char16_t** address : addresses) {
    if (address) *address = decoy;
  }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Log("load", {{"pid", Number(GetCurrentProcessId())}});
  if (reason == DLL_PROCESS_DETACH) Log("unload", {{"pid", Number(GetCurrentProcessId())}});
  return TRUE;
}

extern "C" int WINAPI InstallAppToRepo(const char16_t* pid, const char16_t* version, const char16_t* path,
                                       char16_t** settings) {
  // The settings are read out of the caller's buffer and stored as given.
  const std::wstring record = BufferText(settings);
  const int result = Call("InstallAppToRepo",
                          {{"pid", FromWide(Text(pid))},
                           {"version", FromWide(Text(version))},
                           {"path", FromWide(Text(path))},
                           {"settings", FromWide(record)}},
                          0);
  // Only a result of 0 writes; an existing product is overwritten, since no existence check is
  // made.
  if (result == 0) {
    Write(L"app:" + Text(pid), L"version", Text(version));
    Write(L"app:" + Text(pid), L"path", Text(path));
    Write(L"app:" + Text(pid), L"settings", record);
  }
  return result;
}

extern "C" int WINAPI UpdateAppRepo(const char16_t* pid, const char16_t* version, const char16_t* path) {
  // The default is 0 for a known product and 2 otherwise. A control result=0 still writes, which
  // creates the product.
  const int result = Call("UpdateAppRepo",
                          {{"pid", FromWide(Text(pid))}, {"version", FromWide(Text(version))}, {"path", FromWide(Text(path))}},
                          Exists(Text(pid)) ? 0 : 2);
  if (result == 0) {
    Write(L"app:" + Text(pid), L"version", Text(version));
    Write(L"app:" + Text(pid), L"path", Text(path));
  }
  return result;
}

extern "C" int WINAPI DeleteAppRepo(const char16_t* pid) {
  const int result = Call("DeleteAppRepo", {{"pid", FromWide(Text(pid))}}, Exists(Text(pid)) ? 0 : 2);
  if (result == 0) {
    // A null key name removes the whole section, so both the product's record and its extensions
    // go.
    WritePrivateProfileStringW((L"app:" + Text(pid)).c_str(), nullptr, nullptr, Store().c_str());
    WritePrivateProfileStringW((L"ext:" + Text(pid)).c_str(), nullptr, nullptr, Store().c_str());
  }
  return result;
}

extern "C" int WINAPI QueryAppRepo(const char16_t* pid, char16_t** version, char16_t** path, char16_t** settings) {
  const int result = Call("QueryAppRepo", {{"pid", FromWide(Text(pid))}}, Exists(Text(pid)) ? 0 : 2);
  if (result == 0) {
    const std::wstring section = L"app:" + Text(pid);
    Give("QueryAppRepo", version, Read(section, L"version"));
    Give("QueryAppRepo", path, Read(section, L"path"));
    Give("QueryAppRepo", settings, Read(section, L"settings"));
  }
  // The variables are swapped even when the query failed and nothing was answered.
  Replace("QueryAppRepo", {version, path, settings});
  return result;
}

extern "C" int WINAPI GetAppRepoPIDList(char16_t** list) {
  const int result = Call("GetAppRepoPIDList", {}, 0);
  // The section names are read whatever the result. Sections "app:a", "ext:a" and "app:b" give
  // "a;b;", every id followed by ';'; an empty store gives "".
  std::wstring names(65536, L'\0');
  names.resize(GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), Store().c_str()));
  std::wstring ids;
  for (size_t at = 0; at < names.size();) {
    size_t end = names.find(L'\0', at);
    if (end == std::wstring::npos) end = names.size();
    const std::wstring name = names.substr(at, end - at);
    if (name.rfind(L"app:", 0) == 0) ids += name.substr(4) + L";";
    at = end + 1;
  }
  if (result == 0) Give("GetAppRepoPIDList", list, ids);
  Replace("GetAppRepoPIDList", {list});
  return result;
}

extern "C" int WINAPI SetAppRepoExt(const char16_t* pid, const char16_t* key, const char16_t* value) {
  const int result = Call(
      "SetAppRepoExt", {{"pid", FromWide(Text(pid))}, {"key", FromWide(Text(key))}, {"value", FromWide(Text(value))}},
      Exists(Text(pid)) ? 0 : 2);
  if (result == 0) Write(L"ext:" + Text(pid), reinterpret_cast<const wchar_t*>(key), Text(value));
  return result;
}

extern "C" int WINAPI GetAppRepoExt(const char16_t* pid, const char16_t* key, char16_t** value) {
  bool found = false;
  // Whether the key is found is decided from the "ext:" section alone; the product itself is not
  // checked.
  const std::wstring stored = Read(L"ext:" + Text(pid), Text(key), &found);
  const int result = Call("GetAppRepoExt", {{"pid", FromWide(Text(pid))}, {"key", FromWide(Text(key))}}, found ? 0 : 2);
  if (result == 0) Give("GetAppRepoExt", value, stored);
  Replace("GetAppRepoExt", {value});
  return result;
}

extern "C" int WINAPI GetAppRepoExtA(const char16_t* pid, int index, char16_t** key, char16_t** value) {
  const std::vector<std::wstring> keys = Keys(L"ext:" + Text(pid));
  // The index counts keys in file order; a negative index or one past the end gives 2 by default.
  const bool found = index >= 0 && static_cast<size_t>(index) < keys.size();
  const int result =
      Call("GetAppRepoExtA", {{"pid", FromWide(Text(pid))}, {"index", Number(index)}}, found ? 0 : 2);
  // `found` is checked again, so a control result=0 with a bad index writes nothing.
  if (result == 0 && found) {
    Give("GetAppRepoExtA", key, keys[index]);
    Give("GetAppRepoExtA", value, Read(L"ext:" + Text(pid), keys[index]));
  }
  Replace("GetAppRepoExtA", {key, value});
  return result;
}

extern "C" int WINAPI GetAppRepoExtCount(const char16_t* pid, int* count) {
  const int result = Call("GetAppRepoExtCount", {{"pid", FromWide(Text(pid))}}, Exists(Text(pid)) ? 0 : 2);
  // The count is written only on success and when `count` is non-null.
  if (result == 0 && count) *count = static_cast<int>(Keys(L"ext:" + Text(pid)).size());
  return result;
}

extern "C" int WINAPI DeleteAppRepoExt(const char16_t* pid, const char16_t* key) {
  bool found = false;
  // Only whether the key is present matters here; its value is not used.
  Read(L"ext:" + Text(pid), Text(key), &found);
  const int result =
      Call("DeleteAppRepoExt", {{"pid", FromWide(Text(pid))}, {"key", FromWide(Text(key))}}, found ? 0 : 2);
  if (result == 0) WritePrivateProfileStringW((L"ext:" + Text(pid)).c_str(), reinterpret_cast<const wchar_t*>(key), nullptr, Store().c_str());
  return result;
}
