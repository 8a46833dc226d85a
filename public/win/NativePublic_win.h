// Process helpers of the Windows build: the host executable (the process's
// main module, not this library) and the main thread.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Full path of the host executable.
std::u16string HostExecutablePath();
// Its directory, without a trailing backslash.
std::u16string HostExecutableDir();
// ResolveAppRelativePath against the host executable's directory.
std::u16string ResolveAppRelativePath(std::u16string_view path);

// The value of the environment variable SYSTEMDRIVE ("C:"), where the
// maker's shared folders live; empty when it is not set.
std::u16string SystemDrive();

// The thread that loaded the library and runs the host's message loop; the
// library records it at load.
DWORD MainThreadId();
bool IsMainThread();
void SetMainThreadId(DWORD threadId);

// Waits without a time limit until `object` is signalled, handling the
// messages other threads and processes send to this thread's windows
// meanwhile, so that a sender waiting for them (a setting-change broadcast,
// a worker asking for a window) never waits for this wait.
void WaitHandlingSentMessages(HANDLE object);

// Full path of a module (GetModuleFileNameW without the 260-unit limit).
std::u16string ModuleFileName(HMODULE module);

// The "FileVersion" text of the first translation in a file's version
// resource, exactly as stored; empty without a version resource or value.
std::u16string FileVersionText(const std::u16string& path);

// Creates `dir` with all missing parents; true when it exists afterwards.
bool ForceDirectories(std::u16string_view dir);
// `path` exists and is a directory, or exists and is not one.
bool IsDirectory(const std::u16string& path);
bool IsFile(const std::u16string& path);
// Paths and file names compare as the file system does: ordinal, ignoring
// case.
bool SamePathText(std::u16string_view a, std::u16string_view b);

// The system's text for an error code, without the trailing line break;
// codes of their own are looked up in `messages` (a loaded module) first.
std::u16string SystemErrorMessage(DWORD error, HMODULE messages = nullptr);
