#include "app/platform/input_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(InputDevices, NothingWithoutDevices) {
  EXPECT_TRUE(ListInputDevices("/nonexistent/input").empty());
  // A plain file named like a device node is not a device.
  const auto folder = std::filesystem::temp_directory_path() / "lumetra-input-test";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "event0") << "x";
  EXPECT_TRUE(ListInputDevices(folder.string()).empty());
  std::filesystem::remove_all(folder);
  std::string error;
  EXPECT_EQ(OpenInputDevice("/nonexistent/input/event0", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
