/*
 * Turns an RPC record into the JSON object stored with an image, and back. The reader fills a
 * record field by field and hands the result to ValidateRpc, so a caller receives a model once
 * that check has accepted it. The writer leaves out negative error figures and a zero correction,
 * and the reader's defaults stand in for them. Key names and defaults in the two functions
 * therefore have to change together.
 */
#include "pg/rpc_model.h"

#include <stdexcept>
#include <string>

#include "base/json.h"

#include "pg/json_fields.h"
#include "pg/rpc_eval.h"

namespace lumetra::pg {

namespace jf = json_fields;
using nlohmann::json;

namespace {

void ReadCoefficients(const json& object, const char* key, std::array<double, 20>& out) {
  const json& value = jf::ToArray(jf::Require(object, key), key);
  // Checked before ReadNumbers fills the fixed-size array, so 19 or 21 entries are refused with
  // the key in the message.
  if (value.size() != 20)
    throw std::runtime_error(std::string("RPC ") + key + " needs 20 coefficients");
  jf::ReadNumbers(value, key, out, true);
}

}  // namespace

RpcModel RpcModelFromJson(const json& object) {
  RpcModel m;
  // A missing key means order B. Any other text, even a lower-case "b", selects order A instead of
  // failing.
  m.orderB = jf::GetString(object, "format", "B") == "B";
  m.lineOff = jf::RequireDouble(object, "lineOff");
  m.sampOff = jf::RequireDouble(object, "sampOff");
  m.latOff = jf::RequireDouble(object, "latOff");
  m.longOff = jf::RequireDouble(object, "longOff");
  m.heightOff = jf::RequireDouble(object, "heightOff");
  m.lineScale = jf::RequireDouble(object, "lineScale");
  m.sampScale = jf::RequireDouble(object, "sampScale");
  m.latScale = jf::RequireDouble(object, "latScale");
  m.longScale = jf::RequireDouble(object, "longScale");
  m.heightScale = jf::RequireDouble(object, "heightScale");
  ReadCoefficients(object, "lineNum", m.lineNum);
  ReadCoefficients(object, "lineDen", m.lineDen);
  ReadCoefficients(object, "sampNum", m.sampNum);
  ReadCoefficients(object, "sampDen", m.sampDen);
  m.errBias = jf::GetDouble(object, "errBias", -1);
  m.errRand = jf::GetDouble(object, "errRand", -1);
  // The linear terms are nested in "bias" and are not looked for without it.
  if (const json* bias = jf::Find(object, "bias")) {
    jf::ToObject(*bias, "bias");
    m.bias.sample = jf::GetDouble(*bias, "sample", 0);
    m.bias.line = jf::GetDouble(*bias, "line", 0);
    if (const json* linear = jf::Find(*bias, "linear")) {
      jf::ToObject(*linear, "linear");
      m.linear.sampleDS = jf::GetDouble(*linear, "sampleDS", 0);
      m.linear.sampleDL = jf::GetDouble(*linear, "sampleDL", 0);
      m.linear.lineDS = jf::GetDouble(*linear, "lineDS", 0);
      m.linear.lineDL = jf::GetDouble(*linear, "lineDL", 0);
    }
  }
  std::string reason;
  // Comes last because it judges the whole record: a lineDen that starts with 0 reads well as
  // numbers and is refused here.
  if (!ValidateRpc(m, &reason)) throw std::runtime_error(reason);
  return m;
}

json RpcModelToJson(const RpcModel& m) {
  json o = json::object();
  o["format"] = m.orderB ? "B" : "A";
  // A note for people reading the JSON, as are the "what" texts below; RpcModelFromJson ignores
  // them.
  o["pixels"] = "Lumetra corner origin";
  o["lineOff"] = m.lineOff;
  o["sampOff"] = m.sampOff;
  o["latOff"] = m.latOff;
  o["longOff"] = m.longOff;
  o["heightOff"] = m.heightOff;
  o["lineScale"] = m.lineScale;
  o["sampScale"] = m.sampScale;
  o["latScale"] = m.latScale;
  o["longScale"] = m.longScale;
  o["heightScale"] = m.heightScale;
  o["lineNum"] = m.lineNum;
  o["lineDen"] = m.lineDen;
  o["sampNum"] = m.sampNum;
  o["sampDen"] = m.sampDen;
  // Zero is a known error and is written. A negative value is dropped, so -3 reads back as -1.
  if (m.errBias >= 0) o["errBias"] = m.errBias;
  if (m.errRand >= 0) o["errRand"] = m.errRand;
  const RpcModel::Linear& l = m.linear;
  const bool linear = l.sampleDS != 0 || l.sampleDL != 0 || l.lineDS != 0 || l.lineDL != 0;
  if (m.bias.sample == 0 && m.bias.line == 0 && !linear) return o;
  json bias = {{"sample", m.bias.sample},
               {"line", m.bias.line},
               {"what", "our image-space correction, px"}};
  if (linear)
    bias["linear"] = {{"sampleDS", l.sampleDS},
                      {"sampleDL", l.sampleDL},
                      {"lineDS", l.lineDS},
                      {"lineDL", l.lineDL},
                      {"what", "px per px from the RPC's sample and line offsets"}};
  o["bias"] = std::move(bias);
  return o;
}

}  // namespace lumetra::pg
