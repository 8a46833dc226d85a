/*
 * Turns page callbacks into late-bound callables and calls such callables from native code.
 * TMyAnonymousFunction and TMyAnonymousFunction2 hold a web context and a page function name, and
 * MakePageCallback wraps them through FunctionToDispatch into TAnonymousFunctionDispatch, whose
 * Invoke forwards to the function's Call. CallCallback goes the other way: it invokes any dispatch
 * callable with copies of the arguments and raises ENativeError on failure. Text reaches the page
 * either as a plain string or, when it is JSON, as script with U+2028 and U+2029 escaped.
 */
#include "src/bridge/ScriptCallbacks_win.h"

#include "src/bridge/DelimitedText.h"
#include "public/json/JsonValue.h"
#include "public/base/NativeError.h"
#include "src/bridge/NativeMethodCom_win.h"
#include "public/win/NativePublic_win.h"
#include "public/base/NativeStrings.h"
#include "src/bridge/WebCall_win.h"
#include "src/bridge/WebParams.h"
#include "public/win/WinText.h"

namespace {

// The system default locale, as automation clients pass it.
constexpr LCID kDefaultLocale = 0x400;

// The message of a failed call: the thread's error information when there
// is one, else the system's text for the code.
std::u16string FailureMessage(HRESULT hr) {
  // GetErrorInfo hands over the thread's error object and clears it, so the message is read once.
  // An empty description falls back to the system text.
  com_ptr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    TBstr description;
    if (SUCCEEDED(info->GetDescription(description.put())) && !description.view().empty()) return description.str();
  }
  return SystemErrorMessage(static_cast<DWORD>(hr));
}

// Text in braces or brackets is an object or array for the page. It reaches
// the page as script, so it must be JSON: other text in braces (a server's
// answer that a page passes on) would run in the page.
bool IsObjectOrArrayText(std::u16string_view text) {
  // "{a}" passes the brace test but fails the strict JSON check, so it stays a plain string.
  return text.size() >= 2 &&
         ((text.front() == u'{' && text.back() == u'}') || (text.front() == u'[' && text.back() == u']')) &&
         IsStrictJsonText(text);
}

// JSON text as script: U+2028 and U+2029 may stand raw in JSON strings but
// end a string literal in script engines before ES2019. In JSON they can only
// be inside strings, where the escapes mean the same.
std::u16string JsonAsScript(std::u16string_view json) {
  std::u16string script;
  script.reserve(json.size());
  for (const char16_t c : json) {
    if (c == u'\u2028') script += u"\\u2028";
    else if (c == u'\u2029') script += u"\\u2029";
    else script += c;
  }
  return script;
}

// A null BSTR gives empty text. SysStringLen keeps embedded nulls.
std::u16string BstrText(BSTR text) { return text ? std::u16string(as_u16cstr(text), SysStringLen(text)) : u""; }

}  // namespace

void CallPageFunction(IWebContext* context, const std::u16string& name, TVariantArray& args) {
  // The page's answer is the host's and the page's concern: no result comes
  // back and nothing is retried.
  context->CallFunction(as_wcstr(name.c_str()), args.data(), args.size());
}

TVariant ScriptArgument(std::u16string_view text) { return TVariant::OfUnknown(MakeWebScript(text).get()); }

// ---------------------------------------------------------------------------

HRESULT TAnonymousFunction::Call(const VARIANT* args, UINT count, VARIANT* result) {
  // Initialised first, so the caller holds a valid VARIANT even when the call fails or returns
  // E_POINTER.
  if (result) VariantInit(result);
  // Null args with a count of zero is accepted as an empty span.
  if (!args && count) return E_POINTER;
  return ComCall([&] {
    TVariant out;
    Call(std::span<const VARIANT>(args, count), out);
    if (result) *result = out.release();
  });
}

TMyAnonymousFunction::TMyAnonymousFunction(IWebContext* context, std::u16string_view functionName)
    : Context(context), FunctionName(functionName) {}

