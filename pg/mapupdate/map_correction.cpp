/*
 * Fits, stores and applies a map's correction in plan and height. FitPlanCorrection turns
 * collimated points into a transform about their centre and sets aside points that disagree
 * strongly with the others, while MakeHeightCorrection copies the chosen explanation out of a
 * height diagnosis. WriteMapCorrection and ReadMapCorrection carry both parts through a JSON file
 * and must agree on its keys. ApplyMapCorrection moves the vertices of a drawing in either
 * direction, evaluating the height model at map positions both ways, which fixes the order of its
 * steps.
 */
#include "pg/mapupdate/map_correction.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <fstream>
#include "base/json.h"
#include <sstream>

#include "base/atomic_file.h"
#include "pg/output_stamp.h"
#include "pg/mapupdate/report_text.h"

namespace lumetra::mapupdate {

using nlohmann::json;

// The matrix acts on offsets from the centre, and a[0] and a[3] are the shift. With centre (100,
// 200) and a = {2, 1, 0, -1, 0, 1}, the point (110, 205) goes to (112, 204). A correction that is
// not valid leaves positions as they are.
std::array<double, 2> PlanCorrection::Forward(double x, double y) const {
  if (!valid) return {x, y};
  return {cx + a[0] + a[1] * (x - cx) + a[2] * (y - cy), cy + a[3] + a[4] * (x - cx) + a[5] * (y - cy)};
}

// Takes off the centre and the shift, then solves the 2x2 system by its determinant D, so the
// linear part must be invertible. In the example of Forward, (112, 204) gives dx = 10, dy = 5 and
// D = 1, which leads back to (110, 205).
std::array<double, 2> PlanCorrection::Inverse(double x, double y) const {
  if (!valid) return {x, y};
  const double dx = x - cx - a[0], dy = y - cy - a[3];
  const double D = a[1] * a[5] - a[2] * a[4];
  return {cx + (a[5] * dx - a[2] * dy) / D, cy + (a[1] * dy - a[4] * dx) / D};
}

bool WriteMapCorrection(const std::string& path, const MapCorrection& c, std::string* error) {
  json h = {{"halfSize", c.height.halfSize}, {"known", c.height.known},   {"label", c.height.label},
            {"practical", c.height.practical}, {"predictedSigma", c.height.predictedSigma},
            {"raw", c.height.raw},             {"terms", c.height.terms}, {"valid", c.height.valid},
            {"x0", c.height.x0},               {"y0", c.height.y0},       {"zMean", c.height.zMean}};
  json pts = json::array();
  for (const auto& p : c.plan.points)
    pts.push_back({{"check", p.check}, {"id", p.id}, {"residual", p.residual}, {"xMap", p.xMap},
                   {"xTrue", p.xTrue}, {"yMap", p.yMap}, {"yTrue", p.yTrue}});
  json pl = {{"a", c.plan.a},     {"checkRms", c.plan.checkRms}, {"cx", c.plan.cx},   {"cy", c.plan.cy},
             {"kind", c.plan.kind}, {"note", c.plan.note},       {"points", pts},     {"rms", c.plan.rms},
             {"valid", c.plan.valid}};
  json doc = {{"crs", c.crs},
              {"format", "lumetra-map-correction"},
              {"height", h},
              {"map", c.map},
              {"model", c.model},
              {"plan", pl},
              {"provenance", ::pg::MakeProvenanceStamp("map-correction")},
              {"sign", "dz = model - map; MapToTrue: z += dz, then plan; TrueToMap: plan inverse, then z -= dz"},
              {"version", 1}};
  // The map's path must read back as written (the application reopens the
  // map through it): a path that is not valid UTF-8 stops the write instead of
  // being altered.
  std::string text;
  // dump throws on text that is not valid UTF-8, so the failure surfaces here, before the file at
  // the path is touched.
  try {
    text = doc.dump(2) + "\n";
  } catch (const json::exception&) {
    if (error) *error = "non scrivibile: " + path + " (testo non UTF-8 nei percorsi)";
    return false;
  }
  if (!base::WriteFileAtomic(path, text)) {
    if (error) *error = "non scrivibile: " + path;
    return false;
  }
  return true;
}

// Fills a local correction and moves it to `out` only at the end, so a failed read leaves the
// caller's object as it was. Missing fields take defaults, whereas a missing "height" or "plan"
// object, or a value of the wrong type, throws and ends in the catch.
bool ReadMapCorrection(const std::string& path, MapCorrection& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "non leggibile: " + path;
    return false;
  }
  try {
    const json doc = json::parse(in, nullptr, true, false);
    if (doc.value("format", std::string()) != "lumetra-map-correction") {
      if (error) *error = "non è una correzione di map_update: " + path;
      return false;
    }
    MapCorrection c;
    c.map = doc.value("map", std::string());
    c.model = doc.value("model", std::string());
    c.crs = doc.value("crs", std::string());
    const json& h = doc.at("height");
    c.height.valid = h.value("valid", false);
    c.height.label = h.value("label", std::string());
    c.height.terms = h.value("terms", 0u);
    c.height.raw = h.value("raw", std::vector<double>{});
    c.height.x0 = h.value("x0", 0.0);
    c.height.y0 = h.value("y0", 0.0);
    c.height.halfSize = h.value("halfSize", 1.0);
    // Written as a negated comparison so that NaN is turned down too.
    if (!(c.height.halfSize > 0) || !std::isfinite(c.height.halfSize)) {
      // The normalising scale divides every position: a zero or negative one
      // would turn the whole correction into infinities.
      if (error) *error = path + ": height.halfSize must be a positive number";
      return false;
    }
    c.height.zMean = h.value("zMean", 0.0);
    c.height.known = h.value("known", std::string());
    c.height.predictedSigma = h.value("predictedSigma", 0.0);
    c.height.practical = h.value("practical", 0.0);
    const json& p = doc.at("plan");
    c.plan.valid = p.value("valid", false);
    c.plan.kind = p.value("kind", std::string());
    // Without "a" the identity coefficients of PlanCorrection stay in place. The size is checked
    // first because the conversion to a six-element array would not notice extra numbers.
    if (p.contains("a")) {
      const json& a = p.at("a");
      if (!a.is_array() || a.size() != 6) {
        if (error) *error = path + ": plan.a must be an array of six numbers";
        return false;
      }
      c.plan.a = a.get<std::array<double, 6>>();
    }
    c.plan.cx = p.value("cx", 0.0);
    c.plan.cy = p.value("cy", 0.0);
    c.plan.rms = p.value("rms", 0.0);
    c.plan.checkRms = p.value("checkRms", 0.0);
    c.plan.note = p.value("note", std::string());
    // An object iterates over its values: only an array is a list of points.
    const json points = p.value("points", json::array());
    // get_ref throws when the value is not an array. The reference it returns points into
    // `points`, which is why that is a named variable and not a temporary in the loop header.
    for (const auto& q : points.get_ref<const json::array_t&>()) {
      PlanPoint pp;
      pp.id = q.value("id", std::string());
      pp.xMap = q.value("xMap", 0.0), pp.yMap = q.value("yMap", 0.0);
      pp.xTrue = q.value("xTrue", 0.0), pp.yTrue = q.value("yTrue", 0.0);
      pp.check = q.value("check", false);
      pp.residual = q.value("residual", 0.0);
      c.plan.points.push_back(pp);
    }
    out = std::move(c);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

// Each line holds an id, the map x and y, the true x and y, and an optional word. Since a comma
// separates fields, decimals need a point: "P1;100;200;101.5;199" is read, while "101,5" would
// become two fields. An empty result can mean an unreadable file or one without points; only the
// former sets the error.
std::vector<PlanPoint> ReadPlanPoints(const std::string& path, std::string* error) {
  std::vector<PlanPoint> out;
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "file dei punti non leggibile: " + path;
    return out;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    for (char& c : line)
      if (c == '\t' || c == ',' || c == ';') c = ' ';
    std::istringstream s(line);
    PlanPoint p;
    // Lines without four numbers after the id, such as a heading, are passed over silently.
    if (!(s >> p.id >> p.xMap >> p.yMap >> p.xTrue >> p.yTrue)) continue;
    std::string word;
    // Any other word leaves the point in the fit.
    if (s >> word) p.check = word == "check" || word == "controllo";
    out.push_back(p);
  }
  return out;
}

std::array<double, 6> FitPlanTransform(const std::vector<PlanPoint>& pts, const std::vector<size_t>& use, double cx,
                                       double cy) {
  std::array<double, 6> a{0, 1, 0, 0, 0, 1};
  const size_t n = use.size();
  if (n == 0) return a;
  if (n < 3) {
    // Below three points the linear part stays the identity and the shift is the mean difference:
    // true minus map of 2 and 4 in x gives a[0] = 3.
    for (size_t i : use) a[0] += pts[i].xTrue - pts[i].xMap, a[3] += pts[i].yTrue - pts[i].yMap;
    a[0] /= n, a[3] /= n;
    return a;
  }
  Eigen::MatrixXd A(n, 3);
  Eigen::VectorXd bx(n), by(n);
  for (size_t r = 0; r < n; ++r) {
    const auto& p = pts[use[r]];
    A(r, 0) = 1, A(r, 1) = p.xMap - cx, A(r, 2) = p.yMap - cy;
    bx(r) = p.xTrue - cx, by(r) = p.yTrue - cy;
  }
  // The matrix depends only on the map positions, so one factorisation serves both the x and the y
  // equations.
  const auto qr = A.colPivHouseholderQr();
  const Eigen::Vector3d sx = qr.solve(bx), sy = qr.solve(by);
  return {sx(0), sx(1), sx(2), sy(0), sy(1), sy(2)};
}

double PlanResidual(const PlanCorrection& pc, const PlanPoint& p) {
  const auto f = pc.Forward(p.xMap, p.yMap);
  return std::hypot(f[0] - p.xTrue, f[1] - p.yTrue);
}

// Fits the points not marked as check, then tests each used point against a transform estimated
// without it. The worst one, if it is far enough out, becomes a check point and the loop goes
// round again. Without points to fit, the result stays invalid and so leaves positions unchanged.
PlanCorrection FitPlanCorrection(std::vector<PlanPoint> points) {
  PlanCorrection pc;
  pc.points = std::move(points);
  std::vector<size_t> fitPts;
  for (size_t i = 0; i < pc.points.size(); ++i)
    if (!pc.points[i].check) fitPts.push_back(i);
  if (fitPts.empty()) {
    pc.note = "nessun punto collimato: planimetria non corretta";
    return pc;
  }
  // The centre is computed once and kept through the rejections, so the fits below all share it.
  for (size_t i : fitPts) pc.cx += pc.points[i].xMap, pc.cy += pc.points[i].yMap;
  pc.cx /= fitPts.size(), pc.cy /= fitPts.size();
  std::vector<char> rejected(pc.points.size(), 0);
  int rejections = 0;
  while (true) {
    std::vector<size_t> used;
    for (size_t i : fitPts)
      if (!rejected[i]) used.push_back(i);
    // The limit of three must match the one in FitPlanTransform, or the name would not describe
    // the coefficients.
    pc.kind = used.size() < 3 ? "traslazione" : "affine";
    pc.a = FitPlanTransform(pc.points, used, pc.cx, pc.cy);
    // Must be set before the residuals: PlanResidual goes through Forward, which returns the input
    // unchanged while the correction is not valid.
    pc.valid = true;
    for (auto& p : pc.points) p.residual = PlanResidual(pc, p);
    // The search needs six points, so that five remain when one is left out: ten equations for six
    // coefficients.
    if (used.size() < 6) break;
    double bestScore = 0, bestL = 0;
    size_t best = SIZE_MAX;
    for (size_t j : used) {
      std::vector<size_t> others;
      for (size_t i : used)
        if (i != j) others.push_back(i);
      PlanCorrection loo = pc;
      loo.a = FitPlanTransform(pc.points, others, pc.cx, pc.cy);
      double S = 0;
      for (size_t i : others) S += std::pow(PlanResidual(loo, pc.points[i]), 2);
      const int np = static_cast<int>(others.size());
      // Degrees of freedom: two equations per point less the coefficients fitted. Five remaining
      // points give 10 - 6 = 4.
      const int f = np < 3 ? 2 * np - 2 : 2 * np - 6;
      if (f <= 0) continue;
      // S / f is the variance of one coordinate; the factor 2 makes it that of a plan distance,
      // comparable with l.
      const double sigma = std::sqrt(2 * S / f);
      const double l = PlanResidual(loo, pc.points[j]);
      const double k = f <= 2 ? 10 : f <= 4 ? 6 : 4;
      // Scaled so that 4 is the limit whatever k is. With f = 4, k is 6: a miss of 1.2 against a
      // sigma of 0.1 scores 12 / 6 * 4 = 8. The floor of 0.05 keeps a nearly perfect fit from
      // blowing up small misses.
      const double score = (l / std::max(0.05, sigma)) / k * 4;
      if (score > bestScore) bestScore = score, bestL = l, best = j;
    }
    // The absolute limit matters when sigma is at its floor: with k = 4 a miss of 0.25 scores 5,
    // yet the point stays because 0.25 is not above 0.3.
    if (best != SIZE_MAX && bestScore > 4 && bestL > 0.3) {
      rejected[best] = 1;
      // As a check point it now counts in checkRms instead of rms.
      pc.points[best].check = true;
      if (++rejections >= 10) break;
      continue;
    }
    break;
  }
  double sf = 0, sc = 0;
  int nf = 0, nc = 0;
  for (const auto& p : pc.points) (p.check ? (sc += p.residual * p.residual, ++nc) : (sf += p.residual * p.residual, ++nf));
  pc.rms = nf ? std::sqrt(sf / nf) : 0;
  pc.checkRms = nc ? std::sqrt(sc / nc) : 0;
  char note[256];
  std::snprintf(note, sizeof note, "%s da %d punti (scarto %.2f m), %d di controllo (scarto %.2f m)%s",
                pc.kind.c_str(), static_cast<int>(fitPts.size()) - rejections, pc.rms, nc, pc.checkRms,
                rejections ? "; scartati i punti che la trasformazione stimata senza di loro sbaglia di molto" : "");
  pc.note = note;
  return pc;
}

std::string CorrectionLabel(std::string label) {
  label = WithoutGeneralisationCause(std::move(label));
  return label.empty() ? "nessuna correzione" : label;
}

HeightCorrection MakeHeightCorrection(const HeightDiagnosis& d, const std::vector<KnownCause>& known,
                                      double tolerance) {
  HeightCorrection h;
  // A failed diagnosis, or one without a choice, gives an invalid correction, for which
  // HeightCorrectionAt returns 0.
  if (!d.error.empty() || d.chosen < 0) return h;
  const CauseCandidate& e = d.candidates[d.chosen];
  h.valid = true;
  h.terms = e.terms & ~static_cast<uint32_t>(Generalisation);
  h.raw = e.raw;
  // The coefficient of the generalisation term is taken to be the last in raw. It must go together
  // with its bit in terms, or the remaining coefficients would no longer match the mask.
  if ((e.terms & Generalisation) && !h.raw.empty()) h.raw.pop_back();
  h.label = CorrectionLabel(e.label);
  // The coefficients hold only for positions normalised with these same values, so they travel
  // together.
  h.x0 = d.x0, h.y0 = d.y0, h.halfSize = d.halfSize, h.zMean = d.zMean;
  if (e.knownIndex >= 0 && e.knownIndex < static_cast<int>(known.size())) h.known = known[e.knownIndex].name;
  h.predictedSigma = d.classSigma[ReferenceClass(d.classCount)];
  // A tenth of the tolerance: 2 gives 0.2. A tolerance of zero or less falls back on that of the
  // diagnosis.
  h.practical = 0.1 * (tolerance > 0 ? tolerance : d.tolerance);
  return h;
}

double HeightCorrectionAt(const HeightCorrection& h, double x, double y, double z, double knownValue) {
  if (!h.valid) return 0;
  return EvaluateHeightModel({h.x0, h.y0, h.halfSize, h.zMean}, h.terms, h.raw, !h.known.empty(), x, y, z,
                             knownValue);
}

namespace {
// An entity drawn flat at zero carries no height: a correction of heights
// must not give it one.
bool CarriesHeights(const MapEntity& e) {
  // One vertex off zero is enough, and then the entity's vertices at zero are corrected as well.
  for (const auto& p : e.points)
    if (p.z != 0) return true;
  return false;
}
}  // namespace

bool ApplyMapCorrection(MapDrawing& drawing, const MapCorrection& c, bool toMap, const KnownCauseFunction& known,
                        std::string* error) {
  // Towards the map the plan is undone first, so that the height model and the known cause below
  // see map positions.
  if (toMap && c.plan.valid)
    for (auto& e : drawing.entities)
      for (auto& p : e.points) {
        const auto q = c.plan.Inverse(p.x, p.y);
        p.x = q[0], p.y = q[1];
      }
  std::vector<double> values;
  if (c.height.valid && !c.height.known.empty()) {
    std::vector<MapPoint> all;
    for (const auto& e : drawing.entities) all.insert(all.end(), e.points.begin(), e.points.end());
    // The values are matched to vertices by position in the flattened list, so their number must
    // be exactly that of the points.
    if (!known || !known(all, values) || values.size() != all.size()) {
      if (error) *error = "la correzione contiene una causa nota (" + c.height.known + ") che qui non si sa calcolare";
      return false;
    }
  }
  size_t v = 0;
  for (auto& e : drawing.entities) {
    const bool heights = CarriesHeights(e);
    for (auto& p : e.points) {
      const double kv = values.empty() ? 0 : values[v];
      // Advances before the skip below; otherwise an entity without heights would shift the values
      // of those after it.
      ++v;
      if (!heights) continue;
      const double dz = HeightCorrectionAt(c.height, p.x, p.y, p.z, kv);
      // dz is model minus map: with dz = 0.5 a map height of 100 becomes 100.5.
      p.z = toMap ? p.z - dz : p.z + dz;
    }
  }
  // Towards the true position the plan comes last, because the heights above needed the map
  // coordinates.
  if (!toMap && c.plan.valid)
    for (auto& e : drawing.entities)
      for (auto& p : e.points) {
        const auto q = c.plan.Forward(p.x, p.y);
        p.x = q[0], p.y = q[1];
      }
  return true;
}

}  // namespace lumetra::mapupdate
