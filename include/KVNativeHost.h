/*
 * KVNative host interfaces.
 *
 * A host program embeds a browser engine, loads KVNative.dll and routes the
 * calls that pages make to it. The host implements IWebRequest, IWebResponse,
 * IWebPostData and IWebContext (all derived from IWebBase); the library only
 * calls them. The library implements IWebScript and IWebRunFileDialogCallback
 * and hands them to the host.
 *
 * The layout is fixed and complete: every interface below lists all of its
 * slots in order, including the ones the library never calls. Those are
 * declared as placeholders (BaseReserved, Reserved<n>, n being the slot's
 * number among the interface's own operations); a host implements each of
 * them however it likes (returning E_NOTIMPL is enough) and the library never
 * calls them. A host built from this header or from the slot tables alone
 * works with every version of the library.
 *
 * C++ hosts derive from the interfaces; C hosts fill the lpVtbl structures
 * (the same declarations compile as C, as with the platform's own COM
 * headers). Each interface has an identifier constant IID_<name>.
 *
 * Conventions (COM):
 *   - Every interface derives from IUnknown; every operation uses the stdcall
 *     convention (STDMETHODCALLTYPE) and returns HRESULT. The library treats a
 *     failed HRESULT from a getter as "no value" (empty text, no object) and
 *     ignores the HRESULT of the other operations.
 *   - In-strings are zero-terminated UTF-16 (LPCWSTR). The library never
 *     passes NULL; the callee copies what it keeps. Text crosses as far as
 *     its first U+0000: a result or message that contains U+0000 reaches the
 *     host cut there.
 *   - Out-strings are BSTRs allocated with SysAllocString*; the library frees
 *     them with SysFreeString. The library reads a BSTR with its length
 *     (SysStringLen), so parameter texts keep embedded U+0000 characters. A
 *     NULL BSTR reads as empty text.
 *   - Booleans are BOOL (0 = false, anything else = true).
 *   - Lists of tagged values are arrays of VARIANT with a count. The library
 *     produces only VT_BOOL (VARIANT_TRUE/VARIANT_FALSE), VT_BSTR and
 *     VT_UNKNOWN holding an IWebScript. The array and its values stay owned
 *     by the library and are valid for the duration of the call only.
 *
 * Exports of KVNative.dll (undecorated names, stdcall on 32-bit):
 *
 *   BOOL NativeResourceRequire(IWebContext* ctx, IWebRequest* req, IWebResponse* resp);
 *       Writes the client script into resp: resp->GetData()->SetAsString
 *       (script), SetContentType("application/javascript"), Finish(0), with
 *       the first "%url%" of the script (any letter case) replaced by
 *       req->GetUrl. Returns TRUE when delivered. A missing script resource
 *       ends resp with SetErrorCode(404, "resource [NativeRequire.js] not
 *       found!"). ctx is not used and may be NULL; resp NULL returns FALSE.
 *
 *   BOOL NativeLoadResource(IWebContext* ctx, IWebRequest* req, IWebResponse* resp, BOOL* flag);
 *       Executes one page call: module req->GetModuleName ("methods"), method
 *       req->GetMethodName (both compared without regard to ASCII case; the
 *       method name is cut to 255 characters), parameters by name through
 *       req->GetParam. The method runs through ctx->RunMethod (with
 *       mainThread TRUE for "methods"); its result and status go to resp,
 *       which is ended exactly once: Finish(0) after a result, or one of
 *       SetError, SetErrorCode, SetErrorFmt.
 *       Returns TRUE when a method was found and run, also when the method
 *       reported an error through resp (SetError("[" + method + "]" +
 *       message)). Returns FALSE when the module or method is unknown (resp->
 *       SetErrorFmt with status 404: "[%s] not found!" with the module name,
 *       "[%s] not found [%s] method!" with the module and method names) or
 *       when the dispatch failed (resp->SetError with the reason): that
 *       includes a RunMethod that returned without running the method, and a
 *       NULL ctx. With req or resp NULL nothing is written and the result is
 *       FALSE. *flag (may be NULL) is always set to FALSE.
 *
 *   INativeMethods** NativeMethod(void);
 *       The address of the library's native service reference (see
 *       KVNativeMethods.h). The library owns the reference: do not release
 *       it, and do not use it after the library was unloaded.
 *
 * Threads, messages and COM:
 *   - NativeLoadResource and NativeResourceRequire may be called on any
 *     thread. A page call blocks the calling thread until its method has run,
 *     on the thread RunMethod chose; for "methods" that is the host's main
 *     thread, so a call made on another thread waits for the main thread.
 *   - The host's main thread (the thread that loads the library and on which
 *     RunMethod(TRUE) runs methods) must pump messages: background work
 *     (downloads, installs, device operations, form requests) reports to it
 *     through a hidden window of the library, and page callbacks are made
 *     from those reports on the main thread.
 *   - The library does not initialise COM for the host's threads: where it
 *     needs COM itself (shell links, character sets, its own worker
 *     threads) it initialises it around that work. A host need not
 *     initialise COM for the library, and its threads that call into the
 *     library may be in any apartment or none.
 *   - CallFunction may be called on any thread (in practice the main
 *     thread); IWebContext must therefore be safe to call from other threads
 *     than the one that made it.
 *
 * Lifetime and unloading:
 *   - Requests, responses and result holders are used only during the call
 *     they were passed to. A context is kept beyond the call by the callback
 *     objects that the library makes for a page (a download's progress and
 *     completion, a device's pull-out handler, a pending file dialog...):
 *     they hold a counted reference and call CallFunction later. A host that
 *     closes a page keeps the context object alive until released and lets
 *     its CallFunction do nothing (or fail) for the closed page.
 *   - Unload the library (FreeLibrary) on the main thread, with no page call
 *     running, after releasing every IWebRunFileDialogCallback the library
 *     gave it. Unloading cancels the running background work, releases every
 *     kept context and makes no further CallFunction.
 */
