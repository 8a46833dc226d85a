// Page HTTP methods of the service object: the shared HTTP client's options,
// form requests on background workers, and the URL cracker.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "public/base/NativeStrings.h"
#include "public/base/NativeTrace.h"
#include "public/http/HttpClientImpl_win.h"
#include "public/http/MultiPartFormData_win.h"
#include "public/json/JsonValue.h"
#include "public/win/WinComObject.h"
#include "public/worker/BackgroundWorkerList_win.h"
#include "public/worker/WorkerFactory_win.h"
#include "src/bridge/NativeMethod_win.h"
#include "src/bridge/ScriptCallbacks_win.h"

namespace {

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

uint8_t AccessTypeOf(std::u16string_view name) {
  if (SameTextAscii(name, u"useWinhttpConfig")) return 2;
  if (SameTextAscii(name, u"usePreConfig")) return 0;
  if (SameTextAscii(name, u"useProxy")) return 3;
  return 1;  // anything else turns proxies off
}

// One form request, from the call until its completion event.
struct THttpMultipartFormData {
  std::u16string Method;    // "POST" or "GET"
  std::u16string Url;
  std::u16string Header;    // JSON object text: header names and values
  std::u16string Data;      // JSON object text: form fields (empty for GET)
  std::u16string Response;  // the response body, or why the request failed
  TVariant OnDone;          // the page's two-argument callback; may be empty
  bool Success = false;
  // The shared client as it was when the request was made. Cloned on the
  // main thread, where HttpConfig changes it: a clone taken on the worker
  // would read the settings while the page may be writing them.
  com_ptr<IHttpClient> Client;
};

// Owns the record for its worker: released with the completion event, or
// with the worker when the library unloads before the request ends.
class TFormRequestHolder final : public TComObject<IUnknown> {
 public:
  explicit TFormRequestHolder(std::unique_ptr<THttpMultipartFormData> request) : Request(std::move(request)) {}
  const std::unique_ptr<THttpMultipartFormData> Request;
};

// The operation that made the request, for worker names and trace lines.
std::u16string OperationOf(const THttpMultipartFormData& request) {
  return request.Method == u"POST" ? u"PostMultipartFormData" : u"GetMultipartFormData";
}

// The page's header object is refused as a whole when a name or value could
// end its line or a name holds ":"; members without a name are skipped, as
// the client skips such lines.
bool ApplyPageHeaders(const std::u16string& json, IHttpHeader* header) {
  const IJsonObjectPtr members = ParseJsonObject(json);
  for (int32_t i = 0, n = members->GetCount(); i < n; ++i) {
    const std::u16string name = members->GetKey(i);
    const std::u16string value = members->GetValueAt(i)->GetAsString();
    if (TrimBlanks(name).empty()) continue;
    if (!IsHeaderLineAllowed(name, TrimBlanks(value))) return false;
    header->SetValue(name, value);
  }
  return true;
}

void RunFormRequest(THttpMultipartFormData& request) {
  const com_ptr<IHttpHeader> header = NewHttpHeader();
  const com_ptr<IMultiPartFormDataEncoder> form = NewMultiPartFormData();
  if (!request.Data.empty()) {
    const IJsonObjectPtr fields = ParseJsonObject(request.Data);
    for (int32_t i = 0, n = fields->GetCount(); i < n; ++i) {
      form->AddField(fields->GetKey(i), fields->GetValueAt(i)->GetAsString());
    }
  }
  // The body first: writing it settles the boundary that the content type
  // names.
  const bool post = request.Method == u"POST";
  const std::u16string body = post ? form->ToText() : std::u16string();
  header->SetContentType(form->GetContentType());
  if (!request.Header.empty() && !ApplyPageHeaders(request.Header, header.get())) {
    request.Response = u"组织请求头失败！";
    return;
  }
  IHttpClient* client = request.Client.get();
  if (post) {
    request.Success = client->PostText(request.Url, header.get(), nullptr, body, request.Response);
  } else if (request.Method == u"GET") {
    request.Success = client->GetText(request.Url, header.get(), nullptr, request.Response);
  }
  if (!request.Success) request.Response = client->GetLastError();
}

void OnFormRequest(IBackgroundWorker* sender, TWorkerEvent event, intptr_t a, intptr_t, int32_t, int32_t) {
  if (event == TWorkerEvent::Work) {
    auto* request = reinterpret_cast<THttpMultipartFormData*>(sender->GetUserData());
    if (sender->GetCancellationPending()) {
      sender->AcceptCancellation();
      return;
    }
    if (!request) return;
    try {
      RunFormRequest(*request);
    } catch (const std::exception& e) {
      request->Success = false;
      request->Response = HttpExceptionText(e);
      _NativeTraceError(u"[TNativeMethod." + OperationOf(*request) + u"]" + request->Response);
    }
  } else if (event == TWorkerEvent::WorkComplete) {
    const auto* request = reinterpret_cast<const THttpMultipartFormData*>(a);
    if (!request) return;
    // The record goes with the holder when this event ends, whatever the
    // page callback does.
    const com_ptr<IUnknown> holder = sender->GetAttachment();
    sender->SetUserData(0);
    sender->SetAttachment(nullptr);
    const std::u16string operation = OperationOf(*request);
    try {
      CallCallback(request->OnDone, {TVariant(request->Success), TVariant(request->Response)});
    } catch (const ENativeError& e) {
      _NativeTraceError(u"[TNativeMethod." + operation + u"]" + e.Message());
    }
  }
}

// Starts the request on a worker of its own; requests to one URL run side
// by side.
bool StartFormRequest(std::unique_ptr<THttpMultipartFormData> request) {
  IBackgroundWorkerList* list = WorkerList();
  if (!list) return true;  // unloading: nothing runs any more
  const std::u16string name = OperationOf(*request) + u":" + request->Url;
  request->Client = SharedHttpClient()->Clone();
  const intptr_t data = reinterpret_cast<intptr_t>(request.get());
  const auto holder = com_ptr<IUnknown>::attach(new TFormRequestHolder(std::move(request)));
  const com_ptr<IBackgroundWorker> worker = list->Add(name, u"");
  worker->SetAttachment(holder.get());
  worker->SetUserData(data);
  try {
    worker->ExecuteOnWorkProc(OnFormRequest);
  } catch (...) {
    worker->SetUserData(0);
    worker->SetAttachment(nullptr);
    list->Remove(worker.get());
    throw;
  }
  return true;
}

}  // namespace

