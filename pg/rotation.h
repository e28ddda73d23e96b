// Rotations from angles and back, the computer-vision camera convention, and
// angle units. Pose rotations are camera to block: R = Rx(omega) Ry(phi) Rz(kappa),
// angles in radians. Mat3::Multiply and Mat3::Inverse are defined here too.
#pragma once

#include <numbers>

#include "pg/photo_block.h"

namespace lumetra::pg {

inline constexpr double kRadPerDeg = std::numbers::pi / 180.0;

Mat3 RotationX(double angle);
Mat3 RotationY(double angle);
Mat3 RotationZ(double angle);

// Product of Rx(ax), Ry(ay), Rz(az) in the order of the code: 0 Rx Ry Rz,
// 1 Rx Rz Ry, 2 Ry Rx Rz, 3 Ry Rz Rx, 4 Rz Rx Ry, 5 Rz Ry Rx; others as 0.
Mat3 RotationFromAngles(double ax, double ay, double az, int order);

struct OpkAngles {
  double omega = 0;
  double phi = 0;
  double kappa = 0;
};

// (omega, phi, kappa) with R = Rx(omega) Ry(phi) Rz(kappa); at phi = +-90
// degrees omega is 0 and kappa carries the whole remaining turn.
OpkAngles AnglesFromRotation(const Mat3& r);

// Camera-to-block rotation of the block convention from a block-to-camera
// rotation of the computer-vision convention (x right, y down, looking +z).
Mat3 RotationFromCvConvention(const Mat3& rcv);

// 0 radians, 1 degrees, 2 gon; any other code is radians.
using AngleUnit = int;
double AngleToRadians(double value, AngleUnit unit);

}  // namespace lumetra::pg
