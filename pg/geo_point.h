#pragma once

namespace lumetra::pg {

// Latitude and longitude in degrees (WGS84), height above the ellipsoid in metres.
struct GeoPoint {
  double latitude = 0;
  double longitude = 0;
  double height = 0;
};

}  // namespace lumetra::pg
