/*
 * Builds photo blocks from three kinds of project, each of which keeps its image list and its
 * orientations in separate files. ReadOrivaProject joins the two by a lower-cased name, while
 * ReadOrvsProject and ReadVistelProject join them by position, so there the order of the list
 * carries meaning. Each reader loads its list first, then the orientations, looks for the images
 * on disk through a folder cache that lives for one call, and adds those that have a camera and a
 * pose. A problem with one image skips that image; a project file that can't be read, or a block
 * left without images, ends in nullopt with an error text.
 */
#include "pg/import/maker_projects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>

#include "base/text.h"
#include "pg/import/bundler.h"
#include "pg/import/camera_passport.h"
#include "pg/import/table_fields.h"
#include "pg/orientation_table_spec.h"
#include "pg/rotation.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

// Lets the readers count without testing for a null report. The result may refer to own, so own
// has to be a local of the caller that lives as long as the reference. Counts from an earlier
// import are cleared in either case.
OrientationReadReport& ReportOf(OrientationReadReport* given, OrientationReadReport& own) {
  OrientationReadReport& report = given ? *given : own;
  report.Reset();
  return report;
}

// Accepts both separators, since stored paths may come from Windows whatever system this runs on.
// A text that ends in a separator gives an empty name.
std::string AfterLastSeparator(const std::string& text) {
  const std::size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Works on its own copy, so the caller's path keeps its extension. Only the last extension is
// exchanged: p.v2.orvs becomes p.v2.cvc.
fs::path WithExtension(fs::path path, const char* extension) {
  return path.replace_extension(extension);
}

// The first `count` characters of a line read as UTF-8 (a fixed column of the
// file counts characters, whatever their encoding took in bytes).
std::string FirstCharacters(const std::string& line, std::size_t count) {
  // Here end counts bytes while n counts characters. For "é12" and a count of 2 it moves by 2 and
  // then by 1, which gives "é1". A shorter line is returned whole.
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < line.size(); ++n) end += base::Utf8SequenceLength(line, end);
  return line.substr(0, end);
}

// strtod takes "nan" and "inf" as numbers; no orientation is made of them.
bool AllFinite(const double* first, std::size_t count) {
  return std::all_of(first, first + count, [](double x) { return std::isfinite(x); });
}

// The blank test has to come first, as it keeps line[0] from being read on an empty line. A #
// counts as a comment mark only in the first column.
bool IsSkippedLine(const std::string& line) {
  return TrimBlanks(line).empty() || line[0] == '#';
}

// Adds an image whose orientation comes from the ".int"/".est" beside it, or
// the warning why not.
void AddFromSidecars(pg::PhotoBlock& block, OrientationReadReport& report, const fs::path& image,
                     const std::string& name) {
  pg::FrameCamera camera;
  pg::Vec3 centre;
  pg::Mat3 rotation;
  std::string reason;
  // The camera and pose are used only after success; otherwise reason holds the text for the
  // warning.
  if (ReadImageSidecars(image, camera, centre, rotation, reason)) {
    ++report.fromSidecars;
    AddOrientedImage(block, image, camera, centre, rotation);
  } else {
    report.warnings.push_back(name + ": " + reason);
  }
}

// Finds the image or counts it as not found with a warning.
fs::path FindOrWarn(FolderListingCache& cache, OrientationReadReport& report,
                    const std::string& stored, const fs::path& folder, const std::string& name) {
  fs::path image = FindImageFile(cache, stored, {folder});
  if (image.empty()) {
    ++report.notFound;
    report.warnings.push_back(name + ": image not found");
  }
  return image;
}

}  // namespace

// Cuts at the first dot, not the last: C:\fotos\IMG_1.a.tif gives IMG_1. A name without a dot is
// kept whole. The case is preserved, so callers that compare keys must lower it themselves.
std::string ImageNameKey(const std::string& storedPath) {
  const std::string name = AfterLastSeparator(storedPath);
  return name.substr(0, name.find('.'));
}