#ifndef KVNATIVE_HOST_H
#define KVNATIVE_HOST_H

#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <unknwn.h>

/* C++ derives interfaces from their bases; C declares each vtable whole,
 * beginning with the slots of IUnknown (and of IWebBase where it is the
 * base). */
#if defined(__cplusplus) && !defined(CINTERFACE)
#define KV_IUNKNOWN_SLOTS
#define KV_IWEBBASE_SLOTS
#else
#define KV_IUNKNOWN_SLOTS                                        \
  STDMETHOD(QueryInterface)(THIS_ REFIID riid, void** object) PURE; \
  STDMETHOD_(ULONG, AddRef)(THIS) PURE;                          \
  STDMETHOD_(ULONG, Release)(THIS) PURE;
#define KV_IWEBBASE_SLOTS KV_IUNKNOWN_SLOTS STDMETHOD(BaseReserved)(THIS) PURE;
#endif

/* Interface identifiers: IID_<name> for C and C++, and __uuidof(<name>) in
 * C++. */
#if defined(__GNUC__)
#define KV_IID_UNUSED __attribute__((unused))
#else
#define KV_IID_UNUSED
#endif
#if defined(__cplusplus) && !defined(CINTERFACE) && defined(_MSC_VER)
#define KV_UUIDOF(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) struct __declspec(uuid(text)) name;
#elif defined(__cplusplus) && !defined(CINTERFACE) && defined(__CRT_UUID_DECL)
#define KV_UUIDOF(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  __CRT_UUID_DECL(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#else
#define KV_UUIDOF(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)
#endif
#define KV_DEFINE_IID(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                  \
  static const IID KV_IID_UNUSED IID_##name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}; \
  KV_UUIDOF(name, text, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)

/* ------------------------------------------------------------------------
 * Implemented by the library.
 * ------------------------------------------------------------------------ */

/* A CallFunction argument that is script text to insert literally (JSON
 * text, a function expression). */
#undef INTERFACE
#define INTERFACE IWebScript
DECLARE_INTERFACE_(IWebScript, IUnknown) {
  KV_IUNKNOWN_SLOTS
  /* 1 */ STDMETHOD(GetScript)(THIS_ BSTR * text) PURE;
};
KV_DEFINE_IID(IWebScript, "F85FEC5F-3630-4637-8CD7-2C75F465EEF5", 0xF85FEC5F, 0x3630, 0x4637, 0x8C, 0xD7, 0x2C, 0x75,
              0xF4, 0x65, 0xEE, 0xF5)

