#include "app/selftest/smoke_ortho_full_scenario.h"

#include <gtest/gtest.h>

namespace lumetra::selftest {
namespace {

// The click on the Full resolution button: a run with "--ortho" and "--full"
// passes; the plain Orthophoto button's run fails the check yet is waited
// for; no run at all ends the scenario.
TEST(OrthoFullScenario, ClickJudgement) {
  using Words = std::vector<std::string>;
  const Words before = {"densor", "--ortho", "/p/ortho.tif"};
  const Words full = {"densor", "--ortho", "/p/ortho.tif", "--full"};
  const Words plain = {"densor", "--ortho", "/p/ortho2.tif"};
  const Words cloud = {"densor", "--level", "2", "--full"};
  struct Case {
    const char* name;
    bool running;
    Words now;
    bool started, pass;
  };
  const Case cases[] = {
      {"full run in progress", true, full, true, true},
      {"full run already done", false, full, true, true},
      {"plain orthophoto run", true, plain, true, false},
      {"plain run already done", false, plain, true, false},
      {"a cloud run with --full only", true, cloud, true, false},
      {"nothing started", false, before, false, false},
      {"same words, still running", true, before, true, false},
  };
  for (const Case& c : cases) {
    const FullOrthoClick click = JudgeFullOrthoClick(c.running, before, c.now);
    EXPECT_EQ(click.started, c.started) << c.name;
    EXPECT_EQ(click.pass, c.pass) << c.name;
  }
}

}  // namespace
}  // namespace lumetra::selftest
