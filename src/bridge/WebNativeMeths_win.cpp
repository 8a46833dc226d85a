/*
 * Binds handlers to rows of the web method table and runs page calls through them. During static
 * initialization, namespace-scope TWebMethodRegistration objects push their binding spans onto a
 * linked list. WebMethodsInitialize copies each binding whose row exists into g_entries, indexes
 * it by a case-insensitive name hash, and registers the "methods" module, whose lookup is
 * FindMethod. For each call, RunWebMethod wraps the row and the host interfaces in a TWebCall,
 * runs the handler (which reads parameters and writes one result or fails), then calls Complete.
 */
#include "src/bridge/WebNativeMeths_win.h"

#include <array>
#include <vector>

#include "public/base/NativeError.h"
#include "src/bridge/NativeMethod_win.h"
#include "public/base/NativeStrings.h"
#include "src/bridge/ScriptCallbacks_win.h"
#include "src/bridge/WebParams.h"
#include "public/win/WinText.h"

namespace {

// The registered binding sets, linked at static initialization (before the
// library's start-up runs); constant-initialized, so no order of
// initialization between files matters.
constinit const TWebMethodRegistration* g_registrations = nullptr;

// Bound methods and a case-insensitive open-addressing index over them.
// Built at start-up, read-only afterwards.
constexpr size_t kIndexSize = 512;
// Owned here; null before WebMethodsInitialize and after WebMethodsFinalize, which FindMethod and
// BoundWebMethods both treat as "nothing bound".
std::vector<TWebMethodEntry>* g_entries = nullptr;
// Each slot holds a position in *g_entries, or -1 when empty. Probing ends only at an empty slot,
// so fewer than kIndexSize methods may be bound.
std::array<int16_t, kIndexSize> g_index;

// 32-bit FNV-1a over the ASCII-uppercased code units, so "open" and "OPEN" land in the same slot.
uint32_t HashIgnoringCase(std::u16string_view name) {
  uint32_t h = 2166136261u;
  for (char16_t c : name) h = (h ^ UpperAscii(c)) * 16777619u;
  return h;
}

// Linear probing from the hash slot, wrapping by mask (kIndexSize is a power of two). The first
// empty slot means a miss; the first row whose name matches ignoring ASCII case is the hit.
const TWebMethodEntry* FindMethod(std::u16string_view name) {
  if (!g_entries) return nullptr;
  for (size_t slot = HashIgnoringCase(name) & (kIndexSize - 1);; slot = (slot + 1) & (kIndexSize - 1)) {
    const int16_t i = g_index[slot];
    if (i < 0) return nullptr;
    const TWebMethodEntry& entry = (*g_entries)[i];
    if (SameTextAscii(entry.row->name, name)) return &entry;
  }
}

std::unique_ptr<TWebModule> CreateWebMethods() { return std::make_unique<TWebMethods>(); }

const TWebModuleClass kWebMethodsClass = {u"TWebMethods", CreateWebMethods, FindMethod};

// Joins the ParamKindName texts with single slashes for assertion messages, e.g. two kinds give
// "A/B"; an empty list gives "".
std::u16string KindList(std::initializer_list<TWebParamKind> kinds) {
  std::u16string out;
  for (TWebParamKind k : kinds) out += (out.empty() ? u"" : u"/") + std::u16string(ParamKindName(k));
  return out;
}

}  // namespace

// Prepends itself, so the list runs newest-constructed first; safe during static initialization
// because g_registrations is constant-initialized.
TWebMethodRegistration::TWebMethodRegistration(std::span<const TWebMethodBinding> bindings)
    : bindings_(bindings), next_(g_registrations) {
  g_registrations = this;
}

// Copies every span's bindings in list order, duplicates included; WebMethodsInitialize drops the
// later duplicates.
std::vector<TWebMethodBinding> RegisteredWebMethodBindings() {
  std::vector<TWebMethodBinding> all;
  for (const TWebMethodRegistration* r = g_registrations; r; r = r->next_) {
    all.insert(all.end(), r->bindings_.begin(), r->bindings_.end());
  }
  return all;
}

