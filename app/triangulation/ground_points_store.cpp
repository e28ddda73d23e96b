// The ground points' files in the dataset folder: loading, saving, the look
// for changes made by other programs, deletion, the usable counts and the
// import of survey text files.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/ground_point_files.h"
#include "app/triangulation/ground_points_panel.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
using photoimport::ParseWholeNumber;
using photoimport::SplitGroundLine;

namespace {

// Keeps two text files and the panel's lists points and measures in step. SetProject empties the
// lists and lets Load fill them; DeletePoint and Import change them in memory and end in Save,
// which rewrites both files whole. Load and Save both note the files' times, and Poll compares
// these with the disk to tell a foreign write from the panel's own. Measurements refer to their
// point by name, not by index, so the order of the points can change freely but a name ties the
// two files together.
constexpr const char* kPointsHeader =
    "# Lumetra ground points: name x y h sx sy sh gcp|check [off] (project CRS; off: not in the orientation)\n";
constexpr const char* kMeasuresHeader =
    "# Lumetra ground point measurements: name image x y [auto] (original image, corner-origin px;\n"
    "# auto = transferred by correlation)\n";

// Zero is kept for "no readable time", such as a missing file, so a real time of zero ticks is
// moved to 1. Poll relies on this to tell a vanished file from a changed one.
std::int64_t FileTime(const fs::path& path) {
  std::error_code ec;
  const fs::file_time_type t = fs::last_write_time(path, ec);
  if (ec) return 0;
  const std::int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return ticks == 0 ? 1 : ticks;
}

// A file that can't be opened gives an empty list, the same as an empty file, so a new project
// needs no special case. Binary mode leaves a "\r" at the end of lines written with "\r\n";
// whoever splits the line has to cope with it.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  return lines;
}

bool IsComment(const std::vector<std::string>& t) { return !t.empty() && t[0][0] == '#'; }

}  // namespace

fs::path GroundPointsPath(const fs::path& project) {
  return project::ProjectLayout::DatasetFolder(project) / "gcp_points.txt";
}
fs::path GroundMeasuresPath(const fs::path& project) {
  return project::ProjectLayout::DatasetFolder(project) / "gcp_measures.txt";
}
fs::path GroundMarkerPath(const fs::path& project) { return GroundPointsPath(project).parent_path() / "gcp_marker.txt"; }

// Works from the files alone, without a panel. Measurement lines are counted by point name, then
// points marked off are dropped, and names with two or more lines are left. With 3 lines for A, 1
// for B and 2 for C, where C is off, the result is 1.
int CountUsableGroundPoints(const fs::path& project) {
  std::map<std::string, int> counts;
  for (const std::string& line : ReadLines(GroundMeasuresPath(project))) {
    const auto t = SplitGroundLine(line);
    if (t.size() >= 4 && !IsComment(t)) ++counts[t[0]];
  }
  for (const std::string& line : ReadLines(GroundPointsPath(project))) {
    const auto t = SplitGroundLine(line);
    if (t.size() >= 4 && !IsComment(t) && t.back() == "off") counts.erase(t[0]);
  }
  return static_cast<int>(std::count_if(counts.begin(), counts.end(), [](const auto& c) { return c.second >= 2; }));
}

GroundPointsPanel::~GroundPointsPanel() {
  // The job's destructor waits for its worker.
  transferJob.reset();
}

// selectedPoint and the other indices refer to positions in lists that are about to change or have
// just changed; -1 means none. StartTransfer refuses to run while selectedPoint is negative.
void GroundPointsPanel::ResetSelection() {
  selectedPoint = -1;
  listedPoint = -1;
  selectedEntry = -1;
  imageList.clear();
  chipImage = -1;
  pendingCentreSet = false;
}

void GroundPointsPanel::SetProject(const fs::path& folder) {
  // The same folder is no change, so this can be called repeatedly without losing the selection.
  // Poll has to get round this test to force a reload.
  if (folder == projectFolder) return;
  projectFolder = folder;
  points.clear();
  measures.clear();
  ResetSelection();
  planSignature.clear();
  if (!folder.empty()) Load();
}

