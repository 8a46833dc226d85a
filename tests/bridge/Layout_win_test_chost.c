/* A host written in C from the headers' C declarations (the lpVtbl form):
 * one page call through NativeLoadResource. It shows that the declarations
 * compile as C and agree with the library's own layout. */
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "KVNativeMethods.h"

/* Signature that CHostCall casts its untyped `load` argument to. The library receives the context,
   request and response interfaces plus a BOOL it may write. The returned BOOL becomes `ran`. */
typedef BOOL(STDMETHODCALLTYPE* TLoadResource)(IWebContext*, IWebRequest*, IWebResponse*, BOOL*);

/* One counter shared by all four objects, counting every call that lands in a Trap slot. CHostCall
   zeroes it before each load and returns it, so concurrent CHostCall calls would mix their counts. */
static int g_traps;

/* Every object is a one-interface object on the stack; the counts do not
 * free anything. */
typedef struct TCRequest {
  /* The interface must stay the first member: every method casts `This` straight back to the TC
     struct, which is only valid while the interface sits at offset zero. */
  IWebRequest iface;
  /* The three strings are borrowed from CHostCall's caller and must outlive the load call. */
  const wchar_t* method;
  const wchar_t* paramName;
  const wchar_t* paramValue;
} TCRequest;

typedef struct TCPostData {
  IWebPostData iface;
  /* Holds the last string result. CHostCall zero-fills it, and SetAsString writes at most 255
     characters, so element 255 stays zero and the text always ends. */
  wchar_t text[256];
} TCPostData;

typedef struct TCResponse {
  IWebResponse iface;
  /* The post data object that GetData hands to the library. */
  TCPostData* data;
  /* Count of Finish calls; CHostCall accepts only exactly one. */
  int finished;
  /* Count of calls to any of the three error slots; CHostCall accepts only zero. */
  int failed;
} TCResponse;

typedef struct TCContext {
  IWebContext iface;
} TCContext;

static BSTR CopyText(const wchar_t* text) { return SysAllocString(text); }

/* Generates four functions per interface type. QueryInterface answers IUnknown, IWebBase and the
   given IID with `This` itself, since each object has one interface. AddRef and Release return
   fixed counts and free nothing, because the objects live on CHostCall's stack. Trap counts an
   unexpected slot call and fails it with E_NOTIMPL. */
#define QUERY(type, iid)                                                                 \
  static HRESULT STDMETHODCALLTYPE type##_QueryInterface(type* This, REFIID riid, void** object) { \
    if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IWebBase) || IsEqualIID(riid, &iid)) { \
      *object = This;                                                                    \
      return S_OK;                                                                       \
    }                                                                                    \
    *object = NULL;                                                                      \
    return E_NOINTERFACE;                                                                \
  }                                                                                      \
  static ULONG STDMETHODCALLTYPE type##_AddRef(type* This) { return 2; }                 \
  static ULONG STDMETHODCALLTYPE type##_Release(type* This) { return 1; }                \
  static HRESULT STDMETHODCALLTYPE type##_Trap(type* This) {                             \
    ++g_traps;                                                                           \
    return E_NOTIMPL;                                                                    \
  }

/* The macro takes interface type names, so the generated functions have the interface pointer
   types the vtable slots expect. */
QUERY(IWebRequest, IID_IWebRequest)
QUERY(IWebPostData, IID_IWebPostData)
QUERY(IWebResponse, IID_IWebResponse)
QUERY(IWebContext, IID_IWebContext)

