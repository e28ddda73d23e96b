/*
 * Turns a DatasetSummary into display text. The rows come out in a fixed order, and those whose
 * data is absent are left out; the headline joins a few of the same figures into one line, and the
 * description puts that headline above the rows. A satellite record replaces the camera, strip,
 * flying-height and overlap rows with rows of its own.
 */
#include "app/import/dataset_description.h"

#include "app/foundation/translate.h"
#include "pg/import/text_format.h"

namespace lumetra::photoimport {
namespace {

// Appends "<separator><part>", the separator only after a non-empty text.
void AppendPart(std::string& text, const char* separator, const std::string& part) {
  // The test looks at the text and not at the part, so the first part stands alone and callers
  // need not know whether they are the first.
  if (!text.empty()) text += separator;
  text += part;
}

// The items in order, each after the separator once the text is not empty:
// empty items at the start add nothing.
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& item : items) AppendPart(out, separator, item);
  return out;
}

const char* GroundKey(GroundSource source) {
  switch (source) {
    case GroundSource::TiePoints: return "lmtr.np.ground.tie";
    case GroundSource::ControlPoints: return "lmtr.np.ground.control";
    case GroundSource::Triangulated: return "lmtr.np.ground.triangulated";
    case GroundSource::Images: return "lmtr.np.ground.images";
    case GroundSource::AssumedZero: return "lmtr.np.ground.assumed";
    // A source without a case of its own is shown as unknown.
    default: return "lmtr.np.ground.unknown";
  }
}

// The unit is chosen from the unrounded square metres, and each limit belongs to the larger unit:
// 10000 gives "1.0 ha", 2500000 gives "2.50 km²".
std::string Area(double m2) {
  if (m2 >= 1000000) return FormatText("%.2f km\xC2\xB2", m2 / 1000000);
  if (m2 >= 10000) return FormatText("%.1f ha", m2 / 10000);
  return FormatText("%.0f m\xC2\xB2", m2);
}

}  // namespace

std::string FormatGsd(double m) {
  if (m < 0.01) return FormatText("%.1f mm", m * 1000);
  if (m < 1) return FormatText("%.1f cm", m * 100);
  return FormatText("%.2f m", m);
}

std::string DatasetSummaryHeadline(const DatasetSummary& s, const std::string& label) {
  // The count goes in twice: CountKey chooses the wording for it, such as the singular, and
  // TranslateFormat prints it.
  std::string text = TranslateFormat(CountKey("lmtr.np.one.images", s.imagesEnabled).c_str(), s.imagesEnabled);
  if (s.strips >= 1 && !s.satellite)
    text += std::string(" - ") + TranslateFormat(CountKey("lmtr.np.one.strips", s.strips).c_str(), s.strips);
  if (s.gsdM) text += std::string(" - ") + TranslateFormat("lmtr.np.one.gsd", FormatGsd(*s.gsdM).c_str());
  if (!label.empty()) text += " - " + label;
  return text;
}