void GroundPointsPanel::Load() {
  {
    std::ifstream marker(GroundMarkerPath(projectFolder));
    int type = 0, radius = 0;
    // Both numbers must parse, otherwise the marker settings stay as they were. The values are
    // then limited: a file holding "7 100" gives type 2 and radius 60.
    if (marker >> type >> radius) {
      markerType = std::clamp(type, 0, 2);
      markerRadius = std::clamp(radius, 4, 60);
    }
  }
  points.clear();
  measures.clear();
  // The times are taken before the files are read. If another program writes during the reading,
  // its newer time differs from the one kept here and the next Poll reads again; taken afterwards,
  // that change would go unnoticed.
  RememberFileTimes();
  for (const std::string& line : ReadLines(GroundPointsPath(projectFolder))) {
    const auto p = photoimport::ReadGroundPointLine(line, false);
    // Lines that give no point, such as comments, are skipped here and are not kept, so the next
    // Save writes the file without them.
    if (!p) continue;
    points.push_back({p->name, p->x, p->y, p->h, p->sx, p->sy, p->sh, p->check, p->off});
  }
  for (const std::string& line : ReadLines(GroundMeasuresPath(projectFolder))) {
    const auto m = photoimport::ReadMeasureLine(line);
    if (m) measures.push_back({m->point, m->image, m->x, m->y, m->automatic});
  }
}

void GroundPointsPanel::Save() {
  if (projectFolder.empty()) return;
  // Whole lines of any length: a cut line would lose its end and merge with
  // the next one when read back.
  std::string pointsText = kPointsHeader;
  // The number of decimals limits what survives a reload: an x of 1234.56789 is written as
  // 1234.5679, while the three values after the height keep three decimals. The last words must
  // remain ones that the readers know; CountUsableGroundPoints, for one, looks for "off" as the
  // last word.
  for (const GcpPoint& p : points)
    pointsText += base::FormatString("%s %.4f %.4f %.4f %.3f %.3f %.3f %s%s\n", p.name.c_str(), p.x, p.y, p.h, p.sx,
                                     p.sy, p.sh, p.isCheck ? "check" : "gcp", p.off ? " off" : "");
  std::string measuresText = kMeasuresHeader;
  for (const GcpMeasure& m : measures)
    measuresText += base::FormatString("%s %s %.3f %.3f%s\n", m.point.c_str(), m.image.c_str(), m.x, m.y,
                                       m.automatic ? " auto" : "");
  const base::Status a = base::WriteFileAtomic(GroundPointsPath(projectFolder), pointsText);
  const base::Status b = base::WriteFileAtomic(GroundMeasuresPath(projectFolder), measuresText);
  if (!a || !b) LogError("gcp", "the ground point lists could not be written in %s",
                         PathText(GroundPointsPath(projectFolder).parent_path()).c_str());
  // Without this, the next Poll would take the panel's own write for a foreign one, read
  // everything again and lose the selection.
  RememberFileTimes();
}

void GroundPointsPanel::SaveMarker() {
  if (projectFolder.empty()) return;
  // Load reads these back in the same order, type first and then radius.
  const std::string text = base::FormatString("%d %d\r\n", markerType, markerRadius);
  if (!base::WriteFileAtomic(GroundMarkerPath(projectFolder), text))
    LogError("gcp", "%s could not be written", PathText(GroundMarkerPath(projectFolder)).c_str());
}

void GroundPointsPanel::RememberFileTimes() {
  pointsFileTime = FileTime(GroundPointsPath(projectFolder));
  measuresFileTime = FileTime(GroundMeasuresPath(projectFolder));
}

