// Ground control points of a dataset as the photo dataset import keeps them,
// filled by readers that deliver control points with their image measures.
#pragma once

#include <string>
#include <vector>

namespace lumetra::photoimport {

struct GroundMeasure {
  std::string image;  // image label
  double x = 0;       // pixels, corner origin
  double y = 0;
};

struct DatasetGroundPoint {
  std::string name;
  double x = 0, y = 0, z = 0;
  double sigmaXY = 0.02;
  double sigmaZ = 0.02;
  bool check = false;
  bool densified = false;  // made by an earlier adjustment
  std::vector<GroundMeasure> measures;
};

}  // namespace lumetra::photoimport
