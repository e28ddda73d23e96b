// GEODATA objects: the fields, the mesh points and faces (each taken only when its
// pairs come complete and in order) and the block between "CIVIL3D_DATA_BEGIN" and
// "CIVIL3D_DATA_END".
#pragma once
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "objects/geo_data.h"

namespace dwgforge::io::dxf {

// The record from every pair after the object's name, the 102 groups included.
GeoData geo_data_of_pairs(const std::vector<const DxfPair*>& pairs);

}  // namespace dwgforge::io::dxf
