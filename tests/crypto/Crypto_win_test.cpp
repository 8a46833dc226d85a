// Hashes, encodings, keys and ciphers as pages and hosts reach them.
#include <gtest/gtest.h>

#include <string>

#include "public/base/NativePaths.h"
#include "public/win/NativePublic_win.h"
#include "tests/host/TestHost.h"
#include "public/win/WinHandle.h"
#include "public/win/WinText.h"

namespace {

// The string result of a page call that must succeed.
std::u16string Text(TTestHost& host, std::u16string_view method, const TParams& params = {}) {
  // Only the response record is kept, and Finished() and the String kind are checked with EXPECT
  // rather than ASSERT, so a failed call still returns its text and the caller goes on to compare
  // it.
  const TResponseRecord r = host.Call(method, params).response;
  EXPECT_TRUE(r.Finished()) << ToUtf8(method) << ": " << ToUtf8(r.message);
  EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::String) << ToUtf8(method);
  return r.text;
}

// The error text of a page call that must fail.
std::u16string Error(TTestHost& host, std::u16string_view method, const TParams& params) {
  // host.Call reports both whether the call returned and the response; Text uses only the
  // response, while this check needs both.
  const TCallOutcome outcome = host.Call(method, params);
  // A method's own error is a call made: true returned, the error set.
  EXPECT_TRUE(outcome.returned);
  const TResponseRecord& r = outcome.response;
  // The ending must be Error and no result of any kind may be set, so a method that fails but
  // still hands back a value is caught; the message, not the text, is returned for comparison.
  EXPECT_EQ(r.ending, TResponseRecord::Ending::Error) << ToUtf8(method) << " gave " << ToUtf8(r.text);
  EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::None);
  return r.message;
}

std::u16string TempPath(std::u16string_view name) {
  wchar_t dir[MAX_PATH];
  // GetTempPathW gives the folder with a trailing backslash, so the name is appended without
  // adding a separator.
  GetTempPathW(MAX_PATH, dir);
  return std::u16string(as_u16cstr(dir)) + std::u16string(name);
}

