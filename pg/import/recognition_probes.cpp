#include "pg/import/recognition_probes.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include "base/path_text.h"
#include "pg/import/folder_scan.h"
#include "pg/import/kestrio.h"
#include "pg/import/legacy_project.h"
#include "pg/import/maker_projects.h"
#include "pg/import/opals.h"
#include "pg/import/pardex.h"
#include "pg/import/reader_common.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool Present(const fs::path& p) {
  std::error_code ec;
  const fs::file_status s = fs::symlink_status(p, ec);
  return !ec && fs::exists(s);
}

std::string WithExtension(std::string name, const std::string& extension) {
  const size_t slash = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
  return name + extension;
}

}  // namespace

std::optional<DatasetCandidate> ProbeColmapFolder(const fs::path& folder) {
  std::ifstream cameras(folder / "cameras.txt");
  if (!cameras) return std::nullopt;
  std::vector<std::string> words;
  for (std::string line; std::getline(cameras, line);) {
    words = SplitWords(line);
    if (!words.empty() && words[0][0] != '#') break;
    words.clear();
  }
  if (words.size() < 5 || !IsNumber(words[0]) || IsNumber(words[1]) || !IsNumber(words[2]) || !IsNumber(words[3]))
    return std::nullopt;
  std::ifstream images(folder / "images.txt");
  if (!images) return std::nullopt;
  DatasetCandidate c;
  std::vector<double> viewZ;
  for (std::string line; std::getline(images, line);) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream in(line);
    long long id = 0, camera = 0;
    double q[4], t[3];
    if (!(in >> id >> q[0] >> q[1] >> q[2] >> q[3] >> t[0] >> t[1] >> t[2] >> camera)) return std::nullopt;
    std::string name;
    std::getline(in >> std::ws, name);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r')) name.pop_back();
    if (name.empty()) return std::nullopt;
    c.imageNames.push_back(name);
    const double s = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (s > 0) viewZ.push_back(1 - 2 * (q[1] * q[1] + q[2] * q[2]) / s);
    std::getline(images, line);  // the 2-D points of the image
  }
  if (c.imageNames.empty()) return std::nullopt;
  double median = 0;
  if (!viewZ.empty()) {
    std::sort(viewZ.begin(), viewZ.end());
    median = viewZ[viewZ.size() / 2];
  }
  c.format = kFormatColmap;
  c.primaryPath = folder;
  c.listedCount = static_cast<std::int32_t>(c.imageNames.size());
  const fs::path grand = folder.parent_path().parent_path();
  bool q3xt = false;
  std::error_code ec;
  for (fs::directory_iterator it(grand, ec), end; !ec && it != end; it.increment(ec)) {
    if (EndsWith(LowerFileName(it->path()), ".q3xt")) {
      q3xt = true;
      break;
    }
  }
  const bool refined = fs::is_directory(grand / "sparse_refined", ec);
  char detail[201];
  std::snprintf(detail, sizeof detail, "median view z %+.2f%s%s", median, q3xt ? ", .q3xt beside" : "",
                refined ? ", sparse_refined beside" : "");
  c.detail = detail;
  c.colmapFromOriva3d = median > 0.5;
  c.label = c.colmapFromOriva3d ? "Oriva3d (COLMAP)" : "COLMAP";
  const std::string parent = LowerFileName(folder.parent_path());
  c.preference = parent.find("refined") != std::string::npos ? 0 : parent.find("gps") != std::string::npos ? 2 : 1;
  if (!IsRegularFile(folder / "points3D.txt")) c.preference += 3;
  c.searchFolders = {folder, folder.parent_path(), grand};
  return c;
}

std::optional<DatasetCandidate> ProbeMetashapeXml(const fs::path& file) {
  const std::string head = ReadFileHead(file, 4096);
  if (head.size() <= 8 || head.find("<document") == std::string::npos) return std::nullopt;
  pugi::xml_document doc;
  if (!doc.load_file(file.c_str())) return std::nullopt;
  const pugi::xml_node cameras = doc.child("document").child("chunk").child("cameras");
  if (!cameras) return std::nullopt;
  DatasetCandidate c;
  int total = 0;
  for (const pugi::xml_node camera : cameras.children("camera")) {
    ++total;
    if (std::string(camera.child("transform").text().get()).empty()) continue;
    c.imageNames.push_back(camera.attribute("label").value());
  }
  c.format = kFormatMetashape;
  c.label = "Metashape";
  c.primaryPath = file;
  c.namesAreStems = true;
  c.listedCount = static_cast<std::int32_t>(c.imageNames.size());
  c.detail = std::to_string(total) + " cameras, " + std::to_string(c.listedCount) + " aligned";
  if (c.listedCount == 0) {
    c.usable = false;
    c.problems.push_back({RecognitionProblemKind::not_aligned, {base::PathText(file)}});
  }
  c.searchFolders = {file.parent_path(), file.parent_path().parent_path()};
  return c;
}

