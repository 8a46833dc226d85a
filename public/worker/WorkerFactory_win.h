// The worker factory: one per process, it owns the shared list and the
// window that creates the other threads' windows on the main thread.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string_view>

#include "public/win/WinHandle.h"
#include "public/worker/BackgroundWorker_win.h"
#include "public/worker/BackgroundWorkerList_win.h"

// A window message as the factory's hooks see it.
struct TWorkerMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

// A hook of the factory's window; it sets `handled` to stop the chain.
using TMessageHook = void (*)(void* data, TWorkerMessage& message, bool& handled);

// The factory's default message handler, bound to its object.
struct TMessageMethod {
  void (*code)(void* self, TWorkerMessage& message, bool& handled) = nullptr;
  void* self = nullptr;
  explicit operator bool() const { return code != nullptr; }
};

// {D68455DA-1443-4715-9613-1E44A8344A75}
inline constexpr IID IID_IWorkerFactory = {0xD68455DA, 0x1443, 0x4715, {0x96, 0x13, 0x1E, 0x44, 0xA8, 0x34, 0x4A, 0x75}};

struct IWorkerFactory : public IUnknown {
  // The shared list, created on the first request.
  virtual IBackgroundWorkerList* GetWorkerList() = 0;
  // The factory's own window (the one its message hooks serve).
  virtual HWND GetHandle() = 0;
  virtual TMessageMethod GetOnMessage() = 0;
  virtual void SetOnMessage(TMessageMethod handler) = 0;
  virtual com_ptr<IBackgroundWorker> NewWorker(std::u16string_view name, std::u16string_view category,
                                               TWorkerMethod onWork) = 0;
  virtual com_ptr<IBackgroundWorker> NewWorkerProc(std::u16string_view name, std::u16string_view category,
                                                   TWorkerProc onWorkProc) = 0;
  // A new list of its own, apart from the shared one.
  virtual com_ptr<IBackgroundWorkerList> CreateWorkerList() = 0;
  // A busy worker is cancelled and waited for, then executed.
  virtual void RunWorker(IBackgroundWorker* worker) = 0;
  virtual void RunWorkerMethod(IBackgroundWorker* worker, TWorkerMethod onWork) = 0;
  virtual void RunWorkerProc(IBackgroundWorker* worker, TWorkerProc onWorkProc) = 0;
  virtual void CancelWorker(IBackgroundWorker* worker) = 0;
  // Cancels and waits for the worker, then releases the reference.
  virtual void FreeWorker(com_ptr<IBackgroundWorker>& worker) = 0;
  virtual void ClearMessageHooks() = 0;
  // Adding a hook twice keeps the first; returns its index.
  virtual int AddMessageHook(TMessageHook hook, void* data) = 0;
  virtual void RemoveMessageHook(TMessageHook hook) = 0;
  virtual void DeleteMessageHook(int index) = 0;
  virtual LRESULT SendMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual bool PostMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

// The process-wide factory, created on first use; nullptr once the framework
// was finalized.
IWorkerFactory* WorkerFactory();
// The factory's shared list; nullptr once the framework was finalized.
IBackgroundWorkerList* WorkerList();

// Unit start-up (on the main thread): the factory and its shared list.
void InitializeWorkerFramework();
// Unit unload: every worker is asked to cancel and released (busy ones are
// terminated), then the factory's windows go.
void FinalizeWorkerFramework();
