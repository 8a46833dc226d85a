/*
 * Reads, writes and replaces whole files through the Win32 file API, raising ENativeError with the
 * system's message for GetLastError. Every entry first refuses names with an embedded NUL, because
 * CreateFileW reads the name only up to there. Handles live in unique_hfile so that a raise closes
 * them.
 */
#include <windows.h>

#include <atomic>

#include "public/base/FileBytes.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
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

void WriteAll(HANDLE file, std::string_view bytes, std::u16string_view fileName) {
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes a 32-bit length, so the bytes go in pieces of at most 1 << 30. A 3 GiB
    // buffer takes three calls.
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done < (1u << 30) ? bytes.size() - done : (1u << 30));
    DWORD written = 0;
    // A call that reports success but writes nothing would loop forever, so it counts as a
    // failure.
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      RaiseLastError(u"Cannot write file", fileName);
    }
    done += written;
  }
}

}  // namespace

std::string ReadFileBytes(std::u16string_view fileName) {
  RefuseEmbeddedNul(u"Cannot open file", fileName);
  const std::u16string name(fileName);
  // FILE_SHARE_WRITE lets the file be read while another handle holds it open for writing.
  unique_hfile file(CreateFileW(as_wcstr(name.c_str()), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastError(u"Cannot open file", fileName);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) RaiseLastError(u"Cannot read file", fileName);
  CheckFileSize(static_cast<uint64_t>(size.QuadPart), fileName);
  // The buffer is sized once from the file size and filled in place. ReadFile may return fewer
  // bytes than asked, hence the loop.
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
  // Drops the unfilled tail when the file ended early. If the file grew, only the first size bytes
  // are kept.
  bytes.resize(done);
  return bytes;
}

void WriteFileBytes(std::u16string_view fileName, std::string_view bytes) {
  RefuseEmbeddedNul(u"Cannot create file", fileName);
  const std::u16string name(fileName);
  // CREATE_ALWAYS truncates an existing file. Other handles may read it but not write it.
  unique_hfile file(CreateFileW(as_wcstr(name.c_str()), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseLastError(u"Cannot create file", fileName);
  WriteAll(file.get(), bytes, fileName);
}

void ReplaceFileBytes(std::u16string_view fileName, std::string_view bytes) {
  RefuseEmbeddedNul(u"Cannot create file", fileName);
  const std::u16string name(fileName);
  // A name of its own per call: writers in several threads or processes
  // never share a temporary file.
  static std::atomic<unsigned> counter{0};
  const std::u16string temp =
      name + StrFormat(u".%u-%u.tmp", {static_cast<unsigned>(GetCurrentProcessId()), ++counter});
  {
    // CREATE_NEW with no sharing fails when the name exists, so no two calls ever write one
    // temporary file.
    unique_hfile file(CreateFileW(as_wcstr(temp.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) RaiseLastError(u"Cannot create file", temp);
    try {
      WriteAll(file.get(), bytes, temp);
      if (!FlushFileBuffers(file.get())) RaiseLastError(u"Cannot write file", temp);
    } catch (...) {
      // The handle is closed first, because a file opened without delete sharing cannot be deleted
      // while it is open.
      file.reset();
      DeleteFileW(as_wcstr(temp.c_str()));
      throw;
    }
  }
  // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
  if (!MoveFileExW(as_wcstr(temp.c_str()), as_wcstr(name.c_str()), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The code is taken before DeleteFileW can overwrite the last error.
    const DWORD error = GetLastError();
    DeleteFileW(as_wcstr(temp.c_str()));
    RaiseFileError(u"Cannot replace file", fileName, SystemErrorMessage(error));
  }
}
