#pragma once
// Fitting an RPC (order B) to a sensor's image-to-ground function, and comparing an
// RPC with a rigorous pushbroom model.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pg/geo_point.h"
#include "pg/pushbroom.h"
#include "pg/rpc_model.h"

namespace lumetra::pg {

struct RpcFitReport {
  double maxErrorPx = 0;  // on the check lattice (cell centres of the fit lattice)
  double rmsErrorPx = 0;  // 0 without check points
  int64_t samples = 0;    // fit samples (3087 whenever a fit succeeds)
  double minHeight = 0, maxHeight = 0;  // fitted range, metres
};

struct RpcCheckReport {
  double maxErrorPx = 0;
  double rmsErrorPx = 0;
  double meanSampleErrorPx = 0;  // mean of RPC minus rigorous
  double meanLineErrorPx = 0;
  int32_t points = 0;
};

// (sample, line, ellipsoidal height) -> ground point, or empty when the ray misses.
using ImageToGroundFunction =
    std::function<std::optional<GeoPoint>(double sample, double line, double height)>;

// Samples the function on 7 heights x 21 x 21 image positions (edges included),
// tries five regularised fits (rational 1e-8, 1e-6, 1e-4, 1e-3; polynomial 1e-8) and
// keeps the one with the smallest maximum error on the 6 x 20 x 20 check lattice.
// An empty range is fitted over [min, min + 1]. Errors: "a ray of the image does not
// reach the ground", "equivalent RPC: no fit is usable".
std::optional<RpcModel> FitRpc(const ImageToGroundFunction& imageToGround, int widthPx,
                               int heightPx, double minHeight, double maxHeight,
                               RpcFitReport* report = nullptr, std::string* error = nullptr);

// FitRpc over the model's ImageToGround, after its own validity check (whose
// "rigorous model: ..." message is the error then).
std::optional<RpcModel> FitRpcToPushbroom(const PushbroomModel& model, double minHeight,
                                          double maxHeight, RpcFitReport* report = nullptr,
                                          std::string* error = nullptr);

// The RPC against the rigorous model on 3 heights (offset and offset +- scale) x
// 11 x 11 cell centres. Empty for an unusable model or RPC, or a ray that misses.
std::optional<RpcCheckReport> CompareRpcWithPushbroom(const PushbroomModel& model,
                                                      const RpcModel& rpc);

// One normalised fit sample: P, L, H and the normalised line and sample.
struct RpcFitSample {
  double P = 0, L = 0, H = 0, line = 0, sample = 0;
};

// One output of the RPC: numerator and denominator (constant 1) fitted to the
// normalised line (fitLine) or sample, with a ridge of `lambda` on every unknown.
// Rational fits reweight three times with the denominator found; polynomial fits
// keep the denominator 1.
struct RpcTermsFit {
  std::array<double, 20> num{};
  std::array<double, 20> den{};
};
RpcTermsFit FitRpcTerms(std::span<const RpcFitSample> samples, bool fitLine, double lambda,
                        bool rational);

// Least squares by Householder QR. `a` is rows x cols, column-major (element (r, c)
// at c * rows + r). Unknowns whose diagonal ends up 0 are set to 0.
std::vector<double> SolveLeastSquaresQR(std::vector<double> a, int rows, int cols,
                                        std::vector<double> b);

}  // namespace lumetra::pg
