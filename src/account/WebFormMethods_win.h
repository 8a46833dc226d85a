// TWebFormMethods: the web form sub-object of the service object. Pages show
// the maker's web forms (login, company binding, messages) through the web
// login library ("KVWebLogin.dll") and hear of its events; without the
// library every operation answers its empty result and calls nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include "public/win/WinVariant.h"
#include "src/account/SiblingLibrary_win.h"

class TNativeMethod;

class TWebFormMethods {
 public:
  // With the library there, sets it up: initialises it, registers the
  // area-code and event routines and passes the host's debug setting
  // ("debug" of [system] in config.ini beside the host program, "1" = on).
  explicit TWebFormMethods(TNativeMethod& owner);
  // Takes the routines back from the library and waits for running calls.
  ~TWebFormMethods();
  TWebFormMethods(const TWebFormMethods&) = delete;
  TWebFormMethods& operator=(const TWebFormMethods&) = delete;

  // The library is attached and its class registered.
  bool Enabled();
  std::u16string GetCompanyBindType();
  void SetCompanyBindType(const std::u16string& bindType);
  // A modeless form; on top when `styles` (JSON) has "stayOnTop": true.
  // Every "\" of the url becomes "/". The library's integer, 0 without it.
  int32_t Show(const std::u16string& url, int32_t width, int32_t height, const std::u16string& styles);
  int32_t Show(const std::u16string& url, int32_t width, int32_t height, bool stayOnTop);
  // A modal form, on the calling thread until it closes: its result text
  // (the integer of the older form operation as decimal text).
  std::u16string Modal(const std::u16string& url, int32_t width, int32_t height);
  // Store the page callback of an event; an empty value clears it.
  bool OnAddCompany(const TVariant& callback);
  bool OnUpdateUserInfo(const TVariant& callback);
  bool OnGetMessage(const TVariant& callback);

 private:
  static void STDMETHODCALLTYPE AreaCodeRoutine(BSTR* areaCode, void* data);
  static void STDMETHODCALLTYPE AddCompanyRoutine(LPCWSTR text, void* data);
  static void STDMETHODCALLTYPE UpdateUserInfoRoutine(LPCWSTR text, void* data);
  static void STDMETHODCALLTYPE GetMessageRoutine(INT_PTR unused1, LPCWSTR text1, LPCWSTR text2, INT_PTR unused2,
                                                  void* data);
  IKVWebLoginService* Service();
  bool Store(TVariant TWebFormMethods::*slot, const TVariant& callback);
  // For a routine: calls the page callback stored in `slot`, read under the
  // lock, with `args`.
  static void CallStored(void* data, TVariant TWebFormMethods::*slot, std::initializer_list<TVariant> args);

  TNativeMethod& owner_;
  bool setUp_ = false;
  // The library calls the routines on threads of its own.
  std::mutex lock_;
  TVariant onAddCompany_;
  TVariant onUpdateUserInfo_;
  TVariant onGetMessage_;
  TRoutineGate gate_;
};

// Every "\" of a form's url as "/".
std::u16string FormUrl(std::u16string url);