bool TNativeMethod::HttpConfig(const std::u16string& config) {
  const IJsonObjectPtr options = ParseJsonObject(config);
  const com_ptr<IHttpClient> client = SharedHttpClient();
  const auto has = [&](const char16_t* key) { return options->IndexOf(key) >= 0; };
  if (has(u"agent")) client->SetAgent(options->GetString(u"agent"));
  if (has(u"accessType")) client->SetAccessType(AccessTypeOf(options->GetString(u"accessType")));
  if (has(u"timeout")) client->SetTimeout(ClampToInt32(options->GetInteger(u"timeout")));
  if (has(u"proxy")) client->SetProxy(options->GetString(u"proxy"));
  if (has(u"proxyUser")) client->SetUserName(options->GetString(u"proxyUser"));
  if (has(u"proxyPassword")) client->SetPassword(options->GetString(u"proxyPassword"));
  if (has(u"retryTimes")) {
    client->SetRetryTimes(ClampToInt32(options->GetInteger(u"retryTimes")));
    if (client->GetRetryTimes() == 0) client->SetRetryTimes(1);
  }
  return true;
}

bool TNativeMethod::PostMultipartFormData(const std::u16string& url, const std::u16string& header,
                                          const TVariant& onDone, const std::u16string& data) {
  auto request = std::make_unique<THttpMultipartFormData>();
  request->Method = u"POST";
  request->Url = url;
  request->Header = header;
  request->Data = data;
  request->OnDone = onDone;
  return StartFormRequest(std::move(request));
}

bool TNativeMethod::GetMultipartFormData(const std::u16string& url, const std::u16string& header,
                                         const TVariant& onDone) {
  auto request = std::make_unique<THttpMultipartFormData>();
  request->Method = u"GET";
  request->Url = url;
  request->Header = header;
  request->OnDone = onDone;
  return StartFormRequest(std::move(request));
}

bool TNativeMethod::CrackUrl(const std::u16string& url, TURLParts& parts) {
  return SharedHttpClient()->CrackUrl(url, parts);
}
