/*
 * Tracking methods for pages that fetch the process-wide SDK object on every call, so the first
 * call loads and starts the SDK. Init stores the ids that the two-argument Track passes on to the
 * four-argument one.
 */
#include "src/hotgather/HotGatherMethods_win.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <new>

#include "public/base/NativeError.h"
#include "public/base/TextConv.h"
#include "public/win/WinText.h"
#include "src/hotgather/EnvRefresh_win.h"
#include "src/hotgather/HotGatherRecord.h"

bool THotGatherMethods::Enable() {
  // Empty once the library has begun to unload.
  const std::shared_ptr<TEnvRefresh> sdk = TEnvRefresh::Instance();
  return sdk && sdk->Loaded();
}

void THotGatherMethods::Init(const std::u16string& uid, const std::u16string& pid) {
  uid_ = uid;
  pid_ = pid;
}

bool THotGatherMethods::Track(const std::u16string& theme, const std::u16string& data) {
  // The stored ids go in pid-then-uid order; without an earlier Init both are empty and the call
  // returns false.
  return Track(theme, data, pid_, uid_);
}

bool THotGatherMethods::Track(const std::u16string& theme, const std::u16string& data, const std::u16string& pid,
                              const std::u16string& uid) {
  try {
    // The local reference keeps the SDK loaded for this call even if Finalize runs meanwhile.
    const std::shared_ptr<TEnvRefresh> sdk = TEnvRefresh::Instance();
    if (!sdk || !sdk->Loaded() || uid.empty() || pid.empty()) return false;
    return sdk->Track(uid, pid, theme, GatherRecord(data));
  } catch (const ENativeError& e) {
    const std::u16string text = u"[THotGatherMethods.Track]" + e.Message();
    OutputDebugStringW(as_wcstr(text.c_str()));
  } catch (const std::exception& e) {
    const std::u16string text = u"[THotGatherMethods.Track]" + Utf8ToUtf16(e.what());
    OutputDebugStringW(as_wcstr(text.c_str()));
  }
  return false;
}
