#pragma once
// The project's ground point lists in its dataset folder: "gcp_points.txt"
// (name x y h sx sy sh gcp|check [off]) and "gcp_measures.txt" (point image x y
// [auto]), their line readers, and the import's writer of a dataset's own
// control points (Pix4D and ImageStation projects).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/dataset_request.h"
#include "pg/import/ground_points.h"

namespace lumetra::photoimport {

struct GroundPointLine {
  std::string name;
  double x = 0, y = 0, h = 0;
  double sx = 0.02, sy = 0.02, sh = 0.03;
  bool check = false;
  bool off = false;
};

struct MeasureLine {
  std::string point;
  std::string image;
  double x = 0, y = 0;  // pixels of the original image, corner origin
  bool automatic = false;
};

// The tokenizer of both lists: tab, comma and semicolon become blanks, then
// the line splits at white space.
std::vector<std::string> SplitGroundLine(const std::string& line);
// True when the whole token is a finite decimal number (C library
// conversion); "nan", "inf" and numbers beyond a double are not.
bool ParseWholeNumber(const std::string& token, double* value);

// Tab, comma and semicolon separate like spaces; comments and short lines give
// nothing. ignoreCase: "off", "check" and "cp" in any case (the triangulation
// program's reading); otherwise exactly (the ground points panel's).
std::optional<GroundPointLine> ReadGroundPointLine(const std::string& line, bool ignoreCase);
std::optional<MeasureLine> ReadMeasureLine(const std::string& line);

// The control points of a Pix4D or ImageStation dataset; empty for any other
// format. *densifiedLeftOut counts ImageStation points made by an earlier
// adjustment, which are not taken.
std::vector<DatasetGroundPoint> GatherDatasetGroundPoints(const DatasetImportRequest& request,
                                                          std::int32_t* densifiedLeftOut = nullptr);

// Writes both lists into the project's dataset folder unless it already has
// "gcp_points.txt"; logs through the callbacks. Returns the points written.
std::int32_t WriteDatasetGroundPoints(const DatasetImportRequest& request, const DatasetImportCallbacks& callbacks,
                                      std::int32_t* densifiedLeftOut);

}  // namespace lumetra::photoimport