void TMyAnonymousFunction::Call(std::span<const VARIANT> args, TVariant&) {
  // With no usable name or no context, the call does nothing and reports no error.
  if (!IsUsableFunctionName(FunctionName) || !Context) return;
  if (args.size() != 1) RaiseAssertion(u"TMyAnonymousFunction.Call requires exactly one argument");
  TVariantArray pageArgs(1);
  const std::u16string text = VariantToText(args[0]);
  // Any strict JSON text goes to the page as script. Other text goes as a string literal.
  pageArgs.Set(0, ScriptArgument(IsStrictJsonText(text) ? JsonAsScript(text) : text));
  CallPageFunction(Context.get(), FunctionName, pageArgs);
}

void TMyAnonymousFunction2::Call(std::span<const VARIANT> args, TVariant&) {
  if (!IsUsableFunctionName(FunctionName) || !Context) return;
  if (args.size() != 2) RaiseAssertion(u"TMyAnonymousFunction2.Call requires exactly two arguments");
  const std::u16string second = VariantToText(args[1]);
  const TVariant first = TVariant::CopyOf(args[0]);
  TVariantArray pageArgs(2);
  // A boolean first argument stays a boolean. Anything else goes to the page as text.
  pageArgs.Set(0, first.vt() == VT_BOOL ? TVariant(first.get().boolVal != VARIANT_FALSE)
                                        : TVariant(VariantToText(first.get())));
  // Only bracketed JSON becomes script here. "123" reaches the page as the string "123".
  pageArgs.Set(1, IsObjectOrArrayText(second) ? ScriptArgument(JsonAsScript(second)) : TVariant(second));
  CallPageFunction(Context.get(), FunctionName, pageArgs);
}

// ---------------------------------------------------------------------------

HRESULT TAnonymousFunctionDispatch::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT TAnonymousFunctionDispatch::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

