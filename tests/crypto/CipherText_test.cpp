/*
 * Tests the byte and text helpers used around the ciphers: hex conversion, how AES and DES keys
 * are formed from key text, the AES container's length header and block padding, cutting decrypted
 * text back to its stored length, and splitting a protected configuration file into its digest
 * text and payload. Each function is checked on its own, with no encryption performed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "public/crypto/CipherText.h"
#include "public/base/NativeError.h"
#include "public/base/TextConv.h"

namespace {

// Returns the message of an `ENativeError` thrown by `body`, or the marker "(no error)".
// Exceptions of any other type propagate to the test.
std::u16string ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ENativeError& e) {
    return e.Message();
  }
  return u"(no error)";
}

TEST(CipherText, Hex) {
  // The flag picks upper-case hex digits when true.
  EXPECT_EQ(BytesToHex(std::string("\x00\x9f\xff", 3), true), u"009FFF");
  EXPECT_EQ(BytesToHex(std::string("\x00\x9f\xff", 3), false), u"009fff");
  EXPECT_EQ(HexToBytes(u"009FfF"), std::string("\x00\x9f\xff", 3));
  EXPECT_EQ(HexToBytes(u""), "");
  // A lone final digit is a byte of its own, so it counts against whole blocks.
  EXPECT_EQ(HexToBytes(u"41F"), "A\x0F");
  EXPECT_EQ(ErrorOf([] { HexToBytes(u"00ZZ"); }), u"'ZZ' is not a valid hexadecimal number");
  // The error quotes the two-character group that holds the bad digit. Spaces, signs and
  // full-width digits are all rejected.
  EXPECT_EQ(ErrorOf([] { HexToBytes(u"0 1"); }), u"'0 ' is not a valid hexadecimal number");
  EXPECT_EQ(ErrorOf([] { HexToBytes(u"0-"); }), u"'0-' is not a valid hexadecimal number");
  EXPECT_EQ(ErrorOf([] { HexToBytes(u"\uFF10\uFF11"); }), u"'\uFF10\uFF11' is not a valid hexadecimal number");
}

TEST(CipherText, AesKeyFromAnsiBytes) {
  // Empty key text gives the same 16 bytes as `kAesDefaultKeyText`. Shorter text is padded with
  // zero bytes to 16, and longer text is cut to 16 bytes.
  EXPECT_EQ(FormAesKey(u""), "Hq7!Tz3#Lm9$Vb2w");
  EXPECT_EQ(FormAesKey(kAesDefaultKeyText), FormAesKey(u""));
  EXPECT_EQ(FormAesKey(u"k"), std::string("k") + std::string(15, '\0'));
  EXPECT_EQ(FormAesKey(kAesScriptKeyText), "kelvorx.qpW2#&n5");
  // Code page bytes, two per Chinese character here.
  EXPECT_EQ(FormAesKey(u"密钥"), Utf16ToAnsi(u"密钥") + std::string(12, '\0'));
  // Ten characters of two code-page bytes each make 20 bytes, which are cut to the first 16, so
  // only the first eight characters remain.
  EXPECT_EQ(FormAesKey(u"一二三四五六七八九十"), Utf16ToAnsi(u"一二三四五六七八"));
}

TEST(CipherText, AesContainerLayout) {
  // The layout is an 8-byte little-endian length followed by the data, zero-padded to whole
  // 16-byte blocks. For "hello": 5, then 5 bytes of data plus 11 zero bytes, 24 bytes in all.
  EXPECT_EQ(AesContainerLayout(""), std::string(8, '\0'));
  EXPECT_EQ(AesContainerLayout("hello"),
            std::string("\x05\0\0\0\0\0\0\0hello", 13) + std::string(11, '\0'));
  // A whole block gets no block added.
  EXPECT_EQ(AesContainerLayout(std::string(16, 'x')).size(), 8u + 16u);
  EXPECT_EQ(AesContainerLayout(std::string(17, 'x')).size(), 8u + 32u);
  const std::string big = AesContainerLayout(std::string(0x1234, 'x'));
  // The length 0x1234 is stored low byte first: 34 12, then six zero bytes.
  EXPECT_EQ(big.substr(0, 8), std::string("\x34\x12\0\0\0\0\0\0", 8));
}

TEST(CipherText, AesContainerParsing) {
  const std::string header = std::string("\x03\0\0\0\0\0\0\0", 8);
  const std::string block(16, 'b');
  const std::string bytes = header + block + block;
  const TAesContainer parsed = ParseAesContainer(bytes);
  EXPECT_EQ(parsed.length, 3u);
  EXPECT_EQ(parsed.blocks, block + block);
  // All 8 header bytes are read as the length, low byte first, so seven FF bytes followed by 80
  // give 0x80FFFFFFFFFFFFFF. The length is not compared with the size of the blocks.
  EXPECT_EQ(ParseAesContainer(std::string(7, '\xFF') + '\x80' + block).length, 0x80FFFFFFFFFFFFFFull);

  // Fewer than 8 bytes cannot hold the header. After the header, a block part that is empty or not
  // a whole multiple of 16 is refused.
  const std::pair<std::string, const char16_t*> failures[] = {
      {"", u"Stream read error"},
      {std::string(7, '\0'), u"Stream read error"},
      {header, u"Invalid buffer size for decryption"},  // the container of empty text
      {header + std::string(15, 'b'), u"Invalid buffer size for decryption"},
      {header + block + "b", u"Invalid buffer size for decryption"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.first.size());
    EXPECT_EQ(ErrorOf([&] { ParseAesContainer(failure.first); }), failure.second);
  }
}

TEST(CipherText, AesContainerTextIsCutAndStrictUtf8) {
  // A three-byte UTF-8 character and "abc" make 6 bytes, followed by 10 bytes of zero padding.
  const std::string decrypted = "\xE4\xB8\xAD" "abc" + std::string(10, '\0');
  EXPECT_EQ(AesContainerText(decrypted, 6), u"中abc");
  EXPECT_EQ(AesContainerText(decrypted, 0), u"");
  // A length beyond the blocks takes them whole, padding included.
  EXPECT_EQ(AesContainerText(decrypted, 1000), u"中abc" + std::u16string(10, u'\0'));
  // Cut inside a character, or bytes that are not UTF-8: empty.
  EXPECT_EQ(AesContainerText(decrypted, 2), u"");
  EXPECT_EQ(AesContainerText("\xFF\xFE", 2), u"");
}

TEST(CipherText, DesKeyFromLowBytes) {
  // The key is the low byte of each of the first eight units, and missing units are filled with
  // '?'. For example, U+4E2D gives 0x2D and U+0141 gives 0x41, 'A'.
  EXPECT_EQ(FormDesKey(kProtectedConfigKeyText), "Wqnt7RZ3");
  EXPECT_EQ(FormDesKey(u"ab"), "ab??????");
  EXPECT_EQ(FormDesKey(u""), "????????");
  EXPECT_EQ(FormDesKey(u"\u4E2D\u0141xyzuvw"), "\x2D\x41xyzuvw");
}

TEST(CipherText, ProtectedConfigParts) {
  // The first 32 bytes are the digest text and the rest is the payload. A file shorter than 32
  // bytes is all digest text with an empty payload.
  const std::string file = std::string(32, 'D') + "payload";
  const TProtectedConfig parts = SplitProtectedConfig(file);
  EXPECT_EQ(parts.digestText, std::string(32, 'D'));
  EXPECT_EQ(parts.payload, "payload");
  EXPECT_EQ(SplitProtectedConfig("short").digestText, "short");
  EXPECT_EQ(SplitProtectedConfig("short").payload, "");

  const std::string md5 = std::string("\xD4\x1D\x8C\xD9\x8F\x00\xB2\x04\xE9\x80\x09\x98\xEC\xF8\x42\x7E", 16);
  // The digest text must match the upper-case hex of the digest exactly. Lower case, a missing
  // digit or a non-hex byte all fail.
  EXPECT_TRUE(ProtectedDigestMatches("D41D8CD98F00B204E9800998ECF8427E", md5));
  EXPECT_FALSE(ProtectedDigestMatches("d41d8cd98f00b204e9800998ecf8427e", md5));
  EXPECT_FALSE(ProtectedDigestMatches("D41D8CD98F00B204E9800998ECF8427", md5));
  EXPECT_FALSE(ProtectedDigestMatches(std::string("D41D8CD98F00B204E9800998ECF8427\xC5", 32), md5));

  // Only whole 8-byte blocks count: 13 gives 8, 16 gives 16, and 7 gives 0.
  EXPECT_EQ(ProtectedBlockBytes(13), 8u);
  EXPECT_EQ(ProtectedBlockBytes(16), 16u);
  EXPECT_EQ(ProtectedBlockBytes(7), 0u);
}

}  // namespace
