// The platform's crypto provider (CryptoAPI): owners of its handles and the
// process's provider context the hash and cipher modules use.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <string_view>

#include "public/win/WinHandle.h"

namespace win_detail {
inline void DestroyCryptHashFn(HCRYPTHASH h) { ::CryptDestroyHash(h); }
inline void DestroyCryptKeyFn(HCRYPTKEY h) { ::CryptDestroyKey(h); }
}  // namespace win_detail

using unique_hcrypthash = unique_any<HCRYPTHASH, win_detail::DestroyCryptHashFn>;
using unique_hcryptkey = unique_any<HCRYPTKEY, win_detail::DestroyCryptKeyFn>;

// The process's verify-only context of the enhanced RSA and AES provider,
// which has MD5, SHA-1, AES and DES. Acquiring one costs milliseconds, the
// hashing of a short text a microsecond: it is acquired on first use (from
// any thread) and kept until ReleaseCryptoProvider; hash objects and keys
// are made from it per call. Raises ENativeError when it cannot be acquired,
// and the next call tries again.
HCRYPTPROV CryptoProvider();
// Releases the process's context (the library's unload); a later use
// acquires a new one. No hash object or key may be in use meanwhile.
void ReleaseCryptoProvider();

// Raises ENativeError "<call>: <system text of GetLastError()>" unless `ok`.
void CheckCrypto(BOOL ok, std::u16string_view call);
