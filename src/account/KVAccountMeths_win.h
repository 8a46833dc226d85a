// TKVAccountMeths: the account sub-object of the service object (KVAccount,
// also Account). Pages reach the signed-in user of the maker's tools through
// the account library ("KVAccount.dll"); without it every operation answers
// its empty result and calls nothing.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "public/win/WinVariant.h"
#include "src/account/SiblingLibrary_win.h"

class TKVAccountMeths {
 public:
  TKVAccountMeths() = default;
  // Takes its handler back from the library and waits for running calls.
  ~TKVAccountMeths();
  TKVAccountMeths(const TKVAccountMeths&) = delete;
  TKVAccountMeths& operator=(const TKVAccountMeths&) = delete;

  // The library is attached and its class registered (the first call
  // attaches).
  bool Enabled();
  // False when either text is empty or "undefined"; otherwise configures.
  bool Config(const std::u16string& appId, const std::u16string& appSecret);
  std::u16string AppID();
  std::u16string Secret();
  std::u16string GetDomain();
  void SetDomain(const std::u16string& domain);
  bool Logined();
  // The current user's JSON text; empty when nobody is signed in.
  std::u16string GetLoginedUser();
  // "", "null" or "undefined" sign out. Other text makes a user, who becomes
  // the current user only when its three identifying texts are all there.
  bool SetLoginedUser(const std::u16string& data);
  // Stores the page callback (an empty value clears it) and installs the
  // handler that calls it with the change's record.
  bool OnLoginUserChanged(const TVariant& callback);

 private:
  static void STDMETHODCALLTYPE UserChanged(LPCWSTR oldUser, LPCWSTR newUser, LPCWSTR appId, DWORD processId,
                                            void* data);
  IKVAccountService* Service();
  TForeignRef<IKVAccountSession> Session();

  // The library calls the handler on threads of its own.
  std::mutex lock_;
  TVariant onLoginUserChanged_;
  bool handlerInstalled_ = false;
  TRoutineGate gate_;
};
