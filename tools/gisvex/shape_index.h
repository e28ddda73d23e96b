#pragma once
// A Shapefile whose index (.shx) is missing still opens: GDAL can rebuild the
// index, but only beside the .shp, where it would write into the user's files
// (and, when asked to, rewrites an index that is there). gisvex never writes
// its input: the files of such a Shapefile are linked into a folder of this
// run's own below the private temporary folder, the index is rebuilt there
// once, and the conversion reads that place. A source with its index, or one
// that is no Shapefile, is read where it is, and GDAL is never asked to
// rebuild anything.
#include <filesystem>
#include <string>

#include "base/status.h"

namespace lumetra::gisvex {

class ShapeIndexCopy {
 public:
  ShapeIndexCopy() = default;
  ~ShapeIndexCopy();  // removes the run's folder and what it holds
  ShapeIndexCopy(const ShapeIndexCopy&) = delete;
  ShapeIndexCopy& operator=(const ShapeIndexCopy&) = delete;

  // Looks at the source given on the command line: a .shp file without its
  // .shx, or a folder holding such a file, is linked into the run's folder and
  // its index rebuilt there. Fails, with the reason, only when that folder
  // cannot be made or the links written.
  base::Status Prepare(const std::string& input);

  // The text to open: the input itself, or its place in the run's folder.
  const std::string& source() const { return source_; }

 private:
  std::filesystem::path folder_;
  std::string source_;
};

}  // namespace lumetra::gisvex
