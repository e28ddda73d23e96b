/*
 * Chooses the path a conversion opens, and makes a folder of links only when a .shp lacks its
 * index. Prepare gathers the files to link and the indexes to rebuild, then creates the folder,
 * links, rebuilds, and only at the end points source_ there; until then it is the input text. The
 * destructor deletes the folder, so the object must outlive every open of source().
 */
#include "tools/gisvex/shape_index.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "base/private_folder.h"
#include "base/text.h"

namespace lumetra::gisvex {
namespace {

namespace fs = std::filesystem;

bool IsShapeFile(const fs::path& path) { return base::EqualsIgnoreCaseAscii(path.extension().string(), ".shp"); }

// The index names the Shapefile reader looks for beside a .shp.
bool HasIndex(const fs::path& shp) {
  std::error_code ec;
  for (const char* extension : {".shx", ".SHX"}) {
    fs::path index = shp;
    index.replace_extension(extension);
    if (fs::exists(index, ec)) return true;
  }
  return false;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

ShapeIndexCopy::~ShapeIndexCopy() {
  // The links go, never what they lead to.
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

base::Status ShapeIndexCopy::Prepare(const std::string& input) {
  source_ = input;
  const fs::path path(input);
  std::error_code ec;
  // The files to link, and the .shp files whose index is to be rebuilt.
  std::vector<fs::path> files, unindexed;
  fs::path place;  // what the conversion opens, below the run's folder
  if (IsRegularFile(path) && IsShapeFile(path)) {
    if (HasIndex(path)) return {};
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (const fs::directory_entry& e : fs::directory_iterator(parent, ec)) {
      // The whole stem must match: gre.shp brings gre.dbf and gre.prj along, but not gre2.dbf.
      if (e.path().stem() == path.stem() && IsRegularFile(e.path())) files.push_back(e.path());
    }
    unindexed.push_back(path.filename());
    place = path.filename();
  } else if (fs::is_directory(path, ec)) {
    for (const fs::directory_entry& e : fs::directory_iterator(path, ec)) {
      if (!IsRegularFile(e.path())) continue;
      files.push_back(e.path());
      if (IsShapeFile(e.path()) && !HasIndex(e.path())) unindexed.push_back(e.path().filename());
    }
    // A single .shp without index is enough to have the whole folder linked, so that its other
    // layers are still found.
    if (unindexed.empty()) return {};
  } else {
    return {};
  }
  if (ec) return base::Status::Fail("cannot list the files of " + input + ": " + ec.message());

  const base::Result<fs::path> root = base::PrivateTempFolder("gisvex");
  if (!root) return base::Status::Fail("no private folder to rebuild the Shapefile index in: " + root.message());
  std::string pattern = (*root / "index.XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    return base::Status::Fail("cannot make a folder to rebuild the Shapefile index in: " +
                              std::error_code(errno, std::generic_category()).message());
  // mkdtemp has replaced the X's in place. Setting the member only after success keeps the
  // destructor from removing a path this run did not make.
  folder_ = pattern;
  for (const fs::path& file : files) {
    // A relative target would be resolved from the link's own folder, hence the absolute path.
    fs::create_symlink(fs::absolute(file, ec), folder_ / file.filename(), ec);
    if (ec) return base::Status::Fail("cannot link " + file.string() + " to rebuild its index: " + ec.message());
  }
  // The index is rebuilt once, here; every later open of the run reads it.
  CPLSetConfigOption("SHAPE_RESTORE_SHX", "YES");
  for (const fs::path& shp : unindexed) {
    // Opening is what makes GDAL write the index. A file that does not open is passed over here
    // and left to the conversion to report.
    if (GDALDatasetH ds = GDALOpenEx((folder_ / shp).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                                     nullptr))
      GDALClose(ds);
  }
  CPLSetConfigOption("SHAPE_RESTORE_SHX", nullptr);
  source_ = place.empty() ? folder_.string() : (folder_ / place).string();
  return {};
}

}  // namespace lumetra::gisvex
