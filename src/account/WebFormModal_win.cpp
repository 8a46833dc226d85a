#include "src/account/WebFormModal_win.h"

#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/win/WinComObject.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/account/AccountRecords.h"
#include "src/account/WebFormMethods_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/ScriptCallbacks_win.h"

namespace {

// One modal form's bookkeeping, held by its worker (as its attachment) from
// the call until the form's completion; a worker dropped while busy frees it
// with itself.
class TModalWebForm final : public TComObject<IUnknown> {
 public:
  TModalWebForm(IWebContext* context, std::u16string url, int32_t width, int32_t height, const TVariant& onDone)
      : Context(context), Url(std::move(url)), Width(width), Height(height), OnDone(onDone) {}

  const com_ptr<IWebContext> Context;
  const std::u16string Url;
  const int32_t Width;
  const int32_t Height;
  // Written on the main thread while the worker waits.
  std::u16string Result;
  TVariant OnDone;
};

// What the main thread reports back to the waiting worker thread.
struct TModalRun {
  TModalWebForm* form;
  bool failed = false;
  std::u16string error;
};

// Runs on the host's main thread (RunMethod): shows the form and keeps its
// result. The host called it: nothing escapes.
void STDMETHODCALLTYPE ShowOnMainThread(void* data) {
  auto* run = static_cast<TModalRun*>(data);
  try {
    TNativeMethod* native = NativeMethodObject();
    TWebFormMethods* forms = native ? native->WebForm() : nullptr;
    if (!forms) throw ENativeError(u"The web form methods are gone");
    run->form->Result = forms->Modal(run->form->Url, run->form->Width, run->form->Height);
  } catch (const ENativeError& e) {
    run->failed = true;
    run->error = e.Message();
  } catch (...) {
    run->failed = true;
  }
}

TModalWebForm* FormOf(IBackgroundWorker* worker) {
  return static_cast<TModalWebForm*>(worker->GetAttachment().get());
}

void OnModalWorker(IBackgroundWorker* sender, TWorkerEvent event, intptr_t, intptr_t, int32_t, int32_t) {
  if (event == TWorkerEvent::Work) {
    if (sender->GetCancellationPending()) {
      sender->AcceptCancellation();
      return;
    }
    const com_ptr<IUnknown> held = sender->GetAttachment();
    TModalWebForm* form = FormOf(sender);
    if (!form) return;
    TModalRun run{form, false, {}};
    const HRESULT result = form->Context->RunMethod(TRUE, &ShowOnMainThread, &run);
    if (FAILED(result)) {
      throw ENativeError(StrFormat(u"IWebContext.RunMethod failed (0x%08X)", {static_cast<unsigned>(result)}));
    }
    if (run.failed) throw ENativeError(run.error.empty() ? u"The web form failed" : run.error);
  } else if (event == TWorkerEvent::WorkComplete) {
    const com_ptr<IUnknown> held = sender->GetAttachment();
    TModalWebForm* form = FormOf(sender);
    sender->SetAttachment(nullptr);
    sender->SetUserData(0);
    if (!form) return;
    const TVariant onDone = std::move(form->OnDone);
    CallCallback(onDone, {TVariant(ModalFormRecord(form->Url, form->Width, form->Height, form->Result))});
  }
}

}  // namespace

bool StartModalWebForm(IWebContext* context, const std::u16string& url, int32_t width, int32_t height,
                       const TVariant& onDone) {
  IBackgroundWorkerList* list = WorkerList();
  if (!list || !context) return false;
  const com_ptr<IUnknown> form =
      com_ptr<IUnknown>::attach(new TModalWebForm(context, FormUrl(url), width, height, onDone));
  com_ptr<IBackgroundWorker> worker = list->Add(u"WebFormShowModal", u"");
  worker->SetAttachment(form.get());
  try {
    worker->ExecuteOnWorkProc(&OnModalWorker);
  } catch (...) {
    list->Remove(worker.get());
    throw;
  }
  return true;
}
