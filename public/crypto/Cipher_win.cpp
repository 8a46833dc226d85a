/*
 * Runs AES-128 and DES in ECB mode through the CryptoAPI provider and builds the two containers
 * from the framing helpers. Each transform imports a fresh key from raw bytes, sets ECB and
 * transforms a copy of the input in place without padding. AES text goes to UTF-8, is laid out as
 * a container, has everything after the header encrypted, and is written as hexadecimal text;
 * decryption runs the reverse path. A protected configuration file stores the MD5 text of its
 * payload first; in that payload only the whole 8-byte blocks are DES-encrypted.
 */
#include "public/crypto/Cipher_win.h"

#include <cstddef>

#include "public/crypto/CipherText.h"
#include "public/crypto/CryptoProvider_win.h"
#include "public/base/FileBytes.h"
#include "public/crypto/Hash_win.h"
#include "public/base/NativeError.h"
#include "public/base/TextConv.h"

namespace {

size_t BlockSize(TBlockCipher cipher) { return cipher == TBlockCipher::Aes128 ? kAesBlockSize : kDesBlockSize; }

// A key of the provider from raw bytes, in ECB mode.
class TEcbKey {
 public:
  TEcbKey(TBlockCipher cipher, std::string_view key) {
    const size_t expected = cipher == TBlockCipher::Aes128 ? kAesKeySize : kDesKeySize;
    // The blob array is sized for the larger AES key, so this check keeps a key from overrunning
    // it or leaving the algorithm's expected length unmet.
    if (key.size() != expected) RaiseAssertion(u"EcbKey: wrong key size");
    struct {
      BLOBHEADER header;
      DWORD size;
      BYTE bytes[kAesKeySize];
    } blob{};
    blob.header.bType = PLAINTEXTKEYBLOB;
    blob.header.bVersion = CUR_BLOB_VERSION;
    blob.header.aiKeyAlg = cipher == TBlockCipher::Aes128 ? CALG_AES_128 : CALG_DES;
    blob.size = static_cast<DWORD>(key.size());
    key.copy(reinterpret_cast<char*>(blob.bytes), key.size());
    // Counts only the bytes in use, so a DES blob is the header, the size field and 8 key bytes.
    const DWORD blobSize = static_cast<DWORD>(offsetof(decltype(blob), bytes) + key.size());
    CheckCrypto(CryptImportKey(CryptoProvider(), reinterpret_cast<const BYTE*>(&blob), blobSize, 0, 0, key_.put()),
                u"CryptImportKey");
    // Clears the stack copy of the key bytes once the provider holds the key.
    SecureZeroMemory(&blob, sizeof(blob));
    const DWORD mode = CRYPT_MODE_ECB;
    // With ECB each block is transformed on its own, and no initialisation vector is involved.
    CheckCrypto(CryptSetKeyParam(key_.get(), KP_MODE, reinterpret_cast<const BYTE*>(&mode), 0), u"CryptSetKeyParam");
  }

  HCRYPTKEY get() const { return key_.get(); }

 private:
  unique_hcryptkey key_;
};

void RequireWholeBlocks(TBlockCipher cipher, std::string_view blocks) {
  // With Final set to FALSE the provider neither adds nor strips padding, so partial blocks are
  // refused here.
  if (blocks.size() % BlockSize(cipher) != 0) RaiseAssertion(u"Ecb: data is not a whole number of blocks");
}

// Not the final call, so the provider adds and strips no padding.
std::string Transform(TBlockCipher cipher, std::string_view key, std::string_view blocks, bool encrypt) {
  RequireWholeBlocks(cipher, blocks);
  std::string out(blocks);
  // Empty input returns before any key is imported, so the key size goes unchecked in that case.
  if (out.empty()) return out;
  const TEcbKey ecb(cipher, key);
  DWORD size = static_cast<DWORD>(out.size());
  auto* data = reinterpret_cast<BYTE*>(out.data());
  if (encrypt) {
    // The buffer length equals the data length; no spare room is needed because no padding block
    // is appended.
    CheckCrypto(CryptEncrypt(ecb.get(), 0, FALSE, 0, data, &size, size), u"CryptEncrypt");
  } else {
    CheckCrypto(CryptDecrypt(ecb.get(), 0, FALSE, 0, data, &size), u"CryptDecrypt");
  }
  out.resize(size);
  return out;
}

}  // namespace

std::string EcbEncrypt(TBlockCipher cipher, std::string_view key, std::string_view blocks) {
  return Transform(cipher, key, blocks, true);
}

std::string EcbDecrypt(TBlockCipher cipher, std::string_view key, std::string_view blocks) {
  return Transform(cipher, key, blocks, false);
}

std::u16string AesEncryptText(std::u16string_view data, std::u16string_view keyText) {
  const std::string key = FormAesKey(keyText);
  // For "hello", the layout is an 8-byte header and one 16-byte block. That makes 24 bytes, or 48
  // hexadecimal digits.
  std::string container = AesContainerLayout(Utf16ToUtf8(data));
  const std::string sealed = EcbEncrypt(TBlockCipher::Aes128, key, std::string_view(container).substr(kAesHeaderSize));
  // Only the blocks are replaced; the length header stays in clear text in front of them.
  container.replace(kAesHeaderSize, std::string::npos, sealed);
  return BytesToHex(container, true);
}

std::u16string AesDecryptText(std::u16string_view data, std::u16string_view keyText) {
  const std::string key = FormAesKey(keyText);
  const std::string bytes = HexToBytes(data);
  const TAesContainer container = ParseAesContainer(bytes);
  return AesContainerText(EcbDecrypt(TBlockCipher::Aes128, key, container.blocks), container.length);
}

int ReadProtectedConfig(std::u16string_view fileName, std::u16string_view keyText, std::string& plaintext) {
  // Cleared first so that every failing return leaves `plaintext` empty.
  plaintext.clear();
  // Declared outside the try block because `parts` views into `file`, and the second block still
  // reads the payload through it.
  std::string file;
  TProtectedConfig parts;
  try {
    file = ReadFileBytes(fileName);
    parts = SplitProtectedConfig(file);
    if (!ProtectedDigestMatches(parts.digestText, HashBytes(THashAlgorithm::Md5, parts.payload))) {
      // The digest is checked against the stored (encrypted) payload before any decryption is
      // attempted.
      return kProtectedConfigDigestMismatch;
    }
  } catch (...) {
    // Any exception while reading, splitting or hashing maps to the unreadable code.
    return kProtectedConfigUnreadable;
  }
  try {
    // For a 20-byte payload, 16 bytes are decrypted and the last 4 are appended as stored.
    const size_t whole = ProtectedBlockBytes(parts.payload.size());
    std::string out = EcbDecrypt(TBlockCipher::Des, FormDesKey(keyText), parts.payload.substr(0, whole));
    out.append(parts.payload.substr(whole));
    // Assigned only after both steps succeed.
    plaintext = std::move(out);
    return kProtectedConfigOk;
  } catch (...) {
    return kProtectedConfigDecryptError;
  }
}

std::string SealProtectedConfig(std::string_view plaintext, std::u16string_view keyText) {
  const size_t whole = ProtectedBlockBytes(plaintext.size());
  std::string payload = EcbEncrypt(TBlockCipher::Des, FormDesKey(keyText), plaintext.substr(0, whole));
  payload.append(plaintext.substr(whole));
  // The digest covers the encrypted payload, which is what ReadProtectedConfig hashes. The 32
  // ASCII digits convert to 32 UTF-8 bytes.
  return Utf16ToUtf8(BytesToHex(HashBytes(THashAlgorithm::Md5, payload), true)) + payload;
}
