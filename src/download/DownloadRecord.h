// The texts of the download manager that need no Windows: the name of a
// download's shared block and the record kept in it, the JSON records pages
// receive, and the choice of the download directory among the drives.
//
// The block holds one record as NUL-terminated UTF-16 JSON text at its
// start. Only the process that created the block writes into it; the others
// read it, and a record is read as a whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kDownloadBlockSize = 10240;
// "processId" of every record: the all-ones value of the platform's
// current-process pseudo handle.
inline constexpr int64_t kDownloadProcessValue = 4294967295;

// The file a download writes: `fileName` with "/" as "\".
std::u16string LocalDownloadFileName(std::u16string_view fileName);
// "download_" + the local file name, written as every shared block's name is.
std::u16string DownloadBlockName(std::u16string_view localFileName);

// Messages; %s is the file's name without its directory.
inline constexpr char16_t kNoRecordMessage[] = u"[%s]已经再下载，但无法获取到下载消息。";
inline constexpr char16_t kNoProcessMessage[] = u"[%s]已经再下载，但无法获取到下载进程的进程句柄。";
inline constexpr char16_t kOwnerEndedMessage[] = u"[%s]尚未下载完成，但下载进程已结束。";
inline constexpr char16_t kCancelMessage[] = u"用户取消下载。";
inline constexpr char16_t kMd5Message[] = u"下载失败：MD5校验未通过，请尝试重新下载。";
inline constexpr char16_t kRecordTooLongMessage[] = u"下载失败：下载地址或保存路径过长，无法记录下载进度。";
// A message of the list above for `localFileName`.
std::u16string DownloadMessage(std::u16string_view format, std::u16string_view localFileName);

// One progress report as the records show it.
struct TDownloadFigures {
  int64_t Position = 0;
  int64_t Size = 0;
  std::u16string SpeedText;
  std::u16string LeftTimeText;
  int64_t Timestamp = 0;  // milliseconds since 1970, local time
};

// The JSON records, written compactly with their keys in order.
std::u16string DownloadReadyRecord(std::u16string_view url, std::u16string_view fileName);
std::u16string DownloadProgressRecord(std::u16string_view url, std::u16string_view fileName,
                                      const TDownloadFigures& figures);
std::u16string DownloadDoneRecord(std::u16string_view url, std::u16string_view fileName, bool success, bool noUpdate,
                                  std::u16string_view message, int64_t totalSize, bool isCancel);
// The record of a process that only watched another's download and saw it
// end otherwise than by the owner's done record; "isCancel" only when given.
std::u16string DownloadWatchFailureRecord(std::u16string_view url, std::u16string_view fileName,
                                          std::u16string_view message, std::optional<bool> isCancel);
// The done record's message: the cancel text for result 1, else the last
// error, else the report's own message.
std::u16string DownloadDoneMessage(int32_t resultCode, std::u16string_view lastError,
                                   std::u16string_view reportMessage);
// Whether every record of a download of `url` into `fileName` fits into a
// block: the longest progress record does.
bool DownloadRecordsFit(std::u16string_view url, std::u16string_view fileName,
                        size_t blockSize = kDownloadBlockSize);
// The done record with a shorter message, when `record` does not fit into a
// block with its NUL; `record` itself when it fits or holds no message.
std::u16string FitDoneRecord(std::u16string_view record, size_t blockSize = kDownloadBlockSize);

// Writes `record` and its NUL at the start of `block` when both fit; false,
// and the block untouched, when they do not.
bool WriteDownloadRecord(std::span<char16_t> block, std::u16string_view record);
// The record in `block`, up to its NUL; nothing when the block holds no NUL
// (no record of this kind, or one cut by a writer).
std::optional<std::u16string> ReadDownloadRecord(std::span<const char16_t> block);

// What a watching process makes of the owner's record.
struct TOwnerRecord {
  enum class TStep { Unreadable, Ready, Downloading, Complete, Other };
  TStep Step = TStep::Unreadable;
  int64_t ProcessId = 0;
  bool Success = false;
  // The record to hand the page: a progress record with "canAbort" false,
  // the done record unchanged.
  std::u16string Text;
};
TOwnerRecord ReadOwnerRecord(std::u16string_view text);
// The owner's done record for a page whose own MD5 the file did not match.
std::u16string WithMd5Failure(std::u16string_view doneRecord);

// The drives the download directory is chosen among.
class TDriveQueries {
 public:
  virtual ~TDriveQueries() = default;
  // The logical drive roots ("C:\") in the platform's order.
  virtual std::vector<std::u16string> Roots() = 0;
  virtual bool IsFixedDisk(const std::u16string& root) = 0;
  // Bytes free for the current user; -1 when unknown.
  virtual int64_t FreeBytes(const std::u16string& root) = 0;
  virtual bool DirectoryExists(const std::u16string& path) = 0;
};

// At least 5 GiB free (5242880 KiB).
bool HasDownloadSpace(int64_t freeBytes);

// The download directory for the configured one (empty when none): `dir`,
// and whether it is to be stored as the new setting.
struct TDownloadDirChoice {
  std::u16string Dir;
  bool Store = false;
};
TDownloadDirChoice ChooseDownloadDir(std::u16string_view configured, TDriveQueries& drives);
