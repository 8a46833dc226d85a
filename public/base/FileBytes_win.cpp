#include <windows.h>

#include "public/base/FileBytes.h"
#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

[[noreturn]] void RaiseLastError(const char16_t* what, std::u16string_view fileName) {
  RaiseFileError(what, fileName, SystemErrorMessage(GetLastError()));
}

// A name the system would cut at its NUL is no name of a file.
void RefuseEmbeddedNul(const char16_t* what, std::u16string_view fileName) {
  if (!HasEmbeddedNul(fileName)) return;
  SetLastError(ERROR_INVALID_NAME);
  RaiseLastError(what, fileName);
}

}  // namespace

std::string ReadFileBytes(std::u16string_view fileName) {
  RefuseEmbeddedNul(u"Cannot open file", fileName);
  const std::u16string name(fileName);
  unique_hfile file(CreateFileW(as_wcstr(name.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastError(u"Cannot open file", fileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) RaiseLastError(u"Cannot read file", fileName);
  CheckFileSize(static_cast<uint64_t>(size.QuadPart), fileName);
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &read, nullptr)) {
      RaiseLastError(u"Cannot read file", fileName);
    }
    if (read == 0) break;  // shrunk since the size was taken
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

void WriteFileBytes(std::u16string_view fileName, std::string_view bytes) {
  RefuseEmbeddedNul(u"Cannot create file", fileName);
  const std::u16string name(fileName);
  unique_hfile file(CreateFileW(as_wcstr(name.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastError(u"Cannot create file", fileName);
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done < (1u << 30) ? bytes.size() - done : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      RaiseLastError(u"Cannot write file", fileName);
    }
    done += written;
  }
}
