/*
 * Reads lines of the project's two ground point lists and creates those lists from an imported
 * Pix4D or ImageStation dataset. The line readers share one tokenizer and one number check, and
 * give nothing for a line they cannot use. On import, the gathered points are formatted into two
 * complete texts, which are then written through temporary files and committed in a fixed order.
 * The points list also serves as the mark that the lists exist: once it is there, the import
 * leaves both alone.
 */
#include "pg/import/ground_point_files.h"

#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pg/import/imagestation.h"
#include "pg/import/pix4d.h"
#include "pg/import/text_format.h"
#include "project/layout.h"
#include "base/atomic_file.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPointsHeader = "# Lumetra ground points: name x y h sx sy sh gcp|check (project CRS)\n";
constexpr const char* kMeasuresHeader =
    "# Lumetra ground point measurements: name image x y [auto] (original image, corner-origin px;\n# auto = transferred by correlation)\n";

// Splitting with >> swallows runs of separators, so tokens are never empty, and an empty field
// closes up: "A,,3" gives two tokens, "A" and "3".
std::vector<std::string> Tokens(std::string line) {
  for (char& c : line)
    if (c == '\t' || c == ',' || c == ';') c = ' ';
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::optional<double> Number(const std::string& token) {
  if (token.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12m" would pass as 12 without this test
  // that the whole token was consumed.
  if (end != token.c_str() + token.size()) return std::nullopt;
  // "nan", "inf" and numbers beyond a double are no coordinate and no pixel:
  // kept, they would poison every position computed from the lists.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// With ignoreCase only a is lowered, so b must be given in lower case.
bool Same(const std::string& a, const char* b, bool ignoreCase) {
  if (!ignoreCase) return a == b;
  std::string lower = a;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == b;
}

// A name is one token of the lists: separators inside it would shift every
// later column of its line, so they become underscores.
std::string Token(std::string name) {
  // For example "GCP 1,a" becomes "GCP_1_a". An empty name becomes "_", because leaving it out
  // would shift the columns just as a separator would.
  for (char& c : name)
    if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';') c = '_';
  return name.empty() ? "_" : name;
}

}  // namespace

std::vector<std::string> SplitGroundLine(const std::string& line) { return Tokens(line); }

bool ParseWholeNumber(const std::string& token, double* value) {
  // On failure *value keeps what it held; value may be null when only the verdict matters.
  const std::optional<double> v = Number(token);
  if (v && value) *value = *v;
  return v.has_value();
}

// Columns are found by content: numbers are taken after the name until the first word or the sixth
// number, then the kind is looked for at the end of the line.
std::optional<GroundPointLine> ReadGroundPointLine(const std::string& line, bool ignoreCase) {
  const std::vector<std::string> t = Tokens(line);
  if (t.size() < 4 || t[0][0] == '#') return std::nullopt;
  GroundPointLine p;
  p.name = t[0];
  std::vector<double> numbers;
  for (size_t i = 1; i < t.size() && numbers.size() < 6; ++i) {
    const auto v = Number(t[i]);
    if (!v) break;
    numbers.push_back(*v);
  }
  if (numbers.size() < 3) return std::nullopt;
  p.x = numbers[0], p.y = numbers[1], p.h = numbers[2];
  // The three sigmas count only when all are present; with four or five numbers the extra ones are
  // ignored and the defaults of GroundPointLine stay.
  if (numbers.size() == 6) p.sx = numbers[3], p.sy = numbers[4], p.sh = numbers[5];
  // In "P1 100 200 50 0.01 0.01 0.02 check off" the last of nine tokens is "off", so the kind is
  // read from index 7, "check". A line without a kind has a number there, which matches neither
  // word, and the point counts as control. At least four tokens are present, so the index stays in
  // range.
  size_t kind = t.size() - 1;
  if (Same(t.back(), "off", ignoreCase)) p.off = true, kind = t.size() - 2;
  p.check = Same(t[kind], "check", ignoreCase) || Same(t[kind], "cp", ignoreCase);
  return p;
}

std::optional<MeasureLine> ReadMeasureLine(const std::string& line) {
  const std::vector<std::string> t = Tokens(line);
  if (t.size() < 4 || t[0][0] == '#') return std::nullopt;
  const auto x = Number(t[2]), y = Number(t[3]);
  if (!x || !y) return std::nullopt;
  // The fifth token must be exactly "auto"; anything else, or nothing, marks the measurement as
  // not automatic.
  return MeasureLine{t[0], t[1], *x, *y, t.size() > 4 && t[4] == "auto"};
}

std::vector<DatasetGroundPoint> GatherDatasetGroundPoints(const DatasetImportRequest& request,
                                                          std::int32_t* densifiedLeftOut) {
  std::vector<DatasetGroundPoint> points;
  if (request.format == kFormatPix4d) {
    importers::Pix4DRequest pix4d;
    pix4d.paramsFolder = request.primaryPath;
    pix4d.imagesFolder = request.imagesFolder;
    return importers::ReadPix4DGroundPoints(pix4d);
  }
  if (request.format != kFormatImageStation) return points;
  importers::ImageStationRequest station{request.primaryPath, request.imagesFolder};
  importers::ImageStationReport report;
  std::string error;
  if (!importers::ReadImageStation(station, &report, &error)) return points;
  for (DatasetGroundPoint p : report.groundPoints) {
    if (p.densified) {
      // The count is added to, not set, so the caller has to start it at zero.
      if (densifiedLeftOut) ++*densifiedLeftOut;
      continue;
    }
    // Written as a negated comparison so that NaN is replaced too, along with zero and negative
    // sigmas.
    if (!(p.sigmaXY > 0)) p.sigmaXY = 0.02;
    if (!(p.sigmaZ > 0)) p.sigmaZ = 0.02;
    points.push_back(std::move(p));
  }
  return points;
}

std::int32_t WriteDatasetGroundPoints(const DatasetImportRequest& request, const DatasetImportCallbacks& callbacks,
                                      std::int32_t* densifiedLeftOut) {
  const auto log = [&callbacks](const std::string& line) {
    if (callbacks.log) callbacks.log(line);
  };
  const fs::path dataset = project::ProjectLayout::DatasetFolder(request.projectFolder);
  const fs::path points = dataset / "gcp_points.txt", measures = dataset / "gcp_measures.txt";
  std::error_code ec;
  // The link itself is tested, not its target, so even a dangling symbolic link counts as an
  // existing list. This return comes before anything is read from the dataset and leaves
  // *densifiedLeftOut untouched.
  if (fs::exists(fs::symlink_status(points, ec))) return 0;  // the project's own lists are never replaced
  std::int32_t densified = 0;
  const std::vector<DatasetGroundPoint> gathered = GatherDatasetGroundPoints(request, &densified);
  // Reported before the empty check, so the caller learns the count even when every point was
  // densified and nothing gets written.
  if (densifiedLeftOut) *densifiedLeftOut = densified;
  if (densified > 0)
    log(FormatText("ground points: %d densified points of the source not written (made by an earlier adjustment)",
               densified));
  if (gathered.empty()) return 0;

  fs::create_directories(dataset, ec);
  std::string pointsText = kPointsHeader, measuresText = kMeasuresHeader;
  int measureCount = 0;
  for (const DatasetGroundPoint& g : gathered) {
    // The single plan sigma fills both the sx and sy columns. A control point "P 1" at (100.5,
    // 200, 50.25) with sigmas 0.02 gives "P_1 100.5000 200.0000 50.2500 0.020 0.020 0.020 gcp",
    // which ReadGroundPointLine reads back.
    pointsText += FormatText("%s %.4f %.4f %.4f %.3f %.3f %.3f %s\n", Token(g.name).c_str(), g.x, g.y, g.z, g.sigmaXY,
                             g.sigmaXY, g.sigmaZ, g.check ? "check" : "gcp");
    for (const GroundMeasure& measure : g.measures) {
      // The point name passes through the same Token call as in the points list, otherwise the two
      // lists would no longer match by name.
      measuresText += FormatText("%s %s %.3f %.3f\n", Token(g.name).c_str(), Token(measure.image).c_str(), measure.x,
                                 measure.y);
      ++measureCount;
    }
  }
  // Both lists are written in full before either replaces anything.
  base::AtomicFile pointsFile, measuresFile;
  base::Status s = pointsFile.Open(points);
  // Each step runs only if the one before succeeded, so a failure in opening or writing either
  // file means that neither is committed.
  if (s) s = measuresFile.Open(measures);
  if (s) s = pointsFile.Write(pointsText);
  if (s) s = measuresFile.Write(measuresText);
  // The measurements go first because the points list is what blocks a later import. If the second
  // commit fails, no points list exists and the import can run again; the other way round, the
  // points would stay without their measurements.
  if (s) s = measuresFile.Commit();
  if (s) s = pointsFile.Commit();
  if (!s) {
    // The points file's failure is reported if it has one, otherwise that of the measurements
    // file. The system message is added only when the replacement itself failed.
    const base::AtomicWriteError& failure =
        pointsFile.failure().step != base::AtomicWriteStep::kNone ? pointsFile.failure() : measuresFile.failure();
    const std::string reason = failure.step == base::AtomicWriteStep::kReplace ? failure.systemMessage : "";
    log(FormatText("ground points: the project's lists could not be written%s%s", reason.empty() ? "" : ": ",
                   reason.c_str()));
    return 0;
  }
  log(FormatText("ground points: %d points and %d measurements from the %s project", static_cast<int>(gathered.size()),
             measureCount, request.format == kFormatPix4d ? "Pix4D" : "ImageStation"));
  return static_cast<std::int32_t>(gathered.size());
}

}  // namespace lumetra::photoimport
