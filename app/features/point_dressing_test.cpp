/*
 * Pins down how a point dressing is read from JSON, checked, written back and turned into engine
 * names, label text and a point style. Reading has three outcomes in one variant: no dressing, a
 * dressing, or a refusal with its reason. The spec sits between the dressing and its JSON and
 * leaves text, text height and decimals unset at their defaults. Engine calls go to lambdas over
 * in-memory maps, and reasons are compared word for word, so rewording one breaks a test.
 */
#include "app/features/point_dressing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include "base/json.h"

namespace alventokits::dressing {
namespace {

// The parser throws on malformed text, so a typing error in a test's JSON shows as an exception
// and not as one of the three outcomes.
DressingOutcome Read(const char* json) { return ReadPointDressing(nlohmann::json::parse(json)); }

TEST(PointDressing, ReadsTheDressingObject) {
  auto d = Read(R"({"dressing":{"symbol":"circle","size":2}})");
  ASSERT_TRUE(std::holds_alternative<PointDressing>(d));
  EXPECT_EQ(std::get<PointDressing>(d).symbol, kCircle);
  EXPECT_EQ(std::get<PointDressing>(d).size, 2);
  EXPECT_FALSE(std::get<PointDressing>(d).HasText());

  // A size or decimals of the wrong JSON type is passed over, not refused: the text "2" leaves the
  // size at 0.6, and 3.0, a floating-point number to the parser, leaves the decimals at 2.
  d = Read(R"({"dressing":{"symbol":"x","size":"2","decimals":3.0}})");
  EXPECT_EQ(std::get<PointDressing>(d).size, 0.6);
  EXPECT_EQ(std::get<PointDressing>(d).decimals, 2);
  d = Read(R"({"dressing":{"symbol":"x","size":2.5,"decimals":3}})");
  EXPECT_EQ(std::get<PointDressing>(d).size, 2.5);
  EXPECT_EQ(std::get<PointDressing>(d).decimals, 3);

  // A null, an array or a text under the key, or no key, means no dressing and is no error. An
  // empty object is different: it is refused, because it names no symbol.
  for (const char* none : {R"({"dressing":null})", R"({"dressing":[1]})", R"({"dressing":"x"})", "{}", "[]"})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Read(none))) << none;
}

TEST(PointDressing, RefusalsCarryTheReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // 4294967298 is 2^32 + 2, so cutting it to 32 bits would give 2, which lies within 0 to 6.
  // Geometry items are counted from 1 in the reasons.
  const Case cases[] = {
      {R"({"dressing":{}})",
       "unknown symbol '' (dot, cross, x, circle, circle_cross, circle_x, square, square_x, triangle)"},
      {R"({"dressing":{"symbol":"x","size":0}})", "size must be a length in metres above 0 and up to 1000"},
      {R"({"dressing":{"symbol":"x","textHeight":-1}})", "textHeight must be a length in metres from 0 to 1000"},
      {R"({"dressing":{"symbol":"x","decimals":7}})", "decimals must be from 0 to 6"},
      // A huge integer must not wrap round into the accepted range.
      {R"({"dressing":{"symbol":"x","decimals":4294967298}})", "decimals must be from 0 to 6"},
      {R"({"dressing":{"block":"B","geometry":"Q 1"}})", "block B: geometry item 1: unknown kind Q (L or C)"},
      {R"({"dressing":{"block":"B"}})", "block B: geometry is empty"},
      {R"({"dressing":{"block":"  ","geometry":"C 0 0 1"}})", "the studio symbol has no name"},
      {R"({"dressing":{"symbol":5}})", "symbol must be a text"},
  };
  for (const auto& c : cases) {
    auto d = Read(c.json);
    ASSERT_TRUE(std::holds_alternative<DressingRefused>(d)) << c.json;
    EXPECT_EQ(std::get<DressingRefused>(d).reason, c.reason);
  }
}

TEST(PointDressing, SpecRoundTrip) {
  PointDressing d;
  d.block = "Tree";
  d.geometry.circles.push_back({0, 0, 0.25});
  d.text = "{z}";
  d.decimals = 1;
  const PointDressingSpec spec = PointDressingSpec::FromDressing(d);
  EXPECT_EQ(spec.geometry, "C 0 0 0.25");
  EXPECT_FALSE(spec.textHeight.has_value());
  // Compared as text, so the order of the keys counts too. The size is written even at its default
  // of 0.6, the untouched text height is left out, and a studio block carries no symbol key.
  EXPECT_EQ(PointDressingJson(spec).dump(),
            R"({"block":"Tree","geometry":"C 0 0 0.25","size":0.6,"text":"{z}","decimals":1})");
  PointDressing back;
  std::string reason;
  ASSERT_TRUE(spec.ToDressing(back, reason)) << reason;
  EXPECT_EQ(back.block, "Tree");
  EXPECT_EQ(back.decimals, 1);
  EXPECT_EQ(back.text, "{z}");
  EXPECT_EQ(PointDressingSpec::FromDressing(PointDressing{}).symbol, "circle_x");
}

