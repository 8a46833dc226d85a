#include "src/device/RDKMethods_win.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "public/base/NativeError.h"
#include "public/base/NativePaths.h"
#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/base/ParamText.h"
#include "public/base/TextConv.h"
#include "public/device/DeviceDiscovery_win.h"
#include "public/json/JsonValue.h"
#include "public/win/ForeignCall_win.h"
#include "public/win/NativePublic_win.h"
#include "public/win/WinText.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/bridge/ScriptCallbacks_win.h"
#include "src/device/RDKExtInterface_win.h"

namespace {

// Add and install reports closer together than this are dropped.
constexpr uint64_t kAppProgressIntervalMs = 300;
// How often a work step waiting for its kind's lock looks at cancellation.
constexpr auto kLockPoll = std::chrono::milliseconds(100);
// How often the watcher looks at the drives.
constexpr DWORD kWatchIntervalMs = 1000;
// How long destruction waits for work steps to leave the device library.
constexpr ULONGLONG kStopWaitMs = 2000;
// The watcher's name in the shared list.
constexpr char16_t kWatcherName[] = u"onpullinout";

// The object the device library's progress reports reach; set while it
// lives, cleared once no work step of it can run any more.
std::atomic<TRDKMethods*> g_methods{nullptr};

// Ends the work step on a pending cancellation.
bool CancelledNow(IBackgroundWorker* worker) {
  if (!worker->GetCancellationPending()) return false;
  worker->AcceptCancellation();
  return true;
}

std::u16string ErrorText(const std::exception& e) {
  if (const auto* native = dynamic_cast<const ENativeError*>(&e)) return native->Message();
  return Utf8ToUtf16(e.what());
}

// The information line of a failed device call: the tag and the device's
// message.
void TraceDeviceFailure(std::u16string_view tag, std::u16string_view message) {
  _NativeTraceInfo(std::u16string(tag) + std::u16string(message));
}

// One query: `call` gets the device interface and the work buffer holding
// `request`, and returns the device's result. The answer's item `item` when
// it is 0 (empty text for none); nothing on a failure, which the trace gets.
template <typename Call>
std::optional<std::u16string> Query(const char16_t* tag, std::u16string_view request, const char16_t* item,
                                    Call&& call) {
  try {
    TDeviceBuffer buffer(request);
    if (call(RDKExtInterface(), buffer) != 0) {
      TraceDeviceFailure(tag, buffer.Item(u"ResultMsgStr"));
      return std::nullopt;
    }
    return item ? buffer.Item(item) : std::u16string();
  } catch (const std::exception& e) {
    TraceDeviceFailure(tag, ErrorText(e));
    return std::nullopt;
  }
}

template <typename Call>
std::u16string QueryItem(const char16_t* tag, std::u16string_view request, const char16_t* item, Call&& call) {
  return Query(tag, request, item, std::forward<Call>(call)).value_or(std::u16string());
}

// A device function whose result alone is the answer.
template <typename Call>
bool QuerySucceeds(const char16_t* tag, std::u16string_view request, Call&& call) {
  return Query(tag, request, nullptr, std::forward<Call>(call)).has_value();
}

std::u16string OneItemRecord(std::u16string_view name, std::u16string_view value) {
  std::u16string record;
  ParamTextAdd(name, value, record);
  return record;
}

std::u16string JsonTextArray(const std::vector<std::u16string>& texts) {
  const IJsonArrayPtr array = NewJsonArray();
  for (const std::u16string& text : texts) array->AddString(text);
  return array->ToJson();
}

// The trace tag of a long operation's device failure.
const char16_t* FailureTag(TDeviceOpKind kind) {
  switch (kind) {
    case TDeviceOpKind::Add:
      return u"[TRDKMethods.DoAddApp]";
    case TDeviceOpKind::Install:
      return u"[TRDKMethods.DoInstallApp]";
    case TDeviceOpKind::InitToLocal:
      return u"[TRDKMethods.AppInitToLocal]";
    default:
      return u"[TRDKMethods.DoRunBsSoft]";
  }
}

// The trace tag of a start that failed.
const char16_t* StartTag(TDeviceOpKind kind) {
  switch (kind) {
    case TDeviceOpKind::Add:
      return u"[TRDKMethods.AddApp]";
    case TDeviceOpKind::Install:
      return u"[TRDKMethods.InstallApp]";
    case TDeviceOpKind::InitToLocal:
      return u"[TRDKMethods.AppInitToLocal]";
    default:
      return u"[TRDKMethods.RunBsSoft]";
  }
}

// The list of application ids an operation of `kind` shows in.
std::vector<std::u16string>* IdList(TDeviceOpKind kind, std::vector<std::u16string>& adding,
                                    std::vector<std::u16string>& installing) {
  if (kind == TDeviceOpKind::Add) return &adding;
  if (kind == TDeviceOpKind::Install) return &installing;
  return nullptr;
}

void RemoveText(std::vector<std::u16string>& list, const std::u16string& text) {
  list.erase(std::remove(list.begin(), list.end(), text), list.end());
}

// The removable drive holding the device ("R:"), or empty: a "Roamdesk"
// folder, or its application list, on a ready removable drive other than
// the floppy letters.
std::u16string PluggedDeviceRoot() {
  for (const std::u16string& root : LogicalDriveRoots()) {
    if (IsFloppyDriveRoot(root) || GetDriveTypeW(as_wcstr(root.c_str())) != DRIVE_REMOVABLE) continue;
    if (!IsVolumeReady(root)) continue;
    if (IsFile(root + u"Roamdesk\\APPLIST.XML") || IsDirectory(root + u"Roamdesk")) {
      return ExcludeTrailingBackslash(root);
    }
  }
  return {};
}

}  // namespace