// Format, source and images are always present; the other rows depend on the data. The order of
// the calls is the order on screen, and the tests find some rows by their position.
std::vector<SummaryRow> DatasetSummaryRows(const DatasetSummary& s, const std::string& label) {
  std::vector<SummaryRow> rows;
  const auto row = [&rows](const char* key, std::string value) { rows.emplace_back(Translate(key), std::move(value)); };
  row("lmtr.np.row.format", label.empty() ? s.format : label);
  row("lmtr.np.row.source", s.sourcePath);
  if (const auto& t = s.satellite) {
    std::string value = Join(t->sensors, " + ");
    // With no sensor text the bracket starts the value, without a leading space.
    if (!t->operators.empty()) AppendPart(value, " ", "(" + Join(t->operators, ", ") + ")");
    if (t->nameOnly > 0) AppendPart(value, ", ", TranslateFormat("lmtr.np.sat.name_only", t->nameOnly));
    if (t->unknown > 0) AppendPart(value, ", ", TranslateFormat("lmtr.np.sat.unknown", t->unknown));
    row("lmtr.np.row.satellite", value);
    std::string product = Join(t->levels, ", ");
    // Another geometry value, the empty one included, adds no text, and the row is dropped if the
    // levels gave none either.
    const char* geometryKey = t->geometry == "sensor"      ? "lmtr.np.sat.geom_sensor"
                              : t->geometry == "projected" ? "lmtr.np.sat.geom_projected"
                              : t->geometry == "mixed"     ? "lmtr.np.sat.geom_mixed"
                                                           : nullptr;
    if (geometryKey) AppendPart(product, " - ", Translate(geometryKey));
    if (!product.empty()) row("lmtr.np.row.sat_product", product);
    std::string model = TranslateFormat("lmtr.np.sat.rpc", t->withRpc, t->scenes);
    if (t->withRigorous > 0) AppendPart(model, ", ", Translate("lmtr.np.sat.rigorous"));
    row("lmtr.np.row.sat_model", model);
    if (t->passGroups.empty()) {
      row("lmtr.np.row.sat_pass", Translate("lmtr.np.sat.passes_none"));
    } else {
      std::vector<std::string> sizes;
      // Groups of 2 and 3 scenes are printed as two groups with the sizes "2 + 3".
      for (int n : t->passGroups) sizes.push_back(std::to_string(n));
      row("lmtr.np.row.sat_pass", TranslateFormat("lmtr.np.sat.passes", static_cast<int>(t->passGroups.size()),
                                                  Join(sizes, " + ").c_str()));
    }
  }
  std::string images = std::to_string(s.imagesEnabled);
  if (s.imagesWithoutFile > 0) images += std::string("  ") + TranslateFormat("lmtr.np.row.images_missing", s.imagesWithoutFile);
  if (s.imagesOblique > 0) images += std::string("  ") + TranslateFormat("lmtr.np.row.images_oblique", s.imagesOblique);
  row("lmtr.np.row.images", images);
  // A satellite summary may still hold cameras and strips, so their absence cannot be relied on
  // and the record itself is tested.
  if (!s.satellite) {
    for (const DatasetCameraSummary& c : s.cameras) {
      std::string value = c.name.empty() ? "" : c.name + ", ";
      value += std::to_string(c.widthPx) + " x " + std::to_string(c.heightPx) + " px, f ";
      // A known focal length in millimetres comes first with the pixels in brackets, "5.00 mm
      // (1000 px)"; otherwise the pixels stand alone.
      value += c.focalMm ? FormatText("%.2f mm", *c.focalMm) + " (" + FormatText("%.0f px", c.focalPx) + ")"
                         : FormatText("%.0f px", c.focalPx);
      if (c.pixelSizeUm) value += ", pixel " + FormatText("%.2f \xC2\xB5m", *c.pixelSizeUm);
      value += std::string(", ") + TranslateFormat("lmtr.np.row.camera_images", c.images);
      row("lmtr.np.row.camera", value);
    }
    if (s.strips > 0) {
      std::string value = TranslateFormat("lmtr.np.row.strips_value", s.strips, s.imagesInStrips);
      if (s.flightBearingDeg) value += std::string(", ") + TranslateFormat("lmtr.np.row.bearing", *s.flightBearingDeg);
      row("lmtr.np.row.strips", value);
    }
    // Both values are tested for presence, not for zero: ground at 0 m is a real answer and keeps
    // the row.
    if (s.flyingHeightM && s.groundZ) {
      const std::string ground = Translate(GroundKey(s.groundSource));
      row("lmtr.np.row.height",
          TranslateFormat("lmtr.np.row.height_value", *s.flyingHeightM, *s.groundZ, ground.c_str()));
    }
  }
  if (s.gsdM) {
    std::string value = FormatGsd(*s.gsdM);
    // Ground higher than the assumed zero lies nearer the camera and gives a smaller distance,
    // hence the remark.
    if (s.groundSource == GroundSource::AssumedZero) value += std::string("  ") + Translate("lmtr.np.row.upper_bound");
    row("lmtr.np.row.gsd", value);
  }
  if ((s.forwardOverlap || s.sideOverlap) && !s.satellite) {
    std::string value;
    // Overlaps are stored as fractions: 0.6 is printed as 60.
    if (s.forwardOverlap) value = TranslateFormat("lmtr.np.row.forward", *s.forwardOverlap * 100);
    if (s.sideOverlap) AppendPart(value, ", ", TranslateFormat("lmtr.np.row.side", *s.sideOverlap * 100));
    row("lmtr.np.row.overlap", value);
  }
  if (s.hasExtent) {
    std::string value = FormatText("%.0f", s.maxX - s.minX) + " x " + FormatText("%.0f m", s.maxY - s.minY);
    // The area is a figure of its own and need not equal width times height. Without an extent it
    // is not shown.
    if (s.areaM2) value += std::string(", ") + TranslateFormat("lmtr.np.row.area", Area(*s.areaM2).c_str());
    row("lmtr.np.row.extent", value);
  }
  if (!s.crsName.empty() || s.epsg) {
    std::string value = s.crsName;
    // Without a name the code stands alone, as in "(EPSG:32633)".
    if (s.epsg) AppendPart(value, " ", "(EPSG:" + std::to_string(*s.epsg) + ")");
    row("lmtr.np.row.crs", value);
  }
  if (!s.dateFirst.empty()) {
    std::string value = s.dateFirst;
    // Equal first and last dates are printed once.
    if (!s.dateLast.empty() && s.dateLast != s.dateFirst) value += "  -  " + s.dateLast;
    row("lmtr.np.row.dates", value);
  }
  return rows;
}

std::string DatasetDescriptionText(const DatasetSummary& summary, const std::string& label) {
  std::string text = DatasetSummaryHeadline(summary, label);
  for (const SummaryRow& r : DatasetSummaryRows(summary, label)) text += "\n" + r.first + ": " + r.second;
  return text;
}

std::string DatasetFormatLabel(const DatasetSummary& summary) {
  const std::string& f = summary.format;
  if (f == "lumetra-at") return "Lumetra AT";
  if (f == "tervo") return "Tervo";
  if (f == "metashape") return "Metashape";
  if (f == "pix4d") return "Pix4D";
  if (f == "generic" || f == "bingo") return "BINGO";
  if (f == "opals") return "OPALS";
  if (f == "imagestation") return "ImageStation";
  // This must come before the next test: "oriva3d-colmap" contains both words and would otherwise
  // be labelled COLMAP.
  if (f.find("oriva3d") != std::string::npos) return "Oriva3d (COLMAP)";
  if (f.find("colmap") != std::string::npos) return "COLMAP";
  return f;
}

}  // namespace lumetra::photoimport
