#include "public/win/ForeignCall_win.h"

#include <excpt.h>

#include "public/win/WinText.h"

unique_hmodule LoadForeignLibrary(const std::u16string& path) {
  HMODULE module = nullptr;
  CallForeign([&] { module = LoadLibraryExW(as_wcstr(path.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH); });
  return unique_hmodule(module);
}

void FreeForeignLibrary(unique_hmodule& library) {
  HMODULE module = library.release();
  if (module) CallForeign([&] { FreeLibrary(module); });
}

#if defined(__i386__)

// i686: a frame-based guard. A registration record linked into FS:[0]; its
// handler unwinds the frames above it (their termination handlers run), takes
// itself off the chain and jumps back into RunGuarded.
namespace {

struct TGuardFrame {
  EXCEPTION_REGISTRATION_RECORD registration;  // first: FS:[0] points here
  void* resume[5];                             // __builtin_setjmp buffer
  DWORD code;
};

// RtlUnwind does not preserve EBX, ESI and EDI on every system: call it with
// them declared clobbered.
void UnwindTo(void* frame, EXCEPTION_RECORD* record) {
  asm volatile(
      "pushl $0\n\t"
      "pushl %%edx\n\t"
      "pushl $0\n\t"
      "pushl %%eax\n\t"
      "call _RtlUnwind@16"
      : "+a"(frame), "+d"(record)
      :
      : "ecx", "ebx", "esi", "edi", "memory", "cc");
}

EXCEPTION_DISPOSITION NTAPI GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* guard = static_cast<TGuardFrame*>(frame);
  guard->code = record->ExceptionCode;
  UnwindTo(frame, record);
  __writefsdword(0, reinterpret_cast<DWORD>(guard->registration.Next));
  __builtin_longjmp(guard->resume, 1);
}

}  // namespace

bool foreign_detail::RunGuarded(void (*thunk)(void*), void* context, DWORD* code) {
  TGuardFrame guard = {};
  guard.registration.Handler = GuardHandler;
  if (__builtin_setjmp(guard.resume) == 0) {
    guard.registration.Next = reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
    __writefsdword(0, reinterpret_cast<DWORD>(&guard.registration));
    thunk(context);
    __writefsdword(0, reinterpret_cast<DWORD>(guard.registration.Next));
    return true;
  }
  *code = guard.code;
  return false;
}

#elif defined(__x86_64__)

// x86_64: a scope of the table-based handling (__try1/__except1). The filter
// records the code and lets the system unwind to the end of the scope.
namespace {
thread_local DWORD t_guardCode = 0;
}

extern "C" LONG GuardFilter(EXCEPTION_POINTERS* info, void*) {
  t_guardCode = info->ExceptionRecord->ExceptionCode;
  return EXCEPTION_EXECUTE_HANDLER;
}

// No objects with destructors here: the scope's handler data must be the
// only handler of this function. Never inlined or cloned: the scope's labels
// exist once.
__attribute__((noipa)) bool foreign_detail::RunGuarded(void (*thunk)(void*), void* context, DWORD* code) {
  volatile bool returned = false;
  __try1(GuardFilter)
  thunk(context);
  returned = true;
  __except1
  if (!returned) *code = t_guardCode;
  return returned;
}

#else
#error "no structured exception guard for this target"
#endif
