// The protected-storage double: files live in "<own file>.store\". Every
// call logs whether it got the work area that Brix_Init was given ("work":
// "fresh" when Brix_Init found it zero-filled, "same" afterwards, "other"
// for a different one).
#include <cstring>

#include "tests/doubles/kit/DoubleKit_win.h"

using namespace doubles;

namespace {

// Brix_Init reads this many bytes of a non-null work area to decide "fresh", so the caller's area
// must be at least 1024 bytes long.
constexpr size_t kWorkAreaSize = 1024;
// Copied with its NUL (sizeof is 10) into the work area by Brix_Init, so later calls can recognise
// that area by its first ten bytes.
constexpr char kMark[] = "brix-work";

// "same" only when the first sizeof(kMark) bytes equal the mark Brix_Init wrote; a null pointer or
// any other buffer gives "other".
std::string WorkState(const void* work) {
  return work && memcmp(work, kMark, sizeof(kMark)) == 0 ? "same" : "other";
}

// The first conversion only measures the length, including the terminator; the string is sized one
// unit shorter so the terminator is not kept; an empty name leaves the path ending in ".store\".
std::wstring StoreFile(const char* name) {
  const int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), n);
  return OwnPath() + L".store\\" + wide;
}

}  // namespace

extern "C" int WINAPI Brix_Init(const char* text, void* work) {
  // A null work pointer starts as not zero-filled and is logged as "other".
  bool zero = work != nullptr;
  // The scan stops at the first nonzero byte.
  for (size_t i = 0; zero && i < kWorkAreaSize; ++i) zero = static_cast<const char*>(work)[i] == 0;
  // Logged before the mark is written, so "fresh" describes the area as the caller handed it; the
  // control's answer, default 0, is returned.
  const int result = Call("Brix_Init", {{"text", FromAnsi(text)}, {"work", zero ? "fresh" : "other"}}, 0);
  if (work) memcpy(work, kMark, sizeof(kMark));
  return result;
}

extern "C" int WINAPI Brix_SelectDevice(int index, void* work) {
  return Call("Brix_SelectDevice", {{"index", Number(index)}, {"work", WorkState(work)}}, 0);
}

extern "C" int WINAPI Brix_FileIsExist(const char* name, unsigned char* exists, void* work) {
  const int result = Call("Brix_FileIsExist", {{"name", FromAnsi(name)}, {"work", WorkState(work)}}, 0);
  // exists comes from the store folder alone, whatever result the control gives.
  if (exists) *exists = GetFileAttributesW(StoreFile(name).c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
  return result;
}

extern "C" int WINAPI Brix_ReadFile(const char* name, const char* target, void* work) {
  const int result =
      Call("Brix_ReadFile", {{"name", FromAnsi(name)}, {"target", FromAnsi(target)}, {"work", WorkState(work)}}, 0);
  // The target path is converted in the same two passes as StoreFile; CopyFileW overwrites an
  // existing target, and its outcome does not change the returned result.
  const int n = MultiByteToWideChar(CP_ACP, 0, target, -1, nullptr, 0);
  std::wstring targetPath(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, target, -1, targetPath.data(), n);
  CopyFileW(StoreFile(name).c_str(), targetPath.c_str(), FALSE);
  return result;
}

// The mark is left in place, so the same area still logs "same" after Brix_Free.
extern "C" int WINAPI Brix_Free(void* work) { return Call("Brix_Free", {{"work", WorkState(work)}}, 0); }
