// The texts of the install manager that need no Windows: the name of a
// silent install's shared block, the record kept in it, and the JSON records
// pages receive.
//
// The block holds NUL-terminated ANSI text in the parameter-text format
// ("ProcessId=...;Per=...;step=complete;"). The installer writes into it too,
// so the library edits the record item by item and never rewrites it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr size_t kInstallBlockSize = 1024;

// "inno_" + installFile with ASCII letters in lower case, "/" as "\", runs of
// three and then two backslashes as one, then "\" and ":" as "_".
std::u16string InstallBlockName(std::u16string_view installFile);

// The record in `block`: its bytes up to the first NUL, or all of them when
// there is none.
std::string ReadInstallRecord(std::span<const char> block);
// Writes `record` and its NUL at the start of `block` when both fit; false,
// and the block untouched, when they do not.
bool WriteInstallRecord(std::span<char> block, std::string_view record);

// Gives the item `name` the value `value` (neither needs escaping): an
// existing item's value is replaced in place, a missing item is appended.
// Other items, and bytes of any code page, stay as they are.
void SetRecordItem(std::string& record, std::string_view name, std::string_view value);
bool HasRecordItem(std::string_view record, std::string_view name);
// The library's items when it has started the installer: "ProcessId", and
// "Per" 0 unless the installer has already written its own.
void MarkInstallerStarted(std::string& record, uint32_t processId);
// The library's item once the installer it started has ended.
void MarkInstallerEnded(std::string& record);
// The unescaped value of item `name` in an ANSI record, or `def`.
std::u16string RecordItem(const std::string& record, std::u16string_view name, std::u16string_view def);

// The JSON records of the page callbacks, written compactly, keys in order.
// Install's result: "安装结束。" or "安装失败。".
std::u16string InstallResultJson(bool success, std::u16string_view installFile, std::u16string_view cmdline);
// A silent install's progress: the installer's percentage of 100.
std::u16string SilentProgressJson(std::u16string_view installFile, std::u16string_view cmdline, int progress);
// A silent install's result: "安装结束", or "安装失败:" + the reason.
std::u16string SilentResultJson(bool success, std::u16string_view reason, std::u16string_view installFile,
                                std::u16string_view cmdline);
