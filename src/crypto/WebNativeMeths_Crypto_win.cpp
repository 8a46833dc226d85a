// Web methods of hashes, encodings, keys and ciphers.
#include "public/crypto/CipherText.h"
#include "public/crypto/Cipher_win.h"
#include "public/base/NativeStrings.h"
#include "src/bridge/ScriptCallbacks_win.h"
#include "src/bridge/WebMethodBind_win.h"

namespace {

// The script of an encrypted page script: the container's text under the
// script key, trimmed, with tabs and CR LF pairs as blanks so that it reads
// as one line.
std::u16string DecryptPageScript(std::u16string_view container) {
  std::u16string script(TrimBlanks(AesDecryptText(container, kAesScriptKeyText)));
  std::u16string out;
  out.reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    if (script[i] == u'\r' && i + 1 < script.size() && script[i + 1] == u'\n') {
      out += u' ';
      ++i;
    } else {
      out += script[i] == u'\t' ? u' ' : script[i];
    }
  }
  return out;
}

// Calls the page function `name` with the value of calling the function
// expression `script`.
void CallWithScriptResult(IWebContext* context, const std::u16string& name, std::u16string_view script) {
  TVariantArray args(1);
  args.Set(0, ScriptArgument(u"(" + std::u16string(script) + u")()"));
  CallPageFunction(context, name, args);
}

void EvalEncryptScript(TWebCall& c) {
  const std::u16string script = DecryptPageScript(c.Text(u"encryptScript"));
  const std::u16string onDone = c.Text(u"onDone");
  if (!script.empty() && !onDone.empty()) CallWithScriptResult(c.Context(), onDone, script);
  c.Result(!script.empty());
}

using N = TNativeMethod;

const TWebMethodBinding kBindings[] = {
    Bind<u"CreateTimeStamp", &N::CreateTimeStamp>(),
    Bind<u"CreateAppKey", &N::CreateAppKey>(),
    Bind<u"CreateGUID", &N::CreateGUID>(),
    Bind<u"GetStrMd5Code", &N::GetStrMd5Code>(),
    Bind<u"GetStrSHA1Code", &N::GetStrSHA1Code>(),
    Bind<u"GetFileMd5Code", &N::GetFileMd5Code>(),
    Bind<u"GetFileSha1Code", &N::GetFileSHA1Code>(),
    {u"EvalEncryptScript", EvalEncryptScript},
    Bind<u"AESEncrypt", &N::AESEncrypt>(),
    Bind<u"AESDecrypt", &N::AESDecrypt>(),
    Bind<u"Base64Encode", &N::Base64Encode>(),
    Bind<u"Base64Decode", &N::Base64Decode>(),
};
const TWebMethodRegistration kRegistration(kBindings);

}  // namespace
