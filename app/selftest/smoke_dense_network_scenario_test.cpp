#include "app/selftest/smoke_dense_network_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/test_folder.h"

namespace lumetra::selftest {
namespace {

// The stopped run is written in the form the dense controller reads back, and
// the command line is searched as one text.
TEST(DenseNetworkScenarioFixture, StoppedRunAndCommandLine) {
  TestFolder folder;
  WriteStoppedRunWithoutNetwork(folder.path() / "prodotti");
  std::ifstream in(folder.path() / "prodotti" / "densa_fermata" / "resume.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "level 2\nmode 2.5d\ncoarse 1\n");
  const std::string line = JoinedArguments({"/p", "--out", "x", "--matcher", "ai", "--no-sam-edges"});
  EXPECT_NE(line.find("--matcher ai"), std::string::npos);
  EXPECT_NE(line.find("--no-sam-edges"), std::string::npos);
  EXPECT_EQ(JoinedArguments({"--matcher", "sgm"}).find("--matcher ai"), std::string::npos);
}

}  // namespace
}  // namespace lumetra::selftest
