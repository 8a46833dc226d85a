/*
 * Holds one verify-only CryptoAPI context for the process, acquired lazily with a double-checked
 * lock and released on request. It also turns failed CryptoAPI calls into ENativeError exceptions.
 */
#include "public/crypto/CryptoProvider_win.h"

#include <atomic>
#include <mutex>

#include "public/base/NativeError.h"
#include "public/win/NativePublic_win.h"

namespace {

std::mutex g_providerLock;
std::atomic<HCRYPTPROV> g_provider{0};

}  // namespace

HCRYPTPROV CryptoProvider() {
  // The acquire load pairs with the release store below, so a nonzero handle seen without the lock
  // is fully published.
  if (const HCRYPTPROV provider = g_provider.load(std::memory_order_acquire)) return provider;
  const std::lock_guard lock(g_providerLock);
  // Checks again under the lock, because another thread may have acquired the context in between.
  if (const HCRYPTPROV provider = g_provider.load(std::memory_order_relaxed)) return provider;
  HCRYPTPROV provider = 0;
  CheckCrypto(CryptAcquireContextW(&provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT),
              u"CryptAcquireContext");
  // Stored only after success; a failed acquire throws and leaves 0, so the next call tries again.
  g_provider.store(provider, std::memory_order_release);
  return provider;
}

void ReleaseCryptoProvider() {
  const std::lock_guard lock(g_providerLock);
  // exchange clears the shared handle before releasing it, so a later call acquires a new context.
  if (const HCRYPTPROV provider = g_provider.exchange(0)) CryptReleaseContext(provider, 0);
}

void CheckCrypto(BOOL ok, std::u16string_view call) {
  if (ok) return;
  // The error code is read before the message strings are built, since that work could change it.
  const DWORD error = GetLastError();
  throw ENativeError(std::u16string(call) + u": " + SystemErrorMessage(error));
}
