#include "db/linetype.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/events.h"
#include "db/font_registry.h"
#include "db/test_bytes.h"
#include "db/vec_stream.h"
#include "db/engine_context.h"
#include "platform/host_provider.h"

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
      // A token of spaces is no run of commas: it reads as a dot.
      {"1, ,-1,  ", 1, 4, "1.0, 0.0, -1.0, 0.0"},
      // A bracket inside an open group starts the group afresh: the scale set
      // before it is gone, only the options after it reach the element.
      {"1,[txt.vcf,T=x,S=2,[txt.vcf,T=y],-1", 1, 2, "1.0, [txt.vcf, T=y], -1.0"},
      // An alignment mark is passed over wherever it stands: "A]" closes no group,
      // and the group left open takes the numbers after it as options.
      {"1,[txt.vcf,T=x,A],2", 1, 1, "1.0"},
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

// A definition names its fonts without asking the host about a missing one, and
// keeps the name it gives; a linetype read from a drawing asks, as styles do.
TEST(Linetype, DefinitionsAskNobodyAboutTheirFonts) {
  static std::string asked;
  asked.clear();
  vdSetEventFn("FontReplace", reinterpret_cast<void*>(+[](void*, const char* name, int) { asked += name; }));
  CLinetype lt(0);
  ASSERT_EQ(1, lt.PutData("1,[undefined_by_definition.shx,T=ab],-1"));
  EXPECT_EQ("", asked);
  EXPECT_EQ("1.0, [undefined_by_definition.vcf, T=ab], -1.0", lt.GetData());

  // A record of a drawing made elsewhere whose element names a font not loaded here.
  std::vector<uint8_t> image(512);
  CVecStream out;
  ASSERT_TRUE(out.OpenMemory(image.data(), int32_t(image.size())));
  ASSERT_TRUE(out.WriteU8(0) && out.WriteString("") && out.WriteF64(1) && out.WriteF64(1) && out.WriteF64(1) &&
              out.WriteU8(0) && out.WriteU8(1) && out.WriteF64(1));
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(out.WriteU16(i == 0 ? u'x' : 0));
  ASSERT_TRUE(out.WriteString("undefined_in_file.shx") && out.WriteF64(0) && out.WriteF64(0) && out.WriteF64(1) &&
              out.WriteF64(0) && out.WriteU8(0));
  const int32_t size = out.GetPosition();
  out.Close();
  CVecStream in;
  ASSERT_TRUE(in.OpenMemory(image.data(), size));
  const uint32_t version = vdEngine().file_version;
  vdEngine().file_version = 654;
  CLinetype back(0);
  EXPECT_EQ(1, back.Read(&in, nullptr));
  vdEngine().file_version = version;
  in.Close();
  vdSetEventFn("FontReplace", nullptr);
  EXPECT_NE(std::string::npos, asked.find("undefined_"));
}

// The definition text names a font the font list no longer holds "???", and
// the rest of the element is written as before.
TEST(Linetype, DefinitionTextOfAFontNoLongerListed) {
  CLinetype lt(0);
  ASSERT_EQ(1, lt.PutData("1,[txt.vcf,T=ab,S=2],-1"));
  ASSERT_TRUE(vdFontKnown(lt.m_elems[0].font_id));
  lt.m_elems[0].font_id = 0x7FFF0000u;
  ASSERT_FALSE(vdFontKnown(lt.m_elems[0].font_id));
  EXPECT_EQ("1.0, [???, T=ab, S=2.0], -1.0", lt.GetData());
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

  // A header straight after the wanted one lends its description; the next
  // line that is no header is the wanted definition.
  f = std::fopen(path.c_str(), "w");
  std::fputs("*WANTED,first\n;; note\n*NEXT,second\n*BARE\n1,-1\n*LAST,third\n2,-2,3\n", f);
  std::fclose(f);
  CLinetype wanted(0);
  EXPECT_EQ(1, wanted.LoadFromFile(path.c_str(), "wanted"));
  EXPECT_EQ(2, wanted.m_count);
  EXPECT_DOUBLE_EQ(2.0, wanted.m_patternLen);
  EXPECT_STREQ("second", wanted.m_descr);
  std::remove(path.c_str());
}

}  // namespace

namespace {

// Older files: a record before 632 carries two obsolete strings and elements of
// a length, one character, scale, rotation and offsets; one of 632 to 637 names
// no font. Before 616 the fixed records are known by their names alone.
TEST(Linetype, OlderRecordsRead) {
  struct Case {
    uint32_t version;
    const char* name;
    uint8_t stored_kind;
    int kind;
  } cases[] = {{615, "continuous", 0, 3}, {615, "BYLAYER", 0, 1}, {615, "Dashed", 0, 0}, {636, "Dashed", 0, 0},
               {636, "x", 2, 2}};
  for (const Case& c : cases) {
    TestBytes b;
    b.u8(0).str("descr");
    if (c.version < 632) b.str("old").str("older");
    b.f64(1.5).f64(1.0).f64(2.0).u8(c.stored_kind).u8(2);
    for (double len : {1.0, -0.5}) {
      b.f64(len);
      if (c.version < 632) {
        b.u16(len > 0 ? 'Q' : 0).f64(3).f64(0.5).f64(0.25).f64(-0.25).u16(0xFFFF).u8(0xFF);
      } else {
        for (int i = 0; i < 15; ++i) b.u16(i == 0 && len > 0 ? 'Q' : 0);
        b.u32(77).f64(0.25).f64(-0.25).f64(3).f64(0.5).u8(1);
      }
    }
    vdEngine().file_version = c.version;
    CLinetype lt(0);
    lt.SetName(c.name);
    CVecStream s;
    s.OpenMemory(const_cast<uint8_t*>(b.bytes().data()), static_cast<int32_t>(b.size()));
    ASSERT_EQ(1, lt.Read(&s, nullptr)) << c.version << " " << c.name;
    vdEngine().file_version = kVdCurrentVersion;
    EXPECT_EQ(static_cast<int32_t>(b.size()), s.GetPosition()) << c.version;
    EXPECT_EQ(c.kind, lt.m_kind) << c.version << " " << c.name;
    if (c.kind == 3) EXPECT_STREQ(vdLoadString(27441), lt.GetName());
    if (c.kind == 1) EXPECT_EQ(2, lt.GetPriority());
    if (c.kind == 0) EXPECT_STREQ(c.name, lt.GetName());
    ASSERT_EQ(2, lt.m_count);
    EXPECT_EQ(u'Q', lt.m_elems[0].text[0]);
    EXPECT_EQ(0u, lt.m_elems[0].font_id) << "older records name no font";
    EXPECT_DOUBLE_EQ(3, lt.m_elems[0].scale);
    EXPECT_DOUBLE_EQ(0.5, lt.m_elems[0].rotation);
    EXPECT_DOUBLE_EQ(0.25, lt.m_elems[0].x);
    EXPECT_DOUBLE_EQ(-0.25, lt.m_elems[0].y);
    EXPECT_EQ(c.version < 632 ? 0 : 1, lt.m_elems[0].flags);
    EXPECT_DOUBLE_EQ(1.5, lt.m_patternLen) << "the stored lengths are kept, not recomputed";
  }
}

}  // namespace
