/*
 * Binds this library to the two sibling libraries whose entry record is found in the procedure
 * field of a window class registered for the host module. The first Enabled or Service call runs
 * Attach once under the lock. Attach uses a class that is already registered, or loads the file
 * and then expects the class to appear, and gives the library the address of record_ through the
 * record's Attach routine. Service and Detach read record_ afresh each time, since the library may
 * clear it. Every call into the library goes through CallForeign, so a crash there becomes an
 * exception code in a diagnostic.
 */
#include "src/account/SiblingLibrary_win.h"

#include "public/base/NativeError.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "src/bridge/LibraryLifecycle_win.h"
#include "src/bridge/WebCall_win.h"

namespace {

TSiblingLibrary g_kvAccount(u"KVAccount.dll", kKVAccountClassName, u"LoadKVAccount", u"UnloadKVAccount");
TSiblingLibrary g_kvWebLogin(u"KVWebLogin.dll", kKVWebLoginClassName, u"LoadKVWebLogin", u"UnloadKVWebLogin");

// The code is written as eight hex digits after 0x; for example, 5 gives 0x00000005.
std::u16string CrashText(DWORD code) { return StrFormat(u"外部库调用异常（0x%08X）", {static_cast<unsigned>(code)}); }

}  // namespace

TSiblingLibrary& KVAccountLibrary() { return g_kvAccount; }
TSiblingLibrary& KVWebLoginLibrary() { return g_kvWebLogin; }

// Detaches the two bindings in the reverse of the order they are defined.
void SiblingLibrariesFinalize() {
  g_kvWebLogin.Detach(ProcessExiting());
  g_kvAccount.Detach(ProcessExiting());
}

TSiblingLibrary::TSiblingLibrary(const char16_t* fileName, const wchar_t* className, const char16_t* loadTag,
                                 const char16_t* unloadTag)
    : fileName_(fileName), className_(className), loadTag_(loadTag), unloadTag_(unloadTag) {}

std::u16string TSiblingLibrary::CandidatePath(bool hostDir) const {
  const std::u16string dir = hostDir ? HostExecutableDir() : ExtractFileDir(ModuleFileName(LibraryModule()));
  return IncludeTrailingBackslash(dir) + fileName_;
}

bool TSiblingLibrary::Enabled() {
  AttachOnce();
  // Both conditions must hold, so a record_ that the library cleared, or a class unregistered
  // since, disables the binding even after a successful attach.
  return Record() && ClassRecord();
}

IUnknown* TSiblingLibrary::Service() {
  if (!Enabled()) return nullptr;
  TKVSiblingEntry* record = Record();
  IUnknown* service = nullptr;
  if (!record) return nullptr;
  CallForeign([&] {
    if (!record->Service) return;
    // The routine answers the address of the library's interface variable; a null address leaves
    // the result nullptr.
    IUnknown** holder = record->Service(record);
    if (holder) service = *holder;
  });
  return service;
}

TKVSiblingEntry* TSiblingLibrary::ClassRecord() const {
  // The wide query: the ANSI one may answer a procedure handle for a class
  // registered with RegisterClassExW instead of the value stored.
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), className_, &wc)) return nullptr;
  // The class's procedure field carries the record's address, not a procedure.
  return reinterpret_cast<TKVSiblingEntry*>(reinterpret_cast<void*>(wc.lpfnWndProc));
}

void TSiblingLibrary::AttachOnce() {
  std::lock_guard<std::mutex> hold(lock_);
  // tried_ is set before Attach runs, so a failed or throwing attach is never retried; later calls
  // only find Record() empty.
  if (tried_) return;
  tried_ = true;
  try {
    Attach();
  } catch (const ENativeError& e) {
    Diagnose(u"[" + std::u16string(loadTag_) + u"]" + e.Message());
  } catch (const std::exception& e) {
    Diagnose(u"[" + std::u16string(loadTag_) + u"]" + AsciiToUtf16(e.what()));
  }
}

void TSiblingLibrary::Attach() {
  // A library loaded by someone else in this process is used as it is.
  if (TKVSiblingEntry* record = ClassRecord()) {
    CallAttach(record);
    return;
  }
  std::u16string path = CandidatePath(false);
  // This library's directory wins. The host's directory is used only when the file is missing here
  // and present there, so a file missing from both is reported with this library's path.
  if (!IsFile(path) && IsFile(CandidatePath(true))) path = CandidatePath(true);
  if (!IsFile(path)) {
    Diagnose(u"[" + path + u"]加载失败：[" + path + u"]不存在！");
    return;
  }
  unique_hmodule module = LoadForeignLibrary(path);
  // Read at once, before any other call can overwrite the load's error code.
  const DWORD error = GetLastError();
  if (!module) {
    Diagnose(u"[" + path + u"]加载失败：" + SystemErrorMessage(error));
    return;
  }
  TKVSiblingEntry* record = ClassRecord();
  if (!record) {
    Diagnose(u"[" + path + u"]加载失败：未找到全局注册信息！");
    FreeForeignLibrary(module);
    return;
  }
  module_ = std::move(module);
  // A failed attach frees the library that was just loaded.
  if (!CallAttach(record)) FreeForeignLibrary(module_);
}

bool TSiblingLibrary::CallAttach(TKVSiblingEntry* record) {
  record_ = record;
  TKVAttachRoutine attach = nullptr;
  DWORD code = 0;
  const bool returned = CallForeign(
      [&] {
        attach = record->Attach;
        if (attach) attach(&record_, LibraryModule());
      },
      &code);
  // Success needs both a call that returned and an Attach routine in the record. Otherwise record_
  // goes back to nullptr, so Enabled answers false.
  if (returned && attach) return true;
  record_ = nullptr;
  Diagnose(u"[" + std::u16string(loadTag_) + u"]" + (returned ? std::u16string(u"入口记录没有附加例程") : CrashText(code)));
  return false;
}

void TSiblingLibrary::Detach(bool processExit) {
  std::lock_guard<std::mutex> hold(lock_);
  if (processExit) {
    // The system takes the libraries down in an order of its own.
    (void)module_.release();
    record_ = nullptr;
    return;
  }
  if (TKVSiblingEntry* record = Record()) {
    DWORD code = 0;
    const bool returned = CallForeign(
        [&] {
          if (record->Detach) record->Detach(&record_, LibraryModule());
        },
        &code);
    if (!returned) Diagnose(u"[" + std::u16string(unloadTag_) + u"]" + CrashText(code));
  }
  record_ = nullptr;
  // module_ is set only when Attach loaded the library itself.
  FreeForeignLibrary(module_);
}

void TSiblingLibrary::Diagnose(const std::u16string& text) const { OutputDebugStringW(as_wcstr(text.c_str())); }

void TRoutineGate::CloseAndWait(DWORD timeoutMs) {
  closed_ = true;
  // closed_ is set before the wait, and each TPass counts itself before it reads closed_. A call
  // that saw the gate open is therefore already in running_ when the loop checks. After the
  // timeout the method returns even with calls still running.
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (running_ > 0 && GetTickCount64() < deadline) Sleep(5);
}