/* Receives the result of a file dialog. The host calls OnResult once, on any
 * thread, when the dialog closes (also when it was cancelled), and then
 * releases the object; the object keeps the page's context until released.
 * The library answers the page on the thread of OnResult. */
#undef INTERFACE
#define INTERFACE IWebRunFileDialogCallback
DECLARE_INTERFACE_(IWebRunFileDialogCallback, IUnknown) {
  KV_IUNKNOWN_SLOTS
  /* 1 */ STDMETHOD(OnResult)(THIS_ LPCWSTR paths) PURE; /* the chosen paths joined by ";"; empty when none */
};
KV_DEFINE_IID(IWebRunFileDialogCallback, "49095A80-6ADA-45F0-874D-1DC805B2A232", 0x49095A80, 0x6ADA, 0x45F0, 0x87,
              0x4D, 0x1D, 0xC8, 0x05, 0xB2, 0xA2, 0x32)

/* ------------------------------------------------------------------------
 * Implemented by the host.
 * ------------------------------------------------------------------------ */

/* Base of the host's request-side interfaces. Its one operation is never
 * called by the library. */
#undef INTERFACE
#define INTERFACE IWebBase
DECLARE_INTERFACE_(IWebBase, IUnknown) {
  KV_IUNKNOWN_SLOTS
  /* 1 */ STDMETHOD(BaseReserved)(THIS) PURE; /* not called */
};
KV_DEFINE_IID(IWebBase, "2891159D-4C15-4019-AF70-6BE0CD0887B0", 0x2891159D, 0x4C15, 0x4019, 0xAF, 0x70, 0x6B, 0xE0,
              0xCD, 0x08, 0x87, 0xB0)

/* The page call: which module and method, and its named parameters. Used only
 * during the NativeLoadResource / NativeResourceRequire call it is passed to.
 * 23 operations of its own. */
#undef INTERFACE
#define INTERFACE IWebRequest
DECLARE_INTERFACE_(IWebRequest, IWebBase) {
  KV_IWEBBASE_SLOTS
  /* The base URL under which the host routes page calls to the library; it
   * replaces "%url%" in the client script, which then calls
   * Ajax(url + "/methods"). */
  /* 1 */ STDMETHOD(GetUrl)(THIS_ BSTR * url) PURE;
  /* 2 */ STDMETHOD(Reserved2)(THIS) PURE; /* not called */
  /* 3 */ STDMETHOD(Reserved3)(THIS) PURE; /* not called */
  /* 4 */ STDMETHOD(Reserved4)(THIS) PURE; /* not called */
  /* 5 */ STDMETHOD(Reserved5)(THIS) PURE; /* not called */
  /* 6 */ STDMETHOD(Reserved6)(THIS) PURE; /* not called */
  /* The method name the page passed to requestSync (first argument). */
  /* 7 */ STDMETHOD(GetMethodName)(THIS_ BSTR * name) PURE;
  /* The module name: the path segment after the base URL ("methods"). */
  /* 8 */ STDMETHOD(GetModuleName)(THIS_ BSTR * name) PURE;
  /* 9 */ STDMETHOD(Reserved9)(THIS) PURE; /* not called */
  /* The text of the named parameter (names are case-sensitive keys of the
   * page's parameter object; `name` is never NULL). An absent parameter
   * yields empty text (an empty or NULL BSTR, S_OK). The host converts page
   * values to text: Booleans as "true"/"false" (the library compares with
   * "true" exactly), numbers in decimal; the client script already sends
   * objects as JSON text and functions as the names ajaxWrapFunc made. */
  /* 10 */ STDMETHOD(GetParam)(THIS_ LPCWSTR name, BSTR * value) PURE;
  /* 11 */ STDMETHOD(Reserved11)(THIS) PURE; /* not called */
  /* 12 */ STDMETHOD(Reserved12)(THIS) PURE; /* not called */
  /* 13 */ STDMETHOD(Reserved13)(THIS) PURE; /* not called */
  /* 14 */ STDMETHOD(Reserved14)(THIS) PURE; /* not called */
  /* 15 */ STDMETHOD(Reserved15)(THIS) PURE; /* not called */
  /* 16 */ STDMETHOD(Reserved16)(THIS) PURE; /* not called */
  /* 17 */ STDMETHOD(Reserved17)(THIS) PURE; /* not called */
  /* 18 */ STDMETHOD(Reserved18)(THIS) PURE; /* not called */
  /* 19 */ STDMETHOD(Reserved19)(THIS) PURE; /* not called */
  /* 20 */ STDMETHOD(Reserved20)(THIS) PURE; /* not called */
  /* 21 */ STDMETHOD(Reserved21)(THIS) PURE; /* not called */
  /* 22 */ STDMETHOD(Reserved22)(THIS) PURE; /* not called */
  /* 23 */ STDMETHOD(Reserved23)(THIS) PURE; /* not called */
};
KV_DEFINE_IID(IWebRequest, "63E1F81A-D586-4394-B55B-3DE7924CB3A8", 0x63E1F81A, 0xD586, 0x4394, 0xB5, 0x5B, 0x3D, 0xE7,
              0x92, 0x4C, 0xB3, 0xA8)

