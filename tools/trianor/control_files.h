// The small text files of a run: ground points with their image measurements,
// and the GNSS file of camera positions (and attitudes). Lines are cut into
// fields at white space, tabs, commas and semicolons; "#" starts a comment line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/trianor/at_types.h"
#include "tools/trianor/options.h"

namespace lumetra::at {

// The whole of a small text file of the run (ground points, measurements,
// GNSS positions, exclusions, a held calibration), to be cut into lines;
// nullopt when it cannot be read to its end: missing, a folder, a read error,
// or larger than any such list grows (256 MiB).
std::optional<std::string> ReadRunTextFile(const std::filesystem::path& path);

// The fields of one line.
std::vector<std::string> SplitFields(const std::string& line);

// A field that strtod consumes entirely (and is not empty).
bool CompleteNumber(const std::string& field, double& value);

// Lowercased image name and raster file name (with extension) -> image index;
// a later image wins on a shared key.
std::unordered_map<std::string, int> BuildImageTable(const std::vector<AtImage>& images);

// The geoid undulations taken off a set of ellipsoidal heights, for the note
// that reports them.
struct GeoidTally {
  int count = 0;
  double minimum = 0, maximum = 0;
  void Add(double n);
  // The note of the tally, from a format taking the smallest and largest
  // undulation and the count (%.2f, %.2f, %d, in that order).
  std::string Note(const char* format) const;
};

// Reads the ground points and their measurements (matched to the images by
// name). False, with *error, when either file cannot be opened.
bool ReadGroundPoints(const std::filesystem::path& pointsFile, const std::filesystem::path& measuresFile,
                      const std::vector<AtImage>& images, std::vector<GroundPoint>& points,
                      std::string* error);

// Applies the GNSS file to the images (nothing without options.gnssFile).
// False with *error when its system cannot be opened, the file cannot be read,
// or ellipsoidal heights meet no geoid; counts of unread lines become notes.
bool ReadGnssFile(const AtOptions& options, std::vector<AtImage>& images, std::vector<std::string>& notes,
                  std::string* error);

}  // namespace lumetra::at