TRDKMethods::TRDKMethods() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  // Made on the main thread: the device interface starts listening for
  // device changes here.
  RDKExtInterface();
  g_methods = this;
}

TRDKMethods::~TRDKMethods() {
  try {
    // The operations and their workers, taken over from the registry.
    std::vector<std::pair<std::shared_ptr<TOperation>, com_ptr<IBackgroundWorker>>> running;
    {
      std::lock_guard lock(lock_);
      destroying_ = true;
      for (const auto& entry : operations_) running.emplace_back(entry.second, std::move(entry.second->worker));
    }
    if (watcher_) watcher_->Cancel();
    if (wake_) SetEvent(wake_.get());
    for (const auto& [op, worker] : running) {
      if (worker) worker->Cancel();
    }
    // A work step sees the cancellation at its next look (one waiting for
    // its kind's lock within a poll); one inside the device library only
    // when the device returns.
    const auto stopped = [&] {
      return watcherEnded_ && std::all_of(running.begin(), running.end(), [](const auto& entry) {
               return !entry.second || entry.first->workEnded;
             });
    };
    const ULONGLONG deadline = GetTickCount64() + kStopWaitMs;
    while (!stopped() && GetTickCount64() < deadline) {
      // Messages sent to this thread's windows are handled meanwhile: a
      // device library may be waiting for one.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    // The last references: a worker still inside the device library is
    // ended with its thread, so that nothing of this object is used after.
    IBackgroundWorkerList* list = WorkerList();
    for (auto& [op, worker] : running) {
      if (worker && list) list->Remove(worker.get());
      worker.reset();
    }
    if (watcher_) {
      if (list) list->Remove(watcher_.get());
      watcher_.reset();
    }
    TRDKMethods* self = this;
    g_methods.compare_exchange_strong(self, nullptr);
  } catch (const std::exception& e) {
    // Nothing may leave a destructor: any other exception would end the host.
    _NativeTraceInfo(u"[TRDKMethods.Destroy]" + ErrorText(e));
  }
}

// ---- queries ----

bool TRDKMethods::GetInserted() {
  try {
    return RDKExtInterface().RDKIsInsert() == 1;
  } catch (const std::exception& e) {
    TraceDeviceFailure(u"[TRDKMethods.GetInserted]", ErrorText(e));
    return false;
  }
}

std::u16string TRDKMethods::GetID() { return RDKExtInterface().DeviceId(); }

std::u16string TRDKMethods::GetVersion() {
  return QueryItem(u"[TRDKMethods.GetVersion]", {}, u"Version",
                   [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.GetRDKVersion(buffer); });
}

std::u16string TRDKMethods::GetLocalMirrorPath() {
  return QueryItem(u"[TRDKMethods.GetLocalMirrorPath]", {}, u"LocalMirrorPath",
                   [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.GetRDKLocalMirrorPath(buffer); });
}

std::u16string TRDKMethods::GetSN() {
  return QueryItem(u"[TRDKMethods.GetSN]", {}, u"SerialNumber",
                   [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.GetRDKSerialNumber(buffer); });
}

std::u16string TRDKMethods::GetDriver() {
  return QueryItem(u"[TRDKMethods.GetDriver]", {}, u"Path",
                   [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKRemovableDisk(buffer); });
}

std::u16string TRDKMethods::UserDataPath(const std::u16string& productCode) {
  return QueryItem(u"[TRDKMethods.UserDataPath]", {}, u"UserDataPath",
                   [&](TRDKExtInterface& rdk, TDeviceBuffer& buffer) {
                     return rdk.GetRDKUserDataPath(productCode, buffer);
                   });
}

std::u16string TRDKMethods::LocalAppPath(const std::u16string& productCode) {
  return QueryItem(u"[TRDKMethods.LocalAppPath]", {}, u"AppPath", [&](TRDKExtInterface& rdk, TDeviceBuffer& buffer) {
    return rdk.GetRDKLocalAppPath(productCode, buffer);
  });
}

std::u16string TRDKMethods::AppInstallPath(const std::u16string& appId) {
  return QueryItem(u"[TRDKMethods.AppInstallPath]", OneItemRecord(u"AppID", appId), u"Path",
                   [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKAppMirrorPath(buffer); });
}

std::u16string TRDKMethods::ExistApp(const std::u16string& appId, const std::u16string& rdkSoftId) {
  try {
    TDeviceBuffer buffer;
    const int result = RDKExtInterface().RDKExistApp(appId, rdkSoftId, buffer);
    if (result < 0) {
      TraceDeviceFailure(u"[TRDKMethods.ExistApp]", buffer.Item(u"ResultMsgStr"));
      return {};
    }
    return result == 1 ? ExistAppJson(buffer.Answer()) : std::u16string();
  } catch (const std::exception& e) {
    // Nothing, not "[]": pages read an empty array as an application that
    // exists.
    TraceDeviceFailure(u"[TRDKMethods.ExistApp]", ErrorText(e));
    return {};
  }
}

// ---- taxpayers ----

bool TRDKMethods::AddTaxpayer(const std::u16string& data) {
  try {
    return QuerySucceeds(u"[TRDKMethods.AddTaxpayer]", TaxpayerRecord(data),
                         [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKAddTaxpayer(buffer); });
  } catch (const std::exception& e) {
    TraceDeviceFailure(u"[TRDKMethods.AddTaxpayer]", ErrorText(e));
    return false;
  }
}

bool TRDKMethods::DelTaxpayer(const std::u16string& nsrsbh) {
  return QuerySucceeds(u"[TRDKMethods.DelTaxpayer]", OneItemRecord(u"nsrsbh", nsrsbh),
                       [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKDelTaxpayer(buffer); });
}

bool TRDKMethods::ModifyTaxpayer(const std::u16string& sh, const std::u16string& data) {
  try {
    return QuerySucceeds(u"[TRDKMethods.ModifyTaxpayer]", ModifyTaxpayerRecord(sh, data),
                         [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKModifyTaxpayer(buffer); });
  } catch (const std::exception& e) {
    TraceDeviceFailure(u"[TRDKMethods.ModifyTaxpayer]", ErrorText(e));
    return false;
  }
}

std::u16string TRDKMethods::GetTaxpayers(const std::u16string& nsrsbh) {
  const char16_t* const tag = u"[TRDKMethods.GetTaxpayers]";
  std::u16string file;
  try {
    TDeviceBuffer buffer(OneItemRecord(u"nsrsbh", nsrsbh));
    if (RDKExtInterface().RDKGetTaxpayer(buffer) != 0) {
      TraceDeviceFailure(tag, buffer.Item(u"ResultMsgStr"));
      return u"[]";
    }
    file = buffer.Item(u"taxpayerfile");
  } catch (const std::exception& e) {
    TraceDeviceFailure(tag, ErrorText(e));
    return u"[]";
  }
  if (file.empty() || !IsFile(file)) {
    _NativeTraceFmt(u"[TRDKMethods.GetTaxpayers][%s]文件不存在，也许是无企业信息！", {file});
    return u"[]";
  }
  std::u16string result = u"[]";
  try {
    if (const IJsonArrayPtr taxpayers = LoadJsonFile(file)->GetAsObject()->GetArray(u"taxpayers")) {
      result = taxpayers->ToJson();
    }
  } catch (const std::exception& e) {
    // A file that is not the device's list gives none, not an error.
    TraceDeviceFailure(tag, ErrorText(e));
  }
  // The device wrote the file for this one answer.
  DeleteFileW(as_wcstr(file.c_str()));
  return result;
}

bool TRDKMethods::ShowPanel() {
  return QuerySucceeds(u"[TRDKMethods.ShowPanel]", {},
                       [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKControlShowNew(buffer); });
}

bool TRDKMethods::PullOut() {
  return QuerySucceeds(u"[TRDKMethods.PullOut]", {},
                       [](TRDKExtInterface& rdk, TDeviceBuffer& buffer) { return rdk.RDKPullOut(buffer); });
}

std::u16string TRDKMethods::GetAllAddApps() {
  std::lock_guard lock(lock_);
  return JsonTextArray(adding_);
}

std::u16string TRDKMethods::GetAllInstallApps() {
  std::lock_guard lock(lock_);
  return JsonTextArray(installing_);
}

// ---- long operations ----

bool TRDKMethods::AddApp(const std::u16string& app, const TVariant& onProgress, const TVariant& onDone) {
  try {
    TDeviceOpSubject subject = AddAppSubject(app);
    if (subject.key.empty()) return false;
    return Start(std::move(subject), {}, onProgress, onDone);
  } catch (const std::exception& e) {
    TraceDeviceFailure(StartTag(TDeviceOpKind::Add), ErrorText(e));
    return false;
  }
}

bool TRDKMethods::InstallApp(const std::u16string& appId, const TVariant& onProgress, const TVariant& onDone) {
  TDeviceOpSubject subject;
  subject.kind = TDeviceOpKind::Install;
  subject.key = appId;
  return Start(std::move(subject), {}, onProgress, onDone);
}

bool TRDKMethods::AppInitToLocal(const std::u16string& rdkSoftId, const std::u16string& options,
                                 const TVariant& onProgress, const TVariant& onDone) {
  TDeviceOpSubject subject;
  subject.kind = TDeviceOpKind::InitToLocal;
  subject.key = rdkSoftId;
  return Start(std::move(subject), options, onProgress, onDone);
}

bool TRDKMethods::RunBsSoft(const std::u16string& rdkSoftId, const std::u16string& options,
                            const TVariant& onProgress, const TVariant& onDone) {
  TDeviceOpSubject subject;
  subject.kind = TDeviceOpKind::Run;
  subject.key = rdkSoftId;
  return Start(std::move(subject), options, onProgress, onDone);
}

bool TRDKMethods::Start(TDeviceOpSubject subject, const std::u16string& options, const TVariant& onProgress,
                        const TVariant& onDone) {
  const TDeviceOpKind kind = subject.kind;
  std::shared_ptr<TOperation> op;
  try {
    const std::u16string name = DeviceOpWorkerName(subject);
    {
      std::lock_guard lock(lock_);
      if (destroying_) return false;
      for (const auto& [tag, running] : operations_) {
        if (!SameTextAscii(running->workerName, name)) continue;
        // The same operation takes the newest page's callbacks; another one
        // of that name must wait for it.
        if (running->subject.key != subject.key ||
            (kind == TDeviceOpKind::Add && running->subject.appPath != subject.appPath)) {
          return false;
        }
        running->onProgress = onProgress;
        running->onDone = onDone;
        if (!IsAppOperation(kind)) running->options = options;
        return true;
      }
      op = std::make_shared<TOperation>();
      op->subject = std::move(subject);
      op->workerName = name;
      op->options = options;
      op->onProgress = onProgress;
      op->onDone = onDone;
      // Tags are positive and name one live operation: 0 stands for the
      // operation in the device.
      do {
        lastTag_ = lastTag_ == INT32_MAX ? 1 : lastTag_ + 1;
      } while (operations_.count(lastTag_));
      op->tag = lastTag_;
      if (std::vector<std::u16string>* ids = IdList(kind, adding_, installing_)) {
        if (std::find(ids->begin(), ids->end(), op->subject.key) == ids->end()) ids->push_back(op->subject.key);
      }
      operations_[op->tag] = op;
    }
    IBackgroundWorkerList* list = WorkerList();
    if (!list) throw ENativeError(u"The worker list is gone");
    const com_ptr<IBackgroundWorker> worker = list->Add(name, u"");
    worker->SetUserData(op->tag);
    {
      std::lock_guard lock(lock_);
      op->worker = worker;
    }
    worker->ExecuteOnWork(TWorkerMethod::Of<&TRDKMethods::OnOperation>(this));
    return true;
  } catch (const std::exception& e) {
    TraceDeviceFailure(StartTag(kind), ErrorText(e));
    if (op) {
      com_ptr<IBackgroundWorker> worker;
      {
        std::lock_guard lock(lock_);
        operations_.erase(op->tag);
        if (std::vector<std::u16string>* ids = IdList(kind, adding_, installing_)) RemoveText(*ids, op->subject.key);
        worker = std::move(op->worker);
      }
      if (IBackgroundWorkerList* list = WorkerList(); list && worker) list->Remove(worker.get());
    }
    return false;
  }
}

std::shared_ptr<TRDKMethods::TOperation> TRDKMethods::Find(int32_t tag) {
  std::lock_guard lock(lock_);
  const auto it = operations_.find(tag);
  return it == operations_.end() ? nullptr : it->second;
}

void TRDKMethods::OnOperation(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t, int32_t,
                              int32_t) {
  switch (event) {
    case TWorkerEvent::Work: {
      const std::shared_ptr<TOperation> op = Find(static_cast<int32_t>(sender->GetUserData()));
      if (!op) return;
      struct TEnd {
        TOperation& op;
        ~TEnd() { op.workEnded = true; }
      } end{*op};
      if (CancelledNow(sender)) return;
      RunOperation(sender, *op);
      return;
    }
    case TWorkerEvent::WorkProgress:
      ReportProgress(static_cast<int32_t>(a));
      return;
    case TWorkerEvent::WorkComplete:
      Complete(sender, static_cast<int32_t>(a));
      return;
    default:
      return;
  }
}

void TRDKMethods::RunOperation(IBackgroundWorker* sender, TOperation& op) {
  const TDeviceOpKind kind = op.subject.kind;
  TKindState& state = kinds_[static_cast<int>(kind)];
  std::unique_lock device(state.device, std::defer_lock);
  while (!device.try_lock_for(kLockPoll)) {
    if (CancelledNow(sender)) return;
  }
  if (CancelledNow(sender)) return;
  std::u16string options;
  {
    std::lock_guard lock(lock_);
    options = op.options;
  }
  int result = -1;
  std::u16string error;
  try {
    TDeviceBuffer buffer(DeviceOpRequest(op.subject, options, op.tag));
    TRDKExtInterface& rdk = RDKExtInterface();
    switch (kind) {
      case TDeviceOpKind::Add:
        state.lastReport = 0;
        result = rdk.RDKAddApp(buffer, &ProgressProc<TDeviceOpKind::Add>);
        break;
      case TDeviceOpKind::Install:
        state.lastReport = 0;
        result = rdk.RDKInstallApp(op.subject.key, &ProgressProc<TDeviceOpKind::Install>, buffer);
        break;
      case TDeviceOpKind::InitToLocal:
        state.lastPos = -1;
        state.underway = op.tag;
        result = rdk.RDKAppInitToLocal(&ProgressProc<TDeviceOpKind::InitToLocal>, buffer);
        break;
      case TDeviceOpKind::Run:
        state.lastPos = -1;
        state.underway = op.tag;
        result = rdk.RDKAppRuning(&ProgressProc<TDeviceOpKind::Run>, buffer);
        break;
    }
    if (result != 0) error = buffer.Item(u"ResultMsgStr");
  } catch (const std::exception& e) {
    result = -1;
    error = ErrorText(e);
  }
  state.underway = 0;
  if (result != 0) TraceDeviceFailure(FailureTag(kind), error);
  std::lock_guard lock(lock_);
  op.success = result == 0;
  op.error = error;
}

template <TDeviceOpKind Kind>
void WINAPI TRDKMethods::ProgressProc(const char* record) {
  // Called by the device library on the work step's thread: nothing may
  // escape into it.
  try {
    std::string text;
    // A record without its terminator is read no further than a work buffer.
    CallForeign([&] { text = std::string(ForeignText(record, TDeviceBuffer::kSize)); });
    if (TRDKMethods* methods = g_methods.load()) methods->OnDeviceProgress(Kind, AnsiToUtf16(text));
  } catch (...) {
  }
}

void TRDKMethods::OnDeviceProgress(TDeviceOpKind kind, std::u16string_view record) {
  TKindState& state = kinds_[static_cast<int>(kind)];
  if (IsAppOperation(kind)) {
    const uint64_t now = GetTickCount64();
    if (state.lastReport != 0 && now - state.lastReport < kAppProgressIntervalMs) return;
    state.lastReport = now;
  }
  const TDeviceProgress progress = ReadDeviceProgress(record);
  if (!IsAppOperation(kind)) {
    if (progress.pos == state.lastPos) return;
    state.lastPos = progress.pos;
  }
  if (progress.pos < 0) return;
  const int32_t tag = !IsAppOperation(kind) && progress.tag == 0 ? state.underway : progress.tag;
  const std::shared_ptr<TOperation> op = Find(tag);
  if (!op || op->subject.kind != kind) return;
  const std::u16string json = DeviceProgressJson(op->subject, progress.msg, progress.pos);
  com_ptr<IBackgroundWorker> worker;
  {
    std::lock_guard lock(lock_);
    if (!op->worker) return;
    worker = op->worker;
    op->progress.push_back(json);
  }
  try {
    worker->ReportProgress(progress.pos);
  } catch (...) {
    // Not the work step's thread: the report goes nowhere.
    std::lock_guard lock(lock_);
    if (!op->progress.empty()) op->progress.pop_back();
    throw;
  }
}

void TRDKMethods::ReportProgress(int32_t tag) {
  TVariant onProgress;
  std::u16string json;
  {
    std::lock_guard lock(lock_);
    const auto it = operations_.find(tag);
    if (it == operations_.end() || it->second->progress.empty()) return;
    json = std::move(it->second->progress.front());
    it->second->progress.pop_front();
    onProgress = it->second->onProgress;
  }
  CallCallback(onProgress, {TVariant(json)});
}

void TRDKMethods::Complete(IBackgroundWorker* sender, int32_t tag) {
  std::shared_ptr<TOperation> op;
  TVariant onDone;
  bool success = false;
  std::u16string error;
  {
    std::lock_guard lock(lock_);
    const auto it = operations_.find(tag);
    if (it == operations_.end()) return;
    op = it->second;
    operations_.erase(it);
    if (std::vector<std::u16string>* ids = IdList(op->subject.kind, adding_, installing_)) {
      RemoveText(*ids, op->subject.key);
    }
    onDone = op->onDone;
    success = op->success;
    error = op->error;
  }
  sender->SetUserData(0);
  CallCallback(onDone, {TVariant(DeviceCompletionJson(op->subject, success, error))});
}

// ---- the pull watcher ----

bool TRDKMethods::OnPullIn(const TVariant& callback) { return SetPullCallback(&TRDKMethods::pullIn_, callback); }

bool TRDKMethods::OnPullOut(const TVariant& callback) { return SetPullCallback(&TRDKMethods::pullOut_, callback); }

bool TRDKMethods::SetPullCallback(TVariant TRDKMethods::*slot, const TVariant& callback) {
  {
    std::lock_guard lock(lock_);
    this->*slot = callback;
  }
  try {
    StartWatcher();
  } catch (const std::exception& e) {
    TraceDeviceFailure(u"[TRDKMethods.OnPullInOut]", ErrorText(e));
  }
  return true;
}

void TRDKMethods::StartWatcher() {
  if (watcher_ && watcher_->IsBusy()) return;
  IBackgroundWorkerList* list = WorkerList();
  if (!list) return;
  // A watcher that ended (it failed) is replaced, not counted as running.
  if (watcher_) list->Remove(watcher_.get());
  watcher_ = list->Add(kWatcherName, u"");
  watcherEnded_ = false;
  try {
    watcher_->ExecuteOnWork(TWorkerMethod::Of<&TRDKMethods::OnWatcher>(this));
  } catch (...) {
    watcherEnded_ = true;
    throw;
  }
}

void TRDKMethods::OnWatcher(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t b, int32_t,
                            int32_t) {
  if (event == TWorkerEvent::Work) {
    struct TEnd {
      std::atomic<bool>& ended;
      ~TEnd() { ended = true; }
    } end{watcherEnded_};
    WatchDrives(sender);
  } else if (event == TWorkerEvent::WorkFeedback) {
    ReportPull(a != 0, static_cast<char16_t>(b));
  }
}

void TRDKMethods::WatchDrives(IBackgroundWorker* sender) {
  // The drive the device is on ("R:"), empty while there is none. Each
  // change is reported with its drive letter, so that reports queued for
  // the main thread stay true to the moment they were made.
  std::u16string root;
  for (;;) {
    if (CancelledNow(sender)) return;
    if (wake_) {
      WaitForSingleObject(wake_.get(), kWatchIntervalMs);
    } else {
      Sleep(kWatchIntervalMs);
    }
    if (CancelledNow(sender)) return;
    if (!root.empty()) {
      if (!IsDirectory(root + u"\\Roamdesk")) {
        const char16_t drive = root[0];
        root.clear();
        sender->ReportFeedback(0, drive);
      }
    } else {
      root = PluggedDeviceRoot();
      if (!root.empty()) sender->ReportFeedback(1, root[0]);
    }
  }
}

void TRDKMethods::ReportPull(bool pluggedIn, char16_t drive) {
  TVariant callback;
  {
    std::lock_guard lock(lock_);
    callback = pluggedIn ? pullIn_ : pullOut_;
  }
  const std::u16string root = std::u16string(1, drive) + u":";
  const IJsonObjectPtr json = NewJsonObject();
  json->AddString(u"driver", root);
  if (pluggedIn) {
    const std::u16string config = root + u"\\Roamdesk\\RDKStatic.cfg";
    json->AddString(u"areacode", ReadIniText(config, u"RDKInfo", u"ZoneCode"));
    json->AddString(u"productCode", ReadIniText(config, u"RDKInfo", u"Cpbm"));
    json->AddString(u"mainProductCode", ReadIniText(config, u"RDKInfo", u"MainAppCpbm"));
    // Only a device that has its own start program names it.
    const std::u16string program = root + u"\\Roamdesk\\RDKLauncher.exe";
    if (IsFile(program)) json->AddString(u"mainfile", program);
  }
  CallCallback(callback, {TVariant(json->ToJson())});
}
