// Every shell test runs with the per-user folders pointed at a temporary
// folder, so no test can touch the real settings or log of the machine, and
// on an X server of its own, so that no other test's window covers the real
// windows it shows and the shell tests run beside the rest of the suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/test_folder.h"
#include "tests/support/virtual_display.h"

namespace {

class UserFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TestFolder>();
    ::setenv("XDG_CONFIG_HOME", folder_->path().c_str(), 1);
    ::setenv("HOME", folder_->path().c_str(), 1);
    UseOwnDisplay();
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<TestFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const g_userFolderEnvironment =
    ::testing::AddGlobalTestEnvironment(new UserFolderEnvironment);

}  // namespace
