/*
 * Builds a pushbroom camera model from the XML description of a satellite scene. It reads the
 * raster size, line timing, orbit, attitude and look angles in turn, and stops with a reason where
 * a required part is missing. Conventions the XML leaves open, such as the quaternion order and
 * frame or the corner numbering, are settled by projecting the scene corners through the model and
 * keeping the best fit. Assumptions made on the way are collected as notes for the caller.
 */
#include "pg/import/dimap_rigorous.h"

#include <algorithm>
#include <cmath>

#include <pugixml.hpp>

#include "pg/import/metashape.h"
#include "pg/import/satellite_fields.h"

namespace lumetra::importers {
namespace {

// First line and first detector corrections for profiles starting with the prefix. An entry that
// is not verified still applies, but adds a note.
struct ProfileOffsets {
  const char* prefix;
  double lineOffset;
  double columnOffset;
  bool verified;
};
constexpr ProfileOffsets kProfiles[] = {
    {"S7", -0.5, -0.5, true},
    {"S6", -0.5, -0.5, false},
    {"PHR", 0.5, -1.5, true},
    {"ST1", 0.0, 0.0, true},
};

struct Corner {
  double lon, lat, h, row, col;
  bool hasH;
};

// Finds how one axis of the corner coordinates is numbered and returns the shift that puts the
// first pixel's centre at 0.5. With n = 100, corners 1 to 100 get -0.5, 0 to 99 get +0.5, and 0 to
// 100 are already pixel edges and get 0.
double AxisOffset(const std::vector<double>& values, double n) {
  if (values.empty()) return 0;
  const double lo = *std::min_element(values.begin(), values.end());
  const double hi = *std::max_element(values.begin(), values.end());
  if (lo != 0) return -0.5;
  if (hi == n) return 0;
  if (hi == n - 1) return 0.5;
  return -0.5;
}

// A DIM larger than this is not a product description.
constexpr std::uintmax_t kDimLimit = 64u << 20;

}  // namespace

// Rewrites the model's attitude from the raw values, which stay as read, so it can be called again
// with another convention. The model keeps the scalar in q0: when the file has it last, the file's
// fourth number moves to the front and the others shift by one. Samples and polynomials are
// reordered alike.
void ApplyAttitudeConvention(pg::PushbroomModel& model, const RawAttitude& raw, const AttitudeConvention& c) {
  model.attitudeFrame = c.frame;
  model.attitudes.clear();
  for (const auto& s : raw.samples) {
    pg::AttitudeSample a;
    a.t = s[0];
    if (c.scalarFirst) a.q0 = s[1], a.q1 = s[2], a.q2 = s[3], a.q3 = s[4];
    else a.q0 = s[4], a.q1 = s[1], a.q2 = s[2], a.q3 = s[3];
    model.attitudes.push_back(a);
  }
  const auto& p = raw.polynomials;
  if (c.scalarFirst) model.attitudePoly = {p[0], p[1], p[2], p[3]};
  else model.attitudePoly = {p[3], p[0], p[1], p[2]};
}

std::optional<DimapRigorousModel> ReadDimapRigorousModel(const std::filesystem::path& dim, std::string* error) {
  const auto fail = [error](const std::string& message) -> std::optional<DimapRigorousModel> {
    if (error) *error = message;
    return std::nullopt;
  };
  pugi::xml_document doc;
  std::error_code ec;
  const auto size = std::filesystem::file_size(dim, ec);
  // The size is tested before loading, so a huge file is never parsed.
  if (ec || size > kDimLimit || !doc.load_file(dim.c_str())) return fail("the DIM does not open as XML");
  const pugi::xml_node root = doc.document_element();
  const pugi::xml_node refined = root.select_node(".//Geometric_Data/Refined_Model").node();
  if (!refined) return fail("the DIM has no rigorous model (Geometric_Data/Refined_Model)");
  DimapRigorousModel out;
  pg::PushbroomModel& m = out.model;
  out.profile = XmlText(root, ".//Metadata_Identification/METADATA_PROFILE");
  const double columns = NumberOr(XmlNumber(root, ".//Raster_Data/Raster_Dimensions/NCOLS"), 0);
  const double lines = NumberOr(XmlNumber(root, ".//Raster_Data/Raster_Dimensions/NROWS"), 0);
  // A missing size reads as 0 and fails here; the upper limit keeps the casts below within 32
  // bits.
  if (columns < 1 || lines < 1 || columns > 1e7 || lines > 1e7)
    return fail("the DIM gives no raster size (Raster_Dimensions)");
  m.widthPx = static_cast<std::int32_t>(columns);
  m.heightPx = static_cast<std::int32_t>(lines);

  const auto start = ParseDayTime(XmlText(refined, "Time/Time_Range/START"));
  const auto end = ParseDayTime(XmlText(refined, "Time/Time_Range/END"));
  if (!start) return fail("the rigorous model has no start time");
  m.epochJd = start->julianDay;
  // Orbit and attitude times below are counted from the same start day, so they share a clock with
  // the line times.
  m.lineTime0 = start->secondsOfDay;

  const auto period = XmlNumber(refined, "Time/Time_Stamp/LINE_PERIOD");
  if (!period || !(*period > 0)) return fail("the rigorous model has no line period");
  const std::string unit = XmlUnit(refined, "Time/Time_Stamp/LINE_PERIOD");
  double factor = 0;
  if (unit.rfind("micro", 0) == 0 || unit == "us") factor = 1e-6;
  else if (unit.rfind("milli", 0) == 0 || unit == "ms") factor = 1e-3;
  else if (unit == "s" || unit.rfind("second", 0) == 0) factor = 1;
  else if (end) {
    // Without a known unit, the factor whose scene duration comes closest to the stated time span
    // wins. For 0.0735 over 20000 lines and a span of 1.5, milliseconds give 1.47 s, microseconds
    // 0.00147 s and seconds 1470 s, so 1e-3 is taken.
    const double span = SecondsSinceDay(*start, *end) - start->secondsOfDay;
    double best = 0;
    for (double f : {1e-3, 1e-6, 1.0}) {
      const double miss = std::fabs(*period * f * lines - span);
      if (factor == 0 || miss < best) factor = f, best = miss;
    }
  } else {
    factor = 1e-3;
    out.notes.push_back("line period without unit and without an end time: taken as milliseconds");
  }
  m.linePeriod = *period * factor;

  for (const pugi::xpath_node& p : refined.select_nodes("Ephemeris/Point_List/Point")) {
    const auto t = ParseDayTime(XmlText(p.node(), "TIME"));
    const std::vector<double> xyz = ParseNumberList(XmlText(p.node(), "LOCATION_XYZ"));
    // A point without a time or without exactly three coordinates is skipped; sorting afterwards
    // makes the order in the file irrelevant.
    if (t && xyz.size() == 3) m.orbit.push_back({SecondsSinceDay(*start, *t), xyz[0], xyz[1], xyz[2]});
  }
  std::sort(m.orbit.begin(), m.orbit.end(), [](const pg::OrbitPoint& a, const pg::OrbitPoint& b) { return a.t < b.t; });

  RawAttitude raw;
  for (const pugi::xpath_node& q : refined.select_nodes("Attitudes/Quaternion_List/Quaternion")) {
    const auto t = ParseDayTime(XmlText(q.node(), "TIME"));
    const auto q0 = XmlNumber(q.node(), "Q0"), q1 = XmlNumber(q.node(), "Q1");
    const auto q2 = XmlNumber(q.node(), "Q2"), q3 = XmlNumber(q.node(), "Q3");
    if (t && q0 && q1 && q2 && q3) raw.samples.push_back({SecondsSinceDay(*start, *t), *q0, *q1, *q2, *q3});
  }
  std::sort(raw.samples.begin(), raw.samples.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  // Polynomials are looked at only when no complete quaternion sample was found, so samples take
  // precedence.
  if (raw.samples.empty()) {
    if (const pugi::xml_node poly = refined.select_node("Attitudes/Polynomial_Quaternions").node()) {
      m.attitudeIsPolynomial = true;
      m.attitudeOffset = XmlNumber(poly, "OFFSET").value_or(0);
      m.attitudeScale = XmlNumber(poly, "SCALE").value_or(1);
      const char* paths[] = {"Q0/COEFFICIENTS", "Q1/COEFFICIENTS", "Q2/COEFFICIENTS", "Q3/COEFFICIENTS"};
      for (int k = 0; k < 4; ++k) raw.polynomials[static_cast<std::size_t>(k)] = ParseNumberList(XmlText(poly, paths[k]));
    }
  }

  pugi::xml_node band;
  // The first band is kept until one with the id P turns up, so the panchromatic band wins
  // wherever it stands in the list. With no list at all, the calibration node itself serves as the
  // band.
  for (const pugi::xpath_node& b :
       refined.select_nodes("Geometric_Calibration/Instrument_Calibration/Band_Calibration_List/Band_Calibration"))
    if (!band || XmlText(b.node(), "BAND_ID") == "P") band = b.node();
  if (!band) band = refined.select_node("Geometric_Calibration/Instrument_Calibration").node();
  if (!band || !band.child("Polynomial_Look_Angles"))
    return fail("the rigorous model has no look angles (Polynomial_Look_Angles)");
  const double firstCol = XmlNumber(band, "Swath_Range/FIRST_COL").value_or(0);
  for (int i = 0; i < 4; ++i) {
    const std::string x = "Polynomial_Look_Angles/XLOS_" + std::to_string(i);
    const std::string y = "Polynomial_Look_Angles/YLOS_" + std::to_string(i);
    m.xlos[static_cast<std::size_t>(i)] = XmlNumber(band, x.c_str()).value_or(0);
    m.ylos[static_cast<std::size_t>(i)] = XmlNumber(band, y.c_str()).value_or(0);
  }
  // The instrument's configuration sits in the refined model; a description
  // that gives it with the band's calibration is read there first.
  const pugi::xml_node configured = band.child("Instrument_Configuration") ? band : refined;
  const auto focal = XmlNumber(configured, "Instrument_Configuration/FOCAL_LENGTH");
  auto pitch = XmlNumber(configured, "Instrument_Configuration/DETECTOR_SIZE_COL");
  if (pitch) {
    // Brings the detector pitch to metres. With no known unit, a value of 0.001 or more is taken
    // as micrometres: 13 becomes 0.000013, while 0.000013 stays as it is.
    const std::string u = XmlUnit(configured, "Instrument_Configuration/DETECTOR_SIZE_COL");
    if (u.rfind("micro", 0) == 0) *pitch *= 1e-6;
    else if (u == "mm") *pitch *= 1e-3;
    else if (u == "m") {
    } else if (!(*pitch < 0.001)) *pitch *= 1e-6;
  }
  // The linear XLOS term is the step per detector. If it equals the pitch within 1 %, the
  // polynomials are in metres on the focal plane, and dividing by the focal length makes them
  // tangents: 13e-6 over 13 m gives 1e-6.
  if (focal && *focal > 0 && pitch && std::fabs(m.xlos[1] - *pitch) < 0.01 * *pitch) {
    for (double& v : m.xlos) v /= *focal;
    for (double& v : m.ylos) v /= *focal;
    out.notes.push_back("look angles written in metres on the focal plane: divided by the focal length");
  }
  for (const char* name : {"YAW", "PITCH", "ROLL"}) {
    const std::string path = std::string("Geometric_Calibration/Instrument_Calibration/Instrument_Biases/") + name;
    if (const auto bias = XmlNumber(refined, path.c_str()); bias && *bias != 0)
      out.notes.push_back(std::string("instrument bias ") + name + " not applied (only zero biases were seen)");
  }

  const ProfileOffsets* entry = nullptr;
  for (const ProfileOffsets& p : kProfiles)
    if (out.profile.rfind(p.prefix, 0) == 0) entry = &p;
  // Index 2 must stay the PHR entry, because unknown profiles fall back to it and the note below
  // says so.
  const ProfileOffsets& used = entry ? *entry : kProfiles[2];
  m.lineOrigin = used.lineOffset;
  // For PHR with a first column of 1 this gives 1 - 1.5 = -0.5.
  m.detectorOffset = firstCol + used.columnOffset;
  out.profileVerified = used.verified;
  if (entry && !entry->verified)
    out.notes.push_back("profile " + out.profile + ": first line and first detector taken as its twin's, not verified");
  if (!entry)
    out.notes.push_back("profile " + (out.profile.empty() ? std::string("unknown") : out.profile) +
                        ": first line and first detector taken as Pleiades', not verified (a pixel or two)");

  std::vector<Corner> corners;
  for (const pugi::xpath_node& v : root.select_nodes(".//Dataset_Extent/Vertex")) {
    const pugi::xml_node n = v.node();
    const auto row = XmlNumber(n, "ROW"), col = XmlNumber(n, "COL");
    const auto lon = XmlNumber(n, "LON"), lat = XmlNumber(n, "LAT");
    if (!row || !col || !lon || !lat) continue;
    const auto h = XmlNumber(n, "H");
    corners.push_back({*lon, *lat, h.value_or(0), *row, *col, h.has_value()});
  }
  // One corner without a height is enough to drop them all, so the scoring never mixes real
  // heights with the 0 filled in above.
  out.cornersHaveHeights =
      !corners.empty() && std::all_of(corners.begin(), corners.end(), [](const Corner& c) { return c.hasH; });
  if (out.cornersHaveHeights) {
    double sum = 0;
    for (const Corner& c : corners) sum += c.h;
    out.meanCornerHeight = sum / static_cast<double>(corners.size());
  }
  std::vector<double> rows, cols;
  for (const Corner& c : corners) rows.push_back(c.row), cols.push_back(c.col);
  // The numbering is judged from all corners of an axis together, since a single value cannot show
  // it.
  const double rowOffset = AxisOffset(rows, lines), colOffset = AxisOffset(cols, columns);

  const AttitudeConvention conventions[] = {{0, true}, {0, false}, {1, true}, {1, false}};
  // The first convention is applied before validation so that the model has an attitude to check.
  // It is also the one that stays when there are too few corners to compare.
  ApplyAttitudeConvention(m, raw, conventions[0]);
  std::string invalid;
  if (!m.Validate(&invalid)) return fail(invalid);
  if (corners.size() < 3) {
    out.notes.push_back("no corners in the DIM: the attitude taken as Airbus writes it (ECEF, scalar first)");
    return out;
  }
  double bestScore = 0;
  int best = -1;
  for (int k = 0; k < 4; ++k) {
    ApplyAttitudeConvention(m, raw, conventions[k]);
    // The score is the largest distance in metres between a projected corner and its stated
    // position, both taken at the same height. A corner that does not project gives 1e300, which
    // loses to any convention that maps them all.
    double score = 0;
    for (const Corner& c : corners) {
      const double h = out.cornersHaveHeights ? c.h : 0;
      const auto g = m.ImageToGround(c.col + colOffset, c.row + rowOffset, h);
      if (!g) {
        score = 1e300;
        break;
      }
      const pg::Vec3 a = pg::GeodeticToEcef(g->latitude, g->longitude, h);
      const pg::Vec3 b = pg::GeodeticToEcef(c.lat, c.lon, h);
      score = std::max(score, std::hypot(a.x - b.x, a.y - b.y, a.z - b.z));
    }
    if (best < 0 || score < bestScore) best = k, bestScore = score;
  }
  // The loop leaves the model with the last convention tried, so the winner has to be applied
  // again.
  ApplyAttitudeConvention(m, raw, conventions[best]);
  out.cornerErrorM = bestScore;
  // The limit is wider without corner heights, because projecting to height 0 moves the point:
  // ground at 2000 m seen 30 degrees off the vertical shifts by about 1150 m. The cap at 1e15
  // keeps llround within range when the score is 1e300.
  if (bestScore > (out.cornersHaveHeights ? 500.0 : 3000.0))
    return fail("the rigorous model misses the scene's corners by " + std::to_string(std::llround(std::min(bestScore, 1e15))) +
                " m in every attitude convention tried");
  out.notes.push_back(std::string("attitude ") + (conventions[best].frame == 1 ? "inertial (J2000)" : "ECEF") +
                      ", scalar " + (conventions[best].scalarFirst ? "first" : "last"));
  return out;
}

}  // namespace lumetra::importers
