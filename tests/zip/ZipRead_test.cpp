// The archive reader over byte ranges: archives made by the zip tool and
// Python's zipfile (tests/data/zip, made by make_fixtures.py), and damaged
// and hostile forms written field by field.
#include "src/zip/ZipRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "tests/zip/ZipFixture.h"
#include "tests/zip/ZipMemoryFiles.h"
#include "public/base/NativeError.h"
#include "public/base/TextConv.h"

namespace {

// Reads a file from tests/data/zip under KV_SOURCE_DIR. A missing or empty file is recorded as a
// non-fatal failure, and the empty string is still returned, so the test goes on and its later
// expectations fail as well.
std::string Fixture(const char* name) {
  const std::string data = ReadFixtureFile(std::string(KV_SOURCE_DIR) + "/tests/data/zip/" + name);
  EXPECT_FALSE(data.empty()) << name;
  return data;
}

// The span borrows the string's storage and copies nothing, so the string has to stay alive while
// the span is in use.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The message the reader raises for `archive`, or empty when it reads.
std::u16string OpenError(const std::string& archive) {
  // Constructing the reader is the whole check here. Any exception other than ENativeError is not
  // caught and so fails the test directly.
  try {
    TZipRead zip(Bytes(archive));
  } catch (const ENativeError& e) {
    return e.Message();
  }
  return {};
}

// Appends every chunk and returns true each time. A false from an extraction therefore comes from
// the reader's own checks, never from this sink.
class TStringSink final : public IZipSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

// A failed extraction is reported with the entry's name, but whatever text reached the sink is
// still returned, so the content comparison that follows also shows what came out.
std::string Extract(const TZipRead& zip, const TZipEntry& entry) {
  TStringSink sink;
  EXPECT_TRUE(zip.ExtractEntry(entry, sink)) << Utf16ToUtf8(entry.name);
  return sink.text;
}

}  // namespace

