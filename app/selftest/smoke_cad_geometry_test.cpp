#include <gtest/gtest.h>

#include "app/cadhost/tools/pipe_mouth.h"
#include "app/selftest/smoke_cad_scenario.h"

namespace lumetra::selftest {
namespace {

// Two picked points make no mouth: the case holds only when the tool drew
// nothing and said why; a rim left in a failed result is a drawing made anyway.
TEST(SmokeCadPipeMouth, RefusalDrawsNothingAndSaysWhy) {
  struct Case {
    const char* name;
    bool ok;
    uint32_t rimId;
    const char* message;
    bool refused;
  };
  const Case cases[] = {
      {"refused with a message", false, 0, "pick at least three points", true},
      {"failed but left its rim", false, 17, "pick at least three points", false},
      {"failed without a word", false, 0, "", false},
      {"drawn", true, 17, "", false},
  };
  for (const Case& c : cases) {
    cadtools::PipeDrawResult result;
    result.ok = c.ok;
    result.rimId = c.rimId;
    result.message = c.message;
    EXPECT_EQ(PipeToolRefused(result), c.refused) << c.name;
  }
}

}  // namespace
}  // namespace lumetra::selftest
