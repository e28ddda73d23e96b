/*
 * Finds DWG and DXF files near a project's images and reads the plan extent from their headers,
 * and keeps a text list of the drawings already imported. Folders are gathered first, then listed
 * for drawings, and each drawing is measured on its own; a DWG passes through a temporary DXF so
 * that a single header reader serves both formats. Paths are compared by one text key throughout,
 * which is what removes duplicates among folders, files and recorded imports. Failures come back
 * as an invalid extent with a reason, a shorter list or a log entry.
 */
#include "app/cadio/nearby_drawings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <set>

#include "app/cadio/converter_runs.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "base/private_folder.h"
#include "base/process.h"
#include "pg/photo_block.h"
#include "project/layout.h"
#include "base/text.h"

namespace lumetra::cadio {
namespace fs = std::filesystem;
namespace {

// Counts pairs, so the reader looks at no more than 400,000 lines before it gives up on finding
// the end of the header.
constexpr int kMaxHeaderPairs = 200000;
constexpr double kMaxExtentMagnitude = 1e9;

// No line of a DXF is this long (its texts end at 2,049 bytes): a file whose
// header holds one is no drawing, and its reading stops instead of keeping
// the line in memory, which for a file without line feeds is all of it.
constexpr size_t kMaxHeaderLine = 65536;

// One line without its line feed; false at the end of the file and at a line
// over kMaxHeaderLine bytes.
bool ReadHeaderLine(std::streambuf& in, std::string& line) {
  // An empty line that ends in a line feed is returned as true with empty text. A last line
  // without a line feed is returned too, and only the call after it gives false.
  line.clear();
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    if (c == '\n') return true;
    if (line.size() >= kMaxHeaderLine) return false;
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

bool IsBareRoot(const fs::path& path) {
  return !path.empty() && path == path.root_path();
}

}  // namespace

// Keys and extensions are made of the path's own bytes, UTF-8 for a UTF-8
// name: a name that is not UTF-8 (copied from another system) is a drawing
// like any other, never a failure.
std::string DrawingPathKey(const fs::path& path) {
  // The normalisation works on the text alone: "/a/b/../c/" gives "/a/c" without looking at the
  // disk, so a symbolic link and its target keep different keys. The length test below leaves "/"
  // as it is.
  std::string key = PathText(path.lexically_normal());
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::string DrawingFileExtension(const fs::path& path) {
  std::string name = PathText(path.filename());
  // The name is cut at its first colon before the extension is sought: "plan.dwg:note" gives
  // ".dwg".
  if (const size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  if (name == "." || name == "..") return "";
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden name, not an extension, so a file called ".dxf" has none.
  if (dot == std::string::npos || dot == 0) return "";
  return base::AsciiLower(name.substr(dot));
}

// folders and keys grow together, one key for each folder. A caller must pass the same pair on
// every call, or duplicates are no longer recognised.
void AddNearbyFolder(std::vector<fs::path>& folders, std::vector<std::string>& keys, const fs::path& path) {
  if (path.empty() || IsBareRoot(path)) return;
  const std::string key = DrawingPathKey(path);
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
  folders.push_back(path);
  keys.push_back(key);
}

std::vector<fs::path> NearbyDrawingFolders(const std::vector<fs::path>& paths) {
  std::vector<fs::path> folders;
  std::vector<std::string> keys;
  for (const fs::path& p : paths) {
    if (p.empty()) continue;
    std::error_code ec;
    // A path that does not exist or cannot be queried counts as a file, so its parent is taken.
    // "/data/job/photos/a.jpg" yields "/data/job/photos" and "/data/job"; the folder "/data"
    // yields itself only, since its parent is a bare root.
    fs::path folder = fs::is_directory(p, ec) ? p : p.parent_path();
    folder = folder.lexically_normal();
    // A trailing separator would make the parent the folder itself.
    folder = WithoutTrailingSeparators(folder);
    AddNearbyFolder(folders, keys, folder);
    AddNearbyFolder(folders, keys, folder.parent_path());
  }
  return folders;
}

bool IsInsideFolder(const fs::path& file, const fs::path& folder) {
  if (folder.empty()) return false;
  const std::string f = DrawingPathKey(file);
  std::string d = DrawingPathKey(folder);
  if (d.empty()) return false;
  // The added separator keeps "/a/bc/x.dxf" from counting as inside "/a/b". The length test in the
  // return makes the folder itself no member of itself.
  if (d.back() != '/') d += '/';
  return f.size() > d.size() && f.compare(0, d.size(), d) == 0;
}

std::vector<fs::path> ListDrawingFiles(const std::vector<fs::path>& folders, const fs::path& excluded) {
  std::vector<fs::path> files;
  std::set<std::string> seen;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened is skipped, and an error while advancing ends that folder
    // only; the files found so far are kept.
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      const std::string ext = DrawingFileExtension(it->path());
      if (ext != ".dwg" && ext != ".dxf") continue;
      if (IsInsideFolder(it->path(), excluded)) continue;
      if (!seen.insert(DrawingPathKey(it->path())).second) continue;
      files.push_back(it->path());
    }
  }
  // Directory iteration has no defined order, so without the sort the list could differ from run
  // to run.
  std::sort(files.begin(), files.end());
  return files;
}

// DXF writers often pad group codes on the left, so "  9" has to become "9" before it is compared.
std::string TrimDxfLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

// A DXF is a sequence of line pairs, a group code and its value. Code 9 names a header variable,
// and the codes 10 and 20 after it hold its x and y. Thus 9/$EXTMIN, 10/100.5, 20/200 fills
// values[0] with 100.5 and 200.
HeaderExtent ReadDxfHeaderExtent(const fs::path& path, std::string* reason) {
  std::string local;
  std::string& why = reason ? *reason : local;
  HeaderExtent extent;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot read " + PathText(path);
    return extent;
  }
  double values[2][2] = {{0, 0}, {0, 0}};
  bool seen[2][2] = {{false, false}, {false, false}};
  int slot = -1;
  std::string code, value;
  for (int pair = 0; pair < kMaxHeaderPairs; ++pair) {
    // The lines come straight from the stream buffer, which leaves the stream's own state flags
    // alone, so the end of the file shows only in these return values.
    if (!ReadHeaderLine(*in.rdbuf(), code) || !ReadHeaderLine(*in.rdbuf(), value)) break;
    code = TrimDxfLine(code);
    value = TrimDxfLine(value);
    if (code == "0" && (value == "ENDSEC" || value == "EOF")) break;
    if (code == "9") {
      // Any other variable sets slot back to -1, so that its own 10 and 20 values are not taken
      // for a corner of the extent.
      slot = value == "$EXTMIN" ? 0 : value == "$EXTMAX" ? 1 : -1;
    } else if ((code == "10" || code == "20") && slot >= 0) {
      const int axis = code == "10" ? 0 : 1;
      values[slot][axis] = std::strtod(value.c_str(), nullptr);
      seen[slot][axis] = true;
    }
  }
  if (!(seen[0][0] && seen[0][1] && seen[1][0] && seen[1][1])) {
    why = "no $EXTMIN / $EXTMAX in the header";
    return extent;
  }
  for (const auto& corner : values) {
    for (const double v : corner) {
      // A corner of 1e20, as found in drawings without a computed extent, lies above the limit of
      // 1e9 and counts as not set.
      if (!std::isfinite(v) || std::fabs(v) > kMaxExtentMagnitude) {
        why = "the header's extent is not set";
        return extent;
      }
    }
  }
  // Equal corners pass, so a drawing with a single point or a straight vertical line still has a
  // valid extent.
  if (values[0][0] > values[1][0] || values[0][1] > values[1][1]) {
    why = "the header's extent is empty";
    return extent;
  }
  extent.minX = values[0][0];
  extent.minY = values[0][1];
  extent.maxX = values[1][0];
  extent.maxY = values[1][1];
  extent.valid = true;
  return extent;
}

bool ConvertNearbyDwg(const fs::path& dwg, const fs::path& dxf, std::string& reason) {
  const std::optional<fs::path> exe = FindDwgsmith();
  if (!exe) {
    reason = "dwgsmith not found next to Lumetra";
    return false;
  }
  base::ProcessOptions options;
  options.argv = {exe->string(), "dwg2dxf", dwg.string(), dxf.string()};
  options.stdoutMode = base::ChildStream::kDiscard;
  options.stderrMode = base::ChildStream::kDiscard;
  options.timeLimit = std::chrono::milliseconds(180000);
  const base::ProcessResult r = base::RunProcess(options);
  // The order matters for the reason given: a process that never started and one stopped by the
  // time limit are told apart before the exit status is used.
  if (!r.started) {
    reason = "dwgsmith did not start";
    return false;
  }
  if (r.timedOut) {
    reason = "dwgsmith took more than 3 minutes";
    return false;
  }
  if (!r.Succeeded()) {
    reason = "dwgsmith could not read it (exit " + std::to_string(r.ShellStatus()) + ")";
    return false;
  }
  return true;
}

HeaderExtent ReadDrawingExtent(const fs::path& path, std::string* reason) {
  std::string local;
  std::string& why = reason ? *reason : local;
  if (DrawingFileExtension(path) == ".dxf") return ReadDxfHeaderExtent(path, &why);
  const lumetra::base::Result<fs::path> folder = lumetra::base::PrivateTempFolder("lumetra_nearby");
  if (!folder) {
    why = folder.message();
    return {};
  }
  std::error_code ec;
  std::random_device random;
  // The random name keeps two scans that run at the same time from writing to one file, which can
  // happen when a new scan starts while an older one is still converting.
  const fs::path temporary = *folder / (std::to_string(static_cast<uint32_t>(random())) + ".dxf");
  HeaderExtent extent;
  if (ConvertNearbyDwg(path, temporary, why)) extent = ReadDxfHeaderExtent(temporary, &why);
  // Removed after a failed conversion as well, which may have left part of a file; ec is ignored
  // because there may be nothing to remove.
  fs::remove(temporary, ec);
  return extent;
}

fs::path ImportedDrawingsFile(const fs::path& projectFolder) {
  return project::ProjectLayout::DatasetFolder(projectFolder) / "disegni_importati.txt";
}

std::vector<fs::path> ReadImportedDrawings(const fs::path& projectFolder) {
  std::vector<fs::path> drawings;
  // A list that does not exist yet gives a stream that fails at once, and so an empty result.
  std::ifstream in(ImportedDrawingsFile(projectFolder), std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A line holds the path's bytes as RecordImportedDrawing wrote them.
    if (!line.empty()) drawings.push_back(fs::path(line));
  }
  return drawings;
}

void RecordImportedDrawing(const fs::path& projectFolder, const fs::path& drawing) {
  const std::string key = DrawingPathKey(drawing);
  for (const fs::path& listed : ReadImportedDrawings(projectFolder)) {
    if (DrawingPathKey(listed) == key) return;
  }
  const fs::path file = ImportedDrawingsFile(projectFolder);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  const std::string line = PathText(drawing) + "\n";
  if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // The stream buffers its output, so a full disk may show only at the flush; the test below
  // therefore comes after it. A failure is logged and not returned.
  if (out) out.flush();
  if (!out) LogError("nearby-drawings", "%s not written", PathText(file).c_str());
}

std::vector<fs::path> ProjectDatasetImageFolders(const fs::path& projectFolder) {
  namespace Layout = project::ProjectLayout;
  std::vector<fs::path> folders;
  // One key list serves all blocks, so a folder shared by two blocks appears once.
  std::vector<std::string> keys;
  for (const std::string& id : Layout::ListBlocks(projectFolder)) {
    const fs::path orientation = Layout::BlockActiveOrientationFolder(projectFolder, id);
    if (orientation.empty()) continue;
    const std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(Layout::BlockJsonPath(orientation));
    if (!block) continue;
    for (const pg::BlockImage& image : block->images) {
      if (!image.sourcePath.empty()) AddNearbyFolder(folders, keys, PathFromUtf8(image.sourcePath).parent_path());
    }
  }
  return folders;
}

}  // namespace lumetra::cadio