TEST(ZipRead, ToolArchivesAlsoBehindAStub) {
  // sfx-signature has the local header signature inside its stub;
  // sfx-adjusted has offsets counted from the file's start (zip -A).
  const struct {
    const char* file;
    uint64_t start;
  } cases[] = {{"mixed.zip", 0}, {"sfx-plain.exe", 512}, {"sfx-signature.exe", 512}, {"sfx-adjusted.exe", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string archive = Fixture(c.file);
    const TZipRead zip(Bytes(archive));
    EXPECT_EQ(zip.ArchiveStart(), c.start);
    // The directory entry dir/empty/ is left out.
    ASSERT_EQ(zip.Entries().size(), 3u);
    EXPECT_EQ(zip.Entries()[0].name, u"bin\\noise.bin");
    EXPECT_EQ(zip.Entries()[1].name, u"dir\\sub\\lines.txt");
    EXPECT_EQ(zip.Entries()[2].name, u"readme.txt");
    EXPECT_EQ(zip.Entries()[0].method, 0);
    EXPECT_EQ(zip.Entries()[1].method, 8);
    EXPECT_EQ(Extract(zip, zip.Entries()[0]), FixtureNoise(4096));
    EXPECT_EQ(Extract(zip, zip.Entries()[1]), FixtureLines());
    EXPECT_EQ(Extract(zip, zip.Entries()[2]), "hello, archive\n");
    // Date in the high half, time in the low half. The date is 41<<9|6<<5|15 = 21199 (year
    // 1980+41, June 15). The time is 10<<11|20<<5|15 = 21135, which is 10:20 with 15 two-second
    // units, or 30 seconds. These are the values BuildZip writes.
    EXPECT_EQ(zip.Entries()[2].dosDateTime, uint32_t{41 << 9 | 6 << 5 | 15} << 16 | (10 << 11 | 20 << 5 | 15));
  }
}

TEST(ZipRead, DataDescriptors) {
  std::string archive = Fixture("descriptor.zip");
  {
    const TZipRead zip(Bytes(archive));
    ASSERT_EQ(zip.Entries().size(), 2u);
    EXPECT_TRUE(zip.Entries()[0].flags & 8);
    EXPECT_EQ(Extract(zip, zip.Entries()[0]), FixtureLines());
    EXPECT_EQ(Extract(zip, zip.Entries()[1]), FixtureNoise(3000, 7));
  }
  // Central sizes of 0xFFFFFFFF: the sizes come from the descriptors found
  // back from the next entry.
  std::vector<uint64_t> central;
  const TZipRead original(Bytes(archive));
  // The central header offsets are collected from an unpatched reader before the bytes are
  // changed.
  for (const TZipEntry& e : original.Entries()) central.push_back(e.centralHeader);
  // Offsets 20 and 24 of a central header hold the compressed and uncompressed sizes. All 8 bytes
  // are overwritten with 0xFF.
  for (uint64_t at : central) archive.replace(at + 20, 8, 8, '\xFF');
  {
    const TZipRead zip(Bytes(archive));
    ASSERT_EQ(zip.Entries().size(), 2u);
    EXPECT_EQ(Extract(zip, zip.Entries()[0]), FixtureLines());
    EXPECT_EQ(Extract(zip, zip.Entries()[1]), FixtureNoise(3000, 7));
  }
  // Without a findable descriptor the entry is listed but fails.
  const uint64_t descriptor = archive.rfind("PK\x07\x08", central[0]);
  archive[descriptor] = 'X';
  const TZipRead zip(Bytes(archive));
  EXPECT_TRUE(zip.Entries()[0].Extractable());
  EXPECT_FALSE(zip.Entries()[1].Extractable());
  TMemoryFiles files;
  // The walk stops at the second entry before creating its target, so only the first entry's path
  // is ever created.
  EXPECT_FALSE(ExtractZipEntries(zip, u"out", files));
  EXPECT_EQ(files.created, std::vector<std::u16string>{u"out\\first.txt"});
}

TEST(ZipRead, NamesUtf8AndOem) {
  const std::string archive = Fixture("utf8.zip");
  const TZipRead zip(Bytes(archive));
  ASSERT_EQ(zip.Entries().size(), 1u);
  EXPECT_EQ(zip.Entries()[0].name, u"中文目录\\子目录\\文件.txt");
  EXPECT_EQ(Extract(zip, zip.Entries()[0]), "你好，世界\n");

  // Without flag bit 11 the name is in the OEM code page (936 here).
  const TZipFixture oem = BuildZip({{"\xC3\xFB\xD7\xD6/a.txt", "x"}});
  EXPECT_EQ(TZipRead(Bytes(oem.bytes)).Entries()[0].name, u"名字\\a.txt");

  // Names a Western tool wrote in code page 437: each character that 936
  // cannot decode becomes "_", and decoding goes on after it.
  const struct {
    const char* stored;
    const char16_t* name;
  } western[] = {
      {"caf\x82.txt", u"caf_.txt"},                 // é, a lead byte before "."
      {"Gr\x81\xE1" "e/\xFF.txt", u"Gr\u4F71e\\_.txt"},  // "üá" is one valid character here; FF is none
      {"end\x82", u"end_"},                          // a lead byte with nothing after it
  };
  for (const auto& w : western) {
    SCOPED_TRACE(w.stored);
    const TZipFixture z = BuildZip({{w.stored, "x"}});
    EXPECT_EQ(TZipRead(Bytes(z.bytes)).Entries()[0].name, w.name);
  }
}

TEST(ZipRead, FormatErrors) {
  // The second entry is deflated, so the cases below cover a stored entry and a deflated one.
  const TZipFixture good = BuildZip({{"a.txt", "alpha"}, {"b.txt", std::string(300, 'b'), true}});
  ASSERT_EQ(OpenError(good.bytes), u"");
  // Each case patches its own copy of good, so damage never carries over from one case to the
  // next.
  auto patched = [&](auto patch) {
    TZipFixture z = good;
    patch(z);
    return z.bytes;
  };
  const struct {
    const char* what;
    std::string archive;
    std::u16string message;
  } cases[] = {
      {"comment of 127 bytes", Fixture("comment127.zip"), u""},
      {"comment of 200 bytes", Fixture("comment200.zip"), u"ZIP format"},
      {"method 12", Fixture("bzip2.zip"), u"Unsupported compression method 12 for big.txt"},
      {"empty", "", u"No ZIP header found"},
      {"no signature", std::string(400, 'x'), u"No ZIP header found"},
      {"only a local header signature", "PK\x03\x04", u"ZIP format"},
      {"bit 3 with a local CRC", patched([](TZipFixture& z) { z.Put16(z.localHeaders[0] + 6, 8); }),
       u"ZIP extended format"},
      {"64-bit size marker", patched([](TZipFixture& z) { z.Put32(z.localHeaders[1] + 22, 0xFFFFFFFF); }),
       u"ZIP64 format not supported"},
      {"bad central signature", patched([](TZipFixture& z) { z.bytes[z.centralHeaders[1]] = 'X'; }), u"ZIP format"},
      {"bad local signature", patched([](TZipFixture& z) { z.bytes[z.localHeaders[1] + 2] = 'X'; }), u"ZIP format"},
      {"directory past the end", patched([](TZipFixture& z) { z.Put32(z.endRecord + 16, 0xFFFFFF00); }),
       u"ZIP format"},
      {"more entries than headers", patched([](TZipFixture& z) { z.Put16(z.endRecord + 10, 3); }), u"ZIP format"},
      {"local header past the end", patched([](TZipFixture& z) { z.Put32(z.centralHeaders[1] + 42, 0xFFFFFFF0); }),
       u"ZIP format"},
      {"local name past the end", patched([](TZipFixture& z) { z.Put16(z.localHeaders[1] + 26, 0xFFFF); }),
       u"ZIP format"},
      {"central name past the end", patched([](TZipFixture& z) { z.Put16(z.centralHeaders[1] + 28, 0xFFFF); }),
       u"ZIP format"},
      {"data past the end", patched([](TZipFixture& z) { z.Put32(z.localHeaders[1] + 18, 0x7FFFFFFF); }),
       u"ZIP format"},
      {"data into the next entry", patched([](TZipFixture& z) { z.Put32(z.localHeaders[0] + 18, 6); }), u"ZIP format"},
      {"data into the directory", patched([](TZipFixture& z) {
         // The end of entry 1's data is moved exactly one byte past the directory's start.
         z.Put32(z.localHeaders[1] + 18, static_cast<uint32_t>(z.directory - z.Data(1) + 1));
       }),
       u"ZIP format"},
      {"two entries on one local header",
       patched([](TZipFixture& z) { z.Put32(z.centralHeaders[1] + 42, static_cast<uint32_t>(z.localHeaders[0])); }),
       u"ZIP format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(OpenError(c.archive), c.message);
  }
}

TEST(ZipRead, EveryTruncationFailsCleanly) {
  const std::string archive = Fixture("mixed.zip");
  // Every proper prefix of the file, from empty up to one byte short, must raise an error rather
  // than read.
  for (size_t n = 0; n < archive.size(); ++n) {
    const std::string cut = archive.substr(0, n);
    EXPECT_NE(OpenError(cut), u"") << n;
  }
}

TEST(ZipRead, EntryChecks) {
  const std::string text = FixtureLines();
  // The check returns the extraction result and also asserts that the sink never received more
  // than limit bytes.
  const auto check = [](const TZipFixture& z, size_t limit) {
    const TZipRead zip(Bytes(z.bytes));
    TStringSink sink;
    const bool ok = zip.ExtractEntry(zip.Entries()[0], sink);
    EXPECT_LE(sink.text.size(), limit);
    return ok;
  };
  {
    SCOPED_TRACE("damaged stored byte");
    TZipFixture z = BuildZip({{"a.txt", "abcdef"}});
    // Flipping one bit of the stored data leaves the sizes intact, so only the CRC no longer
    // matches.
    z.bytes[z.Data(0) + 2] ^= 1;
    EXPECT_FALSE(check(z, 6));
  }
  {
    SCOPED_TRACE("stored sizes differ");
    TZipFixture z = BuildZip({{"a.txt", "abcdef"}});
    // For a stored entry the compressed size stays 6 while the uncompressed size becomes 5, so the
    // two sizes disagree.
    z.Put32(z.localHeaders[0] + 22, 5);
    EXPECT_FALSE(check(z, 6));
  }
  {
    // The stream inflates past the declared size: the output stops there.
    SCOPED_TRACE("declared size too small");
    // A megabyte of one repeated byte compresses well. The stream is therefore valid and simply
    // produces far more output than the declared 1000 bytes.
    TZipFixture z = BuildZip({{"a.txt", std::string(1 << 20, 'z'), true}});
    z.Put32(z.localHeaders[0] + 22, 1000);
    EXPECT_FALSE(check(z, 1000));
  }
  {
    SCOPED_TRACE("declared size too large");
    TZipFixture z = BuildZip({{"a.txt", text, true}});
    // One byte more than the stream yields, so the inflated data ends before the declared size is
    // reached.
    z.Put32(z.localHeaders[0] + 22, static_cast<uint32_t>(text.size() + 1));
    EXPECT_FALSE(check(z, text.size()));
  }
  {
    SCOPED_TRACE("invalid deflate data");
    TZipFixture z = BuildZip({{"a.txt", text, true}});
    z.bytes[z.Data(0)] = '\xFF';  // block type 3 does not exist
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees the type.
    // The -3 in the message is zlib's Z_DATA_ERROR.
    EXPECT_THROW(
        {
          try {
            check(z, text.size());
          } catch (const ENativeError& e) {
            EXPECT_EQ(e.Message(), u"Error -3 during zip/deflate process");
            throw;
          }
        },
        ENativeError);
  }
  {
    SCOPED_TRACE("deflate stream cut short");
    TZipFixture z = BuildZip({{"a.txt", text, true}, {"b.txt", "b"}});
    // Entry 0's data runs right up to entry 1's local header, so this difference is its compressed
    // length.
    const uint32_t compressed = static_cast<uint32_t>(z.localHeaders[1] - z.Data(0));
    // With only half the input, inflation runs out of data. That is raised as an error, not
    // returned as false.
    z.Put32(z.localHeaders[0] + 18, compressed / 2);
    EXPECT_THROW(check(z, text.size()), ENativeError);
  }
}

TEST(ZipExtract, StopsAtTheFirstFailingEntryKeepingEarlierOnes) {
  TZipFixture z = BuildZip({{"first.txt", "one"}, {"dir/second.txt", "two"}, {"third.txt", "three"}});
  // Replacing the first stored byte of "two" breaks its CRC. The third entry is never reached.
  z.bytes[z.Data(1)] = 'T';
  const TZipRead zip(Bytes(z.bytes));
  // A directory with or without a trailing backslash gives the same prefix. An empty directory
  // leaves the names bare.
  for (const std::u16string_view dir : {u"C:\\out", u"C:\\out\\", u""}) {
    SCOPED_TRACE(Utf16ToUtf8(dir));
    const std::u16string prefix = dir.empty() ? u"" : u"C:\\out\\";
    TMemoryFiles files;
    EXPECT_FALSE(ExtractZipEntries(zip, dir, files));
    EXPECT_EQ(files.created, (std::vector<std::u16string>{prefix + u"first.txt", prefix + u"dir\\second.txt"}));
    // The second entry was created but never committed, so only the first entry's text and time
    // are kept.
    ASSERT_EQ(files.committed.size(), 1u);
    EXPECT_EQ(files.committed[prefix + u"first.txt"], "one");
    EXPECT_EQ(files.times[prefix + u"first.txt"], uint32_t{41 << 9 | 6 << 5 | 15} << 16 | (10 << 11 | 20 << 5 | 15));
  }
  TMemoryFiles files;
  // A default-constructed reader has no entries, so extraction succeeds without creating anything.
  EXPECT_TRUE(ExtractZipEntries(TZipRead(), u"C:\\out", files));
  EXPECT_TRUE(files.created.empty());
}

TEST(ZipExtract, InflatingAheadChangesNothing) {
  // Many entries of mixed sizes and methods, one beyond the size that is
  // inflated ahead; then the same with a CRC mismatch and with invalid
  // deflate data in the middle. Every worker count gives the same files.
  std::vector<TZipFixtureEntry> entries;
  for (int i = 0; i < 100; ++i) {  // more than the memory for inflating ahead holds
    const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt";
    // Entries with i divisible by 3 are stored and the rest are deflated. For example, i = 3 is
    // stored with 100+997*3 = 3091 bytes of noise followed by 150 characters of lines.
    entries.push_back({name, FixtureNoise(100 + 997 * i, i) + FixtureLines().substr(0, 50 * i), i % 3 != 0});
  }
  // Entry 20 is named d0/f20.txt because 20 % 4 = 0. That is the path checked below.
  entries[20].data = std::string(5 << 20, 'z');
  TZipFixture clean = BuildZip(entries);
  TZipFixture mismatch = clean;
  // Offset 14 of a local header is the CRC. Zeroing it makes entry 34 fail after it is created: 35
  // created, 34 committed.
  mismatch.Put32(mismatch.localHeaders[34] + 14, 0);
  TZipFixture invalid = clean;
  // Entry 40 is deflated because 40 % 3 != 0, so this byte lands in a deflate stream. The result
  // is 41 created, 40 committed, and an error raised.
  invalid.bytes[invalid.Data(40)] = '\xFF';
  for (const TZipFixture* z : {&clean, &mismatch, &invalid}) {
    const TZipRead zip(Bytes(z->bytes));
    std::optional<TMemoryFiles> first;
    // The first worker count's results become the reference, and each later count must create and
    // commit exactly the same.
    for (unsigned workers : {0u, 1u, 3u}) {
      SCOPED_TRACE(workers);
      TMemoryFiles files;
      std::u16string error;
      bool ok = false;
      try {
        ok = ExtractZipEntries(zip, u"C:\\out", files, workers);
      } catch (const ENativeError& e) {
        error = e.Message();
      }
      EXPECT_EQ(ok, z == &clean);
      EXPECT_EQ(error, z == &invalid ? u"Error -3 during zip/deflate process" : u"");
      EXPECT_EQ(files.created.size(), z == &clean ? 100u : z == &mismatch ? 35u : 41u);
      EXPECT_EQ(files.committed.size(), z == &clean ? 100u : z == &mismatch ? 34u : 40u);
      if (!first) {
        first = std::move(files);
        EXPECT_EQ(first->committed[u"C:\\out\\d0\\f20.txt"], entries[20].data);
        continue;
      }
      EXPECT_EQ(files.created, first->created);
      EXPECT_EQ(files.committed, first->committed);
    }
  }
}

TEST(ZipEntryNames, HostileNamesFailBeforeAnythingIsWritten) {
  // Each as stored with "/" and with "\": the reader turns "/" into "\".
  const char* hostile[] = {
      "../evil.txt",        "a/../../evil.txt", "a/..",          "./../evil.txt",  ".. /evil.txt",
      "... /evil.txt",      "a/. ./evil.txt",   "/evil.txt",     "/abs/evil.txt",  "C:/evil.txt",
      "C:evil.txt",         "c:/windows/evil",  "//server/share/evil.txt",         "//?/C:/evil.txt",
      "//./C:/evil.txt",    "a.txt:stream",     "a.txt::$DATA",  "dir//evil.txt",  "CON",
      "con.txt",            "dir/NUL",          "Aux.tar.gz",    "com1",           "LPT9.log",
      "prn .txt",           "CONIN$",           "conout$.x",     "COM\xC2\xB9.txt", "a/b/lpt3",
      "a\x01.txt",          "what?.txt",        "star*.txt",     "pipe|.txt",      "quote\".txt",
      "less<.txt",          "",
  };
  for (const char* name : hostile) {
    std::string backslashed = name;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const std::string& stored : {std::string(name), backslashed}) {
      SCOPED_TRACE(stored);
      // Bit 11 (0x800) marks the name as UTF-8, so bytes such as "\xC2\xB9" decode as one
      // character instead of through the OEM code page.
      const TZipFixture z = BuildZip({{"ok.txt", "fine"}, {stored, "evil", false, 0x800}});
      const TZipRead zip(Bytes(z.bytes));
      ASSERT_EQ(zip.Entries().size(), 2u);
      EXPECT_FALSE(IsSafeZipEntryName(zip.Entries()[1].name));
      TMemoryFiles files;
      EXPECT_FALSE(ExtractZipEntries(zip, u"C:\\dest", files));
      // The valid entry before it is written, but the hostile entry never gets a target.
      EXPECT_EQ(files.created, std::vector<std::u16string>{u"C:\\dest\\ok.txt"});
    }
  }
  // Names that resemble rejected ones but must pass: dots inside a name, reserved device words
  // with extra characters, and COM10 or a bare LPT.
  for (const char16_t* name : {u"a.txt", u"dir\\sub\\a.txt", u"..a", u"a..b", u"...txt", u".hidden", u"a b.txt",
                               u"con1.txt", u"console", u"nul_x", u"COM10", u"LPT", u"中文\\文件.txt"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_TRUE(IsSafeZipEntryName(name));
  }
}

TEST(Gzip, ToolFilesAndHeaderFields) {
  const std::string text = FixtureLines();
  std::vector<std::pair<std::string, std::string>> files = {{"gzip tool", Fixture("text.gz")},
                                                            {"gzip tool, no name", Fixture("text-noname.gz")}};
  // Flags 2, 4, 8 and 16 request the header CRC, extra field, name and comment, first each alone
  // and then all four together.
  for (int flags : {0, 4, 8, 16, 2, 4 | 8 | 16 | 2}) {
    files.emplace_back("flags " + std::to_string(flags), BuildGzip(text, static_cast<uint8_t>(flags)));
  }
  for (const auto& [what, file] : files) {
    SCOPED_TRACE(what);
    TGzipMember member;
    ASSERT_TRUE(ReadGzipMember(Bytes(file), member));
    TStringSink sink;
    EXPECT_TRUE(InflateGzipMember(member, sink));
    EXPECT_EQ(sink.text, text);
  }
}

TEST(Gzip, Rejections) {
  const std::string text = FixtureLines();
  const std::string good = BuildGzip(text, kGzipName);
  // The last 8 bytes of a gzip member are the CRC and ISIZE, both little-endian. Only those are
  // replaced, and the header and deflate data stay as built.
  auto withTrailer = [&](uint32_t crc, uint32_t size) {
    std::string s = good.substr(0, good.size() - 8);
    for (const uint32_t v : {crc, size}) {
      for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    }
    return s;
  };
  const uint32_t crc = FixtureCrc(text);
  const uint32_t size = static_cast<uint32_t>(text.size());
  // Not taken: false before any inflation.
  for (const auto& [what, file] : std::vector<std::pair<const char*, std::string>>{
           {"plain text", text}, {"18 bytes", good.substr(0, 18)}, {"ISIZE 0", withTrailer(crc, 0)}}) {
    SCOPED_TRACE(what);
    TGzipMember member;
    EXPECT_FALSE(ReadGzipMember(Bytes(file), member));
  }
  // Headers that run into the trailer.
  std::string unterminated = std::string("\x1F\x8B\x08\x08\0\0\0\0\0\x03", 10) + std::string(30, 'n');
  std::string longExtra = std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x03\xFF\xFF", 12) + std::string(30, 'e');
  std::string headerCrcOnly = std::string("\x1F\x8B\x08\x02\0\0\0\0\0\x03", 10) + std::string(9, 'x');
  for (const std::string& file : {unterminated, longExtra, headerCrcOnly}) {
    TGzipMember member;
    EXPECT_THROW(ReadGzipMember(Bytes(file), member), ENativeError);
    // Read again only to check the message, since EXPECT_THROW does not expose the exception.
    try {
      ReadGzipMember(Bytes(file), member);
    } catch (const ENativeError& e) {
      EXPECT_EQ(e.Message(), u"Error in gzip header!");
    }
  }
  // A lying ISIZE or CRC: false, and never more output than ISIZE.
  const struct {
    const char* what;
    uint32_t crc, size;
  } lies[] = {{"ISIZE larger", crc, 0xFFFFFFF0},
              {"ISIZE largest", crc, 0xFFFFFFFF},
              {"ISIZE smaller", crc, 100},
              {"CRC", crc ^ 1, size}};
  for (const auto& lie : lies) {
    SCOPED_TRACE(lie.what);
    const std::string file = withTrailer(lie.crc, lie.size);
    TGzipMember member;
    ASSERT_TRUE(ReadGzipMember(Bytes(file), member));
    TStringSink sink;
    EXPECT_FALSE(InflateGzipMember(member, sink));
    EXPECT_LE(sink.text.size(), lie.size);
  }
}
