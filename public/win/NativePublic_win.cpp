/*
 * Wraps Windows calls for module paths, the main thread id, version text, directories, path
 * comparison and system error text. Each returns empty text or false on failure instead of
 * raising.
 */
#include "public/win/NativePublic_win.h"

#include <atomic>
#include <vector>

#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {
// Holds 0 until SetMainThreadId stores a value. Relaxed ordering, because only the value itself is
// shared.
std::atomic<DWORD> g_mainThreadId{0};
}

std::u16string ModuleFileName(HMODULE module) {
  std::u16string path(MAX_PATH, u'\0');
  // A full buffer means the path may have been cut, so the buffer doubles and the call repeats:
  // 260, then 520, then 1040 characters. A return of 0 means failure.
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, as_wcstr(path), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::u16string HostExecutablePath() { return ModuleFileName(nullptr); }

std::u16string HostExecutableDir() { return ExcludeTrailingBackslash(ExtractFilePath(HostExecutablePath())); }

std::u16string ResolveAppRelativePath(std::u16string_view path) {
  return ResolveAppRelativePath(path, HostExecutableDir());
}

std::u16string SystemDrive() {
  return SizedText([](wchar_t* buffer, DWORD size) { return GetEnvironmentVariableW(L"SYSTEMDRIVE", buffer, size); });
}

DWORD MainThreadId() { return g_mainThreadId.load(std::memory_order_relaxed); }
bool IsMainThread() { return GetCurrentThreadId() == MainThreadId(); }
void SetMainThreadId(DWORD threadId) { g_mainThreadId.store(threadId, std::memory_order_relaxed); }

void WaitHandlingSentMessages(HANDLE object) {
  // Returns once the object is signalled. Any other result, such as a failed wait, also ends the
  // loop.
  while (MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    // PeekMessageW delivers the pending sent messages, which keeps callers of SendMessage from
    // blocking on this thread.
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

std::u16string FileVersionText(const std::u16string& path) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(as_wcstr(path.c_str()), &handle);
  if (size == 0) return {};
  std::vector<BYTE> info(size);
  if (!GetFileVersionInfoW(as_wcstr(path.c_str()), 0, size, info.data())) return {};
  void* translation = nullptr;
  UINT length = 0;
  // The translation table holds pairs of WORDs. Fewer than 4 bytes means there is no pair, and
  // only the first pair is used.
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &translation, &length) || length < 4) return {};
  const WORD* pair = static_cast<const WORD*>(translation);
  // For example, the pair {0x1, 0x2} gives "\stringFileInfo\00010002\FileVersion".
  const std::u16string query = StrFormat(u"\\stringFileInfo\\%04X%04X\\FileVersion", {pair[0], pair[1]});
  void* value = nullptr;
  if (!VerQueryValueW(info.data(), as_wcstr(query.c_str()), &value, &length) || !value) return {};
  const std::u16string_view text(static_cast<const char16_t*>(value), length);
  // The text is cut at its first zero, so a counted terminator is not kept.
  return std::u16string(text.substr(0, text.find(u'\0')));
}

bool ForceDirectories(std::u16string_view dir) {
  const std::u16string path = ExcludeTrailingBackslash(dir);
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(as_wcstr(path.c_str()));
  // An existing path succeeds only if it is a directory, so an existing file of that name gives
  // false.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::u16string parent = ExtractFileDir(path);
  // A top-level name; a missing drive ends here too ("X:" is its own parent).
  if (parent.empty() || parent == path) return CreateDirectoryW(as_wcstr(path.c_str()), nullptr) != 0;
  if (!ForceDirectories(parent)) return false;
  // ERROR_ALREADY_EXISTS counts as success, because another creator may have made the directory
  // between the check and this call.
  return CreateDirectoryW(as_wcstr(path.c_str()), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool IsDirectory(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(as_wcstr(path.c_str()));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Anything that exists and is not a directory counts as a file.
bool IsFile(const std::u16string& path) {
  const DWORD a = GetFileAttributesW(as_wcstr(path.c_str()));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SamePathText(std::u16string_view a, std::u16string_view b) {
  // The size check comes first. The comparison is ordinal and ignores case, with no locale rules.
  return a.size() == b.size() && CompareStringOrdinal(as_wcstr(a), static_cast<int>(a.size()), as_wcstr(b),
                                                      static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::u16string SystemErrorMessage(DWORD error, HMODULE messages) {
  unique_hlocal buffer;
  // When a module is given, FORMAT_MESSAGE_FROM_SYSTEM stays set, so codes the module lacks are
  // looked up in the system table.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS | (messages ? FORMAT_MESSAGE_FROM_HMODULE : 0),
                                 messages, error, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  std::u16string text;
  if (n > 0 && buffer) text.assign(static_cast<const char16_t*>(buffer.get()), n);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  // With no text, error 5 gives "System error 5".
  if (text.empty()) text = StrFormat(u"System error %u", {static_cast<unsigned>(error)});
  return text;
}