std::vector<std::string> ReadImlImageList(const fs::path& path, bool* opened) {
  std::vector<std::string> entries;
  for (const std::string& line : ReadTextLines(path, opened)) {
    const std::size_t bar = line.find('|');
    // Lines without a bar, or with nothing before it, are not entries and are dropped;
    // "img/a.tif|1|2" gives "img/a.tif".
    if (bar != std::string::npos && bar > 0) entries.push_back(line.substr(0, bar));
  }
  return entries;
}

std::optional<pg::PhotoBlock> ReadOrivaProject(const fs::path& projectFile,
                                               OrientationReadReport* reportIn,
                                               std::string* error) {
  OrientationReadReport own;
  OrientationReadReport& report = ReportOf(reportIn, own);
  const fs::path folder = projectFile.parent_path();
  const std::string stem = Utf8OfPath(projectFile.stem());
  const fs::path iml = WithExtension(projectFile, ".iml");
  bool opened = false;
  const std::vector<std::string> entries = ReadImlImageList(iml, &opened);
  if (!opened || entries.empty()) {
    SetError(error, "Oriva: " + Utf8OfPath(iml.filename()) + " missing or empty");
    return std::nullopt;
  }
  report.listed = static_cast<std::int32_t>(entries.size());
  std::map<std::string, std::string> byKey;  // name key -> stored path (UTF-8)
  for (const std::string& entry : entries) {
    // When two entries share a key, the later one replaces the earlier. An absolute entry stays as
    // it is, because joining a folder with an absolute path yields the latter.
    byKey[LowerCopy(ImageNameKey(entry))] = Utf8OfPath(folder / fs::path(entry));
  }
  pg::PhotoBlock block;
  block.sourceFormat = "oriva";
  block.sourcePath = Utf8OfPath(projectFile);
  FolderListingCache cache;

  // The .ori is preferred because it holds complete orientations. The .extor is consulted only if
  // the .ori can't be opened, not when it opens without a usable line.
  const std::vector<std::string> ori =
      ReadTextLines(folder / "Bundle" / (stem + ".ori"), &opened);
  if (opened) {
    for (const std::string& line : ori) {
      if (IsSkippedLine(line)) continue;
      const std::vector<std::string> tokens = SplitWhitespace(line);
      // A name of at least one token and 21 numbers.
      if (tokens.size() < 22) continue;
      double v[21];
      bool numbers = true;
      // The numbers are taken from the end of the line, since the name may contain spaces. With 23
      // tokens they start at index 2, and tokens 0 and 1 are joined again as the name below.
      for (int i = 0; i < 21 && numbers; ++i)
        numbers = ParseStrictNumber(tokens[tokens.size() - 21 + i], v[i]);
      if (!numbers) continue;
      std::string name = tokens[0];
      for (std::size_t i = 1; i + 21 < tokens.size(); ++i) name += " " + tokens[i];
      // Checked apart from the parsing above: a line with text in a number column is passed over
      // silently, whereas nan or inf belongs to a real image and deserves a warning.
      if (!AllFinite(v, 21)) {
        report.warnings.push_back(name + ": orientation in the .ori is not a finite number");
        continue;
      }
      // The name is lowered but not cut at a dot, so it has to be written in the .ori the way
      // ImageNameKey leaves it, without extension.
      const auto entry = byKey.find(LowerCopy(name));
      if (entry == byKey.end()) {
        report.warnings.push_back(name + ": in the .ori, not in the .iml");
        continue;
      }
      // Counted before the search on disk, so oriented includes images that are then not found or
      // not readable.
      ++report.oriented;
      const fs::path image = FindOrWarn(cache, report, entry->second, folder, name);
      if (image.empty()) continue;
      std::int32_t width = 0, height = 0;
      // The .ori line supplies no raster size, and MakeFrameCamera needs one, so it is taken from
      // the image itself.
      if (!ProbeImageSize(image, width, height)) {
        report.warnings.push_back(name + ": image not readable (size unknown)");
        continue;
      }
      pg::Mat3 k;
      // The first nine values fill the matrix row by row: v[5] goes to row 1, column 2. The next
      // six go to the camera in file order, then come three for the centre and three angles.
      for (int i = 0; i < 9; ++i) k.m[i / 3][i % 3] = v[i];
      const pg::FrameCamera camera =
          MakeFrameCamera("Oriva", width, height, k, v[9], v[10], v[11], v[12], v[13], v[14]);
      AddOrientedImage(block, image, camera, {v[15], v[16], v[17]},
                       pg::RotationFromAngles(v[18], v[19], v[20], 0));
    }
  } else {
    // Only the names in this file are used, as a list of what was oriented. Camera and pose come
    // from the sidecars of each image.
    const std::vector<std::string> extor =
        ReadTextLines(folder / "Bundle" / (stem + ".extor"), &opened);
    if (!opened) {
      SetError(error, "Oriva: neither Bundle\\" + stem + ".ori nor .extor (the project was not bundled)");
      return std::nullopt;
    }
    for (const std::string& line : extor) {
      if (IsSkippedLine(line)) continue;
      // The name occupies a fixed column of 30 characters padded with blanks, so splitting at
      // blanks would break names that contain them. A line whose column matches no entry, such as
      // a heading, is ignored without a warning.
      const std::string key = LowerCopy(TrimBlanks(FirstCharacters(line, 30)));
      const auto entry = byKey.find(key);
      if (entry == byKey.end()) continue;
      ++report.oriented;
      const fs::path image = FindOrWarn(cache, report, entry->second, folder, key);
      if (!image.empty()) AddFromSidecars(block, report, image, key);
    }
  }
  if (block.images.empty()) {
    SetError(error, "Oriva: no oriented image found (" + std::to_string(report.notFound) +
                        " missing, " + std::to_string(report.warnings.size()) + " skipped)");
    return std::nullopt;
  }
  return block;
}