TEST(PointDressing, MakeChecksEveryValue) {
  PointDressing d;
  std::string error;
  // Capitals and a hyphen are accepted in a symbol name, and values left out take their defaults.
  ASSERT_TRUE(MakePointDressing("Circle-X", {}, {}, {}, {}, d, error));
  EXPECT_EQ(d.symbol, kCircleX);
  EXPECT_EQ(d.size, 0.6);
  EXPECT_EQ(d.decimals, 2);
  struct Case {
    std::optional<double> size, height;
    std::optional<int> decimals;
    const char* error;
  };
  // The rows sit on the limits: 1000 passes and 1000.5 does not, and 0 is a valid text height but
  // not a valid size. NaN compares false with either limit, so a check that looks for values
  // outside the range would let it through.
  const Case cases[] = {{0.0, {}, {}, "size must be a length in metres above 0 and up to 1000"},
                        {1000.5, {}, {}, "size must be a length in metres above 0 and up to 1000"},
                        {std::nan(""), {}, {}, "size must be a length in metres above 0 and up to 1000"},
                        {1000.0, 0.0, 6, ""},
                        {{}, -0.1, {}, "textHeight must be a length in metres from 0 to 1000"},
                        {{}, {}, 7, "decimals must be from 0 to 6"},
                        {{}, {}, -1, "decimals must be from 0 to 6"}};
  for (const auto& c : cases) {
    // An empty expected error stands for success. The error string is shared by the rows, so the
    // passing row, which follows a failing one, also shows that success clears the old text.
    EXPECT_EQ(MakePointDressing("x", c.size, {}, c.height, c.decimals, d, error), *c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  const PointDressingSpec spec = PointDressingSpec::FromDressing(PointDressing{});
  EXPECT_EQ(spec.symbol, "circle_x");
  EXPECT_FALSE(spec.text || spec.textHeight || spec.decimals);
}

TEST(PointDressing, EngineNamesAndLabels) {
  PointDressing studio;
  studio.block = "my symbol-1";
  EXPECT_EQ(SymbolBlockName(studio), "SIMB_STUDIO_MY_SYMBOL-1");
  PointDressing dot;
  dot.symbol = kDot;
  EXPECT_EQ(SymbolBlockName(dot), "");
  EXPECT_EQ(SymbolBlockName(PointDressing{}), "SIMB_CIRCLE_X");
  // Replacement works byte by byte: the accented letter is two bytes in UTF-8 and gives two
  // underscores.
  EXPECT_EQ(CodePointStyleName("edif.c\xC3\xA0"), "COD_EDIF_C__");
  PointDressing label;
  label.text = "{code} {z}";
  EXPECT_EQ(DressingText(label, "EDIFC", 123.456), "EDIFC 123.46");
  label.text = "{z}{z}";
  label.decimals = 0;
  EXPECT_EQ(DressingText(label, "{z}", 10.6), "1111");
  label.text = "{z";
  EXPECT_EQ(DressingText(label, "c", 1), "{z");
  // Text put in for a placeholder is not searched again, so a code that itself reads {z} is kept
  // as it is.
  label.text = "{code}";
  EXPECT_EQ(DressingText(label, "{z}", 1), "{z}");
}

TEST(PointDressing, EnsureCodePointStyleCreatesThenUpdates) {
  std::map<std::string, uint32_t> blocks, styles;
  std::vector<std::string> calls;
  PointDressingEngine engine;
  // Zero means not found. The count comes first because indexing the map with an unknown name
  // would insert it and shift the ids that createBlock takes from the map's size.
  engine.findBlock = [&](const std::string& n) { return blocks.count(n) ? blocks[n] : 0u; };
  engine.createBlock = [&](const std::string& n, const SymbolGeometry&) {
    calls.push_back("block " + n);
    const uint32_t id = 10 + static_cast<uint32_t>(blocks.size());
    blocks[n] = id;
    return id;
  };
  engine.findPointStyle = [&](const std::string& n) { return styles.count(n) ? styles[n] : 0u; };
  engine.updatePointStyle = [&](uint32_t, uint32_t block, double, double) {
    calls.push_back("update " + std::to_string(block));
    return true;
  };
  engine.createPointStyle = [&](const std::string& n, uint32_t block, double, double) {
    calls.push_back("create " + std::to_string(block));
    return styles[n] = 100;
  };
  std::string error;
  EXPECT_EQ(engine.EnsureCodePointStyle("A", PointDressing{}, error), 100u);
  EXPECT_EQ(engine.EnsureCodePointStyle("A", PointDressing{}, error), 100u);
  PointDressing dot;
  dot.symbol = kDot;
  EXPECT_EQ(engine.EnsureCodePointStyle("A", dot, error), 100u);
  // The first call makes block 10 and the style; the second finds both and updates the style; the
  // dot has no block, so it updates the style with block 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"block SIMB_CIRCLE_X", "create 10", "update 10", "update 0"}));
  EXPECT_EQ(engine.EnsureCodePointStyle("", dot, error), 0u);
  EXPECT_EQ(error, "no code");
  // Style A exists by now, yet a missing create function still ends in 0 and the error.
  engine.createPointStyle = nullptr;
  EXPECT_EQ(engine.EnsureCodePointStyle("A", dot, error), 0u);
  EXPECT_EQ(error, "the CAD engine lacks the point style functions");
}

}  // namespace
}  // namespace alventokits::dressing
