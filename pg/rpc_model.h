// The RPC record of a satellite image and its JSON object in block.json.
// Image positions follow the block's corner-origin pixel convention; the
// offsets already include it.
#pragma once

#include <array>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::pg {

struct RpcModel {
  bool orderB = true;  // RPC00B term order ("B"); false: order "A"
  double lineOff = 0;
  double sampOff = 0;
  double latOff = 0;     // degrees
  double longOff = 0;    // degrees
  double heightOff = 0;  // metres above the ellipsoid
  double lineScale = 0;
  double sampScale = 0;
  double latScale = 0;
  double longScale = 0;
  double heightScale = 0;
  std::array<double, 20> lineNum{};
  std::array<double, 20> lineDen{};
  std::array<double, 20> sampNum{};
  std::array<double, 20> sampDen{};
  double errBias = -1;  // -1 when unknown
  double errRand = -1;

  // Image-space offset, pixels, added to every projected position.
  struct Bias {
    double sample = 0;
    double line = 0;
    bool operator==(const Bias&) const = default;
  } bias;

  // Image-space linear correction, pixels per pixel, of the position measured
  // from the sample and line offsets.
  struct Linear {
    double sampleDS = 0;
    double sampleDL = 0;
    double lineDS = 0;
    double lineDL = 0;
    bool operator==(const Linear&) const = default;
  } linear;

  bool operator==(const RpcModel&) const = default;
};

// Reads the "rpc" object of an image. Throws std::runtime_error with the
// reason (a missing key, a wrong type, "RPC <key> needs 20 coefficients",
// or the "RPC: ..." text of the validity check).
RpcModel RpcModelFromJson(const nlohmann::json& object);

// The "rpc" object of an image; never fails.
nlohmann::json RpcModelToJson(const RpcModel& model);

}  // namespace lumetra::pg
