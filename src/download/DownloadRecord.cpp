/*
 * Builds the records kept in a download's shared block, the block's name and the user messages,
 * and picks the download directory. Each JSON record starts from RecordHead and then adds its own
 * members in a fixed order. DownloadRecordsFit tells ahead of time whether a progress record would
 * fit. FitDoneRecord shortens the message of a done record that is too long, and
 * WriteDownloadRecord stores a record only when there is room for its NUL. Readers copy the block
 * with ReadDownloadRecord and classify its text with ReadOwnerRecord. ChooseDownloadDir learns
 * about drives only through the TDriveQueries it is given.
 */
#include "src/download/DownloadRecord.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/json/JsonText.h"
#include "public/json/JsonValue.h"
#include "public/sharemem/ShareMemName.h"

namespace {

// UTF-16 units a block holds, its NUL included.
size_t Capacity(size_t blockSize) { return blockSize / sizeof(char16_t); }

// Sizes are compared in UTF-16 units and strictly, which leaves one unit for the NUL: a 10240-byte
// block holds 5120 units, so a record of at most 5119 units fits.
bool Fits(std::u16string_view record, size_t blockSize) { return record.size() < Capacity(blockSize); }

IJsonObjectPtr RecordHead(std::u16string_view step) {
  IJsonObjectPtr record = NewJsonObject();
  record->AddString(u"step", step);
  record->AddInteger(u"processId", kDownloadProcessValue);
  return record;
}

}  // namespace

std::u16string LocalDownloadFileName(std::u16string_view fileName) {
  std::u16string local(fileName);
  std::replace(local.begin(), local.end(), u'/', u'\\');
  return local;
}

std::u16string DownloadBlockName(std::u16string_view localFileName) {
  return ShareMemBlockName(u"download_", localFileName);
}

std::u16string DownloadMessage(std::u16string_view format, std::u16string_view localFileName) {
  return StrFormat(format, {ExtractFileName(localFileName)});
}

std::u16string DownloadReadyRecord(std::u16string_view url, std::u16string_view fileName) {
  IJsonObjectPtr record = RecordHead(u"ready");
  record->AddString(u"url", url);
  record->AddString(u"filename", fileName);
  return record->ToJson();
}

std::u16string DownloadProgressRecord(std::u16string_view url, std::u16string_view fileName,
                                      const TDownloadFigures& figures) {
  IJsonObjectPtr record = RecordHead(u"downloading");
  record->AddBoolean(u"canAbort", true);
  record->AddString(u"url", url);
  record->AddString(u"filename", fileName);
  record->AddInteger(u"totalSize", figures.Size);
  record->AddInteger(u"downloadedSize", figures.Position);
  // A percentage with two decimals: Position 512 of Size 2048 gives 25.00. A Size of zero or less
  // yields "0" without dividing, and a Position past Size gives a value above 100.
  record->AddString(u"progress",
                    figures.Size > 0 ? StrFormat(u"%.2f", {static_cast<double>(figures.Position) /
                                                           static_cast<double>(figures.Size) * 100})
                                     : std::u16string(u"0"));
  record->AddString(u"progressMax", u"100");
  record->AddString(u"speed", figures.SpeedText);
  record->AddString(u"leftTime", figures.LeftTimeText);
  record->AddInteger(u"timestamp", figures.Timestamp);
  return record->ToJson();
}

std::u16string DownloadDoneRecord(std::u16string_view url, std::u16string_view fileName, bool success, bool noUpdate,
                                  std::u16string_view message, int64_t totalSize, bool isCancel) {
  IJsonObjectPtr record = RecordHead(u"complete");
  record->AddString(u"url", url);
  record->AddString(u"filename", fileName);
  record->AddBoolean(u"success", success);
  record->AddBoolean(u"noUpdate", noUpdate);
  record->AddString(u"message", message);
  record->AddInteger(u"totalSize", totalSize);
  record->AddBoolean(u"isCancel", isCancel);
  return record->ToJson();
}

