/*
 * Sorts a map drawing's layers into roles by name and geometry, then derives what their heights
 * say about contour interval, scale and expected precision. SurveyMapLayers groups entities by
 * layer and settles each role first, because the contour levels pooled from those roles feed the
 * interval. The level offset, index contours, presumed scale and sigmas all follow from that
 * interval. RegularHeightStep serves twice, once on a single layer's levels to recognise contours
 * and once on the pooled levels.
 */
#include "pg/mapupdate/layer_survey.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "base/median.h"

namespace lumetra::mapupdate {

// The first group with a word found anywhere in the name wins, so the order of the groups settles
// names that match several: "curve_bosco" becomes Vegetation, not Contours. Short words also match
// inside longer ones, as "via" does in "ferrovia".
LayerRole LayerRoleFromName(const std::string& name) {
  std::string low = name;
  // Only ASCII letters are lowered; bytes of accented characters pass unchanged.
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const std::vector<std::pair<LayerRole, std::vector<const char*>>> kGroups = {
      {Vegetation, {"bosc", "wood", "forest", "veget", "arbol", "arbre", "wald", "alber", "macchi"}},
      {Water, {"pisc", "pool", "lago", "lake", "acqu", "water", "agua", "fium", "river", "eau", "wasser", "invaso"}},
      {Buildings, {"edif", "build", "fabbr", "gebaeud", "gebaud", "bati", "casa", "tetto", "roof", "techo"}},
      {Contours, {"curv", "contour", "isoips", "isohyp", "hoehenl", "hohenl", "courbe", "cdl", "isolin"}},
      {GroundLines, {"via", "strad", "road", "street", "carret", "calle", "eje", "strass", "route", "fosso", "ditch",
                     "argin", "scarp", "ciglio", "breakl", "rotab"}},
      {SpotHeights, {"punt", "spot", "quot", "cota", "point", "pkt", "height", "altim"}},
  };
  for (const auto& [role, words] : kGroups)
    for (const char* w : words)
      if (low.find(w) != std::string::npos) return role;
  return Other;
}

const char* LayerRoleName(int role) {
  switch (role) {
    case Contours: return "curve di livello";
    case SpotHeights: return "punti quotati";
    case GroundLines: return "linee 3D a terra";
    case Buildings: return "edifici";
    case Vegetation: return "vegetazione";
    case Water: return "acqua";
    case NoHeights: return "senza quote";
    default: return "altro";
  }
}

// Expects ascending distinct heights and returns the coarsest listed step that fits, or 0 with fit
// 0. For 100, 105, 110, 120 the step 10 fits one gap of three, while 5 fits all as 1, 1 and 2
// steps, so 5 is returned with fit 1. Trying fine steps first would return 0.1 there.
double RegularHeightStep(const std::vector<double>& h, double& fit) {
  fit = 0;
  if (h.size() < 3) return 0;
  static const double kSteps[] = {100, 50, 25, 20, 10, 5, 2.5, 2, 1, 0.5, 0.25, 0.2, 0.1};
  const size_t gaps = h.size() - 1;
  for (double s : kSteps) {
    size_t fits = 0;
    for (size_t i = 1; i < h.size(); ++i) {
      const double g = h[i] - h[i - 1];
      const double k = std::round(g / s);
      // Whole multiples count, so a missing level does no harm; k >= 1 keeps a gap far smaller
      // than the step from passing as zero steps. The 5 mm floor governs steps up to 0.5.
      if (k >= 1 && std::abs(g - k * s) <= std::max(0.005, 0.01 * s)) ++fits;
    }
    // With fewer than 20 gaps a single misfit already rejects the step.
    if (fits >= 0.95 * gaps) {
      fit = static_cast<double>(fits) / gaps;
      return s;
    }
  }
  return 0;
}

LayerSurvey SurveyMapLayers(const MapDrawing& drawing) {
  LayerSurvey out;
  // Ordered by name, which also fixes the order of the reported layers and which index layer is
  // found first. The pointers refer into the drawing's own entities.
  std::map<std::string, std::vector<const MapEntity*>> byLayer;
  bool first = true;
  for (const auto& e : drawing.entities) {
    byLayer[e.layer].push_back(&e);
    for (const auto& p : e.points) {
      if (first) {
        out.xMin = out.xMax = p.x;
        out.yMin = out.yMax = p.y;
        first = false;
      }
      out.xMin = std::min(out.xMin, p.x);
      out.xMax = std::max(out.xMax, p.x);
      out.yMin = std::min(out.yMin, p.y);
      out.yMax = std::max(out.yMax, p.y);
    }
  }
  std::set<double> contourHeights;
  std::map<std::string, std::set<double>> layerHeights;
  for (const auto& [name, ents] : byLayer) {
    LayerInfo info;
    info.name = name;
    info.entities = static_cast<int>(ents.size());
    std::set<double>& heights = layerHeights[name];
    int singles = 0;
    bool allZero = true, firstZ = true;
    for (const MapEntity* e : ents) {
      if (e->points.size() == 1) ++singles;
      if (e->points.size() >= 2) {
        bool flat = true;
        for (const auto& p : e->points) flat = flat && std::abs(p.z - e->points[0].z) <= 0.001;
        if (flat) {
          ++info.flatEntities;
          // Rounding to the millimetre merges nearly equal heights into one level; the set keeps
          // them sorted and distinct, as RegularHeightStep needs.
          heights.insert(std::round(e->points[0].z * 1000) / 1000);
        }
      }
      for (const auto& p : e->points) {
        ++info.vertices;
        if (firstZ) {
          info.zMin = info.zMax = p.z;
          firstZ = false;
        }
        info.zMin = std::min(info.zMin, p.z);
        info.zMax = std::max(info.zMax, p.z);
        allZero = allZero && std::abs(p.z) <= 1e-6;
      }
    }
    info.levels = static_cast<int>(heights.size());
    info.role = LayerRoleFromName(name);
    info.reason = "dal nome dello strato";
    double fit = 0;
    const std::vector<double> sorted(heights.begin(), heights.end());
    // The fit value is discarded here; only the existence of a step matters.
    const bool regular = info.flatEntities >= 0.8 * info.entities && RegularHeightStep(sorted, fit) > 0;
    // Zero heights override the name, so a contour layer drawn flat at zero is not used. A layer
    // without vertices also ends here, since allZero starts true.
    if (allZero) {
      info.role = NoHeights;
      info.reason = "tutte le quote a zero";
    } else if (info.role == Other) {
      if (regular) {
        info.role = Contours;
        info.reason = "quote costanti a passo regolare";
      } else if (singles >= 0.8 * info.entities) {
        info.role = SpotHeights;
        info.reason = "punti isolati con quota";
      } else {
        info.reason = "non riconosciuto: si può attivare a mano";
      }
    } else if (info.role == Contours && !regular) {
      // The role stays and the layer is still used; only the reason warns.
      info.reason = "dal nome; quote non a passo regolare, da controllare";
    }
    info.used = info.role == Contours || info.role == SpotHeights || info.role == GroundLines;
    if (info.role == Buildings)
      info.reason += "; escluso: quota di colmo, gronda o piede incerta, edifici forse modificati";
    if (info.role == Vegetation) info.reason += "; usato come zona esclusa";
    if (info.role == Contours) {
      out.contourLines += info.flatEntities;
      contourHeights.insert(heights.begin(), heights.end());
    }
    out.layers.push_back(std::move(info));
  }
  const std::vector<double> levels(contourHeights.begin(), contourHeights.end());
  out.contourLevels = static_cast<int>(levels.size());
  out.contourInterval = RegularHeightStep(levels, out.intervalFit);
  const double h = out.contourInterval;
  // Averages the remainders modulo h as angles, so that levels just below and just above a
  // multiple of h do not average to h/2. With h = 5, levels 101, 106, 111 give offset 1, and 104,
  // 109, 114 give -1.
  if (h > 0) {
    double X = 0, Y = 0;
    for (double z : levels) {
      const double a = 2 * M_PI * (z / h - std::floor(z / h));
      X += std::cos(a);
      Y += std::sin(a);
    }
    const double R = std::hypot(X, Y), n = static_cast<double>(levels.size());
    out.levelOffset = std::atan2(Y, X) / (2 * M_PI) * h;
    if (std::abs(out.levelOffset) < 1e-9) out.levelOffset = 0;
    // Circular standard deviation in height units. Rounding can push R / n above 1, hence the
    // clamp; near zero the logarithm diverges and h stands in.
    out.levelSpread = R / n > 1e-12 ? std::abs(std::sqrt(std::max(0.0, -2 * std::log(std::min(1.0, R / n)))) /
                                               (2 * M_PI) * h)
                                    : h;
    if (out.levelSpread > 0.01 * h)
      out.levelHeights = LevelsScattered;
    else
      out.levelHeights = std::abs(out.levelOffset) <= std::max(0.002 * h, 0.005) ? LevelsRound : LevelsShifted;
    bool found = false;
    for (const auto& info : out.layers) {
      if (found) break;
      // An index layer must hold some but not all of the pooled levels.
      if (info.role != Contours || info.levels <= 1 || info.levels >= out.contourLevels) continue;
      // With h = 5 and offset 0, levels 100, 125, 150 pass at m = 5, giving 25; 100, 120, 140 fail
      // there and pass at m = 4, giving 20. Levels that suit both take 5.
      for (int m : {5, 4}) {
        bool pass = true;
        for (double z : layerHeights[info.name]) {
          const double w = (z - out.levelOffset) / (m * h);
          pass = pass && std::abs(w - std::round(w)) * m * h <= std::max(0.005, 0.01 * h);
        }
        if (pass) {
          out.indexLayer = info.name;
          out.indexInterval = m * h;
          found = true;
          break;
        }
      }
    }
  }
  std::map<std::string, bool> used;
  for (const auto& info : out.layers) used[info.name] = info.used;
  std::vector<double> dist;
  for (const auto& e : drawing.entities) {
    if (!used[e.layer]) continue;
    // The cap bounds memory and time; once reached, later entities add nothing to the median.
    for (size_t i = 1; i < e.points.size() && dist.size() < 200000; ++i)
      dist.push_back(std::hypot(e.points[i].x - e.points[i - 1].x, e.points[i].y - e.points[i - 1].y));
  }
  out.typicalSpacing = base::UpperMedian(std::move(dist));
  static const std::pair<double, int> kScales[] = {{0.5, 500},  {1, 1000},   {2.5, 2000},  {5, 5000},
                                                   {10, 10000}, {25, 25000}, {50, 50000}};
  if (h > 0) {
    out.scale = 100000;
    // Takes the first limit not below h, so 2 gives 2000 and 20 gives 25000; above 50 the preset
    // 100000 remains.
    for (auto [limit, s] : kScales)
      if (h <= limit) {
        out.scale = s;
        break;
      }
    out.scaleBasis = "dall'equidistanza";
    out.sigmaContour = h / 4;
    out.sigmaSpot = h / 8;
  } else {
    out.scale = 0;
    out.scaleBasis = "non presumibile: niente curve di livello";
    out.sigmaContour = 1.0;
    out.sigmaSpot = 0.5;
  }
  // Equals 0.2 mm at the drawing's scale: 5000 gives 1.0, the same as the fallback when no scale
  // is known.
  out.sigmaPlan = out.scale > 0 ? out.scale * 0.0002 : 1.0;
  return out;
}

}  // namespace lumetra::mapupdate
