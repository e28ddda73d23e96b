#pragma once
// Angle constants of the readers and writers: files keep angles in degrees in
// some records and in radians in others.

namespace dwgforge {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace dwgforge