std::u16string DownloadWatchFailureRecord(std::u16string_view url, std::u16string_view fileName,
                                          std::u16string_view message, std::optional<bool> isCancel) {
  // Like the done record, but always unsuccessful and without noUpdate or totalSize; isCancel
  // comes before message, and only when a value is given.
  IJsonObjectPtr record = RecordHead(u"complete");
  record->AddString(u"url", url);
  record->AddString(u"filename", fileName);
  record->AddBoolean(u"success", false);
  if (isCancel) record->AddBoolean(u"isCancel", *isCancel);
  record->AddString(u"message", message);
  return record->ToJson();
}

std::u16string DownloadDoneMessage(int32_t resultCode, std::u16string_view lastError,
                                   std::u16string_view reportMessage) {
  // Result 1 gives the cancel text whatever the errors say; otherwise a non-empty last error wins
  // over the report's own message.
  if (resultCode == 1) return kCancelMessage;
  return std::u16string(lastError.empty() ? reportMessage : lastError);
}

bool DownloadRecordsFit(std::u16string_view url, std::u16string_view fileName, size_t blockSize) {
  // Every figure at its widest: 64-bit numbers, a percentage beyond 100 and
  // the longest size and time texts.
  const std::u16string wide(24, u'0');
  // false is one character longer than the true that real progress records carry, and the minimum
  // int64 prints as 20 characters, the most any int64 takes.
  IJsonObjectPtr record = RecordHead(u"downloading");
  record->AddBoolean(u"canAbort", false);
  record->AddString(u"url", url);
  record->AddString(u"filename", fileName);
  record->AddInteger(u"totalSize", std::numeric_limits<int64_t>::min());
  record->AddInteger(u"downloadedSize", std::numeric_limits<int64_t>::min());
  record->AddString(u"progress", wide);
  record->AddString(u"progressMax", u"100");
  record->AddString(u"speed", wide);
  record->AddString(u"leftTime", wide);
  record->AddInteger(u"timestamp", std::numeric_limits<int64_t>::min());
  return Fits(record->ToJson(), blockSize);
}

std::u16string FitDoneRecord(std::u16string_view text, size_t blockSize) {
  if (Fits(text, blockSize)) return std::u16string(text);
  try {
    IJsonObjectPtr record = ParseJsonObject(text);
    std::u16string message = record->GetString(u"message");
    std::u16string fitted = record->ToJson();
    while (!Fits(fitted, blockSize) && !message.empty()) {
      // Trims by the overflow: a capacity of 5120 and a 5200-unit record give an excess of 81, so
      // 81 units leave the message. The loop stops once the record fits or the message is empty,
      // so an emptied message may still leave the record too long.
      const size_t excess = fitted.size() + 1 - Capacity(blockSize);
      message.resize(message.size() > excess ? message.size() - excess : 0);
      // Never half of a surrogate pair.
      if (!message.empty() && message.back() >= 0xD800 && message.back() <= 0xDBFF) message.pop_back();
      record->SetString(u"message", message);
      fitted = record->ToJson();
    }
    return fitted;
  } catch (const ENativeError&) {
    // When parsing or editing throws ENativeError, the original text comes back unchanged, still
    // too long.
    return std::u16string(text);
  }
}

bool WriteDownloadRecord(std::span<char16_t> block, std::u16string_view record) {
  // Here the length counts units of the span: a 5120-unit block takes records of up to 5119 units,
  // and a longer record leaves the block as it was.
  if (record.size() >= block.size()) return false;
  std::memcpy(block.data(), record.data(), record.size() * sizeof(char16_t));
  block[record.size()] = u'\0';
  return true;
}

std::optional<std::u16string> ReadDownloadRecord(std::span<const char16_t> block) {
  // Another process may write meanwhile: the units are copied once, then
  // read.
  std::u16string units(block.begin(), block.end());
  // A block filled to its last unit without a NUL yields nothing rather than a record with no end.
  const size_t end = units.find(u'\0');
  if (end == std::u16string::npos) return std::nullopt;
  units.resize(end);
  return units;
}