std::optional<DatasetCandidate> ProbePix4dParameters(const fs::path& file, const FolderScan& scan) {
  const fs::path folder = file.parent_path();
  bool offset = false;
  if (const auto it = scan.filesByFolder.find(PathKey(folder)); it != scan.filesByFolder.end())
    offset = std::any_of(it->second.begin(), it->second.end(),
                         [](const std::string& n) { return n.size() >= 11 && EndsWith(n, "_offset.xyz"); });
  std::ifstream in(file);
  if (!in) return std::nullopt;
  bool started = false;
  DatasetCandidate c;
  for (std::string line; std::getline(in, line);) {
    if (!started) {
      started = line.size() >= 12 && line.find("camera model") != std::string::npos;
      continue;
    }
    const std::vector<std::string> w = SplitWords(line);
    if (w.size() == 3 && !IsNumber(w[0]) && IsNumber(w[1]) && IsNumber(w[2])) c.imageNames.push_back(w[0]);
  }
  if (!started) return std::nullopt;
  c.format = kFormatPix4d;
  c.label = "Pix4D";
  c.primaryPath = folder;
  c.listedCount = static_cast<std::int32_t>(c.imageNames.size());
  if (!offset) {
    c.usable = false;
    c.detail = "no *_offset.xyz beside the camera parameters";
  }
  c.searchFolders = {folder, folder.parent_path(), folder.parent_path().parent_path()};
  return c;
}

std::optional<DatasetCandidate> ProbeMakerProject(const fs::path& file, const std::string& lowerName) {
  DatasetCandidate c;
  c.imagesKnown = true;
  importers::OrientationReadReport tally;
  std::string error;
  std::optional<pg::PhotoBlock> block;
  if (EndsWith(lowerName, ".q3xt")) {
    c.format = kFormatQ3xt, c.label = "Kestrio";
    block = importers::ReadKestrioExport(file, {}, &tally, &error);
  } else if (EndsWith(lowerName, ".srf")) {
    fs::path iml = file;
    iml.replace_extension(".iml");
    if (!IsRegularFile(iml)) return std::nullopt;
    c.format = kFormatOriva, c.label = "Oriva";
    block = importers::ReadOrivaProject(file, &tally, &error);
  } else if (EndsWith(lowerName, ".orvs")) {
    c.format = kFormatOrvs, c.label = "ORVS";
    block = importers::ReadOrvsProject(file, &tally, &error);
  } else if (EndsWith(lowerName, ".vsl")) {
    c.format = kFormatVistel, c.label = "Vistel";
    block = importers::ReadVistelProject(file, &tally, &error);
  } else {
    c.format = kFormatPardex, c.label = "Pardex";
    block = importers::ReadPardexBundle(file, &tally, &error);
  }
  if (!block && tally.oriented <= 0) return std::nullopt;
  c.primaryPath = file;
  c.listedCount = tally.oriented;
  c.foundCount = block ? static_cast<std::int32_t>(block->images.size()) : 0;
  c.usable = block.has_value();
  if (block && !block->images.empty() && c.format != kFormatQ3xt)
    c.imagesFolder = fs::path(block->images[0].sourcePath).parent_path();
  c.detail = "Lumetra64 format " + c.label;
  return c;
}

