/*
 * Writes files with WriteFileAtomic into a temporary folder and reads them back through both
 * ReadFile overloads, checking contents, failure messages and the size limit.
 */
#include "base/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/atomic_file.h"

namespace lumetra::base {
namespace {

namespace fs = std::filesystem;

class ReadFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder,
    // which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("read_file_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReadFileTest, ReadsEveryByteAndRefusesWhatCannotBeRead) {
  // At 65536 bytes a read, this size takes at least four reads, so joining the chunks is tested
  // too. The pattern runs through all 256 byte values, zero included.
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFileAtomic(dir_ / "a.bin", bytes));
  Result<std::string> read = ReadFile(dir_ / "a.bin");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(*read, bytes);

  ASSERT_TRUE(WriteFileAtomic(dir_ / "empty", ""));
  EXPECT_EQ(ReadFile(dir_ / "empty").value(), "");

  Result<std::string> missing = ReadFile(dir_ / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("cannot open"), std::string::npos) << missing.message();
  Result<std::string> folder = ReadFile(dir_);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.message().find("folder"), std::string::npos) << folder.message();
}

TEST_F(ReadFileTest, RefusesAFileLargerThanTheCallerHolds) {
  ASSERT_TRUE(WriteFileAtomic(dir_ / "b.txt", "0123456789"));
  // The limit is inclusive: ten bytes pass with 10 and are refused with 9.
  EXPECT_TRUE(ReadFile(dir_ / "b.txt", 10));
  Result<std::string> big = ReadFile(dir_ / "b.txt", 9);
  ASSERT_FALSE(big);
  EXPECT_NE(big.message().find("larger than 9 bytes"), std::string::npos) << big.message();
  std::string out = "kept";
  EXPECT_FALSE(ReadFile(dir_ / "b.txt", out, 9));
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace lumetra::base