std::optional<pg::PhotoBlock> ReadOrvsProject(const fs::path& projectFile,
                                              OrientationReadReport* reportIn,
                                              std::string* error) {
  OrientationReadReport own;
  OrientationReadReport& report = ReportOf(reportIn, own);
  const fs::path folder = projectFile.parent_path();
  bool opened = false;
  const std::vector<std::string> lines = ReadTextLines(folder / "picture_list.txt", &opened);
  if (!opened || lines.empty()) {
    SetError(error, "ORVS: picture_list.txt missing beside the .orvs");
    return std::nullopt;
  }
  // Text that is not a number gives 0, which the check after the loop rejects.
  const long long listed = std::atoll(lines[0].c_str());
  std::vector<std::string> names;
  for (long long k = 1; k <= listed; ++k) {
    const std::size_t line = static_cast<std::size_t>(2 * k - 1);
    if (line >= lines.size()) break;
    names.push_back(TrimBlanks(lines[line]));
  }
  // A short list can't be used in part, because names and cameras are matched by position.
  if (listed < 1 || static_cast<long long>(names.size()) < listed) {
    SetError(error, "ORVS: picture_list.txt lists " + std::to_string(listed) + " images, " +
                        std::to_string(names.size()) + " found in it");
    return std::nullopt;
  }
  report.listed = static_cast<std::int32_t>(names.size());
  const fs::path cvc = WithExtension(projectFile, ".cvc");
  std::string message;
  // One camera serves all images of the project; it is read before the orientations, as nothing
  // can be added without it.
  const std::optional<pg::FrameCamera> camera = ReadCvcCamera(cvc, &message);
  if (!camera) {
    SetError(error, "ORVS: camera " + Utf8OfPath(cvc.filename()) + ": " + message);
    return std::nullopt;
  }
  const fs::path wcsbro = WithExtension(projectFile, ".wcsbro");
  std::error_code ec;
  if (!fs::is_regular_file(wcsbro, ec)) {
    SetError(error, "ORVS: " + Utf8OfPath(wcsbro.filename()) +
                        " missing (the .bro has local coordinates without their offset: export the WCS orientation from ORVS)");
    return std::nullopt;
  }
  const auto cameras = ReadBundleCameras(wcsbro, &message);
  if (!cameras) {
    SetError(error, "ORVS: " + message);
    return std::nullopt;
  }
  // With unequal numbers there is no telling which entry is absent, and every image after it would
  // receive the pose of its neighbour.
  if (cameras->size() != names.size()) {
    SetError(error, "ORVS: " + std::to_string(cameras->size()) + " cameras in the .wcsbro, " +
                        std::to_string(names.size()) + " images in picture_list.txt");
    return std::nullopt;
  }
  pg::PhotoBlock block;
  block.sourceFormat = "orvs";
  block.sourcePath = Utf8OfPath(projectFile);
  FolderListingCache cache;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const BundleCamera& bundle = (*cameras)[k];
    // A focal length of 0 marks an image that was not oriented. It is skipped here rather than
    // removed earlier, so that index k still names the same image in both lists.
    if (bundle.focal == 0) continue;
    ++report.oriented;
    const double centre[3] = {bundle.translation.x, bundle.translation.y, bundle.translation.z};
    // Passes the address of the first element with a count of 9, which relies on the three matrix
    // rows lying one after the other in memory.
    if (!AllFinite(centre, 3) || !AllFinite(&bundle.rotation.m[0][0], 9)) {
      report.warnings.push_back(names[k] + ": orientation in the .wcsbro is not a finite number");
      continue;
    }
    const fs::path image = FindOrWarn(cache, report, names[k], folder, names[k]);
    if (image.empty()) continue;
    // The translation is taken as the projection centre unchanged, while the rotation goes through
    // RebuildRotation first.
    AddOrientedImage(block, image, *camera, bundle.translation, RebuildRotation(bundle.rotation));
  }
  if (block.images.empty()) {
    SetError(error, "ORVS: no oriented image found");
    return std::nullopt;
  }
  return block;
}