/* The result holder of one call: holds one typed value that the host
 * delivers to the page as the return value of requestSync. The last value
 * set wins. 18 operations of its own. */
#undef INTERFACE
#define INTERFACE IWebPostData
DECLARE_INTERFACE_(IWebPostData, IWebBase) {
  KV_IWEBBASE_SLOTS
  /* 1 */ STDMETHOD(Reserved1)(THIS) PURE; /* not called */
  /* 2 */ STDMETHOD(Reserved2)(THIS) PURE; /* not called */
  /* Reads the value back as a Boolean: the Boolean set last; a holder that
   * holds no Boolean answers FALSE (S_OK). */
  /* 3 */ STDMETHOD(GetAsBoolean)(THIS_ BOOL * value) PURE;
  /* 4 */ STDMETHOD(Reserved4)(THIS) PURE; /* not called */
  /* 5 */ STDMETHOD(Reserved5)(THIS) PURE; /* not called */
  /* 6 */ STDMETHOD(Reserved6)(THIS) PURE; /* not called */
  /* 7 */ STDMETHOD(Reserved7)(THIS) PURE; /* not called */
  /* The page receives a string. */
  /* 8 */ STDMETHOD(SetAsString)(THIS_ LPCWSTR value) PURE;
  /* The page receives true or false. */
  /* 9 */ STDMETHOD(SetAsBoolean)(THIS_ BOOL value) PURE;
  /* 10 */ STDMETHOD(Reserved10)(THIS) PURE; /* not called */
  /* The page receives a number (32-bit signed). */
  /* 11 */ STDMETHOD(SetAsInteger)(THIS_ INT32 value) PURE;
  /* The page receives a number (a 64-bit byte count or a date-time value
   * in days since 1899-12-30 are among them). */
  /* 12 */ STDMETHOD(SetAsFloat)(THIS_ double value) PURE;
  /* The page receives the value the JSON text denotes. The library's own
   * results are an object, an array or null, and the texts of the memory
   * store, which are what pages stored there: normally JSON (the client
   * script stores typed records), but a page that stored plain text through
   * the method directly gets it back as it is (for example hello). A host
   * delivers text that does not parse as JSON as a string. */
  /* 13 */ STDMETHOD(SetAsJson)(THIS_ LPCWSTR json) PURE;
  /* 14 */ STDMETHOD(Reserved14)(THIS) PURE; /* not called */
  /* 15 */ STDMETHOD(Reserved15)(THIS) PURE; /* not called */
  /* 16 */ STDMETHOD(Reserved16)(THIS) PURE; /* not called */
  /* 17 */ STDMETHOD(Reserved17)(THIS) PURE; /* not called */
  /* 18 */ STDMETHOD(Reserved18)(THIS) PURE; /* not called */
};
KV_DEFINE_IID(IWebPostData, "8B64B054-F1A8-4EF9-9137-8503A507A423", 0x8B64B054, 0xF1A8, 0x4EF9, 0x91, 0x37, 0x85, 0x03,
              0xA5, 0x07, 0xA4, 0x23)

