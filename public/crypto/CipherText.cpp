/*
 * Implements the byte framing around the ciphers: hexadecimal text in both directions, AES and DES
 * key forming, the length-prefixed AES container and the split of a protected configuration file
 * into digest text and payload. Nothing here encrypts. The cipher module lays out a container,
 * transforms the bytes after the header, and later parses it and cuts the decrypted text back to
 * its stored length.
 */
#include "public/crypto/CipherText.h"

#include "public/base/NativeError.h"
#include "public/base/NativeStrings.h"
#include "public/base/TextConv.h"

std::u16string BytesToHex(std::string_view bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  // The output is sized once at two units per byte; byte 0xA5 fills positions 2i and 2i+1 with '5'
  // after 'A' (or 'a').
  std::u16string out(bytes.size() * 2, u'0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = digits[b >> 4];
    out[2 * i + 1] = digits[b & 15];
  }
  return out;
}

std::string HexToBytes(std::u16string_view text) {
  std::string out;
  // Rounding up counts a lone final digit as a byte of its own: five digits give three bytes.
  out.reserve((text.size() + 1) / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    // substr clamps at the end, so the last pair may hold one digit; a lone "F" yields byte 0x0F.
    const std::u16string_view pair = text.substr(i, 2);
    int value = 0;
    for (char16_t c : pair) {
      const int d = HexDigit(c);
      if (d < 0) throw ENativeError(u"'" + std::u16string(pair) + u"' is not a valid hexadecimal number");
      value = value << 4 | d;
    }
    out += static_cast<char>(value);
  }
  return out;
}

std::string FormAesKey(std::u16string_view keyText) {
  // An empty key text is swapped for the default text before conversion.
  std::string key = Utf16ToAnsi(keyText.empty() ? std::u16string_view(kAesDefaultKeyText) : keyText);
  // resize both truncates and zero-fills: a 5-byte text gets 11 zero bytes, and a 20-byte text
  // loses its last 4.
  key.resize(kAesKeySize, '\0');
  return key;
}

std::string AesContainerLayout(std::string_view plain) {
  // Rounds up to whole blocks: 17 bytes need 2 blocks, 16 need 1, and 0 need none.
  const size_t blocks = (plain.size() + kAesBlockSize - 1) / kAesBlockSize;
  std::string out(kAesHeaderSize + blocks * kAesBlockSize, '\0');
  uint64_t length = plain.size();
  // Little-endian: a length of 300 (0x12C) writes 0x2C and 0x01, then six zero bytes.
  for (size_t i = 0; i < kAesHeaderSize; ++i, length >>= 8) out[i] = static_cast<char>(length & 0xFF);
  // Replacing a span of the same length overwrites in place, so the zero padding after `plain`
  // stays.
  out.replace(kAesHeaderSize, plain.size(), plain);
  return out;
}

TAesContainer ParseAesContainer(std::string_view bytes) {
  if (bytes.size() < kAesHeaderSize) throw ENativeError(u"Stream read error");
  uint64_t length = 0;
  // Walks the header from its last byte to its first to rebuild the little-endian length that
  // AesContainerLayout wrote.
  for (size_t i = kAesHeaderSize; i-- > 0;) length = length << 8 | static_cast<unsigned char>(bytes[i]);
  const std::string_view blocks = bytes.substr(kAesHeaderSize);
  // At least one whole block must follow the header.
  if (blocks.empty() || blocks.size() % kAesBlockSize != 0) throw ENativeError(u"Invalid buffer size for decryption");
  return {length, blocks};
}

std::u16string AesContainerText(std::string_view decrypted, uint64_t length) {
  // Only shortens: a length beyond the decrypted bytes keeps them all, padding included.
  if (length < decrypted.size()) decrypted = decrypted.substr(0, static_cast<size_t>(length));
  std::u16string text;
  TryUtf8ToUtf16(decrypted, text);
  return text;
}

std::string FormDesKey(std::u16string_view keyText) {
  std::string key(kDesKeySize, '?');
  // The key starts as eight '?' bytes, so short text is padded. Only the low byte of each unit is
  // kept, so u'é' (0x00E9) becomes 0xE9.
  for (size_t i = 0; i < kDesKeySize && i < keyText.size(); ++i) key[i] = static_cast<char>(keyText[i] & 0xFF);
  return key;
}

TProtectedConfig SplitProtectedConfig(std::string_view file) {
  // A file shorter than 32 bytes is all digest text with an empty payload.
  const size_t n = file.size() < kProtectedDigestSize ? file.size() : kProtectedDigestSize;
  return {file.substr(0, n), file.substr(n)};
}

bool ProtectedDigestMatches(std::string_view digestText, std::string_view payloadMd5) {
  const std::u16string expected = BytesToHex(payloadMd5, true);
  if (digestText.size() != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Each stored byte is widened without sign extension and compared unit by unit, so a
    // lower-case digit does not match.
    if (static_cast<char16_t>(static_cast<unsigned char>(digestText[i])) != expected[i]) return false;
  }
  return true;
}
