// Whole-file replacement: the new bytes in place of the old, nothing left
// beside the file, and a failure that leaves the old file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "public/base/FileBytes.h"
#include "public/base/NativeError.h"

namespace {

class FileBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_filebytes_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  size_t Entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }

  std::filesystem::path dir_;
};

TEST_F(FileBytes, ReplaceWritesWholeFilesAndLeavesNothingBeside) {
  const std::u16string file = (dir_ / "keeper.cfg").u16string();
  ReplaceFileBytes(file, std::string("\xFF\xFE[\0]\0", 6));  // a new file
  EXPECT_EQ(ReadFileBytes(file), std::string("\xFF\xFE[\0]\0", 6));
  const std::string larger(100000, 'x');
  ReplaceFileBytes(file, larger);
  EXPECT_EQ(ReadFileBytes(file), larger);
  ReplaceFileBytes(file, "short");
  EXPECT_EQ(ReadFileBytes(file), "short");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileBytes, ReplaceFailsWithoutLeavingAnything) {
  // The target is a folder: the new file cannot take its place.
  const std::filesystem::path taken = dir_ / "taken";
  std::filesystem::create_directories(taken / "inside");
  EXPECT_THROW(ReplaceFileBytes(taken.u16string(), "new"), ENativeError);
  EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));
  EXPECT_EQ(Entries(), 1u);
  // No folder to write into.
  EXPECT_THROW(ReplaceFileBytes((dir_ / "missing" / "f").u16string(), "new"), ENativeError);
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