TOwnerRecord ReadOwnerRecord(std::u16string_view text) {
  TOwnerRecord owner;
  // A record cut short by its writer is no record.
  if (!JsonIsObjectText(text)) return owner;
  try {
    IJsonObjectPtr record = ParseJsonObject(text);
    const std::u16string step = record->GetString(u"step");
    owner.ProcessId = record->GetInteger(u"processId");
    if (step == u"ready") {
      owner.Step = TOwnerRecord::TStep::Ready;
    } else if (step == u"downloading") {
      owner.Step = TOwnerRecord::TStep::Downloading;
      // Only the returned copy changes; nothing is written back to the block.
      record->SetBoolean(u"canAbort", false);
      owner.Text = record->ToJson();
    } else if (step == u"complete") {
      owner.Step = TOwnerRecord::TStep::Complete;
      owner.Success = record->GetBoolean(u"success");
      owner.Text = text;
    } else {
      owner.Step = TOwnerRecord::TStep::Other;
    }
  } catch (const ENativeError&) {
    // An ENativeError at any step drops the fields already read, so the result is Unreadable with
    // ProcessId 0.
    owner = TOwnerRecord{};
  }
  return owner;
}

std::u16string WithMd5Failure(std::u16string_view doneRecord) {
  // An ENativeError from parsing is not caught here and reaches the caller; members other than
  // success and message keep their values.
  IJsonObjectPtr record = ParseJsonObject(doneRecord);
  record->SetBoolean(u"success", false);
  record->SetString(u"message", kMd5Message);
  return record->ToJson();
}

// Integer division by 1024 comes before the compare: 5368709120 bytes is 5242880 KiB and passes,
// while 5368708095 bytes rounds down to 5242879 and fails. The -1 meaning unknown always fails.
bool HasDownloadSpace(int64_t freeBytes) { return freeBytes >= 0 && freeBytes / 1024 >= 5242880; }

// Tries these in turn: the configured directory on a fixed disk with enough space, kept without
// storing it; when the configured directory is not on a fixed disk, the first fixed root that has
// a KVDownload folder and space; an existing configured directory when the roomiest fixed disk
// lacks space; otherwise KVDownload on the roomiest fixed disk.
TDownloadDirChoice ChooseDownloadDir(std::u16string_view configured, TDriveQueries& drives) {
  constexpr char16_t kFolder[] = u"KVDownload";
  const std::u16string configuredDir(configured);
  const std::u16string drive = ExtractFileDrive(configured);
  // A drive such as D: gets its backslash, giving D:\, the form Roots uses. An empty drive leaves
  // the root empty, and the path then counts as not on a fixed disk.
  const std::u16string configuredRoot = drive.empty() ? std::u16string() : IncludeTrailingBackslash(drive);
  const bool onFixedDisk = !configured.empty() && !configuredRoot.empty() && drives.IsFixedDisk(configuredRoot);
  if (onFixedDisk && HasDownloadSpace(drives.FreeBytes(configuredRoot))) return {configuredDir, false};

  const std::vector<std::u16string> roots = drives.Roots();
  if (!onFixedDisk) {
    for (const std::u16string& root : roots) {
      if (drives.IsFixedDisk(root) && drives.DirectoryExists(root + kFolder) &&
          HasDownloadSpace(drives.FreeBytes(root))) {
        return {root + kFolder, true};
      }
    }
  }
  std::u16string best;
  int64_t bestFree = -1;
  for (const std::u16string& root : roots) {
    if (!drives.IsFixedDisk(root)) continue;
    const int64_t free = drives.FreeBytes(root);
    // The first fixed root is taken even when its space is unknown (-1). A later root replaces it
    // only with strictly more free bytes, so ties keep the earlier root.
    if (best.empty() || free > bestFree) {
      best = root;
      bestFree = free;
    }
  }
  // With no fixed disk, bestFree stays -1 and fails the space test, so an existing configured
  // directory is kept here.
  if (!configured.empty() && drives.DirectoryExists(configuredDir) && !HasDownloadSpace(bestFree)) {
    return {configuredDir, true};
  }
  // Without a fixed disk there is nothing to choose: the setting stays.
  if (best.empty()) return {};
  return {best + kFolder, true};
}
