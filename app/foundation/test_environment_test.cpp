// Every foundation test runs with the per-user folders pointed at a temporary
// folder, so no test can touch the real settings or log of the machine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_folder.h"

namespace {

class UserFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TestFolder>();
    ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
    ::setenv("HOME", folder_->path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<TestFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const g_userFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new UserFolderEnvironment);

}  // namespace