/* The answer to one call. Exactly one of Finish, SetError, SetErrorCode and
 * SetErrorFmt ends it. 20 operations of its own. */
#undef INTERFACE
#define INTERFACE IWebResponse
DECLARE_INTERFACE_(IWebResponse, IWebBase) {
  KV_IWEBBASE_SLOTS
  /* 1 */ STDMETHOD(Reserved1)(THIS) PURE; /* not called */
  /* 2 */ STDMETHOD(Reserved2)(THIS) PURE; /* not called */
  /* 3 */ STDMETHOD(Reserved3)(THIS) PURE; /* not called */
  /* 4 */ STDMETHOD(Reserved4)(THIS) PURE; /* not called */
  /* 5 */ STDMETHOD(Reserved5)(THIS) PURE; /* not called */
  /* 6 */ STDMETHOD(Reserved6)(THIS) PURE; /* not called */
  /* The result holder of this call (AddRef'ed for the caller). The library
   * may ask for it several times within one call: every answer must be the
   * same holder, so that a value set through one reference is read back
   * through the next. A failure or NULL fails the call. */
  /* 7 */ STDMETHOD(GetData)(THIS_ IWebPostData * *data) PURE;
  /* 8 */ STDMETHOD(Reserved8)(THIS) PURE;  /* not called */
  /* 9 */ STDMETHOD(Reserved9)(THIS) PURE;  /* not called */
  /* 10 */ STDMETHOD(Reserved10)(THIS) PURE; /* not called */
  /* MIME type of the body; only NativeResourceRequire sets it. */
  /* 11 */ STDMETHOD(SetContentType)(THIS_ LPCWSTR value) PURE;
  /* 12 */ STDMETHOD(Reserved12)(THIS) PURE; /* not called */
  /* 13 */ STDMETHOD(Reserved13)(THIS) PURE; /* not called */
  /* The call completed normally; the library always passes 0. */
  /* 14 */ STDMETHOD(Finish)(THIS_ INT32 code) PURE;
  /* The call failed with this message (used instead of Finish). A method's
   * own failure reads "[" + method + "]" + message. A result may have been
   * set before (RunFileDialog sets false, then fails). */
  /* 15 */ STDMETHOD(SetError)(THIS_ LPCWSTR message) PURE;
  /* 16 */ STDMETHOD(Reserved16)(THIS) PURE; /* not called */
  /* 17 */ STDMETHOD(Reserved17)(THIS) PURE; /* not called */
  /* The call failed with an HTTP-like status and a message. */
  /* 18 */ STDMETHOD(SetErrorCode)(THIS_ INT32 status, LPCWSTR message) PURE;
  /* As SetErrorCode, with the message built by the host from a format and
   * arguments. The library's formats contain "%s" placeholders only (no
   * "%%" and no other conversion), and it passes exactly one VT_BSTR
   * argument per "%s", in order: replace each "%s" by the next argument's
   * text. A host that is given fewer arguments than placeholders replaces
   * the rest by empty text. */
  /* 19 */ STDMETHOD(SetErrorFmt)(THIS_ INT32 status, LPCWSTR format, const VARIANT* args, UINT count) PURE;
  /* 20 */ STDMETHOD(Reserved20)(THIS) PURE; /* not called */
};
KV_DEFINE_IID(IWebResponse, "6FD9B2D4-BE06-456B-AC45-1865D78904C2", 0x6FD9B2D4, 0xBE06, 0x456B, 0xAC, 0x45, 0x18, 0x65,
              0xD7, 0x89, 0x04, 0xC2)

/* A parameterless procedure that RunMethod runs: call proc(data) once. It
 * does not raise; it reports through the response. */
typedef void(STDMETHODCALLTYPE* KVWebMethodProc)(void* data);

/* The page (browser frame) that made a call. It outlives the call: the
 * library keeps a reference inside callback objects to call page functions
 * later. 18 operations of its own. */