HRESULT TAnonymousFunctionDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT TAnonymousFunctionDispatch::Invoke(DISPID member, REFIID iid, LCID, WORD, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO* exception, UINT*) {
  try {
    // Only the default member through IID_NULL is served. Anything else ends as DISP_E_EXCEPTION.
    if (member != DISPID_VALUE || iid != IID_NULL) {
      RaiseAssertion(u"TAnonymousFunctionDispatch.Invoke serves member 0 of IID_NULL only");
    }
    const VARIANT* args = params ? params->rgvarg : nullptr;
    // A null rgvarg gives a count of 0 whatever cArgs says, so Call never sees a null array with a
    // count.
    const UINT count = params && params->rgvarg ? params->cArgs : 0;
    TVariant out;
    const HRESULT hr = Function->Call(args, count, out.put());
    // A failed HRESULT is turned into ENativeError so that it is reported through EXCEPINFO below.
    if (FAILED(hr)) throw ENativeError(FailureMessage(hr));
    if (result) *result = out.release();
    return S_OK;
  } catch (const ENativeError& e) {
    // The structure is zeroed first, so fields that are not set here read as empty.
    if (exception) {
      *exception = EXCEPINFO{};
      exception->bstrSource = AllocBstr(u"TAnonymousFunctionDispatch");
      exception->bstrDescription = AllocBstr(e.Message());
      exception->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------------------

TWebRunFileDialogCallback::TWebRunFileDialogCallback(IWebContext* context, std::u16string_view functionName)
    : Context(context), FunctionName(functionName) {}

HRESULT TWebRunFileDialogCallback::OnResult(LPCWSTR paths) {
  // The page is not called, and the file dialog still sees success.
  if (!IsUsableFunctionName(FunctionName) || !Context) return S_OK;
  return ComCall([&] {
    IJsonArrayPtr list = NewJsonArray();
    // "C:\a.txt;C:\b.txt" gives a two-element JSON array, which the page receives as an array
    // object.
    for (const std::u16string& path : SplitDelimitedText(as_u16view(paths), u';')) list->AddString(path);
    TVariantArray pageArgs(1);
    pageArgs.Set(0, ScriptArgument(JsonAsScript(list->ToJson())));
    CallPageFunction(Context.get(), FunctionName, pageArgs);
  });
}

// ---------------------------------------------------------------------------

com_ptr<IDispatch> FunctionToDispatch(IAnonymousFunction* function) {
  // A null function gives an empty pointer.
  if (!function) return {};
  // attach adopts the reference the new object starts with and adds none.
  return com_ptr<IDispatch>::attach(new TAnonymousFunctionDispatch(function));
}

namespace {

TVariant CallableOf(TAnonymousFunction* function) {
  // owned releases the creation reference on return. The function then lives on only through the
  // dispatch wrapper's hold on it.
  const auto owned = com_ptr<IAnonymousFunction>::attach(function);
  return TVariant(FunctionToDispatch(owned.get()).get());
}

}  // namespace

TVariant MakePageCallback(IWebContext* context, std::u16string_view functionName) {
  return CallableOf(new TMyAnonymousFunction(context, functionName));
}

TVariant MakePageCallback2(IWebContext* context, std::u16string_view functionName) {
  return CallableOf(new TMyAnonymousFunction2(context, functionName));
}

TVariant CallCallback(const VARIANT& callable, std::span<const TVariant> args) {
  TVariant result;
  const VARIANT* value = &callable;
  // One level of by-reference variant is unwrapped.
  if (value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  // An empty, null or omitted optional callable makes no call and returns an empty result.
  if (value->vt == VT_EMPTY || value->vt == VT_NULL || (value->vt == VT_ERROR && value->scode == DISP_E_PARAMNOTFOUND)) {
    return result;
  }
  com_ptr<IDispatch> dispatch;
  if (value->vt == VT_DISPATCH) {
    dispatch = value->pdispVal;
  } else if (value->vt == VT_UNKNOWN && value->punkVal) {
    // A failed QueryInterface leaves dispatch empty. Other variant types also end here, so the
    // call returns empty.
    value->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put()));
  }
  if (!dispatch) return result;

  TVariantArray copied(args.size());
  // Arguments are copied in the given order, not reversed as IDispatch convention has. This
  // matches TAnonymousFunctionDispatch, which passes rgvarg straight to Call.
  for (size_t i = 0; i < args.size(); ++i) copied.Set(i, TVariant::CopyOf(args[i].get()));
  DISPPARAMS params{copied.data(), nullptr, copied.size(), 0};
  EXCEPINFO exception{};
  UINT argumentError = 0;
  const HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, kDefaultLocale, DISPATCH_METHOD, &params, result.put(),
                                      &exception, &argumentError);
  // The EXCEPINFO strings belong to the caller. TBstr frees them on every path, including success.
  TBstr source, description, help;
  source.reset(exception.bstrSource);
  description.reset(exception.bstrDescription);
  help.reset(exception.bstrHelpFile);
  if (FAILED(hr)) {
    // A DISP_E_EXCEPTION that carries a description raises that text. Any other failure raises the
    // message from FailureMessage.
    throw ENativeError(hr == DISP_E_EXCEPTION && description.get() ? description.str() : FailureMessage(hr));
  }
  return result;
}

std::u16string VariantToText(const VARIANT& value) {
  // Booleans give "true" or "false" rather than the text the conversion routine would produce.
  const TVariant v = TVariant::CopyOf(value);
  switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      return {};
    case VT_BSTR:
      return BstrText(v.get().bstrVal);
    case VT_BOOL:
      return v.get().boolVal != VARIANT_FALSE ? u"true" : u"false";
    default:
      break;
  }
  TVariant text;
  // With the invariant locale, 1.5 converts to "1.5" whatever the user's locale.
  if (FAILED(VariantChangeTypeEx(text.put(), const_cast<VARIANT*>(&v.get()), LOCALE_INVARIANT, 0, VT_BSTR))) {
    throw ENativeError(StrFormat(u"Could not convert a variant of type %d to text", {static_cast<int>(v.vt())}));
  }
  return BstrText(text.get().bstrVal);
}