std::optional<DatasetCandidate> ProbeLegacyProject(const fs::path& file) {
  std::string error;
  const auto project = importers::OpenLegacyProject(file, &error);
  if (!project) return std::nullopt;
  DatasetCandidate c;
  c.format = kFormatLmtr;
  c.label = "Lumetra64";
  c.primaryPath = file;
  c.imagesFolder = file.parent_path();
  importers::FolderListingCache beside;
  for (const importers::LegacyImage& image : project->images) {
    ++c.listedCount;
    const fs::path path = importers::ResolveLegacyImage(image, file);
    if (path.empty()) continue;
    if (image.orientation || (!importers::SidecarBeside(beside, path, ".est").empty() &&
                              !importers::SidecarBeside(beside, path, ".int").empty()))
      ++c.foundCount;
  }
  c.detail = "Lumetra64 project v" + std::to_string(project->version);
  // The Lensora edition of Lumetra64 wrote its projects in the Sarvilonde layout.
  if (project->layout == importers::LegacyLayout::Sarvilonde) c.detail += " (Lensora)";
  return c;
}

std::optional<std::vector<std::string>> ReadOriaImageNames(const fs::path& file) {
  const std::string head = ReadFileHead(file, 65536);
  if (head.size() < 4 || head.find("ORIA") == std::string::npos) return std::nullopt;
  std::ifstream in(file);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = SplitWords(line);
    if (w.size() < 8 || w[0] != "ORIA") continue;
    if (std::all_of(w.begin() + 2, w.begin() + 8, IsNumber)) names.push_back(w[1]);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

OpalsNames ReadOpalsImageNames(const fs::path& file) {
  OpalsNames out;
  std::istringstream head(ReadFileHead(file, 4096));
  std::string first;
  for (std::string line; std::getline(head, line);) {
    if (!SplitWords(line).empty()) {
      first = line;
      break;
    }
  }
  if (first.empty() || !importers::ProbeOpalsHeader(first, &out.hasInteriorColumns)) return out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = SplitWords(line);
    if (w.size() < 7 || w[0][0] == '#') continue;
    if (IsNumber(w[1]) && IsNumber(w[2]) && IsNumber(w[3])) out.names.push_back(w[0]);
  }
  out.found = !out.names.empty();
  return out;
}

bool IsBccCameraFile(const fs::path& file) {
  std::istringstream head(ReadFileHead(file, 4096));
  bool v = false, w = false, ps = false, ppx = false;
  for (std::string line; std::getline(head, line);) {
    const std::vector<std::string> words = SplitWords(line);
    if (words.size() != 2) continue;
    if (words[0] == "v") v = true;
    if (words[0] == "w" && IsNumber(words[1])) w = true;
    if (words[0] == "ps" && IsNumber(words[1])) ps = true;
    if (words[0] == "ppx" && IsNumber(words[1])) ppx = true;
  }
  return v && w && ps && ppx;
}

void FindExtraImageFolders(const FolderScan& scan, DatasetCandidate& c, const std::vector<std::string>& names,
                           bool isGeneric) {
  const auto missingIn = [](const fs::path& folder, const std::string& name) {
    return folder.empty() || !Present(folder / name);
  };
  std::vector<std::string> missing;
  for (const std::string& n : names)
    if (missingIn(c.imagesFolder, n)) missing.push_back(n);
  c.mainFolderCount = c.foundCount;
  if (missing.empty() || (missing.size() == names.size() && !c.imagesFolder.empty())) return;

  FolderScan copy;
  copy.folders = scan.folders;
  copy.filesByFolder = scan.filesByFolder;
  if (!c.imagesFolder.empty()) copy.filesByFolder.erase(PathKey(c.imagesFolder));

  std::vector<std::string> variants = {""};
  if (isGeneric) variants = {"", ".jpg", ".jpeg", ".tiff"};
  for (const std::string& variant : variants) {
    const auto apply = [&variant](const std::string& n) { return variant.empty() ? n : WithExtension(n, variant); };
    while (!missing.empty() && c.extraFolders.size() < 8) {
      std::vector<std::string> wanted;
      for (const std::string& n : missing) wanted.push_back(apply(n));
      const FolderSearchResult found = FindImagesFolder(copy, wanted);
      if (found.count == 0) break;
      if (!c.imagesFolder.empty()) {
        c.extraFolders.push_back({found.folder, {}, found.count, true});
      } else {
        c.imagesFolder = found.folder;
        c.mainFolderCount = found.count;
      }
      c.foundCount += found.count;
      copy.filesByFolder.erase(PathKey(found.folder));
      std::vector<std::string> still;
      for (const std::string& n : missing)
        if (missingIn(found.folder, apply(n))) still.push_back(n);
      if (still.size() == missing.size()) break;
      missing = std::move(still);
    }
  }
}

}  // namespace lumetra::photoimport