static HRESULT STDMETHODCALLTYPE Request_GetUrl(IWebRequest* This, BSTR* url) {
  *url = CopyText(L"http://c.host");
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE Request_GetMethodName(IWebRequest* This, BSTR* name) {
  *name = CopyText(((TCRequest*)This)->method);
  return S_OK;
}
/* A fixed module name routes every call to the "methods" module. */
static HRESULT STDMETHODCALLTYPE Request_GetModuleName(IWebRequest* This, BSTR* name) {
  *name = CopyText(L"methods");
  return S_OK;
}
/* Serves one named parameter. Any other name yields a NULL value with S_OK, so the library sees
   the parameter as absent rather than as a failed call. */
static HRESULT STDMETHODCALLTYPE Request_GetParam(IWebRequest* This, LPCWSTR name, BSTR* value) {
  TCRequest* self = (TCRequest*)This;
  *value = wcscmp(name, self->paramName) == 0 ? CopyText(self->paramValue) : NULL;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE PostData_GetAsBoolean(IWebPostData* This, BOOL* value) {
  *value = FALSE;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE PostData_SetAsString(IWebPostData* This, LPCWSTR value) {
  TCPostData* self = (TCPostData*)This;
  /* wcsncpy zero-pads up to 255 characters, so a shorter second value leaves no tail of an
     earlier, longer one. */
  wcsncpy(self->text, value, 255);
  return S_OK;
}
/* The non-string setters succeed but record nothing; only string results reach `out`. */
static HRESULT STDMETHODCALLTYPE PostData_SetAsBoolean(IWebPostData* This, BOOL value) { return S_OK; }
static HRESULT STDMETHODCALLTYPE PostData_SetAsInteger(IWebPostData* This, INT32 value) { return S_OK; }
static HRESULT STDMETHODCALLTYPE PostData_SetAsFloat(IWebPostData* This, double value) { return S_OK; }
static HRESULT STDMETHODCALLTYPE PostData_SetAsJson(IWebPostData* This, LPCWSTR json) { return S_OK; }

/* Hands out the embedded interface without a reference count, which is enough because Release
   never frees. */
static HRESULT STDMETHODCALLTYPE Response_GetData(IWebResponse* This, IWebPostData** data) {
  *data = &((TCResponse*)This)->data->iface;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE Response_SetContentType(IWebResponse* This, LPCWSTR value) { return S_OK; }
static HRESULT STDMETHODCALLTYPE Response_Finish(IWebResponse* This, INT32 code) {
  ((TCResponse*)This)->finished++;
  return S_OK;
}
/* SetError, SetErrorCode and SetErrorFmt all count as failures, so any error form makes CHostCall
   return -1. */
static HRESULT STDMETHODCALLTYPE Response_SetError(IWebResponse* This, LPCWSTR message) {
  ((TCResponse*)This)->failed++;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE Response_SetErrorCode(IWebResponse* This, INT32 status, LPCWSTR message) {
  ((TCResponse*)This)->failed++;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE Response_SetErrorFmt(IWebResponse* This, INT32 status, LPCWSTR format,
                                                      const VARIANT* args, UINT count) {
  ((TCResponse*)This)->failed++;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE Context_GetWindowHandle(IWebContext* This, HWND* window) {
  *window = NULL;
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE Context_RunMethod(IWebContext* This, BOOL mainThread, KVWebMethodProc proc,
                                                   void* data) {
  /* Runs `proc` synchronously whatever `mainThread` asks for, so queued work has finished before
     the load call returns. */
  proc(data); /* the calling thread is this host's main thread */
  return S_OK;
}
/* Returns the text unchanged, so parameters reach the library exactly as given. */
static HRESULT STDMETHODCALLTYPE Context_UrlDecode(IWebContext* This, LPCWSTR text, BSTR* decoded) {
  *decoded = CopyText(text);
  return S_OK;
}
static HRESULT STDMETHODCALLTYPE Context_CallFunction(IWebContext* This, LPCWSTR name, const VARIANT* args,
                                                      UINT count) {
  return S_OK;
}
/* The dialogs fail without counting as traps, so calling them does not raise CHostCall's result. */
static HRESULT STDMETHODCALLTYPE Context_FileDialog(IWebContext* This, LPCWSTR title, LPCWSTR def, LPCWSTR accept,
                                                    IWebRunFileDialogCallback* callback) {
  return E_NOTIMPL;
}
static HRESULT STDMETHODCALLTYPE Context_FolderDialog(IWebContext* This, LPCWSTR title, LPCWSTR def,
                                                      IWebRunFileDialogCallback* callback) {
  return E_NOTIMPL;
}

/* Entries are positional and must follow the slot order of IWebRequestVtbl. Every slot this host
   does not serve points to Trap, so a call to it shows in the returned count. A missing trailing
   entry would be a NULL slot, not a trap. */
static IWebRequestVtbl g_requestVtbl = {
    IWebRequest_QueryInterface, IWebRequest_AddRef, IWebRequest_Release, IWebRequest_Trap,
    Request_GetUrl, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap,
    Request_GetMethodName, Request_GetModuleName, IWebRequest_Trap, Request_GetParam,
    IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap,
    IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap, IWebRequest_Trap,
    IWebRequest_Trap,
};

static IWebPostDataVtbl g_postDataVtbl = {
    IWebPostData_QueryInterface, IWebPostData_AddRef, IWebPostData_Release, IWebPostData_Trap,
    IWebPostData_Trap, IWebPostData_Trap, PostData_GetAsBoolean, IWebPostData_Trap, IWebPostData_Trap,
    IWebPostData_Trap, IWebPostData_Trap, PostData_SetAsString, PostData_SetAsBoolean, IWebPostData_Trap,
    PostData_SetAsInteger, PostData_SetAsFloat, PostData_SetAsJson, IWebPostData_Trap, IWebPostData_Trap,
    IWebPostData_Trap, IWebPostData_Trap, IWebPostData_Trap,
};

static IWebResponseVtbl g_responseVtbl = {
    IWebResponse_QueryInterface, IWebResponse_AddRef, IWebResponse_Release, IWebResponse_Trap,
    IWebResponse_Trap, IWebResponse_Trap, IWebResponse_Trap, IWebResponse_Trap, IWebResponse_Trap,
    IWebResponse_Trap, Response_GetData, IWebResponse_Trap, IWebResponse_Trap, IWebResponse_Trap,
    Response_SetContentType, IWebResponse_Trap, IWebResponse_Trap, Response_Finish, Response_SetError,
    IWebResponse_Trap, IWebResponse_Trap, Response_SetErrorCode, Response_SetErrorFmt, IWebResponse_Trap,
};

/* Context_FileDialog fills three consecutive slots, so none of them is counted as a trap. */
static IWebContextVtbl g_contextVtbl = {
    IWebContext_QueryInterface, IWebContext_AddRef, IWebContext_Release, IWebContext_Trap,
    IWebContext_Trap, IWebContext_Trap, IWebContext_Trap, IWebContext_Trap, Context_GetWindowHandle,
    Context_RunMethod, IWebContext_Trap, IWebContext_Trap, Context_UrlDecode, IWebContext_Trap,
    Context_CallFunction, IWebContext_Trap, IWebContext_Trap, IWebContext_Trap, Context_FileDialog,
    Context_FileDialog, Context_FileDialog, Context_FolderDialog,
};

/* Runs `method` with one parameter through `load`; the string result goes to
 * `out`. Returns the number of reserved slots the library called, or -1 when
 * the call did not end with exactly one Finish. */
int CHostCall(void* load, const wchar_t* method, const wchar_t* paramName, const wchar_t* paramValue, wchar_t* out,
              size_t capacity) {
  TCRequest request = {{&g_requestVtbl}, method, paramName, paramValue};
  /* The zeroed text makes `out` an empty string when the library never sets a string result. */
  TCPostData data = {{&g_postDataVtbl}, {0}};
  TCResponse response = {{&g_responseVtbl}, &data, 0, 0};
  TCContext context = {{&g_contextVtbl}};
  /* Starts TRUE; a successful call must leave it FALSE, otherwise CHostCall returns -1. */
  BOOL flag = TRUE;
  BOOL ran;
  g_traps = 0;
  ran = ((TLoadResource)load)(&context.iface, &request.iface, &response.iface, &flag);
  /* `capacity` must be at least 1. Example: with capacity 4 and the result "abcdef", `out` becomes
     "abc" plus the terminator. */
  wcsncpy(out, data.text, capacity - 1);
  out[capacity - 1] = 0;
  /* `out` is filled before this check, so the text is available even when the result is -1. */
  if (!ran || flag || response.finished != 1 || response.failed != 0) return -1;
  return g_traps;
}