#undef INTERFACE
#define INTERFACE IWebContext
DECLARE_INTERFACE_(IWebContext, IWebBase) {
  KV_IWEBBASE_SLOTS
  /* 1 */ STDMETHOD(Reserved1)(THIS) PURE; /* not called */
  /* 2 */ STDMETHOD(Reserved2)(THIS) PURE; /* not called */
  /* 3 */ STDMETHOD(Reserved3)(THIS) PURE; /* not called */
  /* 4 */ STDMETHOD(Reserved4)(THIS) PURE; /* not called */
  /* The native window of the browser that hosts the page; the window
   * methods walk up from it to the frame window. A host without a window
   * answers NULL (S_OK): the window methods then report false or {}. */
  /* 5 */ STDMETHOD(GetWindowHandle)(THIS_ HWND * window) PURE;
  /* Runs proc(data). With mainThread TRUE the host runs it on its main
   * (user-interface) thread, marshalling the call when it is made on
   * another thread; with FALSE on any thread (the calling one is fine). In
   * every case RunMethod returns only after proc has returned. A RunMethod
   * that returns without having run proc fails the page call (the library
   * reports "IWebContext.RunMethod did not run the method (0x<HRESULT>)"). */
  /* 6 */ STDMETHOD(RunMethod)(THIS_ BOOL mainThread, KVWebMethodProc proc, void* data) PURE;
  /* 7 */ STDMETHOD(Reserved7)(THIS) PURE; /* not called */
  /* 8 */ STDMETHOD(Reserved8)(THIS) PURE; /* not called */
  /* Decodes one percent-encoded URL component (the query values of
   * GetUrlParams) as JavaScript's decodeURIComponent does, without ever
   * failing: each "%XX" is one byte and the bytes are read as UTF-8 (an
   * invalid sequence becomes U+FFFD); "+" stays "+"; a "%" that is not
   * followed by two hexadecimal digits stays as it is. A failed HRESULT
   * leaves the value undecoded. */
  /* 9 */ STDMETHOD(UrlDecode)(THIS_ LPCWSTR text, BSTR * decoded) PURE;
  /* 10 */ STDMETHOD(Reserved10)(THIS) PURE; /* not called */
  /* Calls the page's global function `name` with the arguments and returns
   * without waiting for it; the library uses no return value. A VT_BOOL or
   * VT_BSTR argument reaches the page as a Boolean or string; a VT_UNKNOWN
   * argument is an IWebScript whose text the host inserts as a script
   * expression (not quoted). May be called on any thread; calls for one
   * page must reach it in the order they were made. */
  /* 11 */ STDMETHOD(CallFunction)(THIS_ LPCWSTR name, const VARIANT* args, UINT count) PURE;
  /* 12 */ STDMETHOD(Reserved12)(THIS) PURE; /* not called */
  /* 13 */ STDMETHOD(Reserved13)(THIS) PURE; /* not called */
  /* 14 */ STDMETHOD(Reserved14)(THIS) PURE; /* not called */
  /* File dialogs. The host shows the dialog (it may return before it
   * closes), keeps a reference to callback and later reports the chosen
   * path or paths through callback->OnResult, once. acceptTypes is the
   * page's filter text. */
  /* 15 */ STDMETHOD(OpenFileDialog)(THIS_ LPCWSTR title, LPCWSTR defaultFileName, LPCWSTR acceptTypes,
                                     IWebRunFileDialogCallback * callback) PURE;
  /* 16 */ STDMETHOD(OpenFilesDialog)(THIS_ LPCWSTR title, LPCWSTR defaultFileName, LPCWSTR acceptTypes,
                                      IWebRunFileDialogCallback * callback) PURE;
  /* 17 */ STDMETHOD(SaveFileDialog)(THIS_ LPCWSTR title, LPCWSTR defaultFileName, LPCWSTR acceptTypes,
                                     IWebRunFileDialogCallback * callback) PURE;
  /* 18 */ STDMETHOD(OpenFolderDialog)(THIS_ LPCWSTR title, LPCWSTR defaultFileName,
                                       IWebRunFileDialogCallback * callback) PURE;
};
KV_DEFINE_IID(IWebContext, "DB718499-4F7F-4F98-AAA1-A7505788EFAF", 0xDB718499, 0x4F7F, 0x4F98, 0xAA, 0xA1, 0xA7, 0x50,
              0x57, 0x88, 0xEF, 0xAF)

#undef INTERFACE

#endif /* KVNATIVE_HOST_H */