void GroundPointsPanel::Poll(double clock) {
  // Comes first because a finished job still held in transferJob would make the next line return
  // before the disk is looked at.
  FinishTransfer();
  // No reload happens while a transfer runs. nextDiskCheck isn't moved in that case, so the look
  // at the disk follows as soon as the job is gone.
  if (projectFolder.empty() || transferJob || clock < nextDiskCheck) return;
  nextDiskCheck = clock + 1.0;
  const std::int64_t p = FileTime(GroundPointsPath(projectFolder));
  const std::int64_t m = FileTime(GroundMeasuresPath(projectFolder));
  // A time of 0 doesn't count as a change: when a file disappears, for instance while another
  // program replaces it, the lists in memory stay.
  const bool changed = (p != 0 && p != pointsFileTime) || (m != 0 && m != measuresFileTime);
  if (!changed) return;
  const fs::path folder = projectFolder;
  // SetProject returns at once for the folder it already has, so the folder is emptied first. The
  // copy taken above is needed because the member is cleared here.
  projectFolder.clear();
  SetProject(folder);
  LogInfo("[gcp] %s changed on disk: %zu points read again", PathText(GroundPointsPath(folder)).c_str(),
          points.size());
}

// Returns the first match or -1. The index holds only until measures is next changed.
int GroundPointsPanel::FindMeasure(const std::string& point, const std::string& image) const {
  for (size_t i = 0; i < measures.size(); ++i)
    if (measures[i].point == point && measures[i].image == image) return static_cast<int>(i);
  return -1;
}

void GroundPointsPanel::DeletePoint(const std::string& name) {
  const size_t pointsBefore = points.size(), measuresBefore = measures.size();
  std::erase_if(points, [&](const GcpPoint& p) { return p.name == name; });
  // The measurements have to go with the point, since they are tied to it by name alone: a later
  // point of the same name would otherwise inherit them.
  std::erase_if(measures, [&](const GcpMeasure& m) { return m.point == name; });
  ResetSelection();
  Save();
  LogInfo("[gcp] point %s deleted: %zu point, %zu measurements", name.c_str(), pointsBefore - points.size(),
          measuresBefore - measures.size());
}

// The counterpart of CountUsableGroundPoints for the lists in memory. Two measurements are the
// minimum because one image gives only a ray, not a position.
int GroundPointsPanel::UsableCount() const {
  int usable = 0;
  for (const GcpPoint& p : points) {
    if (p.off) continue;
    const auto n = std::count_if(measures.begin(), measures.end(), [&](const GcpMeasure& m) { return m.point == p.name; });
    if (n >= 2) ++usable;
  }
  return usable;
}

// --- Import ---

std::string ReadTextWithoutBom(std::istream& in) {
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::string narrow;
    narrow.reserve(bytes.size() / 2);
    // The narrow text of this program is UTF-8: a letter up to U+00FF keeps its
    // letter (two bytes from U+0080 on), any other becomes "?".
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      base::AppendUtf8(narrow, bytes[i + 1] == 0 ? static_cast<unsigned char>(bytes[i]) : U'?');
    return narrow;
  }
  // Left in place, the UTF-8 mark would become part of the first name or make the first number
  // unreadable.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return bytes;
}

// Tries the comma as a decimal sign first. "P1 100,5 200,25 30,0" splits at the spaces into four
// tokens and becomes P1, 100.5, 200.25, 30.0. "P1,100.5,200.2,30" gives just one token, so the
// untouched line goes to SplitGroundLine instead.
std::vector<std::string> SplitImportLine(const std::string& line) {
  std::vector<std::string> tokens;
  std::string piece;
  // Trailing commas are separators, not decimals: "P1, 100.5, 200.2, 30" must not yield "100.5,".
  // Empty pieces are dropped, so runs of spaces count as one.
  const auto close = [&] {
    while (!piece.empty() && piece.back() == ',') piece.pop_back();
    if (!piece.empty()) tokens.push_back(piece);
    piece.clear();
  };
  for (char c : line) {
    if (c == '\t' || c == '\r' || c == ' ' || c == ';')
      close();
    else
      piece.push_back(c);
  }
  close();
  if (tokens.size() >= 3) {
    // This covers the name as well: "A,1" becomes "A.1".
    for (std::string& t : tokens) std::replace(t.begin(), t.end(), ',', '.');
    return tokens;
  }
  return SplitGroundLine(line);
}