TWebCall::TWebCall(const TWebMethodRow& row, TWebMethods& module, IWebContext* context, IWebRequest* request,
                   IWebResponse* response)
    : row_(row), module_(module), context_(context), request_(request), response_(response) {}

// Throws ENativeError rather than returning a reference to nothing when NativeMethodObject gives
// null.
TNativeMethod& TWebCall::Native() {
  TNativeMethod* native = NativeMethodObject();
  if (!native) throw ENativeError(u"The native service object is gone");
  return *native;
}

// Returns the row's declared parameter only if its kind is one of `kinds`. A missing parameter or
// a wrong kind raises an assertion naming the row, the accepted kinds and the parameter.
const TWebParam& TWebCall::Param(std::u16string_view name, std::initializer_list<TWebParamKind> kinds) const {
  const TWebParam* param = row_.FindParam(name);
  if (param) {
    for (TWebParamKind k : kinds) {
      if (param->kind == k) return *param;
    }
  }
  RaiseAssertion(StrFormat(u"%s: no %s parameter \"%s\"", {row_.name, KindList(kinds), name}));
}

// The copy gives GetParam a null-terminated key. A failed GetParam yields "", just like a
// parameter sent empty.
std::u16string TWebCall::RawParam(std::u16string_view name) {
  TBstr value;
  const std::u16string key(name);
  if (FAILED(request_->GetParam(as_wcstr(key.c_str()), value.put()))) return {};
  return value.str();
}

// TextOr replaces "" with textDefault, and NullableTextOr also replaces "null" and "undefined";
// Text and FunctionName pass through unchanged.
std::u16string TWebCall::Text(std::u16string_view name) {
  const TWebParam& p = Param(name, {TWebParamKind::Text, TWebParamKind::FunctionName, TWebParamKind::TextOr,
                                    TWebParamKind::NullableTextOr});
  const std::u16string text = RawParam(name);
  switch (p.kind) {
    case TWebParamKind::TextOr: return ParamTextOr(text, p.textDefault);
    case TWebParamKind::NullableTextOr: return ParamNullableTextOr(text, p.textDefault);
    default: return text;
  }
}

// The optional kinds give an empty TVariant for a nullish name; the required kinds build a
// callback even for "". The "2" kinds use MakePageCallback2.
TVariant TWebCall::Callback(std::u16string_view name) {
  const TWebParam& p = Param(name, {TWebParamKind::Callback, TWebParamKind::Callback2, TWebParamKind::OptionalCallback,
                                    TWebParamKind::OptionalCallback2});
  const std::u16string functionName = RawParam(name);
  switch (p.kind) {
    case TWebParamKind::OptionalCallback:
      return IsUsableFunctionName(functionName) ? MakePageCallback(context_, functionName) : TVariant();
    case TWebParamKind::OptionalCallback2:
      return IsUsableFunctionName(functionName) ? MakePageCallback2(context_, functionName) : TVariant();
    case TWebParamKind::Callback2:
      return MakePageCallback2(context_, functionName);
    default:
      return MakePageCallback(context_, functionName);
  }
}

com_ptr<IWebRunFileDialogCallback> TWebCall::DialogCallback(std::u16string_view name) {
  Param(name, {TWebParamKind::DialogCallback});
  // attach adopts the new object's initial reference without adding one.
  return com_ptr<IWebRunFileDialogCallback>::attach(new TWebRunFileDialogCallback(context_, RawParam(name)));
}

bool TWebCall::Flag(std::u16string_view name) {
  Param(name, {TWebParamKind::Flag});
  return ParamFlag(RawParam(name));
}

int32_t TWebCall::Integer(std::u16string_view name) {
  const TWebParam& p = Param(name, {TWebParamKind::Integer});
  // Falls back to the row's intDefault when the text is not an integer.
  return ParamInteger(RawParam(name), p.intDefault);
}

std::u16string TWebCall::JsonObjectText(std::u16string_view name) {
  Param(name, {TWebParamKind::JsonObject});
  return ParamJsonObjectText(RawParam(name));
}

void TWebCall::RequireResultKind(std::initializer_list<TWebResultKind> kinds) const {
  for (TWebResultKind k : kinds) {
    if (row_.result == k) return;
  }
  // Reached only when the row's result kind is none of `kinds`.
  RaiseAssertion(StrFormat(u"%s: the result kind is %s", {row_.name, ResultKindName(row_.result)}));
}

