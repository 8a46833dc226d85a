// The block name and the record edits of the install manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "public/base/TextConv.h"
#include "src/install/InstallRecord.h"

namespace {

TEST(InstallBlockName, FoldsCaseAndSeparators) {
  struct Case {
    const char16_t* file;
    const char16_t* name;
  };
  const Case cases[] = {
      {u"C:\\Program Files\\Kit\\Setup.EXE", u"inno_c__program files_kit_setup.exe"},
      {u"c:/Temp//kit.exe", u"inno_c__temp_kit.exe"},
      {u"\\\\server\\share\\a.exe", u"inno__server_share_a.exe"},
      // Three, then two: four backslashes fold to one, five to two.
      {u"a\\\\\\\\b", u"inno_a_b"},
      {u"a\\\\\\\\\\b", u"inno_a__b"},
      {u"D:\\软件\\安装包.exe", u"inno_d__软件_安装包.exe"},
      {u"", u"inno_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.file));
    EXPECT_EQ(InstallBlockName(c.file), c.name);
  }
}

TEST(InstallRecord, ItemsJoinWhatIsThereAndReplaceTheirOwnValue) {
  struct Case {
    const char* before;
    const char* name;
    const char* value;
    const char* after;
  };
  const Case cases[] = {
      {"", "ProcessId", "42", "ProcessId=42;"},
      // The installer wrote first: its items stay.
      {"Per=30;", "ProcessId", "42", "Per=30;ProcessId=42;"},
      {"Per=30", "ProcessId", "42", "Per=30;ProcessId=42;"},
      {"ProcessId=7;Per=30;", "ProcessId", "42", "ProcessId=42;Per=30;"},
      {"Per=30;step=running", "step", "complete", "Per=30;step=complete;"},
      // Another item whose name ends in the name is not the item.
      {"SubPer=5;", "Per", "0", "SubPer=5;Per=0;"},
      // Bytes of the code page stay as they are.
      {"Name=\xb0\xb2\xd7\xb0;", "Per", "0", "Name=\xb0\xb2\xd7\xb0;Per=0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " + " + c.name);
    std::string record = c.before;
    SetRecordItem(record, c.name, c.value);
    EXPECT_EQ(record, c.after);
  }
  EXPECT_TRUE(HasRecordItem("ProcessId=1;Per=0;", "Per"));
  EXPECT_FALSE(HasRecordItem("SubPer=5;", "Per"));
  EXPECT_EQ(RecordItem("ProcessId=42;Per=30;", u"Per", u"-1"), u"30");
  EXPECT_EQ(RecordItem("ProcessId=42;", u"Per", u"-1"), u"-1");
}

TEST(InstallRecord, TheLibrarysItemsJoinWhatTheInstallerWroteFirst) {
  struct Case {
    const char* before;
    const char* started;
  };
  const Case cases[] = {
      {"", "ProcessId=42;Per=0;"},
      {"Stub=early;", "Stub=early;ProcessId=42;Per=0;"},
      // Progress the installer has already written is not set back.
      {"Per=30;", "Per=30;ProcessId=42;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    std::string record = c.before;
    MarkInstallerStarted(record, 42);
    EXPECT_EQ(record, c.started);
  }
  std::string record = "ProcessId=42;Per=100;";
  MarkInstallerEnded(record);
  EXPECT_EQ(record, "ProcessId=42;Per=100;step=complete;");
}

TEST(InstallRecord, ReadsAndWritesStayInsideTheBlock) {
  std::vector<char> block(kInstallBlockSize, 'x');
  // No NUL anywhere: the whole block is the record.
  EXPECT_EQ(ReadInstallRecord(block), std::string(kInstallBlockSize, 'x'));

  EXPECT_TRUE(WriteInstallRecord(block, "Per=5;"));
  EXPECT_EQ(ReadInstallRecord(block), "Per=5;");
  EXPECT_EQ(block[7], 'x');

  const std::string fits(kInstallBlockSize - 1, 'a');
  EXPECT_TRUE(WriteInstallRecord(block, fits));
  EXPECT_EQ(ReadInstallRecord(block), fits);
  // One byte more leaves no room for the NUL: refused, nothing written.
  EXPECT_FALSE(WriteInstallRecord(block, fits + "b"));
  EXPECT_EQ(ReadInstallRecord(block), fits);
  EXPECT_FALSE(WriteInstallRecord(std::span<char>(), ""));
}

}  // namespace
