#include "app/features/point_dressing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace alventokits::dressing {
namespace {

DressingOutcome Read(const char* json) { return ReadPointDressing(nlohmann::json::parse(json)); }

TEST(PointDressing, ReadsTheDressingObject) {
  auto d = Read(R"({"dressing":{"symbol":"circle","size":2}})");
  ASSERT_TRUE(std::holds_alternative<PointDressing>(d));
  EXPECT_EQ(std::get<PointDressing>(d).symbol, kCircle);
  EXPECT_EQ(std::get<PointDressing>(d).size, 2);
  EXPECT_FALSE(std::get<PointDressing>(d).HasText());

  d = Read(R"({"dressing":{"symbol":"x","size":"2","decimals":3.0}})");
  EXPECT_EQ(std::get<PointDressing>(d).size, 0.6);
  EXPECT_EQ(std::get<PointDressing>(d).decimals, 2);
  d = Read(R"({"dressing":{"symbol":"x","size":2.5,"decimals":3}})");
  EXPECT_EQ(std::get<PointDressing>(d).size, 2.5);
  EXPECT_EQ(std::get<PointDressing>(d).decimals, 3);

  for (const char* none : {R"({"dressing":null})", R"({"dressing":[1]})", R"({"dressing":"x"})", "{}", "[]"})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(Read(none))) << none;
}

TEST(PointDressing, RefusalsCarryTheReason) {
  struct Case {
    const char* json;
    const char* reason;
  };
  const Case cases[] = {
      {R"({"dressing":{}})",
       "unknown symbol '' (dot, cross, x, circle, circle_cross, circle_x, square, square_x, triangle)"},
      {R"({"dressing":{"symbol":"x","size":0}})", "size must be a length in metres above 0 and up to 1000"},
      {R"({"dressing":{"symbol":"x","textHeight":-1}})", "textHeight must be a length in metres from 0 to 1000"},
      {R"({"dressing":{"symbol":"x","decimals":7}})", "decimals must be from 0 to 6"},
      // A huge integer must not wrap round into the accepted range.
      {R"({"dressing":{"symbol":"x","decimals":4294967298}})", "decimals must be from 0 to 6"},
      {R"({"dressing":{"block":"B","geometry":"Q 1"}})", "block B: geometry item 1: unknown kind Q (L or C)"},
      {R"({"dressing":{"block":"B"}})", "the block B has no lines, polylines, arcs or circles"},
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
  const PointDressingSpec spec = PointDressingSpecOf(d);
  EXPECT_EQ(spec.geometry, "C 0 0 0.25");
  EXPECT_FALSE(spec.textHeight.has_value());
  EXPECT_EQ(PointDressingJson(spec).dump(),
            R"({"block":"Tree","geometry":"C 0 0 0.25","size":0.6,"text":"{z}","decimals":1})");
  PointDressing back;
  std::string reason;
  ASSERT_TRUE(ResolvePointDressing(spec, back, reason)) << reason;
  EXPECT_EQ(back.block, "Tree");
  EXPECT_EQ(back.decimals, 1);
  EXPECT_EQ(back.text, "{z}");
  EXPECT_EQ(PointDressingSpecOf(PointDressing{}).symbol, "circle_x");
}

}  // namespace
}  // namespace alventokits::dressing