// A file that goes away with the test.
class TTempFile {
 public:
  // CREATE_ALWAYS creates or truncates the file and share mode 0 keeps other openers out, but only
  // while `file` lives; it is local, so that ends with the constructor, before any test opens the
  // file to hash it.
  TTempFile(std::u16string path, std::string_view content, uint64_t sparseSize = 0) : path_(std::move(path)) {
    unique_hfile file(CreateFileW(as_wcstr(path_.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(file);
    if (sparseSize > 0) {
      LARGE_INTEGER at;
      // For the file to end at sparseSize, the content must start at sparseSize minus its length.
      // For example, 0x20000001 and one byte of content seek to 0x20000000, and writing there
      // fills the gap before it with zeros. sparseSize must be at least content.size(), because
      // the subtraction is unsigned.
      at.QuadPart = static_cast<LONGLONG>(sparseSize - content.size());
      SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
    }
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  }
  // Deletion is by path, so each file is gone when its TTempFile leaves scope, even after a failed
  // expectation.
  ~TTempFile() { DeleteFileW(as_wcstr(path_.c_str())); }
  const std::u16string& path() const { return path_; }

 private:
  std::u16string path_;
};

TEST(Hashes, TextsAsUtf8AndKeysAsAnsi) {
  TTestHost host;
  struct Case {
    const char16_t* str;
    const char16_t* md5;
    const char16_t* sha1;
  };
  // MD5 comes back in lowercase hex and SHA-1 in uppercase, as the two expected columns show; the
  // empty row gives the digests of empty input, which later checks reuse.
  const Case cases[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e", u"DA851686A99384361448499F1C6478826881C54A"},
      {u"abc", u"900150983cd24fb0d6963f7d28e17f72", u"A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {u"message digest", u"f96b697d7cb7938d525a2f31aaf161d0", u"C12252CEDA8BE8994D5FA0290A47231C1D16AAE3"},
      {u"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", u"8215ef0796a20bcaaae116d3876c664a",
       u"84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      // UTF-8 bytes of the characters.
      {u"中文", u"a7bac2239fcdcb3a067903d8077c4a07", u"7BE2D2D20C106EEE0836C9BC2B939890A78E8FB3"},
  };
  // One host serves every case and both methods, one call after another.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.str));
    EXPECT_EQ(Text(host, u"GetStrMd5Code", {{u"str", c.str}}), c.md5);
    EXPECT_EQ(Text(host, u"GetStrSHA1Code", {{u"str", c.str}}), c.sha1);
  }

  // Application keys: SHA-1 of the three texts joined, in code page bytes.
  EXPECT_EQ(Text(host, u"CreateAppKey", {{u"appId", u"中"}, {u"appSecret", u"文"}}),
            u"8F0302346E46AC79B63BCC762A6872FCD242DB4E");
  EXPECT_EQ(Text(host, u"CreateAppKey",
                 {{u"appId", u"app中"}, {u"appSecret", u"secret文"}, {u"timeStamp", u"1700000000000"}}),
            u"8FC8B6295A4C3ED90DF433595073E06EFBEC490B");
  // With no parameters all three texts are empty, so the key equals the SHA-1 of empty input, the
  // same digest as the first row above.
  EXPECT_EQ(Text(host, u"CreateAppKey"), u"DA851686A99384361448499F1C6478826881C54A");
}

TEST(Hashes, Files) {
  TTestHost host;
  // A name without ":" is beside the host executable.
  const TTempFile beside(ExtractFilePath(HostExecutablePath()) + u"kvtest_hash_abc.txt", "abc");
  // A file's digests equal those of the same bytes passed as a string: this file holds "abc" and
  // matches the "abc" row of the first test.
  EXPECT_EQ(Text(host, u"GetFileMd5Code", {{u"filename", u"kvtest_hash_abc.txt"}}),
            u"900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Text(host, u"GetFileSha1Code", {{u"filename", u"kvtest_hash_abc.txt"}}),
            u"A9993E364706816ABA3E25717850C26C9CD0D89D");

  // One million 'a' bytes go to the temp folder and are named by full path, which contains ':' and
  // so is not looked up beside the executable.
  const TTempFile million(TempPath(u"kvtest_hash_million.txt"), std::string(1000000, 'a'));
  EXPECT_EQ(Text(host, u"GetFileSha1Code", {{u"filename", million.path()}}),
            u"34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
  EXPECT_EQ(Text(host, u"GetFileMd5Code", {{u"filename", million.path()}}), u"7707d6ae4e027c70eea2a935c2296f21");

  // A file that cannot be opened hashes as empty input.
  for (const char16_t* name : {u"kvtest_no_such_file.txt", u"C:\\kvtest\\no\\such.txt", u""}) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_EQ(Text(host, u"GetFileMd5Code", {{u"filename", name}}), u"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Text(host, u"GetFileSha1Code", {{u"filename", name}}), u"DA851686A99384361448499F1C6478826881C54A");
  }

  // An empty file cannot be mapped.
  const TTempFile empty(TempPath(u"kvtest_hash_empty.txt"), "");
  // Unlike a missing file, an empty file opens and then fails at mapping, so this is an error,
  // with the method name in brackets before the message.
  EXPECT_EQ(Error(host, u"GetFileMd5Code", {{u"filename", empty.path()}}), u"[GetFileMd5Code]CreateFileMapping Failed.");
  EXPECT_EQ(Error(host, u"GetFileSha1Code", {{u"filename", empty.path()}}),
            u"[GetFileSha1Code]CreateFileMapping Failed.");
}

TEST(Hashes, FilesAboveTheMappingLimitAreReadInChunks) {
  TTestHost host;
  // 512 MiB of zeros and an "x": one byte past the limit, a final short chunk.
  const TTempFile big(TempPath(u"kvtest_hash_big.bin"), "x", 0x20000001);
  // The digests must equal those of the same bytes hashed in one piece, so the chunk boundaries
  // must leave the result unchanged.
  EXPECT_EQ(Text(host, u"GetFileMd5Code", {{u"filename", big.path()}}), u"1a4f30a4bccf106ae2d1b01a207354fb");
  EXPECT_EQ(Text(host, u"GetFileSha1Code", {{u"filename", big.path()}}),
            u"24ACF3271B77DF10E74B1317FE8900C5F05C4142");
}

TEST(Aes, ContainersMadeIndependently) {
  TTestHost host;
  // Computed with another AES-128-ECB implementation over the same layout.
  struct Case {
    const char16_t* data;
    const char16_t* key;
    const char16_t* container;
  };
  // A container is 16 hex digits of byte count, least significant byte first, followed by the AES
  // blocks in hex. "hello" is 5 bytes, so its header starts 05 and one padded block follows; 20
  // bytes give 14 and two blocks. The first two rows match, so an empty key selects the same key
  // as the second row.
  const Case cases[] = {
      {u"hello", u"", u"0500000000000000459C0A4AC04BC3DE6592482BFF551E06"},
      {u"hello", u"Hq7!Tz3#Lm9$Vb2w", u"0500000000000000459C0A4AC04BC3DE6592482BFF551E06"},
      // 16 UTF-8 bytes: one block, none added; the key in code page bytes.
      {u"中文测试 abc", u"密钥", u"1000000000000000F07F125F24AADEB2BB342EBD9B02E7C6"},
      {u"0123456789abcdef", u"k", u"1000000000000000A5D6D1DCD070819751BE31B47F041CC9"},
      {u"0123456789abcdefghij", u"k",
       u"1400000000000000A5D6D1DCD070819751BE31B47F041CC9E7B4D06BE47326293E342C33C6485BEC"},
      // Only the first 16 key bytes count.
      {u"x", u"0123456789abcdefXYZ", u"010000000000000094DE82D7064B88D73A64A424E48C3FB5"},
      {u"", u"", u"0000000000000000"},
  };
  // Blocks are encrypted one by one: the 20-byte row begins with the same block as the 16-byte row
  // above it, because their first 16 bytes and their key are equal.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.data));
    EXPECT_EQ(Text(host, u"AESEncrypt", {{u"data", c.data}, {u"key", c.key}}), c.container);
    // Empty data is not decrypted back: its container is the header alone, which AESDecrypt
    // refuses, as the Failures test shows.
    if (*c.data) {
      EXPECT_EQ(Text(host, u"AESDecrypt", {{u"data", c.container}, {u"key", c.key}}), c.data);
    }
  }
  // Digits of either case are read.
  EXPECT_EQ(Text(host, u"AESDecrypt", {{u"data", u"0500000000000000459c0a4ac04bc3de6592482bff551e06"}}), u"hello");
  // With another key the bytes are no UTF-8: empty text.
  EXPECT_EQ(Text(host, u"AESDecrypt", {{u"data", u"0200000000000000CFA5D4068C27742C775912C0D5417A70"},
                                       {u"key", u"k"}}),
            u"");
}

TEST(Aes, Failures) {
  TTestHost host;
  // header is the byte count 5, and block is the one block that "hello" gives under the default
  // key; each case cuts or spoils this valid container.
  const std::u16string header = u"0500000000000000";
  const std::u16string block = u"459C0A4AC04BC3DE6592482BFF551E06";
  // Fewer than 16 digits cannot hold the count, so reading fails first. Next, a data part that is
  // not whole 16-byte blocks is refused before any digit is checked: one extra byte, half a byte,
  // or 15 bytes. So a bad digit pair is reported only once the length fits, as in the last two
  // rows.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"", u"Stream read error"},
      {u"05000000000000", u"Stream read error"},
      {header, u"Invalid buffer size for decryption"},  // the container of empty text
      {header + block + u"00", u"Invalid buffer size for decryption"},
      {header + block + u"0", u"Invalid buffer size for decryption"},
      {header + block.substr(0, 30), u"Invalid buffer size for decryption"},
      {header + block.substr(0, 30) + u"G6", u"'G6' is not a valid hexadecimal number"},
      {u"05 0000000000000" + block, u"' 0' is not a valid hexadecimal number"},
  };
  for (const auto& [data, message] : cases) {
    SCOPED_TRACE(ToUtf8(data));
    // Every page-call failure message starts with the method name in brackets.
    EXPECT_EQ(Error(host, u"AESDecrypt", {{u"data", data}}), u"[AESDecrypt]" + message);
  }
}

TEST(Aes, HostFormsUseTheDefaultKey) {
  TTestHost host;
  INativeMethods* native = host.Native();
  ASSERT_NE(native, nullptr);
  TBstr sealed, sealedWithKey, opened;
  // AESEncrypt1 takes no key and must give the same container as the page call with an empty key;
  // AESEncrypt, given the default key spelt out, matches it exactly.
  ASSERT_EQ(native->AESEncrypt1(L"hello", sealed.put()), S_OK);
  EXPECT_EQ(sealed.view(), u"0500000000000000459C0A4AC04BC3DE6592482BFF551E06");
  ASSERT_EQ(native->AESEncrypt(L"hello", L"Hq7!Tz3#Lm9$Vb2w", sealedWithKey.put()), S_OK);
  EXPECT_EQ(sealedWithKey.view(), sealed.view());
  // Both decrypt forms, the one without a key and the one with an empty key, open the container
  // with the default key.
  ASSERT_EQ(native->AESDecrypt1(as_wcstr(sealed.view()), opened.put()), S_OK);
  EXPECT_EQ(opened.view(), u"hello");
  ASSERT_EQ(native->AESDecrypt(as_wcstr(sealed.view()), L"", opened.put()), S_OK);
  EXPECT_EQ(opened.view(), u"hello");

  // A failure is E_FAIL with the message as error information.
  BSTR none = reinterpret_cast<BSTR>(1);
  // This is the container of empty text, the header alone, so decryption fails with the size
  // message.
  EXPECT_EQ(native->AESDecrypt1(L"0000000000000000", &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  com_ptr<IErrorInfo> info;
  // GetErrorInfo returns S_OK only when error information was set, so this also checks that the
  // method set it; its description has no bracketed method prefix.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  TBstr description;
  info->GetDescription(description.put());
  EXPECT_EQ(description.view(), u"Invalid buffer size for decryption");

  TBstr md5;
  ASSERT_EQ(native->GetStrMd5Code(L"abc", md5.put()), S_OK);
  EXPECT_EQ(md5.view(), u"900150983cd24fb0d6963f7d28e17f72");
  // A null out pointer is refused with E_POINTER instead of being written through.
  EXPECT_EQ(native->CreateGUID(nullptr), E_POINTER);
}

TEST(Base64, Texts) {
  TTestHost host;
  EXPECT_EQ(Text(host, u"Base64Encode", {{u"str", u""}}), u"");
  // Base64 works on the UTF-8 bytes: the two Chinese characters take six bytes, so the text is 10
  // bytes, which gives four groups of four characters with "==" padding the last one-byte group.
  EXPECT_EQ(Text(host, u"Base64Encode", {{u"str", u"中文 abc"}}), u"5Lit5paHIGFiYw==");
  // CR LF breaks inside the input are skipped, so wrapped Base64 decodes the same as unwrapped.
  EXPECT_EQ(Text(host, u"Base64Decode", {{u"str", u"5Lit5paH\r\nIGFi\r\nYw=="}}), u"中文 abc");
  EXPECT_EQ(Text(host, u"Base64Decode", {{u"str", u""}}), u"");
  // Bytes that are not UTF-8 give empty text.
  EXPECT_EQ(Text(host, u"Base64Decode", {{u"str", u"//79"}}), u"");
}

TEST(Keys, TimeStampIsLocalMilliseconds) {
  TTestHost host;
  // The local time the other way round: the system clock through the time
  // zone, as a file time.
  FILETIME utc, local;
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  // A file time counts 100-ns units from its own epoch. Subtracting the count at the Unix epoch
  // and dividing by 10000 gives milliseconds, so 10000 units make 1 ms.
  const int64_t expected =
      static_cast<int64_t>((ULARGE_INTEGER{{local.dwLowDateTime, local.dwHighDateTime}}.QuadPart -
                            116444736000000000ull) /
                           10000);
  const std::u16string stamp = Text(host, u"CreateTimeStamp");
  ASSERT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of(u"0123456789"), std::u16string::npos);
  // The stamp is taken after `expected`, so the two differ by the call's running time; five
  // seconds allow for that, while a stamp in UTC would miss by the zone offset wherever that
  // offset is not zero.
  EXPECT_LT(std::llabs(std::stoll(ToUtf8(stamp)) - expected), 5000);
}

TEST(Keys, Guids) {
  TTestHost host;
  const std::u16string a = Text(host, u"CreateGUID");
  const std::u16string b = Text(host, u"CreateGUID");
  // Two calls in a row must give different texts.
  EXPECT_NE(a, b);
  // 38 characters: two braces, 32 hex digits and four hyphens.
  ASSERT_EQ(a.size(), 38u);
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    const char16_t c = a[i];
    // The hyphens at 9, 14, 19 and 24 split the digits into groups of 8, 4, 4, 4 and 12; every
    // other inner character must be an uppercase hex digit.
    if (i == 0) EXPECT_EQ(c, u'{');
    else if (i == 37) EXPECT_EQ(c, u'}');
    else if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(c, u'-');
    else EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << static_cast<int>(c);
  }
}

TEST(EvalEncryptScript, CallsThePageWithTheScriptsValue) {
  TTestHost host;
  // "\t function () {\r\n  return 1;\r\n}  \r\n" under the script key.
  const std::u16string script =
      u"2300000000000000F138C1E57F35B798B3A6F81B9942C297483F858DC344C9AAD2948D6C8866D90280FF3040F39390CB6A672515032C"
      u"7080";
  // The count 0x23 is the script's 35 bytes, and three 16-byte blocks follow it.
  TResponseRecord r = host.Call(u"EvalEncryptScript", {{u"encryptScript", script}, {u"onDone", u"cb_1"}}).response;
  EXPECT_TRUE(r.Finished());
  EXPECT_EQ(r.resultKind, TResponseRecord::ResultKind::Boolean);
  EXPECT_TRUE(r.boolean);
  std::vector<TFunctionCall> calls = host.FunctionCalls();
  // Exactly one page call goes to the function named by onDone, with a single argument passed as
  // script.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, u"cb_1");
  ASSERT_EQ(calls[0].args.size(), 1u);
  EXPECT_EQ(calls[0].args[0].kind, TCallArg::Kind::Script);
  // The text is trimmed at both ends, each CR LF pair becomes one space, and the result is wrapped
  // as an immediately called expression: "{\r\n  return" becomes "{   return".
  EXPECT_EQ(calls[0].args[0].text, u"(function () {   return 1; })()");

  // Characters outside the code page survive.
  host.ClearFunctionCalls();
  r = host.Call(u"EvalEncryptScript",
                {{u"encryptScript",
                  u"2200000000000000BED37BBDC7A0B2BA4332A65DD178DEE9D0A2004DF3A25F6DEED5AD76E53DD3E2520976800926E655"
                  u"0E9AAAE18FE49480"},
                 {u"onDone", u"cb_1"}})
          .response;
  EXPECT_TRUE(r.boolean);
  calls = host.FunctionCalls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 1u);
  // The count is 0x22, 34 bytes. The emoji takes four UTF-8 bytes and two UTF-16 units, and both
  // units reach the page.
  EXPECT_EQ(calls[0].args[0].text, u"(function () { return \"税😀\"; })()");

  // Without a page function the script is only checked.
  host.ClearFunctionCalls();
  // The script is still decrypted and checked, and true is returned, but no page function is
  // called.
  r = host.Call(u"EvalEncryptScript", {{u"encryptScript", script}}).response;
  EXPECT_TRUE(r.boolean);
  EXPECT_TRUE(host.FunctionCalls().empty());

  // A script of blanks only is no script.
  r = host.Call(u"EvalEncryptScript",
                {{u"encryptScript", u"0600000000000000F0D3AD6376B2427A13C1CE48B2876065"}, {u"onDone", u"cb_2"}})
          .response;
  // The call finishes normally with false; only a broken container makes it an error.
  EXPECT_TRUE(r.Finished());
  EXPECT_FALSE(r.boolean);
  EXPECT_TRUE(host.FunctionCalls().empty());

  // A container under another key decrypts to no text; a broken one fails.
  r = host.Call(u"EvalEncryptScript",
                {{u"encryptScript", u"0500000000000000459C0A4AC04BC3DE6592482BFF551E06"}, {u"onDone", u"cb_3"}})
          .response;
  // The "hello" container from the AES tests was made with the default key, not the script key, so
  // it decrypts to bytes that give no text, and the result is false.
  EXPECT_FALSE(r.boolean);
  EXPECT_EQ(Error(host, u"EvalEncryptScript", {{u"encryptScript", u"0000000000000000"}, {u"onDone", u"cb_4"}}),
            u"[EvalEncryptScript]Invalid buffer size for decryption");
  // Neither the false result nor the failed call reaches the page.
  EXPECT_TRUE(host.FunctionCalls().empty());
}

}  // namespace
