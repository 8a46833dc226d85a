/*
 * Keeps the install record, a list of "name=value;" items, in a fixed shared block, and builds the
 * JSON texts that pages receive about installs. A read copies the whole block and cuts it at the
 * first NUL. A write happens only when the text and its NUL both fit, so a stored record is never
 * cut short. Every edit goes through FindItem, which accepts a name only at the record's start or
 * right after a ";". SetRecordItem therefore changes just that item's value and appends any item
 * it does not find, and the start and end marks are built on it. RecordItem converts the ANSI text
 * to UTF-16 before it looks anything up.
 */
#include "src/install/InstallRecord.h"

#include <algorithm>
#include <cstring>

#include "public/base/NativeStrings.h"
#include "public/base/ParamText.h"
#include "public/base/TextConv.h"
#include "public/json/JsonValue.h"
#include "public/sharemem/ShareMemName.h"

namespace {

// Where item `name` starts: at the record's start or after a ";".
size_t FindItem(std::string_view record, std::string_view name) {
  // The "=" is part of the key, so a search for "Per" cannot match an item named "PerX".
  const std::string key = std::string(name) + "=";
  // After a rejected match the search resumes one byte later. Example: in "ProcessId=4;Id=2;",
  // "Id=" is found at 7, where it follows "s" and is skipped, and then at 12, where it follows ";"
  // and is accepted.
  for (size_t at = record.find(key); at != std::string_view::npos; at = record.find(key, at + 1)) {
    if (at == 0 || record[at - 1] == ';') return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::u16string InstallBlockName(std::u16string_view installFile) {
  return ShareMemBlockName(u"inno_", installFile);
}

std::string ReadInstallRecord(std::span<const char> block) {
  // Another process may write meanwhile: the bytes are copied once, then
  // read.
  std::string bytes(block.begin(), block.end());
  // A block with no NUL is returned whole, all of its bytes.
  const size_t end = bytes.find('\0');
  if (end != std::string::npos) bytes.resize(end);
  return bytes;
}

bool WriteInstallRecord(std::span<char> block, std::string_view record) {
  // The check uses ">=" so that one byte is left for the NUL. A record exactly as long as the
  // block is refused.
  if (record.size() >= block.size()) return false;
  std::memcpy(block.data(), record.data(), record.size());
  block[record.size()] = '\0';
  return true;
}

void SetRecordItem(std::string& record, std::string_view name, std::string_view value) {
  const size_t at = FindItem(record, name);
  if (at == std::string::npos) {
    // A record written without its last ";" would run into the new item.
    if (!record.empty() && record.back() != ';') record += ';';
    record.append(name).append("=").append(value).append(";");
    return;
  }
  // The value starts just after "name=".
  const size_t start = at + name.size() + 1;
  const size_t end = record.find(';', start);
  // When the item is the last one and has no ";", its value runs to the end of the record.
  // Example: setting b to 5 in "a=1;b=2" finds at=4, start=6 and end=npos, replaces one byte to
  // give "a=1;b=5", and the next line makes it "a=1;b=5;".
  record.replace(start, (end == std::string::npos ? record.size() : end) - start, value);
  if (end == std::string::npos) record += ';';
}

bool HasRecordItem(std::string_view record, std::string_view name) {
  return FindItem(record, name) != std::string_view::npos;
}

void MarkInstallerStarted(std::string& record, uint32_t processId) {
  SetRecordItem(record, "ProcessId", std::to_string(processId));
  // A "Per" item that the installer has already written keeps its value.
  if (!HasRecordItem(record, "Per")) SetRecordItem(record, "Per", "0");
}

void MarkInstallerEnded(std::string& record) { SetRecordItem(record, "step", "complete"); }

std::u16string RecordItem(const std::string& record, std::u16string_view name, std::u16string_view def) {
  // The whole record is converted before the lookup, so names are compared as UTF-16 text.
  return ParamTextGet(AnsiToUtf16(record), name, def);
}

std::u16string InstallResultJson(bool success, std::u16string_view installFile, std::u16string_view cmdline) {
  IJsonObjectPtr record = NewJsonObject();
  record->AddBoolean(u"success", success);
  record->AddString(u"message", success ? u"安装结束。" : u"安装失败。");
  record->AddString(u"installFile", installFile);
  record->AddString(u"cmdline", cmdline);
  return record->ToJson();
}

std::u16string SilentProgressJson(std::u16string_view installFile, std::u16string_view cmdline, int progress) {
  IJsonObjectPtr record = NewJsonObject();
  record->AddString(u"installFile", installFile);
  record->AddString(u"cmdline", cmdline);
  record->AddInteger(u"progress", progress);
  // The maximum is fixed at 100, so `progress` is read as a percentage.
  record->AddInteger(u"progressMax", 100);
  return record->ToJson();
}

std::u16string SilentResultJson(bool success, std::u16string_view reason, std::u16string_view installFile,
                                std::u16string_view cmdline) {
  IJsonObjectPtr record = NewJsonObject();
  record->AddBoolean(u"success", success);
  // The reason appears only on failure, after the colon. On success it is ignored.
  record->AddString(u"message", success ? std::u16string(u"安装结束") : u"安装失败:" + std::u16string(reason));
  record->AddString(u"installFile", installFile);
  record->AddString(u"cmdline", cmdline);
  return record->ToJson();
}
