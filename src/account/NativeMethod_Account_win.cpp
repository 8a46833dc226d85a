// The account and web form sub-objects of the service object.
#include "src/account/KVAccountMeths_win.h"
#include "src/account/WebFormMethods_win.h"
#include "src/bridge/NativeMethod_win.h"

TKVAccountMeths* TNativeMethod::KVAccount() {
  return SubObject(kvAccount_, [] { return new TKVAccountMeths(); });
}

TWebFormMethods* TNativeMethod::WebForm() {
  return SubObject(webForm_, [this] { return new TWebFormMethods(*this); });
}
