#include "db/linetype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

TEST(Linetype, DefinitionText) {
  struct Case {
    const char* def;
    int result;
    int count;
    const char* written;
  } cases[] = {
      {"A,.5,-.25", 1, 2, "0.5, -0.25"},
      {"a,1", 1, 2, "0.0, 1.0"},  // lower-case a is a number (a dot)
      {"", 0, 0, ""},
      {"A,[txt.vcf,T=ab],1", 1, 1, "1.0"},  // a group before the first number is dropped
      {"1,[txt.vcf,T=ab,S=2,X=0.5],-0.5", 1, 2, "1.0, [txt.vcf, T=ab, X=0.5, S=2.0], -0.5"},
      {"1,[txt.vcf,U=2a]", 1, 1, "1.0, [txt.vcf, U=2a]"},
      {"1,[txt.vcf,T=x,R=90]", 1, 1, "1.0, [txt.vcf, T=x, R=90.0]"},
      {"1,,,2", 1, 2, "1.0, 2.0"},
      // Lengths are decimal numbers read from the token's start; words and
      // hexadecimal read 0 (a dot), never an endless or undefined length.
      {"inf,-infinity,nan,0x10", 1, 4, "0.0, 0.0, 0.0, 0.0"},
      {"2.5e1mm,-1E-1", 1, 2, "25.0, -0.1"},
      {"1,[txt.vcf,T=x,S=inf,X=nan]", 1, 1, "1.0, [txt.vcf, T=x, S=0.0]"},
  };
  for (const Case& c : cases) {
    CLinetype lt(0);
    EXPECT_EQ(c.result, lt.PutData(c.def)) << c.def;
    EXPECT_EQ(c.count, lt.m_count) << c.def;
    EXPECT_EQ(c.written, lt.GetData()) << c.def;
    if (c.result) {
      CLinetype again(0);
      ASSERT_EQ(1, again.PutData(lt.GetData().c_str()));
      EXPECT_EQ(lt.GetData(), again.GetData());
    }
  }
}

TEST(Linetype, LengthsAndLimits) {
  CLinetype lt(0);
  ASSERT_EQ(1, lt.PutData("A,.5,-.25"));
  EXPECT_DOUBLE_EQ(0.75, lt.m_patternLen);
  EXPECT_DOUBLE_EQ(0.5, lt.m_dashLen);
  ASSERT_EQ(1, lt.PutData("1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"));
  EXPECT_EQ(15, lt.m_count);
  ASSERT_EQ(1, lt.PutData("1,[txt.vcf,T=abcdefghijklmnopqrst]"));
  EXPECT_EQ(14u, lt.GetText(0).size());
  struct {
    const char* def;
    int continuous;
  } cont[] = {{"1,2", 1}, {"1,-0.5", 0}};
  for (auto& c : cont) {
    CLinetype x(0);
    x.PutData(c.def);
    EXPECT_EQ(c.continuous, x.IsContinuous()) << c.def;
  }
  CLinetype rot(0);
  rot.PutData("1,[txt.vcf,T=x,R=90]");
  EXPECT_NEAR(M_PI / 2, rot.m_elems[0].rotation, 1e-12);
}

TEST(Linetype, LoadFromFile) {
  std::string path = (std::filesystem::temp_directory_path() / "lt_test.lin").string();
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(";; comment\n*BORDER,Border __ __ . __\nA,.5,-.25,0,-.25\n*EMPTY,nothing\n\n*NOCOMMA\n", f);
  std::fclose(f);
  CLinetype lt(0);
  EXPECT_EQ(1, lt.LoadFromFile(path.c_str(), "border"));
  EXPECT_EQ(4, lt.m_count);
  EXPECT_STREQ("Border __ __ . __", lt.m_descr);
  CLinetype empty(0);
  EXPECT_EQ(0, empty.LoadFromFile(path.c_str(), "EMPTY"));  // the empty line is the definition
  EXPECT_EQ(0, empty.LoadFromFile(path.c_str(), "missing"));
  std::remove(path.c_str());
}

}  // namespace
