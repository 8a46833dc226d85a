/*
 * Maps open files read-only for the whole measured size, and moves files aside into a folder with
 * time-stamped names.
 */
#include "public/win/FileView_win.h"

#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"

TFileView::TStatus TFileView::Map(HANDLE file, uint64_t size) {
  // The old view is unmapped before its mapping is replaced, and the size is cleared, so that any
  // failure leaves Bytes() empty.
  view_.reset();
  size_ = 0;
  // The check against SIZE_MAX can only fail where size_t is 32 bits.
  if (size == 0 || size > SIZE_MAX) return TStatus::MappingFailed;
  // The size is split into high and low DWORDs: 0x100000010 gives high 1 and low 0x10.
  mapping_.reset(CreateFileMappingW(file, nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                    static_cast<DWORD>(size), nullptr));
  if (!mapping_) return TStatus::MappingFailed;
  view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size)));
  if (!view_) return TStatus::ViewFailed;
  size_ = static_cast<size_t>(size);
  return TStatus::Ok;
}

bool MoveIntoDeferredDeleteFolder(std::u16string_view file, std::u16string_view folder) {
  // The result is ignored. If the folder cannot be made, MoveFileW fails and false is returned.
  ForceDirectories(folder);
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::u16string from(file);
  const std::u16string to = IncludeTrailingBackslash(folder) + ExtractFileName(file) +
                            TimeSuffix(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return MoveFileW(as_wcstr(from.c_str()), as_wcstr(to.c_str())) != 0;
}
