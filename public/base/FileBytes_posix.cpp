/*
 * Reads, writes and replaces whole files through C stdio, converting UTF-16 names to UTF-8. It
 * turns errno into an ENativeError through RaiseFileError. Open files are held by a unique_ptr
 * with an fclose deleter, so every early raise closes them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "public/base/FileBytes.h"
#include "public/base/TextConv.h"

namespace {

[[noreturn]] void RaiseErrno(const char16_t* what, std::u16string_view fileName) {
  RaiseFileError(what, fileName, Utf8ToUtf16(std::strerror(errno)));
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string ReadFileBytes(std::u16string_view fileName) {
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(Utf16ToUtf8(fileName).c_str(), "rb"));
  if (!file) RaiseErrno(u"Cannot open file", fileName);
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0) RaiseErrno(u"Cannot read file", fileName);
  CheckFileSize(static_cast<uint64_t>(st.st_size), fileName);
  std::string bytes;
  // The size only reserves room. The loop reads until fread returns 0, so a file that grew or
  // shrank after fstat is still read to its end.
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
  if (std::ferror(file.get())) RaiseErrno(u"Cannot read file", fileName);
  return bytes;
}

void WriteFileBytes(std::u16string_view fileName, std::string_view bytes) {
  std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(Utf16ToUtf8(fileName).c_str(), "wb"));
  if (!file) RaiseErrno(u"Cannot create file", fileName);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) RaiseErrno(u"Cannot write file", fileName);
  // Closed by hand after release because a failed fclose can lose buffered data and must raise,
  // while the deleter ignores its result.
  if (std::fclose(file.release()) != 0) RaiseErrno(u"Cannot write file", fileName);
}

void ReplaceFileBytes(std::u16string_view fileName, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::string name = Utf16ToUtf8(fileName);
  // For example, "a.cfg" in process 4711 on the first call gives "a.cfg.4711-1.tmp".
  const std::string temp = name + "." + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
  {
    // The "x" mode makes fopen fail when the name already exists, so a leftover temporary file is
    // never written into.
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(temp.c_str(), "wbx"));
    if (!file) RaiseErrno(u"Cannot create file", Utf8ToUtf16(temp));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
                         std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
    // errno is saved before fclose can change it. If only the close failed, the close's errno is
    // reported instead.
    int error = errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
      if (written) error = errno;
      std::remove(temp.c_str());
      errno = error;
      RaiseErrno(u"Cannot write file", Utf8ToUtf16(temp));
    }
  }
  // rename replaces an existing target in one step. On failure the temporary file is removed, and
  // errno is restored for the message.
  if (std::rename(temp.c_str(), name.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    errno = error;
    RaiseErrno(u"Cannot replace file", fileName);
  }
}
