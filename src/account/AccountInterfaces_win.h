// The binary interface of the maker's account and web login libraries
// ("KVAccount.dll", "KVWebLogin.dll") as the bridge uses it. Shared by the
// bridge and the test doubles that stand in for the libraries.
//
// Publishing: once loaded anywhere in the process, each library registers a
// global window class ("kelvor.kvaccount.class", "kelvor.kvweblogin.class")
// whose procedure field holds the address of its entry record (read it with
// GetClassInfoExW: the ANSI query may hand out a procedure handle instead of
// the stored value). A consumer that finds the class attaches to the record
// and does not load the library again.
//
// Interfaces: the slots the bridge calls are named; every other slot is a
// placeholder (Reserved<n>, n being the slot counted from QueryInterface as
// 0) that the bridge never calls. All operations are stdcall. In-texts are
// zero-terminated UTF-16 that the callee copies (the bridge passes BSTRs, so
// a library may read them either way); out-texts are BSTRs that the callee
// allocates and the caller frees. Operations without a result of
// their own return HRESULT; a failure reads as "no value".
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

inline constexpr wchar_t kKVAccountClassName[] = L"kelvor.kvaccount.class";
inline constexpr wchar_t kKVWebLoginClassName[] = L"kelvor.kvweblogin.class";

struct TKVSiblingEntry;

// Routines of the entry record. `holder` is the consumer's variable that
// holds the record's address; `caller` the consumer's module.
using TKVAttachRoutine = void(STDMETHODCALLTYPE*)(TKVSiblingEntry** holder, HMODULE caller);
using TKVDetachRoutine = void(STDMETHODCALLTYPE*)(TKVSiblingEntry** holder, HMODULE caller);
// The address of the library's variable that holds its service interface.
using TKVServiceRoutine = IUnknown**(STDMETHODCALLTYPE*)(TKVSiblingEntry* entry);

// The entry record: pointer-sized fields.
struct TKVSiblingEntry {
  void* Reserved0;
  void* Reserved1;
  TKVAttachRoutine Attach;    // field 2
  TKVDetachRoutine Detach;    // field 3
  void* Reserved4;
  TKVServiceRoutine Service;  // field 5
};

// Handlers the bridge registers with the libraries, each with the data value
// it registered.
// The signed-in user changed: the old and new user's JSON texts (empty for
// none), the application that changed it and its process id.
using TKVUserChangedRoutine = void(STDMETHODCALLTYPE*)(LPCWSTR oldUser, LPCWSTR newUser, LPCWSTR appId,
                                                       DWORD processId, void* data);
// The library asks for the area code: the routine stores a new BSTR.
using TKVAreaCodeRoutine = void(STDMETHODCALLTYPE*)(BSTR* areaCode, void* data);
// An event with one text (a company added, the user's information updated).
using TKVTextRoutine = void(STDMETHODCALLTYPE*)(LPCWSTR text, void* data);
// A message with two texts; the other values carry nothing for the bridge.
using TKVMessageRoutine = void(STDMETHODCALLTYPE*)(INT_PTR unused1, LPCWSTR text1, LPCWSTR text2, INT_PTR unused2,
                                                   void* data);

// A user of the account library.
struct IKVAccountUser : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE ToJson(BSTR* json) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  // 6, 7, 9: the three identifying texts; a user is accepted only when all
  // three are non-empty.
  virtual HRESULT STDMETHODCALLTYPE GetIdentity1(BSTR* text) = 0;  // 6
  virtual HRESULT STDMETHODCALLTYPE GetIdentity2(BSTR* text) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIdentity3(BSTR* text) = 0;  // 9
};

// The sign-in session.
struct IKVAccountSession : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDomain(BSTR* domain) = 0;  // 6
  virtual BOOL STDMETHODCALLTYPE Logined() = 0;                   // 7
  // The current user (AddRef'ed), or none.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentUser(IKVAccountUser** user) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDomain(LPCWSTR domain) = 0;  // 13
  // A user signs in; none signs out.
  virtual HRESULT STDMETHODCALLTYPE SetCurrentUser(IKVAccountUser* user) = 0;  // 14
  // Replaces the user-changed handler; a null routine removes it.
  virtual HRESULT STDMETHODCALLTYPE SetUserChangedHandler(TKVUserChangedRoutine routine, void* data) = 0;  // 15
};

// The account library's service.
struct IKVAccountService : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAppID(BSTR* appId) = 0;    // 7
  virtual HRESULT STDMETHODCALLTYPE GetSecret(BSTR* secret) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSession(IKVAccountSession** session) = 0;  // 10
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  // `reserved` is 0.
  virtual HRESULT STDMETHODCALLTYPE Configure(LPCWSTR appId, LPCWSTR secret, INT_PTR reserved) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved19() = 0;
  // A user object made from the page's JSON text (AddRef'ed).
  virtual HRESULT STDMETHODCALLTYPE MakeUser(LPCWSTR json, IKVAccountUser** user) = 0;  // 20
};

// The web login library's service: the maker's web forms.
struct IKVWebLoginService : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCompanyBindType(BSTR* bindType) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE Reserved10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved12() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved18() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved19() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDebugMode(BOOL debug) = 0;  // 20
  virtual HRESULT STDMETHODCALLTYPE Reserved21() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompanyBindType(LPCWSTR bindType) = 0;  // 22
  virtual HRESULT STDMETHODCALLTYPE Reserved23() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved24() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved25() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved26() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved27() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved28() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved29() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved30() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved31() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved32() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved33() = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE Reserved35() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved36() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved37() = 0;
  // A modeless form; the library's integer.
  virtual INT32 STDMETHODCALLTYPE Show(LPCWSTR url, INT32 width, INT32 height, BOOL stayOnTop) = 0;  // 38
  virtual HRESULT STDMETHODCALLTYPE Reserved39() = 0;
  // A modal form; returns when it closed, with the form's integer.
  virtual INT32 STDMETHODCALLTYPE ShowModal(LPCWSTR url, INT32 width, INT32 height) = 0;  // 40
  virtual HRESULT STDMETHODCALLTYPE Reserved41() = 0;
  // 42-45: the bridge's routines, each with its data value; a null routine
  // removes one.
  virtual HRESULT STDMETHODCALLTYPE SetAreaCodeRoutine(TKVAreaCodeRoutine routine, void* data) = 0;      // 42
  virtual HRESULT STDMETHODCALLTYPE SetAddCompanyRoutine(TKVTextRoutine routine, void* data) = 0;        // 43
  virtual HRESULT STDMETHODCALLTYPE SetUpdateUserInfoRoutine(TKVTextRoutine routine, void* data) = 0;    // 44
  virtual HRESULT STDMETHODCALLTYPE SetGetMessageRoutine(TKVMessageRoutine routine, void* data) = 0;     // 45
};

// The second interface of the web login service: a modal form with a text
// result. Preferred to ShowModal where the service offers it.
struct IKVWebLoginService2 : public IKVWebLoginService {
  virtual HRESULT STDMETHODCALLTYPE ShowModalText(BSTR* result, LPCWSTR url, INT32 width, INT32 height) = 0;  // 46
};

// {8847473C-F8D3-4B81-B304-EAD322386DEB}
inline constexpr IID IID_IKVWebLoginService2 = {0x8847473C, 0xF8D3, 0x4B81, {0xB3, 0x04, 0xEA, 0xD3, 0x22, 0x38, 0x6D, 0xEB}};
