/*
 * Checks that an RPC record survives the trip through JSON and that damaged objects are refused
 * with a usable reason. The tests start from ValidModel, which passes the reader's validity check,
 * and alter a few members, so a failure points at the alteration. ReadFailure turns the reader's
 * exception into text that can be compared.
 */
#include "pg/rpc_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/json.h"

namespace lumetra::pg {
namespace {

using nlohmann::json;

RpcModel ValidModel() {
  RpcModel m;
  m.lineOff = 100;
  m.sampOff = 200;
  m.latOff = 10;
  m.longOff = 20;
  m.heightOff = 30;
  m.lineScale = m.sampScale = 1000;
  m.latScale = m.longScale = 0.1;
  m.heightScale = 100;
  m.lineNum[2] = -1;
  m.sampNum[1] = 1;
  m.lineDen[0] = m.sampDen[0] = 1;
  return m;
}

// An empty result means the object was read. Exceptions not derived from std::runtime_error pass
// through and fail the test, so the type is checked too.
std::string ReadFailure(const json& object) {
  try {
    RpcModelFromJson(object);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(RpcModelJson, RoundTripAndOptionalMembers) {
  RpcModel m = ValidModel();
  json o = RpcModelToJson(m);
  EXPECT_EQ(o["format"], "B");
  EXPECT_EQ(o["pixels"], "Lumetra corner origin");
  EXPECT_FALSE(o.contains("errBias"));
  EXPECT_FALSE(o.contains("errRand"));
  EXPECT_FALSE(o.contains("bias"));
  EXPECT_EQ(RpcModelFromJson(o), m);

  m.errBias = 0;
  m.errRand = -3;  // negative: left out, reads back as -1
  m.orderB = false;
  o = RpcModelToJson(m);
  EXPECT_EQ(o["errBias"], 0.0);
  EXPECT_FALSE(o.contains("errRand"));
  EXPECT_EQ(o["format"], "A");
  const RpcModel back = RpcModelFromJson(o);
  EXPECT_EQ(back.errRand, -1);
  EXPECT_FALSE(back.orderB);
}

TEST(RpcModelJson, CorrectionObjects) {
  RpcModel m = ValidModel();
  // One tiny linear term must bring the whole "bias" object with it, zero offsets included.
  m.linear.lineDL = 2e-6;
  json o = RpcModelToJson(m);
  ASSERT_TRUE(o.contains("bias"));
  EXPECT_EQ(o["bias"]["sample"], 0.0);
  EXPECT_EQ(o["bias"]["line"], 0.0);
  EXPECT_EQ(o["bias"]["what"], "our image-space correction, px");
  EXPECT_EQ(o["bias"]["linear"]["lineDL"], 2e-6);
  EXPECT_EQ(o["bias"]["linear"]["what"], "px per px from the RPC's sample and line offsets");
  EXPECT_EQ(RpcModelFromJson(o), m);

  m = ValidModel();
  m.bias.sample = 0.5;
  o = RpcModelToJson(m);
  EXPECT_FALSE(o["bias"].contains("linear"));
  const RpcModel back = RpcModelFromJson(o);
  EXPECT_EQ(back.bias.sample, 0.5);
  EXPECT_EQ(back.linear, RpcModel::Linear{});
}

TEST(RpcModelJson, FormatText) {
  json o = RpcModelToJson(ValidModel());
  o.erase("format");
  EXPECT_TRUE(RpcModelFromJson(o).orderB);
  o["format"] = "b";
  EXPECT_FALSE(RpcModelFromJson(o).orderB);
}

TEST(RpcModelJson, ReadErrors) {
  const json good = RpcModelToJson(ValidModel());
  json o = good;
  // One coefficient too many here, 21, and one too few below, 19.
  o["sampNum"].push_back(0);
  EXPECT_EQ(ReadFailure(o), "RPC sampNum needs 20 coefficients");
  o = good;
  o["lineDen"].erase(0);
  EXPECT_EQ(ReadFailure(o), "RPC lineDen needs 20 coefficients");
  o = good;
  o.erase("heightScale");
  EXPECT_EQ(ReadFailure(o), "key 'heightScale' not found");
  o = good;
  o["latOff"] = "10";
  EXPECT_NE(ReadFailure(o), "");
  o = good;
  // The count stays 20, so the refusal has to come from reading the numbers, not from the size
  // check.
  o["lineNum"][3] = nullptr;
  EXPECT_NE(ReadFailure(o), "");
  o = good;
  o["lineOff"] = 100;  // integers are numbers too
  EXPECT_EQ(ReadFailure(o), "");
  o = good;
  o["lineDen"][0] = 0;
  EXPECT_EQ(ReadFailure(o), "RPC: a denominator with a zero constant term");
}

}  // namespace
}  // namespace lumetra::pg
