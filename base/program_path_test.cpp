/*
 * Compares ProgramPath with the test binary itself, which must therefore be named
 * lumetra_base_tests.
 */
#include "base/program_path.h"

#include <gtest/gtest.h>

namespace lumetra::base {
namespace {

TEST(ProgramPath, NamesTheRunningTestProgram) {
  const std::filesystem::path exe = ProgramPath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.filename(), "lumetra_base_tests");
}

}  // namespace
}  // namespace lumetra::base