com_ptr<IWebPostData> TWebCall::ResultHolder() {
  com_ptr<IWebPostData> data;
  // Throws if GetData fails or succeeds with a null holder.
  if (FAILED(response_->GetData(data.put())) || !data) throw ENativeError(u"IWebResponse.GetData gave no result holder");
  return data;
}

// Each result writer checks the kind, stores the value, finishes the response and sets done_, so
// Complete does nothing more.
void TWebCall::ResultBoolean(bool value) {
  RequireResultKind({TWebResultKind::Boolean});
  ResultHolder()->SetAsBoolean(value ? TRUE : FALSE);
  response_->Finish(0);
  done_ = true;
}

void TWebCall::Result(int32_t value) {
  RequireResultKind({TWebResultKind::Integer});
  ResultHolder()->SetAsInteger(value);
  response_->Finish(0);
  done_ = true;
}

void TWebCall::Result(double value) {
  RequireResultKind({TWebResultKind::Float});
  ResultHolder()->SetAsFloat(value);
  response_->Finish(0);
  done_ = true;
}

void TWebCall::Result(const std::u16string& text) {
  RequireResultKind({TWebResultKind::String, TWebResultKind::Json, TWebResultKind::JsonOrNull});
  const com_ptr<IWebPostData> data = ResultHolder();
  // Json text is passed as given; JsonOrNull turns "" into "null".
  if (row_.result == TWebResultKind::String) {
    data->SetAsString(as_wcstr(text.c_str()));
  } else if (row_.result == TWebResultKind::JsonOrNull) {
    data->SetAsJson(as_wcstr(JsonOrNullText(text).c_str()));
  } else {
    data->SetAsJson(as_wcstr(text.c_str()));
  }
  response_->Finish(0);
  done_ = true;
}

// Sets the error without Finish; done_ keeps Complete from finishing or asserting afterwards.
void TWebCall::Fail(std::u16string_view message) {
  response_->SetError(as_wcstr(std::u16string(message).c_str()));
  done_ = true;
}

// For a None row, the response is finished here with no data; any other row that got neither a
// result nor Fail raises an assertion.
void TWebCall::Complete() {
  if (done_) return;
  if (row_.result != TWebResultKind::None) {
    RaiseAssertion(StrFormat(u"%s: no %s result was written", {row_.name, ResultKindName(row_.result)}));
  }
  response_->Finish(0);
  done_ = true;
}

void RunWebMethod(const TWebMethodEntry& method, TWebMethods& module, IWebContext* context, IWebRequest* request,
                  IWebResponse* response) {
  TWebCall call(*method.row, module, context, request, response);
  method.handler(call);
  // Not reached if the handler throws.
  call.Complete();
}

std::span<const TWebMethodEntry> BoundWebMethods() {
  return g_entries ? std::span<const TWebMethodEntry>(*g_entries) : std::span<const TWebMethodEntry>();
}

void WebMethodsInitialize() {
  g_entries = new std::vector<TWebMethodEntry>();
  g_index.fill(-1);
  for (const TWebMethodBinding& binding : RegisteredWebMethodBindings()) {
    // A binding without a row, or a second binding of a row, is left out;
    // the tests check that every binding is reachable.
    const TWebMethodRow* row = FindWebMethodRow(binding.name);
    // FindMethod sees only entries indexed so far, so the first binding met wins; since the list
    // is newest first, that is the last registration constructed.
    if (!row || FindMethod(binding.name)) continue;
    g_entries->push_back({row, binding.handler});
    // Same probe sequence FindMethod follows, stopping at the first free slot.
    size_t slot = HashIgnoringCase(row->name) & (kIndexSize - 1);
    while (g_index[slot] >= 0) slot = (slot + 1) & (kIndexSize - 1);
    g_index[slot] = static_cast<int16_t>(g_entries->size() - 1);
  }
  WebCall::RegisterModule(u"methods", kWebMethodsClass, false, true);
}

void WebMethodsFinalize() {
  // The registry frees the shared instance; the index goes with the library.
  delete std::exchange(g_entries, nullptr);
}