void GroundPointsPanel::Import(const fs::path& file, const pg::PhotoBlock* block) {
  importResult.clear();
  // A survey list is small: anything larger than this is not one, and is
  // refused before it is read into memory.
  constexpr std::uintmax_t kLargestList = 64u << 20;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (!in || ec || size > kLargestList) {
    importError = TranslateFormat("lmtr.gcp.import_failed", PathText(file).c_str());
    return;
  }
  const std::string text = ReadTextWithoutBom(in);
  int added = 0, updated = 0, notRead = 0, unnamed = 0;
  std::vector<std::string> names;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> t = SplitImportLine(line);
    if (t.empty() || t[0][0] == '#') continue;
    double first = 0;
    // Three tokens that start with a number are bare coordinates. "100 200 30" has no name,
    // whereas in "101 100 200 30" the 101 is the name.
    const bool noName = t.size() == 3 && ParseWholeNumber(t[0], &first);
    std::vector<double> numbers;
    // Stops at the first word that isn't a number, so a closing "check" ends the list. Six numbers
    // are the most that are used: three coordinates and three accuracies.
    for (size_t i = noName ? 0 : 1; i < t.size() && numbers.size() < 6; ++i) {
      double v = 0;
      if (!ParseWholeNumber(t[i], &v)) break;
      numbers.push_back(v);
    }
    // Column headings end up here too and are counted as lines not read.
    if (numbers.size() < 3) {
      ++notRead;
      continue;
    }
    GcpPoint p;
    p.name = noName ? "P" + std::to_string(++unnamed) : t[0];
    p.x = numbers[0], p.y = numbers[1], p.h = numbers[2];
    // Accuracies are taken as a complete set of three; with four or five numbers the point keeps
    // its default values.
    if (numbers.size() == 6) p.sx = numbers[3], p.sy = numbers[4], p.sh = numbers[5];
    const std::string& kind = t.back();
    p.isCheck = kind == "check" || kind == "cp" || kind == "CP" || kind == "controllo";
    auto same = std::find_if(points.begin(), points.end(), [&](const GcpPoint& q) { return q.name == p.name; });
    if (same != points.end()) {
      // The file says nothing about off, so the user's choice is carried over before the point is
      // overwritten. The point keeps its place and, through its name, its measurements. A name
      // repeated within the file also lands here, and the last line wins.
      p.off = same->off;
      *same = p;
      ++updated;
    } else {
      points.push_back(p);
      ++added;
    }
    names.push_back(p.name);
  }
  importError.clear();
  // Nothing was added or updated, so the lists are as before and no file is written.
  if (added + updated == 0) {
    importError = TranslateFormat("lmtr.gcp.import_none", PathText(file.filename()).c_str());
    LogInfo("[gcp] imported %s: no point in %d lines", PathText(file).c_str(), notRead);
    return;
  }
  const auto wasRead = [&](const GcpPoint& p) { return std::find(names.begin(), names.end(), p.name) != names.end(); };
  bool swapped = false;
  if (block) {
    int asRead = 0, exchanged = 0;
    for (const GcpPoint& p : points) {
      if (!wasRead(p)) continue;
      if (SeenByAnyImage(*block, {p.x, p.y, p.h})) ++asRead;
      if (SeenByAnyImage(*block, {p.y, p.x, p.h})) ++exchanged;
    }
    // The exchange needs clear evidence: no imported point seen by an image as read, and at least
    // half of them seen with x and y exchanged. With 5 points, 3 are enough (6 >= 5) and 2 are not
    // (4 < 5). Without a block the coordinates stay as read.
    if (asRead == 0 && 2 * exchanged >= added + updated) {
      swapped = true;
      // Only points named in this file are exchanged; those already in the project keep their
      // coordinates.
      for (GcpPoint& p : points)
        if (wasRead(p)) std::swap(p.x, p.y);
    }
  }
  importResult = TranslateFormat("lmtr.gcp.import_done", added + updated, notRead);
  if (swapped) importResult += std::string(" ") + Translate("lmtr.gcp.import_swapped");
  listedPoint = -1;
  planSignature.clear();
  Save();
  LogInfo("[gcp] imported %s: %d new, %d updated, %d lines not read%s", PathText(file).c_str(), added, updated,
          notRead, swapped ? ", North and East swapped" : "");
}

}  // namespace lumetra