std::optional<pg::PhotoBlock> ReadVistelProject(const fs::path& projectFile,
                                                OrientationReadReport* reportIn,
                                                std::string* error) {
  OrientationReadReport own;
  OrientationReadReport& report = ReportOf(reportIn, own);
  const fs::path folder = projectFile.parent_path();
  const fs::path iml = WithExtension(projectFile, ".iml");
  bool opened = false;
  std::vector<std::string> names;
  for (const std::string& line : ReadTextLines(iml, &opened)) {
    if (TrimBlanks(line).empty()) continue;
    // The name ends at the bar or, on a line without one, at the first space. If neither occurs,
    // cut stays npos and substr takes the whole line. Any folder in the entry is dropped, so the
    // search relies on the bare name.
    std::size_t cut = line.find('|');
    if (cut == std::string::npos) cut = line.find(' ');
    names.push_back(AfterLastSeparator(line.substr(0, cut)));
  }
  if (!opened || names.empty()) {
    SetError(error, "Vistel: " + Utf8OfPath(iml.filename()) + " missing or empty");
    return std::nullopt;
  }
  report.listed = static_cast<std::int32_t>(names.size());
  fs::path bundlePath = WithExtension(projectFile, ".wcsbro");
  std::error_code ec;
  // The .bro will do here, unlike in ReadOrvsProject, because only the focal length is read from
  // it and its coordinates never reach the block.
  if (!fs::is_regular_file(bundlePath, ec)) bundlePath = WithExtension(projectFile, ".bro");
  std::string message;
  const auto cameras = ReadBundleCameras(bundlePath, &message);
  if (!cameras) {
    SetError(error, "Vistel: " + message);
    return std::nullopt;
  }
  pg::PhotoBlock block;
  block.sourceFormat = "vistel";
  block.sourcePath = Utf8OfPath(projectFile);
  FolderListingCache cache;
  // Pairs as many as both files have; surplus names or cameras at the end are left out without an
  // error.
  const std::size_t count = std::min(names.size(), cameras->size());
  for (std::size_t k = 0; k < count; ++k) {
    // The bundle only tells which images were oriented. Their camera and pose come from the
    // sidecars, so an image without a complete pair ends as a warning.
    if ((*cameras)[k].focal == 0) continue;
    ++report.oriented;
    const fs::path image = FindOrWarn(cache, report, names[k], folder, names[k]);
    if (!image.empty()) AddFromSidecars(block, report, image, names[k]);
  }
  if (block.images.empty()) {
    SetError(error, "Vistel: no oriented image with its .int/.est found");
    return std::nullopt;
  }
  return block;
}

}  // namespace lumetra::importers
