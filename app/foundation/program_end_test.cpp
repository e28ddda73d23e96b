/*
 * Runs DescribeProgramSignal through its branches and compares the complete English messages, so a
 * changed translation fails here as well as changed logic.
 */
#include "app/foundation/program_end.h"

#include <gtest/gtest.h>

#include <csignal>

#include "app/foundation/translate.h"

namespace {

TEST(ProgramEnd, TheSignalNamesWhoEndedTheProgramAndWhatToDo) {
  // The expected texts are English, so the language is fixed before the first message is made.
  SetUiLanguage("en");
  struct Case {
    int signal;
    long long peak;
    const char* expected;
  };
  // The two SIGKILL rows differ in the peak alone: 0 must drop the memory figure, while the advice
  // on the second line stays.
  const Case cases[] = {
      {0, 0, ""},
      {SIGKILL, 6'300'000'000LL,
       "octor was ended by the system (SIGKILL) after using 6.3 GB of memory: the computer most likely ran out of "
       "memory.\nClose other programs that use much memory and start it again."},
      {SIGKILL, 0,
       "octor was ended by the system (SIGKILL): the computer most likely ran out of memory.\nClose other programs "
       "that use much memory and start it again."},
      {SIGSEGV, 1'000'000,
       "octor stopped on an internal fault (SIGSEGV). Its log holds its last steps: send it to support with the "
       "project's details."},
      {SIGTERM, 0, "octor was ended from outside this program (SIGTERM). Start it again when nothing else stops it."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeProgramSignal("octor", c.signal, c.peak, nullptr), c.expected) << c.signal;
  }
  EXPECT_EQ(MemoryText(850'000'000), "850 MB");
}

}  // namespace
