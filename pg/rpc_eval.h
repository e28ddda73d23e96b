#pragma once
// Evaluation of an RPC model: ground (latitude, longitude in degrees, ellipsoidal
// height in metres) to image (sample, line in corner-origin pixels) and back at a
// fixed height. Pure functions of a constant model; safe on any thread.

#include <array>
#include <optional>
#include <span>
#include <string>

#include "pg/geo_point.h"
#include "pg/photo_block.h"
#include "pg/rpc_model.h"

namespace lumetra::pg {

// The 20 terms of the cubic at normalised (P, L, H) in order B: 1, L, P, H, LP, LH,
// PH, L2, P2, H2, PLH, L3, LP2, LH2, L2P, P3, PH2, L2H, P2H, H3.
std::array<double, 20> RpcTermsB(double P, double L, double H);

// The 20-term cubic at normalised (P, L, H) in order B (RPC00B) or order A, and its
// partial derivatives with respect to P, L and H.
double RpcPolynomial(std::span<const double, 20> c, double P, double L, double H, bool orderB);
double RpcPolynomialDP(std::span<const double, 20> c, double P, double L, double H, bool orderB);
double RpcPolynomialDL(std::span<const double, 20> c, double P, double L, double H, bool orderB);
double RpcPolynomialDH(std::span<const double, 20> c, double P, double L, double H, bool orderB);

// (sample, line) with the model's image-space bias and linear correction. Never
// fails: a vanishing denominator gives a non-finite position, which callers test.
Vec2 RpcGroundToImage(const RpcModel& model, double latitude, double longitude, double height);

// Pixels per normalised unit: d line/dP, d line/dL, d line/dH, d sample/dP,
// d sample/dL, d sample/dH (all 0 where a denominator is 0). Bias excluded.
std::array<double, 6> RpcPartials(const RpcModel& model, double latitude, double longitude,
                                  double height);

// The ground point seen at an image position at the given height, by Newton from
// the latitude and longitude of `start` (default: the model's geographic offsets)
// until the image residual is below `tolerancePx`. Empty on a non-finite residual,
// a singular step or no convergence within 30 evaluations.
std::optional<GeoPoint> RpcImageToGround(const RpcModel& model, Vec2 image, double height,
                                         double tolerancePx,
                                         std::optional<GeoPoint> start = std::nullopt);

// True for a usable model; otherwise false with an "RPC: ..." reason in *reason.
bool ValidateRpc(const RpcModel& model, std::string* reason = nullptr);

}  // namespace lumetra::pg
