/*
 * Turns a finished height diagnosis into an Italian-worded report in HTML and Markdown, a JSON
 * facts file and PNG figures. WriteMapUpdateReport fills one ReportContext, which the section
 * writers share, and lets them append to a ReportWriter in reading order. That order matters:
 * section 2 leaves findings in the context that section 3 words its forecasts with, and section 3
 * leaves a budget in the facts that the summary reads back. The summary is therefore written last,
 * into a writer of its own that is placed in front. Files are written only once the whole content
 * exists in memory.
 */
#include "pg/mapupdate/map_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/median.h"
#include "base/text.h"
#include "pg/mapupdate/report_charts.h"
#include "pg/mapupdate/report_text.h"
#include "pg/output_stamp.h"

namespace lumetra::mapupdate {

namespace {

constexpr double kReportDegrees = 180 / 3.141592653589793;

// Short forms of the library calls, used for fixed phrases, figures and file names. Fixed phrases
// that are put into a format as an argument go through LocText on their own, because the format is
// localised without knowing what its %s will hold.
std::string LocText(const std::string& text) { return LocalizeReportText(text); }
std::string Num(double value, int decimals) { return FormatReportNumber(value, decimals); }
std::string FileName(const std::string& p) { return std::filesystem::path(p).filename().string(); }

// Everything the three sections share, worked out once per call.
struct ReportContext {
  // The context refers to the caller's input, diagnosis and measures without copying them, so it
  // must not outlive the call that built it.
  const ReportInput& in;
  const HeightDiagnosis& d;
  const std::vector<MapMeasure>& ms;
  // True when the diagnosis reported no error and its chosen index points at a real candidate.
  // Code that follows chosen must test this first, since the pointer stays null otherwise.
  bool usable = false;
  const CauseCandidate* chosen = nullptr;
  // The reference class, numbered as in MapMeasure::cls, and below it P, the precision estimated
  // for that class in metres. The forecasts quote P as the residual that remains.
  int ref = 0;
  double P = 0;
  // Order xMin, yMin, xMax, yMax.
  std::array<double, 4> box{};
  int outliers = 0;
  // The terms of the chosen explanation the report interprets.
  std::optional<double> p, g;
  // The constant of the chosen explanation in metres, 0 when it has none. Unlike p and g it is not
  // optional, because the relief check only adds it to other figures.
  double c = 0;
  // What section 2 found for section 3.
  bool reliefCheckMade = false, focalFits = false, signatureFound = false;
  // Mean of the matching known cause's values in metres; it has a meaning only when signatureFound
  // is true.
  double geoidN = 0;

  // Indexed like the measures. A diagnosis that stopped early may carry shorter vectors, so an
  // index past their end reads as not an outlier here and as residual 0 below instead of running
  // out of bounds.
  bool Outlier(size_t i) const { return i < d.outliers.size() && d.outliers[i] != 0; }
  double Residual(size_t i) const { return i < d.residuals.size() ? d.residuals[i] : 0.0; }
  // An estimated shift that is also significant is still to be corrected. This one test decides
  // the planimetry block, the extra budget terms and the to-do entry, so those parts agree with
  // each other.
  bool PlanOpen() const { return d.planEstimated && d.shiftSignificant; }
  double ShiftLength() const { return std::hypot(d.shiftX, d.shiftY); }
  // The angle handed over is in degrees counterclockwise from east: a shift of (0, 3) gives 90,
  // one of (-2, 0) gives 180.
  std::string ShiftDirection() const { return LocText(CompassDirectionName(std::atan2(d.shiftY, d.shiftX) * kReportDegrees)); }
  // Looks a coefficient up by the beginning of its name in the chosen candidate. Nothing comes
  // back when no candidate was chosen or no name matches, and callers take that as the term not
  // being part of the explanation. The prefixes are Italian words tied to the names in termValues;
  // renaming a term there without changing them here makes its paragraphs disappear without an
  // error.
  std::optional<double> Term(const char* prefix) const {
    if (!chosen) return std::nullopt;
    const auto t = FindCoefficientByPrefix(*chosen, prefix);
    return t ? std::optional<double>(t->value) : std::nullopt;
  }
};

std::string TermText(const std::optional<double>& value, int decimals) { return value ? Num(*value, decimals) : "?"; }

// ---- section 1: the map read on its own, then the measures -----------------------------

void WriteStudySection(ReportContext& r, ReportWriter& doc) {
  // Needs only the drawing, the survey and the sampling counts for its first half, so that part
  // appears even when no diagnosis was possible. The charts of dz need the diagnosis and come
  // after the test of r.usable.
  const LayerSurvey& s = *r.in.survey;
  doc.Heading(2, "1. Studio del dataset");
  doc.Heading(3, "La carta, letta da sola");
  std::vector<std::string> items;
  // The strings made by Num are temporaries that live until the complete call expression ends, so
  // their c_str() pointers hold while the text is formatted. Keeping such a pointer in a variable
  // for a later statement would leave it dangling.
  items.push_back(LocalizeReportFormat("%d elementi su %s x %s m.", static_cast<int>(r.in.drawing->entities.size()),
                                       Num(s.xMax - s.xMin, 0).c_str(), Num(s.yMax - s.yMin, 0).c_str()));
  if (s.contourInterval > 0) {
    const std::string index =
        s.indexLayer.empty() ? "" : LocalizeReportFormat(", direttrici sullo strato %s", s.indexLayer.c_str());
    // Intervals below 1 m get two decimals, so that 0.25 is not shown as 0.3 or 0.2; larger ones
    // get one.
    items.push_back(LocalizeReportFormat("Equidistanza %s m, misurata dal passo di %d livelli%s.",
                                         Num(s.contourInterval, s.contourInterval < 1 ? 2 : 1).c_str(), s.contourLevels,
                                         index.c_str()));
  } else {
    items.push_back("Nessuna equidistanza: niente curve di livello riconosciute.");
  }
  const std::string levels = LocText(ContourLevelsVerdict(s.levelHeights));
  // The offset is quoted only when the levels are shifted; for the other verdicts the words alone
  // are given.
  items.push_back(s.levelHeights == LevelsShifted
                      ? LocalizeReportFormat("Quote delle curve %s (%s m).", levels.c_str(), Num(s.levelOffset, 3).c_str())
                      : LocalizeReportFormat("Quote delle curve %s.", levels.c_str()));
  // A denominator of 0 means that no scale could be presumed, and the words replace the figure
  // rather than printing 1:0.
  const std::string scale = s.scale != 0 ? "1:" + std::to_string(s.scale) : LocText("non presumibile");
  items.push_back(LocalizeReportFormat(
      "Scala presunta %s (%s); precisioni di partenza: planimetria %s m, curve %s m, punti e linee %s m, poi "
      "ristimate dai residui.",
      scale.c_str(), LocText(s.scaleBasis).c_str(), Num(s.sigmaPlan, 2).c_str(), Num(s.sigmaContour, 2).c_str(),
      Num(s.sigmaSpot, 2).c_str()));
  doc.BulletList(items);
  std::vector<std::vector<std::string>> rows;
  for (const LayerInfo& l : s.layers)
    rows.push_back({l.name, LayerRoleName(l.role), l.used ? "usato" : "escluso", std::to_string(l.entities),
                    std::to_string(l.vertices), Num(l.zMin, 2) + " .. " + Num(l.zMax, 2), l.reason});
  doc.Table({"strato", "ruolo", "uso", "elementi", "vertici", "quote", "perché"}, rows);

  const SamplingStats& st = r.in.stats;
  doc.Heading(3, "Le misure");
  doc.Paragraph(LocalizeReportFormat(
      "%d punti candidati sugli elementi usati, %d misurati su %d elementi. Esclusi: %d fuori dal modello, %d in "
      "vegetazione o colture (bosco della carta o superficie ruvida), %d su pieghe strette delle curve.",
      st.candidates, st.measured, st.features, st.outsideModel, st.raised, st.bends));
  // From here on the text reads the diagnosis and its outlier flags, so an unusable one ends the
  // section after the counts.
  if (!r.usable) return;
  const HeightDiagnosis& d = r.d;
  doc.Paragraph(LocalizeReportFormat("Prima di ogni correzione: dz mediano %s m, dispersione %s m.",
                                     Num(d.medianBefore, 2).c_str(), Num(d.spreadBefore, 2).c_str()));
  // The median is taken off so that a constant offset does not fill the colour scale: with a
  // median of 45 m, values of 44.8 and 45.3 become -0.2 and 0.3, and a tilt across the block
  // shows. Outliers take part in finding the range although the map leaves them out.
  std::vector<double> aboutMedian;
  for (const MapMeasure& m : r.ms) aboutMedian.push_back(m.dz - d.medianBefore);
  const double half = NiceHalfRange(aboutMedian);
  doc.AddPlate(PlanValueMap(r.ms, r.box,
                            [&](uint64_t i, double* v) {
                              *v = r.ms[i].dz - d.medianBefore;
                              // Returning false keeps a measure off the map, which is how the
                              // plates of this report choose between kept and rejected measures.
                              return !r.Outlier(i);
                            },
                            half, "m", false),
               LocalizeReportFormat("dz misurato (modello - carta) meno il suo valore mediano %s m. Un andamento "
                                    "regolare su tutto il blocco indica una causa sistematica.",
                                    Num(d.medianBefore, 2).c_str()));
  std::vector<double> xs, ys;
  // xs and ys must stay paired, so both are filled under the same test.
  for (size_t i = 0; i < r.ms.size(); ++i)
    if (!r.Outlier(i)) xs.push_back(r.ms[i].mapZ), ys.push_back(r.ms[i].dz);
  // With no measure left, minmax_element would return end iterators, and reading through them
  // below would be undefined.
  if (xs.empty()) return;
  const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
  // The vertical range is the median plus and minus the same half range as the map above, so a
  // colour there and a height here stand for the same deviation.
  doc.AddPlate(DensityScatterChart(xs, ys, *lo, *hi, d.medianBefore - half, d.medianBefore + half,
                                   LocText("quota della carta (m)"), "dz (m)", false, 0, 0, "", true),
               "dz contro la quota della carta, con la mediana per fascia di quota. Una pendenza indica le quote in "
               "scala (focale del modello o della carta). Se le quote alte stanno tutte da una parte del blocco, qui "
               "si vede anche il basculamento; la diagnosi li separa (tavola del termine di quota).");
}

// ---- section 2: the diagnosis -----------------------------------------------------------

// Whether the height-proportional term can be the model's focal length, and
// whether the map comes from a block with its camera stations on the ellipsoid.
void WriteReliefScaleCheck(ReportContext& r, ReportWriter& doc) {
  const ReportInput& in = r.in;
  // A wrong focal length stretches distances from the camera, so its height error is zero at
  // camera height H and grows downwards. The fitted term is p/100 * (z - T) + c, and setting it to
  // zero at z = H requires c = -p/100 * (H - T) = -k. With p = -1, H = 1200 and T = 200, k is -10,
  // so a constant of about +10 m should accompany the scale.
  const double H = in.cameraHeightM, T = r.d.zMean, D = H - T;
  const double p = *r.p, k = p / 100 * D, c = r.c;
  // Tells section 3 that the comparison was made, so that it can tell a negative result from one
  // that was never attempted for want of a camera height.
  r.reliefCheckMade = true;
  // The constant may miss the implied one by less than 30 per cent. With k = -10, c = 9 leaves 1
  // against a limit of 3 and fits; c = 2 leaves 8 and does not. The strict comparison also makes k
  // = 0 never fit.
  r.focalFits = 0.3 * std::abs(k) > std::abs(k + c);
  doc.facts["relief_scale_check"] = {{"camera_height_m", H},    {"terrain_mean_m", T},
                                     {"distance_m", D},         {"implied_constant_m", -k},
                                     {"estimated_constant_m", c}, {"fits_model_focal", r.focalFits}};
  doc.Paragraph(LocalizeReportFormat(
      "Le quote sono in scala del %s%%. Se fosse la focale del modello, con le prese a %s m e il terreno a %s m la "
      "stessa scala porterebbe anche una costante di circa %s m; la costante stimata è %s m: %s",
      Num(p, 2).c_str(), Num(H, 0).c_str(), Num(T, 0).c_str(), Num(-k, 1).c_str(), Num(c, 2).c_str(),
      LocText(r.focalFits ? "torna, la scala è compatibile con la focale del modello."
                    : "non torna, la scala probabilmente non viene dalla focale del modello (va cercata nella carta o "
                      "in una deformazione del blocco).")
          .c_str()));
  // The second question, about the camera stations of the map's own block, can be asked only with
  // a known geoid cause to compare with.
  if (!in.knownCauses || in.knownCauses->empty()) return;
  double N = 0;
  for (const KnownCause& kc : *in.knownCauses) {
    // The cause is recognised by the beginning of its name, and the first match ends the search.
    // Its values are averaged into one N; without a match or without values N stays 0 and the test
    // below ends the check.
    if (kc.name.rfind("modello sull'ellissoide", 0) != 0) continue;
    double sum = 0;
    for (double v : kc.values) sum += v;
    N = kc.values.empty() ? 0 : sum / static_cast<double>(kc.values.size());
    break;
  }
  // Two independent estimates of the same lengthening. One comes from the relief, sr = -p/100; the
  // other from the constant, since the lengthened focal length had to absorb N over the distance
  // D. With p = -4, N = 45, c = -5 and D = 1000, sr is 0.04 and sc is (45 - 5) / 1000 = 0.04. The
  // guard on D = 0 only avoids the division; the next test then rejects the case.
  const double sr = -p / 100, sc = D != 0 ? (N + c) / D : 0;
  // The signature needs N above 1 m, terrain below the cameras, a lengthened focal length and two
  // estimates within 30 per cent of sr. For sr = 0.04 the tolerated difference is 0.012, so sc may
  // lie between 0.028 and 0.052. The condition is written as a negation so that a NaN also ends
  // here.
  if (!(N > 1 && D > 0 && sr > 0 && std::abs(sc - sr) < 0.3 * sr)) return;
  r.signatureFound = true;
  r.geoidN = N;
  // The estimates are sorted so that the range of focal lengths always reads from low to high,
  // whichever source gave the smaller one.
  const double low = std::min(sr, sc), high = std::max(sr, sc);
  const bool mm = in.focalMm > 0;
  // Written only when the signature was found: a reader of the facts must take a missing key as
  // not found. The two focal lengths are 0 when the focal length in millimetres is unknown.
  doc.facts["ellipsoid_block"] = {{"found", true},
                                  {"geoid_n_m", N},
                                  {"scale_from_constant_pct", 100 * sc},
                                  {"scale_from_relief_pct", 100 * sr},
                                  {"relief_exaggeration_pct", 100 * (sc + sr) / 2},
                                  {"map_focal_mm_low", mm ? (1 + low) * in.focalMm : 0.0},
                                  {"map_focal_mm_high", mm ? (1 + high) * in.focalMm : 0.0}};
  // Millimetres are preferred, pixels are the fallback, and with neither the note stays empty and
  // the sentence closes without it. At low = 0.038, high = 0.040 and 150 mm the range reads 155.70
  // to 156.00 mm.
  std::string focalNote;
  if (mm)
    focalNote = LocalizeReportFormat(" (focale %s - %s mm contro %s mm)", Num((1 + low) * in.focalMm, 2).c_str(),
                                     Num((1 + high) * in.focalMm, 2).c_str(), Num(in.focalMm, 2).c_str());
  else if (in.focalPx > 0)
    focalNote = LocalizeReportFormat(" (focale %s - %s px contro %s px)", Num((1 + low) * in.focalPx, 0).c_str(),
                                     Num((1 + high) * in.focalPx, 0).c_str(), Num(in.focalPx, 0).c_str());
  doc.Paragraph(LocalizeReportFormat(
      "Firma riconosciuta: la carta viene da un blocco con le prese sull'ellissoide (%s m più alte, il geoide qui) e "
      "la focale allungata per compensare: dalla costante %s%%, dalla scala delle quote %s%%%s. Le due stime vengono "
      "da dati diversi e concordano. Quote giuste alla quota media, rilievo della carta esagerato del %s%%.",
      Num(N, 1).c_str(), Num(100 * sc, 2).c_str(), Num(100 * sr, 2).c_str(), focalNote.c_str(),
      Num(100 * (sc + sr) / 2, 2).c_str()));
}

std::string PlanSectionText(const ReportContext& r) {
  // The order of the tests carries the meaning. Flat terrain is asked before significance because
  // heights on level ground hardly react to a shift in plan, so there neither a shift nor its
  // absence may be claimed; the last return is reached only when the terrain could have shown one.
  const HeightDiagnosis& d = r.d;
  if (!d.planEstimated) return "Planimetria non diagnosticata.";
  if (d.flatTerrain)
    return LocalizeReportFormat("Il terreno è pianeggiante (pendenza mediana %s%%): le curve non dicono se la pianta "
                                "è spostata. Da fare: collimare punti se si vuole la verifica.",
                                Num(100 * d.medianSlope, 1).c_str());
  // Quotes the uncertainty along its worst direction and along its best one, since contours on
  // slopes facing one way fix the shift across them far better than along them.
  if (d.shiftSignificant)
    return LocalizeReportFormat(
        "Spostamento stimato %s m verso %s (incertezza %s m verso %s, %s m nella direzione meglio determinata). Da "
        "fare: collimare punti per confermarlo e correggerlo.",
        Num(r.ShiftLength(), 1).c_str(), r.ShiftDirection().c_str(), Num(d.shiftSigmaMax, 1).c_str(),
        LocText(CompassDirectionName(d.shiftSigmaAngle)).c_str(), Num(d.shiftSigmaMin, 1).c_str());
  return LocalizeReportFormat(
      "Planimetria congruente entro la precisione della carta (spostamento stimato %s m, incertezza fino a %s m).",
      Num(r.ShiftLength(), 1).c_str(), Num(d.shiftSigmaMax, 1).c_str());
}

void WriteDiagnosisSection(ReportContext& r, ReportWriter& doc) {
  const HeightDiagnosis& d = r.d;
  doc.Heading(2, "2. Diagnosi");
  // Without a usable diagnosis the section consists of the heading and the reason, and the code
  // after this return may follow r.chosen freely.
  if (!r.usable) {
    doc.Paragraph(LocalizeReportFormat("Diagnosi non possibile: %s", LocText(d.error).c_str()));
    return;
  }
  const CauseCandidate& ch = *r.chosen;
  doc.Paragraph(LocalizeReportFormat(
      "Le differenze di quota sono spiegate da: %s; residuo %s m (%s la tolleranza di %s m)%s.", LocText(ch.label).c_str(),
      Num(r.P, 2).c_str(), LocText(d.withinTolerance ? "entro" : "oltre").c_str(), Num(d.tolerance, 2).c_str(),
      LocText(d.residualStructure ? "; resta una struttura nei residui" : ", nessuna struttura residua").c_str()));

  doc.Heading(3, "Cause provate");
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> excluded;
  // Position of the chosen row within the table, not within d.candidates: invalid and surplus
  // candidates are passed over, so the two indices drift apart. It stays -1 when the chosen
  // candidate does not reach the table.
  int bestRow = -1;
  for (size_t i = 0; i < d.candidates.size(); ++i) {
    const CauseCandidate& c = d.candidates[i];
    const bool isChosen = static_cast<int>(i) == d.chosen;
    if (c.valid) {
      // Twelve rows are shown at most, plus the chosen one if it comes later. With fifteen valid
      // candidates ahead of it, the first twelve fill rows 0 to 11 and the chosen one becomes row
      // 12. The loop goes on after the twelfth row because later invalid candidates may still name
      // an excluded cause.
      if (rows.size() >= 12 && !isChosen) continue;
      if (isChosen) bestRow = static_cast<int>(rows.size());
      rows.push_back({isChosen ? LocalizeReportFormat("scelta: %s", LocText(c.label).c_str()) : c.label,
                      std::to_string(c.params), Num(c.residualSigma, 2), Num(c.criterion, 1)});
    } else if (c.knownIndex >= 0 && r.in.knownCauses &&
               static_cast<size_t>(c.knownIndex) < r.in.knownCauses->size()) {
      // One known cause can appear in several candidates, combined with different shapes, so its
      // name is added to the list only the first time. The index is checked against the list of
      // causes before it is used.
      const std::string& name = (*r.in.knownCauses)[static_cast<size_t>(c.knownIndex)].name;
      if (std::find(excluded.begin(), excluded.end(), name) == excluded.end()) excluded.push_back(name);
    }
  }
  doc.Table({"spiegazione", "parametri", "residuo (m)", "criterio"}, rows, bestRow);
  doc.Paragraph("Il criterio somma lo scarto robusto e una penalità per ogni parametro: più basso è meglio. Tra due "
                "spiegazioni che prevedono la stessa correzione entro un decimo della tolleranza della carta, con lo "
                "stesso residuo, si sceglie la più semplice.");
  if (!excluded.empty())
    doc.Paragraph(LocalizeReportFormat(
        "Cause note escluse: con qualunque forma la costante le annulla (sul blocco valgono quasi una costante e da "
        "sole non spiegano nulla): %s.",
        LocText(JoinWithSemicolons(excluded)).c_str()));
  // An explanation without fitted coefficients, such as an exact known cause, gets no table. An
  // uncertainty that is not above 0 is shown as a dash rather than as a perfect 0.
  if (!ch.termValues.empty()) {
    std::vector<std::vector<std::string>> terms;
    for (const TermValue& t : ch.termValues)
      terms.push_back({t.name, Num(t.value, 3), t.sigma > 0 ? Num(t.sigma, 3) : "-"});
    doc.Table({"parametro", "valore", "incertezza"}, terms);
  }
  // Must run before section 3, which reads the three flags and geoidN it leaves in the context. It
  // needs both a height-proportional term and a camera height; without them the flags keep their
  // false defaults.
  if (r.p && r.in.cameraHeightM > 0) WriteReliefScaleCheck(r, doc);

  doc.Heading(3, "Precisione della carta e cosa resta");
  std::vector<std::vector<std::string>> classes;
  // Classes without measures are left out, because a precision for them would rest on nothing.
  for (int c = 0; c < 3; ++c)
    if (d.classCount[c] != 0)
      classes.push_back({PointClassName(c), std::to_string(d.classCount[c]), Num(d.classSigma[c], 2)});
  doc.Table({"classe", "misure", "precisione stimata (m)"}, classes);
  doc.BulletList(
      {LocalizeReportFormat("Tolleranza della carta (come sigma): %s m; residuo %s.", Num(d.tolerance, 2).c_str(),
                            LocText(d.withinTolerance ? "entro la tolleranza" : "oltre la tolleranza").c_str()),
       LocalizeReportFormat("Struttura residua: indice di Moran %s (z %s): %s.", Num(d.moranI, 2).c_str(),
                            Num(d.moranZ, 1).c_str(),
                            LocText(d.residualStructure ? "i residui vicini si somigliano, resta qualcosa di sistematico"
                                                  : "nessuna struttura, resta il rumore della carta")
                                .c_str()),
       LocalizeReportFormat("Verifica indipendente su %d misure tenute da parte: %s m prima, %s m dopo.", d.checkCount,
                            Num(d.checkBefore, 2).c_str(), Num(d.checkAfter, 2).c_str()),
       LocalizeReportFormat("%d misure scartate: terreno cambiato, colture, movimenti di terra, errori del modello.",
                            r.outliers)});
  // The colour range comes from the kept measures alone; one gross outlier among them would
  // otherwise make the remaining residuals look flat.
  std::vector<double> kept;
  for (size_t i = 0; i < r.ms.size(); ++i)
    if (!r.Outlier(i)) kept.push_back(r.Residual(i));
  doc.AddPlate(PlanValueMap(r.ms, r.box,
                            [&](uint64_t i, double* v) {
                              *v = r.Residual(i);
                              return !r.Outlier(i);
                            },
                            NiceHalfRange(kept), "m", false),
               "Residuo dopo la spiegazione scelta. Bande lungo valli e crinali indicano la generalizzazione delle "
               "curve o uno spostamento planimetrico; macchie isolate, zone cambiate.");
  // The filter is the reverse of the one in the plate above: only rejected measures are drawn, all
  // with the value 1, so the map shows where they lie and not how large they are.
  doc.AddPlate(PlanValueMap(r.ms, r.box,
                            [&](uint64_t i, double* v) {
                              *v = 1;
                              return r.Outlier(i);
                            },
                            1, "", true),
               "Misure scartate (rosso): dove il terreno non è più quello della carta. È anche la mappa di dove "
               "aggiornare.");
  if (r.p) {
    // Puts the height term back on the residuals, which shows that term alone, free of constant,
    // tilt and the other shapes. With p = 2 m per 100 m, mean height 300, map height 350 and
    // residual 0.1, the point lies at 50 * 2 / 100 + 0.1 = 1.1 m.
    const double p = *r.p;
    std::vector<double> xs, ys;
    for (size_t i = 0; i < r.ms.size(); ++i)
      if (!r.Outlier(i)) {
        xs.push_back(r.ms[i].mapZ);
        ys.push_back((r.ms[i].mapZ - d.zMean) * p / 100 + r.Residual(i));
      }
    if (!xs.empty()) {
      const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
      const double h = NiceHalfRange(ys);
      // The estimate is drawn as the line -p * zMean / 100 + p / 100 * z, which crosses 0 at the
      // mean height. For p = 2 and a mean of 300 it is -6 + 0.02 z, or 1 m at 350, so the point of
      // 1.1 m lies just its residual above it.
      doc.AddPlate(DensityScatterChart(xs, ys, *lo, *hi, -h, h, LocText("quota della carta (m)"),
                                       LocText("residuo senza il termine di quota (m)"), true, -p * d.zMean / 100, p / 100,
                                       LocalizeReportFormat("stima: %s m ogni 100 m", Num(p, 2).c_str()), true),
                   "Il solo termine di quota, separato da costante, basculamento e altre forme: se la mediana segue la "
                   "retta, le quote sono davvero in scala; se se ne stacca, il termine assorbe altro.");
    }
  }
  if (r.g) {
    // The same view for the curvature term, from contour measures only, since spot heights and
    // ground lines are not generalised this way. The coefficient g counts metres per 0.01 of
    // curvature, hence the factor 100: g = -0.5 at a curvature of 0.02 per metre gives -1 m.
    const double g = *r.g;
    std::vector<double> xs, ys, absCurv;
    for (size_t i = 0; i < r.ms.size(); ++i)
      if (!r.Outlier(i) && r.ms[i].cls == 0) {
        xs.push_back(r.ms[i].curv);
        ys.push_back(g * 100 * r.ms[i].curv + r.Residual(i));
        absCurv.push_back(std::abs(r.ms[i].curv));
      }
    // The axis ends at the 98th percentile of the curvature so that a few extreme spots do not
    // squeeze the rest together. The floor of 0.01 keeps the axis from collapsing on terrain with
    // almost no curvature.
    double K = PercentileOf(absCurv, 0.98);
    if (K <= 0.01) K = 0.01;
    const double h = NiceHalfRange(ys);
    // The words follow from the signs. Ridges have negative curvature, so g < 0 makes g * 100 *
    // curv positive there; dz is model minus map, hence the map lies too low on ridges and too
    // high in valley floors. For g > 0 both words change places.
    doc.AddPlate(DensityScatterChart(xs, ys, -K, K, -h, h, LocText("curvatura del terreno (1/m): < 0 crinale, > 0 fondovalle"),
                                     LocText("residuo senza la generalizzazione (m)"), true, 0, g * 100,
                                     LocalizeReportFormat("stima: %s m per 1/m", Num(g * 100, 1).c_str()), false),
                 LocalizeReportFormat("Generalizzazione delle curve: la carta è %s sui crinali e %s nei fondovalle. "
                                      "Al 98%% della curvatura vale %s m. È un difetto della carta: si riporta, non si "
                                      "corregge.",
                                      LocText(g < 0 ? "bassa" : "alta").c_str(), LocText(g < 0 ? "alta" : "bassa").c_str(),
                                      Num(std::abs(g * 100 * K), 1).c_str()));
  }

  doc.Heading(3, "Planimetria");
  doc.Paragraph(PlanSectionText(r));
  if (d.planEstimated && !d.quadrants.empty()) {
    std::vector<std::vector<std::string>> quadrants;
    // A quadrant with fewer than 30 measures is not listed, since a shift from so few is mostly
    // noise. The figure below receives the whole diagnosis and does not depend on this selection.
    for (const QuadrantShift& q : d.quadrants)
      if (q.count >= 30)
        quadrants.push_back({base::FormatString("E %.0f..%.0f, N %.0f..%.0f", q.xMin, q.xMax, q.yMin, q.yMax),
                             Num(q.dx, 1), Num(q.dy, 1), std::to_string(q.count)});
    doc.Table({"quadrante", "est (m)", "nord (m)", "misure"}, quadrants);
    doc.AddInlineFigure(QuadrantShiftChart(d, r.box), "Spostamento planimetrico stimato dalla morfologia, per quadrante.");
  }
}

// ---- section 3: the solutions and what the customer is to expect ------------------------

using SolutionPairList = std::vector<std::pair<std::string, std::string>>;

// Gives each solution block the same five headings in the same order: what, where, expected
// result, parallax, how to check. The five arguments are plain strings, so two of them swapped
// would compile and appear under the wrong heading.
SolutionPairList SolutionPairs(std::string what, std::string where, std::string result, std::string parallax, std::string check) {
  return {{"Cosa", std::move(what)},
          {"Dove", std::move(where)},
          {"Risultato previsto", std::move(result)},
          {"Parallasse", std::move(parallax)},
          {"Come si verifica", std::move(check)}};
}

// Writes the solution blocks; true when one of them corrects the heights.
bool WriteSolutionBlocks(const ReportContext& r, ReportWriter& doc) {
  // Blocks are added for each term of the chosen explanation, so one explanation can yield
  // several. They are tested independently, not as alternatives: a constant with a proportional
  // term produces two blocks.
  const HeightDiagnosis& d = r.d;
  const CauseCandidate& ch = *r.chosen;
  const std::string P = Num(r.P, 2);
  const std::string unchanged = "invariata per costruzione: immagini e orientamenti non cambiano.";
  const std::string similarity = "invariata: tutto il blocco si muove insieme (similitudine).";
  // The check that applies when the block is adjusted again with the map as height control. The
  // tie point residual is quoted only when it is known, that is above 0; otherwise the sentence
  // refers to the adjustment without a figure.
  const std::string tieCheck =
      r.in.tieRmsPx > 0
          ? LocalizeReportFormat("da verificare: il residuo dei punti di legame deve restare %s px; se cresce, la carta "
                                 "forza il blocco e la correzione va in uscita.",
                                 Num(r.in.tieRmsPx, 2).c_str())
          : "da verificare: il residuo dei punti di legame deve restare quello della compensazione; se cresce, la "
            "carta forza il blocco e la correzione va in uscita.";
  // Becomes true for the terms that correct heights. Generalisation and the shift in plan leave it
  // alone: the first is only reported, and the second is asked separately through PlanOpen by the
  // caller.
  bool correction = false;
  // A known cause has exact values at each measure and no fitted parameters, so its correction is
  // a change of height reference rather than an adjustment.
  if (ch.knownIndex >= 0 && r.in.knownCauses) {
    doc.SolutionBlock(
        LocalizeReportFormat("Riferimento delle quote: %s", LocText(ch.label).c_str()),
        SolutionPairs("la differenza è una causa nota (geoide), esatta, senza parametri.",
              "trasformazione esatta del riferimento delle quote: del progetto se è il modello ad averlo sbagliato, "
              "della carta se si vuole correggere la carta.",
              LocalizeReportFormat("dz medio a 0, residuo %s m.", P.c_str()), unchanged,
              "dopo la trasformazione il dz mediano deve essere entro 0,1 m."));
    correction = true;
  }
  // The terms are bits, and one block covers constant and tilt together because both are rigid
  // movements of the whole block and are corrected in one step.
  if (ch.terms & (Constant | Tilt)) {
    // The wording depends on which coefficients were found by name. The tilt is quoted only with
    // both of its components, since one alone would give the wrong slope and direction.
    const auto c = r.Term("costante"), te = r.Term("basculamento verso est"), tn = r.Term("basculamento verso nord");
    std::string what;
    if (c && te && tn)
      what = LocalizeReportFormat("costante %s m, basculamento %s m/km verso est e %s m/km verso nord", Num(*c, 2).c_str(),
                                  Num(*te, 2).c_str(), Num(*tn, 2).c_str());
    else if (c)
      what = LocalizeReportFormat("costante %s m", Num(*c, 2).c_str());
    else if (te && tn)
      what = LocalizeReportFormat("basculamento %s m/km verso est e %s m/km verso nord", Num(*te, 2).c_str(),
                                  Num(*tn, 2).c_str());
    // The tilt may leave a tenth of the map's precision at the edge of the block. With P = 0.5 m
    // and a half size of 2500 m that is 0.05 m over 2.5 km, or 0.02 m/km. A half size of 0 gives a
    // limit of 0 instead of a division by zero.
    const double halfKm = d.halfSize / 1000;
    doc.SolutionBlock(
        "Costante e basculamento",
        SolutionPairs(what,
              "se il modello viene da una compensazione senza punti a terra, è quasi certamente suo: si ricompensa "
              "con le quote della carta come appoggio solo in quota (o con punti noti). Altrimenti traslazione e "
              "rotazione rigida in uscita.",
              LocalizeReportFormat("costante e basculamento sotto il %s della precisione della carta (basculamento < %s "
                                   "m/km); residuo %s m.",
                                   "10%", Num(halfKm > 0 ? 0.1 * r.P / halfKm : 0.0, 2).c_str(), P.c_str()),
              LocalizeReportFormat("se si ricompensa, %s Se in uscita, %s", LocText(tieCheck).c_str(), LocText(similarity).c_str()),
              "rifacendo la diagnosi sul modello corretto: la spiegazione scelta non deve più contenere costante né "
              "basculamento."));
    correction = true;
  }
  if (r.p) {
    // The value p reads in two ways with the same figure: metres per 100 m of relief, and per cent
    // of height scale. That is why it is passed twice to the same sentence.
    const double p = *r.p;
    const std::string what =
        r.signatureFound
            ? LocalizeReportFormat("%s m ogni 100 m di dislivello (scala delle quote del %s%%). Viene dalla carta: "
                                   "prese del suo blocco sull'ellissoide (%s m) e focale compensata.",
                                   Num(p, 2).c_str(), Num(p, 2).c_str(), Num(r.geoidN, 1).c_str())
            : LocalizeReportFormat("%s m ogni 100 m di dislivello (scala delle quote del %s%%).", Num(p, 2).c_str(),
                                   Num(p, 2).c_str());
    // Three forecasts, depending on what section 2 found: the scale fits the model's focal length,
    // it was tested and does not fit, or it could not be tested. In the first case the focal
    // length is expected to change by -p per cent, so p = -0.8 is announced as 0.80. A change
    // below a tenth of p, here 0.08 per cent, is the sign that the scale belongs elsewhere.
    std::string forecast;
    if (r.reliefCheckMade && r.focalFits)
      forecast = LocalizeReportFormat(
          "è compatibile con la focale del modello: lasciata libera, cambia del %s%% e la scala sparisce.",
          Num(-p, 2).c_str());
    else if (r.reliefCheckMade)
      forecast = LocalizeReportFormat(
          "la costante non torna con una focale sbagliata: lasciata libera, la focale cambia di meno dello %s%% e la "
          "scala resta; è della carta (o una deformazione del blocco) e si corregge in uscita.",
          Num(std::abs(p) / 10, 2).c_str());
    else
      forecast = LocalizeReportFormat(
          "se è la focale del modello, cambia di circa il %s%%; se cambia di meno di un decimo di quel valore, la "
          "scala è della carta e si corregge in uscita.",
          Num(-p, 2).c_str());
    // Scaling heights alone is not a similarity, so it would disturb the parallax if it were
    // applied to the orientations. When the signature was found the place of the correction moves
    // from the model to the map, and the text says so.
    doc.SolutionBlock(
        "Quote in scala",
        SolutionPairs(what,
              r.signatureFound
                  ? "nella carta, non nel modello: il modello resta com'è. Portando la carta nel sistema giusto si "
                    "riduce il suo rilievo attorno alla quota media; portando il disegno nel sistema della carta si "
                    "applica l'inverso in uscita."
                  : "non è una similitudine: non si applica agli orientamenti. O la spiega la focale dentro la "
                    "compensazione (focale libera con la carta come appoggio in quota), o va in uscita come "
                    "correzione delle quote.",
              forecast,
              LocalizeReportFormat("con la focale nella compensazione: %s In uscita: %s", LocText(tieCheck).c_str(),
                                   LocText(unchanged).c_str()),
              "la variazione di focale stimata contro questa previsione."));
    correction = true;
  }
  // The dome is quoted at the edge of the block, where it is largest, and a tenth of P is accepted
  // as its remainder. Should the coefficient be missing although the bit is set, TermText prints a
  // question mark.
  if (ch.terms & Dome) {
    doc.SolutionBlock(
        "Cupola",
        SolutionPairs(LocalizeReportFormat("%s m al bordo del blocco.", TermText(r.Term("cupola"), 2).c_str()),
              "calibrazione o distorsione residua: ricompensazione con autocalibrazione, oppure in uscita.",
              LocalizeReportFormat("cupola sotto %s m, residuo %s m.", Num(0.1 * r.P, 2).c_str(), P.c_str()), tieCheck,
              "la diagnosi rifatta non sceglie più la cupola."));
    correction = true;
  }
  // Has no physical shape to check against, so its only proof is the independent check on measures
  // that were held back from the fit.
  if (ch.terms & LocalDeformation) {
    doc.SolutionBlock(
        "Deformazione locale",
        SolutionPairs(LocalizeReportFormat("ampiezza %s m, senza una forma fisica nota.",
                                   TermText(r.Term("deformazione locale"), 2).c_str()),
              "campo di deformazione regolarizzato applicato in uscita (o rovesciato per correggere la carta).",
              LocalizeReportFormat("residuo %s m.", P.c_str()), unchanged,
              "verifica indipendente sulle misure tenute da parte."));
    correction = true;
  }
  // Leaves the result flag untouched on purpose: a map whose only finding is generalisation counts
  // as needing no height correction.
  if (r.g)
    doc.SolutionBlock(
        "Generalizzazione delle curve",
        SolutionPairs(LocalizeReportFormat("%s m per 1/m di curvatura.", Num(100 * *r.g, 1).c_str()),
              "nessuna correzione: è il modo in cui la carta è stata disegnata. Le curve nuove, dal modello, la "
              "mostreranno come differenza su creste e fondovalle.",
              "nessuno.", unchanged, "-"));
  if (r.PlanOpen()) {
    // Predicts the residual once the shift in plan is removed. A shift moves the map along the
    // slope, so its height effect is gx * shiftX + gy * shiftY: a slope of 0.1 towards east and a
    // shift of 5 m east explain 0.5 m. Only kept measures of the reference class enter, to remain
    // comparable with P.
    std::vector<double> planCorrected;
    for (size_t i = 0; i < r.ms.size(); ++i)
      if (!r.Outlier(i) && r.ms[i].cls == r.ref)
        planCorrected.push_back(r.Residual(i) - (r.ms[i].gy * d.shiftY + r.ms[i].gx * d.shiftX));
    const std::string length = Num(r.ShiftLength(), 1), direction = r.ShiftDirection();
    // The shift was estimated from terrain shape, so the text asks for collimated points before
    // anything is moved. It announces a band of twice the worst uncertainty, and takes a result
    // below the map's own plan precision as proof that there was no real shift.
    doc.SolutionBlock(
        "Planimetria",
        SolutionPairs(LocalizeReportFormat("spostamento di %s m verso %s, incertezza %s m.", length.c_str(), direction.c_str(),
                                   Num(d.shiftSigmaMax, 1).c_str()),
              "si corregge solo da punti collimati in stereo: almeno 6 (3 per una trasformazione affine e 3 di "
              "controllo), ai bordi del blocco e dove l'incertezza è maggiore, su elementi stabili (incroci di "
              "strade, ponti, fossi, muri), mai edifici.",
              LocalizeReportFormat("i punti collimati danno %s +- %s m verso %s; applicandolo, il residuo delle quote "
                                   "scende da %s a circa %s m.",
                                   length.c_str(), Num(2 * d.shiftSigmaMax, 1).c_str(), direction.c_str(), P.c_str(),
                                   Num(base::RobustSigma(planCorrected), 2).c_str()),
              unchanged,
              LocalizeReportFormat("se i collimati danno meno di %s m, lo spostamento visto dalle curve era un effetto "
                                   "della morfologia, non della carta.",
                                   Num(r.in.survey->sigmaPlan, 1).c_str())));
  }
  return correction;
}

// What the customer is to expect after the correction, with the budget of what
// remains; the budget goes into the facts. Nothing when the reference class has
// fewer than 20 usable measures.
void WriteExpectations(const ReportContext& r, ReportWriter& doc) {
  const HeightDiagnosis& d = r.d;
  const CauseCandidate& ch = *r.chosen;
  const bool planOpen = r.PlanOpen();
  // The vectors are filled together in the loop below and describe the same measures: before
  // correction, after the heights are corrected, and after the plan is corrected too.
  std::vector<double> raw, afterHeights, gens, absGens, planOnly, afterBoth, residuals;
  for (size_t i = 0; i < r.ms.size(); ++i) {
    const MapMeasure& m = r.ms[i];
    if (r.Outlier(i) || m.cls != r.ref) continue;
    // The residual has the generalisation already taken out by the fit, but the map will keep it,
    // so it is added back to predict real differences. With residual 0.2, g = -0.5 and curvature
    // 0.02 the predicted difference is 0.2 - 1 = -0.8 m. For other classes, and without that term,
    // the part is 0.
    const double gen = r.g && m.cls == 0 ? 100 * *r.g * m.curv : 0;
    // While the shift is not open this part is 0, and the vectors with and without the plan
    // correction then hold the same values.
    const double plan = planOpen ? m.gy * d.shiftY + m.gx * d.shiftX : 0;
    raw.push_back(m.dz);
    residuals.push_back(r.Residual(i));
    afterHeights.push_back(r.Residual(i) + gen);
    gens.push_back(gen);
    absGens.push_back(std::abs(gen));
    planOnly.push_back(r.Residual(i) - plan);
    afterBoth.push_back(r.Residual(i) - plan + gen);
  }
  // Leaves before the budget is stored, so the facts then have no budget key. WriteSummaryAndToDo
  // relies on that and treats the missing key as nothing to say about typical differences.
  if (raw.size() < 20) return;
  const double beforeTypical = RobustSigmaAboutZero(raw), beforeMedian = base::UpperMedian(raw);
  const double afterHeightsTypical = RobustSigmaAboutZero(afterHeights);
  const double afterBothTypical = RobustSigmaAboutZero(afterBoth);
  // The figure promised to the customer includes the plan correction only when one is due. It is
  // stored below as after_plan_typical_m in both cases, so that key equals the value after the
  // heights when no shift is open.
  const double after = planOpen ? afterBothTypical : afterHeightsTypical;
  // The map's own share: what is left without generalisation and without the shift. When no shift
  // is open it equals residualSigma.
  const double mapPrecision = RobustSigmaAboutZero(planOnly);
  const double genTypical = r.g ? RobustSigmaAboutZero(gens) : 0;
  const double genP98 = r.g ? PercentileOf(absGens, 0.98) : 0;
  const double residualSigma = RobustSigmaAboutZero(residuals);
  // Independent parts add as squares, so the share of the shift is found by subtracting squares: a
  // residual of 0.5 and a map precision of 0.4 give sqrt(0.25 - 0.16) = 0.3. If removing the shift
  // does not lower the spread, the difference would be negative and max holds it at 0 before the
  // root.
  const double planPart =
      planOpen ? std::sqrt(std::max(0.0, residualSigma * residualSigma - mapPrecision * mapPrecision)) : 0;
  const double within = PercentWithinTwoTolerances(planOpen, afterBoth, afterHeights, d.tolerance);
  // Generalisation alone does not count as a systematic error because it is not corrected. The
  // mask clears its bit and asks whether another term is left; a known cause counts even with no
  // term at all.
  const bool systematic = (ch.terms & ~static_cast<uint32_t>(Generalisation)) != 0 || ch.knownIndex >= 0;
  // Compares the tolerance with the precision after the shift is taken out, so it can differ from
  // d.withinTolerance, which the diagnosis judged before that.
  const bool inTolerance = d.tolerance >= mapPrecision;
  // WriteSummaryAndToDo reads systematic_errors, before_typical_m, after_plan_typical_m and
  // changed_measures back by these names, with defaults for missing ones. Renaming a key here
  // without changing it there would silently yield false or 0.
  doc.facts["budget"] = {{"class", PointClassName(r.ref)},
                         {"systematic_errors", systematic},
                         {"plan_open", planOpen},
                         {"in_tolerance", inTolerance},
                         {"before_typical_m", beforeTypical},
                         {"before_median_m", beforeMedian},
                         {"after_heights_typical_m", afterHeightsTypical},
                         {"after_plan_typical_m", after},
                         {"map_precision_m", mapPrecision},
                         {"map_tolerance_m", d.tolerance},
                         {"generalisation_typical_m", genTypical},
                         {"generalisation_p98_m", genP98},
                         {"generalisation_percentile", 98},
                         {"plan_part_m", planPart},
                         {"structure_left", d.residualStructure},
                         {"changed_measures", r.outliers},
                         {"within_two_tolerances_pct", within}};

  // Both tables are indexed by the reference class and must keep its order: contours, spot
  // heights, ground lines. The first form is the object of a sentence, the second says where.
  static const char* const kArticle[] = {"le curve", "i punti quotati", "le linee 3D"};
  static const char* const kPlace[] = {"sulle curve", "sui punti quotati", "sulle linee 3D"};
  const std::string article = LocText(kArticle[r.ref]), place = LocText(kPlace[r.ref]);
  const std::string scale = r.in.survey->scale != 0 ? "1:" + std::to_string(r.in.survey->scale) : LocText("non nota");
  // Chooses between two tones for the whole part: with something to correct it explains why
  // differences remain afterwards, without it the text says the map already agrees, and the
  // before-and-after figure and the closing guarantee are left out.
  const bool explain = systematic || planOpen;
  doc.Heading(3, explain ? "Cosa aspettarsi: perché le differenze non vanno a zero"
                         : "Cosa aspettarsi: la carta è già coerente con il rilievo");
  if (explain)
    doc.Paragraph(LocalizeReportFormat(
        "Dopo la correzione la carta e il nuovo rilievo differiranno ancora di circa %s m (differenza tipica, %s). %s "
        "Ecco da dove vengono.",
        Num(after, 1).c_str(), place.c_str(),
        LocText(inTolerance ? "Non è un difetto della correzione: è la precisione con cui la carta è stata disegnata."
                      : "Una parte supera la precisione attesa per la carta: è spiegato sotto.")
            .c_str()));
  else
    doc.Paragraph(LocalizeReportFormat(
        "La carta e il nuovo rilievo differiscono di circa %s m (differenza tipica, %s) senza nessun errore "
        "sistematico: non c'è niente da correggere. %s",
        Num(afterHeightsTypical, 1).c_str(), place.c_str(),
        LocText(inTolerance ? "Le differenze sono la precisione con cui la carta è stata disegnata."
                      : "Le differenze però superano la precisione attesa per la carta: è spiegato sotto.")
            .c_str()));

  // The table has one row for today, one more when heights are corrected and one more when a shift
  // is open, so a map in order shows a single row.
  std::vector<std::vector<std::string>> moments;
  moments.push_back(
      {systematic ? "Prima della correzione" : "Oggi",
       LocalizeReportFormat("%s m (in media la carta è %s m %s)", Num(beforeTypical, 1).c_str(),
                            Num(std::abs(beforeMedian), 1).c_str(), LocText(beforeMedian < 0 ? "più alta" : "più bassa").c_str()),
       systematic ? LocalizeReportFormat("Errori sistematici su tutta la carta: %s.",
                                         LocText(RemoveGeneralisationCause(ch.label)).c_str())
                  : "Nessun errore sistematico."});
  if (systematic)
    moments.push_back({"Dopo la correzione delle quote (prevista)", Num(afterHeightsTypical, 1) + " m",
                       "Gli errori sistematici si tolgono; si verifica rifacendo la diagnosi sulla carta corretta "
                       "(map_update apply --verify): non deve restare nessuna correzione da fare."});
  if (planOpen)
    moments.push_back({"Dopo la correzione planimetrica (prevista)", Num(afterBothTypical, 1) + " m",
                       "Con i punti collimati si toglie anche lo spostamento in pianta della carta."});
  doc.Table({"momento", "differenza tipica", "cosa succede"}, moments);

  // Lists what the remaining differences consist of. The map's own precision is always there; the
  // other rows appear only when the diagnosis found the matching part. With an open shift the
  // first row also quotes P, to explain why it differs from the figure in section 2.
  std::vector<std::vector<std::string>> sources;
  sources.push_back(
      {"Precisione propria della carta",
       planOpen ? LocalizeReportFormat("circa %s m (nella diagnosi %s m: lì c'è ancora dentro lo spostamento in pianta)",
                                       Num(mapPrecision, 1).c_str(), Num(r.P, 1).c_str())
                : LocalizeReportFormat("circa %s m", Num(mapPrecision, 1).c_str()),
       LocalizeReportFormat(
           "Ogni elemento è stato disegnato con la precisione della sua scala (%s): per %s la tolleranza ammessa è "
           "circa %s m. %s",
           scale.c_str(), article.c_str(), Num(d.tolerance, 1).c_str(),
           LocText(inTolerance ? "Questa parte non si toglie: è la carta."
                         : "Qui le differenze la superano: o la carta è meno precisa della sua scala dichiarata, o "
                           "resta un errore che nessuna forma del catalogo spiega (la diagnosi segnala se resta una "
                           "struttura nei residui).")
               .c_str())});
  if (r.g)
    sources.push_back(
        {"Generalizzazione delle curve",
         LocalizeReportFormat("circa %s m, fino a %s m su creste e valli strette", Num(genTypical, 1).c_str(),
                              Num(genP98, 1).c_str()),
         LocalizeReportFormat("Il cartografo arrotonda le curve: nei fondovalle la carta è più %s del terreno, sui "
                              "crinali più %s. È il modo corretto di disegnare a quella scala, non un errore da "
                              "correggere.",
                              LocText(*r.g < 0 ? "alta" : "bassa").c_str(), LocText(*r.g < 0 ? "bassa" : "alta").c_str())});
  if (planOpen)
    sources.push_back({"Spostamento in pianta non ancora corretto",
                       LocalizeReportFormat("circa %s m", Num(planPart, 1).c_str()),
                       LocalizeReportFormat("La carta è spostata di circa %s m: sui pendii questo diventa differenza "
                                            "di quota. Si toglie con i punti collimati.",
                                            Num(r.ShiftLength(), 1).c_str())});
  if (d.residualStructure)
    sources.push_back({"Struttura che resta", "vedi la mappa dei residui",
                       "I residui di punti vicini si somigliano ancora: c'è un andamento locale che nessuna forma del "
                       "catalogo spiega (per esempio una carta fatta a fogli). Si guarda la mappa prima di consegnare."});
  // These measures were left out of the figures above, so the row gives a count instead of metres.
  if (r.outliers > 0)
    sources.push_back({"Zone cambiate", LocalizeReportFormat("%d misure escluse", r.outliers),
                       "Dove il terreno non è più quello della carta (scavi, colture, costruzioni) il confronto non "
                       "ha senso: queste zone sono nella mappa degli scarti e sono proprio quelle da aggiornare."});
  doc.Table({"da cosa vengono le differenze che restano", "quanto", "perché"}, sources);

  // The half width of the chart is at least twice the tolerance, so the band that the caption's
  // percentage refers to fits into it even when the differences are small. The second set is the
  // prediction with the plan correction if one is due, otherwise the one for heights alone, as in
  // the percentage.
  if (explain)
    doc.AddInlineFigure(
        ToleranceChart(raw, planOpen ? afterBoth : afterHeights, std::max(2 * d.tolerance, NiceHalfRange(raw)),
                       d.tolerance, LocText("prima della correzione"),
                       LocText(planOpen ? "dopo la correzione (prevista, con la planimetria)" : "dopo la correzione (prevista)")),
        LocalizeReportFormat("Differenze fra carta e nuovo rilievo, prima e dopo. Dopo la correzione il %s%% delle "
                             "misure sta entro due volte la tolleranza della carta.",
                             Num(within, 0).c_str()));
  doc.Paragraph("Perché non si portano a zero: per farlo bisognerebbe deformare la carta punto per punto finché "
                "ricopia il nuovo rilievo. Si otterrebbe un rilievo nuovo con la geometria della vecchia carta rovinata "
                "(le linee perderebbero il loro andamento e i dettagli non toccherebbero più i loro vicini). Dove "
                "servono quote alla precisione del nuovo rilievo, si restituiscono in stereo: è proprio "
                "l'aggiornamento.");
  if (explain)
    doc.Paragraph(LocalizeReportFormat(
        "Cosa garantisce la correzione: i nuovi elementi si raccordano alla vecchia carta senza salti sistematici, e le "
        "differenze che restano stanno %s (circa %s m contro una tolleranza di %s m). La stereoscopia non cambia: si "
        "correggono solo le coordinate.",
        LocText(inTolerance ? "nella precisione della carta" : "poco oltre la precisione dichiarata della carta").c_str(),
        Num(mapPrecision, 1).c_str(), Num(d.tolerance, 1).c_str()));
}

void WriteSolutionSection(const ReportContext& r, ReportWriter& doc) {
  doc.Heading(2, "3. Soluzione con il risultato previsto");
  // Without a usable diagnosis the heading stands alone, and no budget reaches the facts.
  if (!r.usable) return;
  const HeightDiagnosis& d = r.d;
  doc.Paragraph(LocalizeReportFormat(
      "Previsione complessiva: residuo delle %s da %s m a %s m (verifica indipendente %s m), cioè la precisione "
      "della carta.",
      LocText(PointClassName(r.ref)).c_str(), Num(d.spreadBefore, 2).c_str(), Num(r.P, 2).c_str(), Num(d.checkAfter, 2).c_str()));
  // The result says whether a height correction was written. Together with PlanOpen it decides on
  // the sentence that nothing is to be corrected, which must not appear when only a shift in plan
  // is open.
  const bool correction = WriteSolutionBlocks(r, doc);
  if (!r.PlanOpen() && !correction)
    doc.Paragraph("Nessuna correzione: carta e modello concordano entro la precisione della carta.");
  doc.Paragraph("Per la conferma finale: punti collimati o noti al cliente stabiliscono quale prodotto seguire; le "
                "previsioni sopra servono a riconoscerlo.");
  // Comes after the solution blocks because it explains what is left once they have been applied,
  // and it stores the budget the summary needs.
  WriteExpectations(r, doc);
}

// ---- the facts file --------------------------------------------------------------------

void CompleteReportFacts(const ReportContext& r, nlohmann::json& facts) {
  // Adds its keys to the object in which the sections have already stored relief_scale_check,
  // ellipsoid_block and budget. It assigns key by key, so those entries survive; assigning a new
  // object to facts would lose them.
  const ReportInput& in = r.in;
  const LayerSurvey& s = *in.survey;
  const HeightDiagnosis& d = r.d;
  facts["format"] = "lumetra-map-update-facts";
  facts["version"] = 1;
  facts["provenance"] = ::pg::MakeProvenanceStamp("map-update-facts");
  // A note that travels with the data for whoever words the customer's explanation: use these
  // figures only, keep the decimal comma, and read dz as model minus map.
  facts["for_the_writer"] =
      "Fatti calcolati da map_update. Chi scrive la spiegazione per il cliente usa solo questi fatti: nessun numero, "
      "causa o previsione che qui non c'è. Numeri con la virgola decimale e gli stessi decimali del rapporto. dz = "
      "quota del modello meno quota della carta. La generalizzazione delle curve è un difetto della carta: si "
      "riporta, non si corregge. La planimetria si corregge solo da punti collimati.";
  // Lists unused layers too, each with its reason, so that the choice of layers can be followed
  // from the facts alone.
  nlohmann::json layers = nlohmann::json::array();
  for (const LayerInfo& l : s.layers)
    layers.push_back({{"name", l.name},
                      {"role", LayerRoleName(l.role)},
                      {"used", l.used},
                      {"features", l.entities},
                      {"vertices", l.vertices},
                      {"z_min_m", l.zMin},
                      {"z_max_m", l.zMax},
                      {"why", l.reason}});
  // Only the file name is stored, not the folder, so the facts do not carry the directory
  // structure of the machine.
  facts["map"] = {{"file", FileName(in.mapPath)},
                  {"features", static_cast<int64_t>(in.drawing->entities.size())},
                  {"width_m", s.xMax - s.xMin},
                  {"height_m", s.yMax - s.yMin},
                  {"contour_interval_m", s.contourInterval},
                  {"contour_levels", s.contourLevels},
                  {"master_layer", s.indexLayer},
                  {"levels", ContourLevelsVerdict(s.levelHeights)},
                  {"level_offset_m", s.levelOffset},
                  {"scale_denominator", s.scale},
                  {"scale_basis", s.scaleBasis},
                  {"prior_sigma_plan_m", s.sigmaPlan},
                  {"prior_sigma_contour_m", s.sigmaContour},
                  {"prior_sigma_spot_m", s.sigmaSpot},
                  {"layers", layers}};
  facts["model"] = {{"file", FileName(in.modelPath)},
                    {"crs", in.modelCrs},
                    {"camera_height_m", in.cameraHeightM},
                    {"focal_mm", in.focalMm},
                    {"tie_rms_px", in.tieRmsPx}};
  facts["measures"] = {{"candidates", in.stats.candidates},     {"kept", in.stats.measured},
                       {"features", in.stats.features},         {"outside_model", in.stats.outsideModel},
                       {"vegetation_or_crops", in.stats.raised}, {"contour_bends", in.stats.bends}};
  // In this case diagnosis holds nothing but the error, and before is absent. A reader has to look
  // for error ahead of any other key under diagnosis.
  if (!r.usable) {
    facts["diagnosis"] = {{"error", d.error}};
    return;
  }
  const CauseCandidate& ch = *r.chosen;
  nlohmann::json coefficients = nlohmann::json::array();
  for (const TermValue& t : ch.termValues)
    coefficients.push_back({{"name", t.name}, {"value", t.value}, {"sigma", t.sigma}});
  nlohmann::json candidates = nlohmann::json::array();
  // Stops after twelve valid candidates in the order of the diagnosis. The chosen one is described
  // with its coefficients under diagnosis.chosen in any case, whether or not it is among them.
  for (size_t i = 0; i < d.candidates.size() && candidates.size() < 12; ++i) {
    const CauseCandidate& c = d.candidates[i];
    if (!c.valid) continue;
    candidates.push_back({{"label", c.label},
                          {"params", c.params},
                          {"residual_m", c.residualSigma},
                          {"criterion", c.criterion},
                          {"chosen", static_cast<int>(i) == d.chosen}});
  }
  nlohmann::json classes = nlohmann::json::array();
  for (int c = 0; c < 3; ++c)
    if (d.classCount[c] != 0)
      classes.push_back({{"class", PointClassName(c)}, {"measures", d.classCount[c]}, {"precision_m", d.classSigma[c]}});
  // All quadrants are listed with their number of measures, including those below the 30 that the
  // report's table asks for, so the reader of the facts can judge them.
  nlohmann::json tiles = nlohmann::json::array();
  for (const QuadrantShift& q : d.quadrants)
    tiles.push_back({{"e_min", q.xMin},
                     {"e_max", q.xMax},
                     {"n_min", q.yMin},
                     {"n_max", q.yMax},
                     {"east_m", q.dx},
                     {"north_m", q.dy},
                     {"measures", q.count}});
  facts["before"] = {{"median_dz_m", d.medianBefore}, {"spread_m", d.spreadBefore}};
  // The two verdict texts come ready-made from the diagnosis and get decimal commas here; the
  // numeric fields stay JSON numbers with a decimal point.
  facts["diagnosis"] = {
      {"verdict", DecimalCommasInText(d.heightText)},
      {"chosen", {{"label", ch.label}, {"params", ch.params}, {"residual_m", ch.residualSigma},
                  {"coefficients", coefficients}}},
      {"candidates", candidates},
      {"precision_by_class", classes},
      {"tolerance_m", d.tolerance},
      {"within_tolerance", d.withinTolerance},
      {"moran_i", d.moranI},
      {"moran_z", d.moranZ},
      {"structure_left", d.residualStructure},
      {"check", {{"measures", d.checkCount}, {"before_m", d.checkBefore}, {"after_m", d.checkAfter}}},
      {"outliers", r.outliers},
      {"plan", {{"computed", d.planEstimated},
                {"east_m", d.shiftX},
                {"north_m", d.shiftY},
                {"length_m", r.ShiftLength()},
                {"sigma_worst_m", d.shiftSigmaMax},
                {"sigma_best_m", d.shiftSigmaMin},
                {"flat", d.flatTerrain},
                {"significant", d.shiftSignificant},
                {"verdict", DecimalCommasInText(d.planText)},
                {"tiles", tiles}}}};
}

// ---- the summary and the to-do list, from the finished facts ----------------------------

void WriteSummaryAndToDo(const ReportContext& r, const nlohmann::json& facts, ReportWriter& summary, ReportWriter& doc) {
  const HeightDiagnosis& d = r.d;
  // The key is tested before it is read because operator[] on a constant JSON object requires that
  // it exists. The pointer stays null when section 3 stopped before the budget, and each use below
  // allows for that.
  const nlohmann::json* budget =
      facts.contains("budget") && facts["budget"].is_object() ? &facts["budget"] : nullptr;
  // With no budget this is false even if the explanation has height terms, so neither the
  // correction nor its gain is announced without figures to support it.
  const bool systematic = r.usable && budget && budget->value("systematic_errors", false);
  const bool shifted = r.usable && r.PlanOpen();
  std::vector<std::string> items, todo;
  items.push_back(LocalizeReportFormat("%d elementi della carta letti, %d punti misurati su %d elementi.",
                                       static_cast<int>(r.in.drawing->entities.size()), r.in.stats.measured,
                                       r.in.stats.features));
  if (r.usable && budget) {
    // The second value already includes the plan correction when one is open, so the summary
    // promises the same difference as the expectations in section 3.
    const double before = budget->value("before_typical_m", 0.0), after = budget->value("after_plan_typical_m", 0.0);
    items.push_back(
        systematic
            ? LocalizeReportFormat(
                  "Correzione individuata (%s): la differenza tipica fra carta e rilievo scende da %s m a %s m.",
                  LocText(RemoveGeneralisationCause(r.chosen->label)).c_str(), Num(before, 1).c_str(), Num(after, 1).c_str())
            : LocalizeReportFormat("Carta e rilievo sono coerenti: differenza tipica %s m, nessun errore sistematico.",
                                   Num(after, 1).c_str()));
  }
  // Agreement in plan is claimed only when it could be tested: a shift was estimated, the terrain
  // was not flat and the result was not significant.
  if (r.usable && d.planEstimated && !d.flatTerrain && !d.shiftSignificant)
    items.push_back("Planimetria congruente entro la precisione della carta.");
  if (r.usable) {
    if (systematic) todo.push_back("Applicare la correzione con Correggi e rifare la diagnosi sulla carta corretta.");
    // A significant shift and flat terrain give different advice, confirming a figure or making a
    // first check, and the shift takes precedence. When neither holds, the plan needs no entry.
    if (shifted)
      todo.push_back(LocalizeReportFormat("Spostamento stimato %s m verso %s: collimare punti per confermarlo e "
                                          "correggerlo.",
                                          Num(r.ShiftLength(), 1).c_str(), r.ShiftDirection().c_str()));
    else if (d.planEstimated && d.flatTerrain)
      todo.push_back("Pianta non verificabile dalle curve su questo terreno: collimare punti se si vuole la verifica.");
    if (d.residualStructure) todo.push_back("Guardare la mappa dei residui prima di consegnare: resta un andamento locale.");
    // The number of rejected measures, taken from the budget so that it matches the facts; without
    // a budget it is 0 and the entry is left out.
    const int changed = budget ? budget->value("changed_measures", 0) : 0;
    if (changed > 0)
      todo.push_back(LocalizeReportFormat("Aggiornare le %d misure in zone cambiate: sono nella mappa degli scarti.",
                                          changed));
    if (systematic || shifted)
      todo.push_back("Per la conferma finale: punti collimati o noti al cliente stabiliscono quale prodotto seguire.");
  } else {
    todo.push_back(LocalizeReportFormat("Rifare l'analisi con più misure o controllare i dati: %s.", LocText(d.error).c_str()));
  }
  // The summary goes to its own writer, which the page puts in front, while the list of what is
  // left to do closes the document.
  summary.Heading(2, "In sintesi");
  summary.BulletList(items);
  doc.Heading(2, "Cosa resta da fare");
  // An empty list is stated in words, so that a reader does not take a missing list for a report
  // cut short.
  if (todo.empty())
    doc.Paragraph("Niente: la carta si può usare così com'è.");
  else
    doc.BulletList(todo);
}

// Each comma ends one line of the style sheet; neighbouring literals without a comma between them
// are joined by the language into the same line, so a dropped comma merges two lines. The dark
// scheme only replaces the colour variables, while figures keep a white ground because the charts
// are drawn for one.
constexpr const char* kReportStyleSheet[] = {
    ":root{--bg:#ffffff;--fg:#1d2327;--muted:#5f6b73;--line:#d9dee2;--head:#f3f6f7;--accent:#0b8a8f}",
    "@media (prefers-color-scheme: dark){:root{--bg:#14181b;--fg:#e4e8ea;--muted:#9aa6ad;--line:#2c3338;--head:#1c2226;"
    "--accent:#3cc6c9}}",
    "body{background:var(--bg);color:var(--fg);font:15px/1.5 system-ui,-apple-system,\"Segoe UI\",sans-serif;margin:0}",
    "main{max-width:1100px;margin:0 auto;padding:24px 16px 64px}",
    "h1{font-size:26px;margin:0 0 4px;color:var(--accent)}h2{font-size:20px;margin:36px 0 10px;border-bottom:1px solid "
    "var(--line);padding-bottom:4px}",
    "h3{font-size:16px;margin:24px 0 8px}p{margin:8px 0}",
    "table{border-collapse:collapse;width:100%;font-size:13px;font-variant-numeric:tabular-nums;margin:8px 0 16px}",
    "th,td{border-bottom:1px solid var(--line);padding:4px 8px;text-align:left}",
    "th{background:var(--head)}tr.best td{font-weight:600;color:var(--accent)}",
    ".scroll{overflow-x:auto}",
    "figure{margin:12px 0 20px}figure svg{max-width:100%;height:auto;border:1px solid var(--line);border-radius:6px;"
    "background:#fff}",
    "figcaption{color:var(--muted);font-size:13px;margin-top:4px}",
    ".sol{border:1px solid var(--line);border-radius:6px;padding:4px 14px 10px;margin:12px 0}",
    ".sol dt{font-weight:600;margin-top:6px}.sol dd{margin:0 0 0 16px}",
    "ul{margin:6px 0 12px 20px;padding:0}li{margin:2px 0}",
};

// Puts the page together with the summary ahead of the sections. The title contains the name of
// the map file and appears twice, in the head and as the heading, so it is escaped once and used
// in both places; the two writers' HTML is inserted as it stands.
std::string ReportHtmlPage(const std::string& title, const ReportWriter& summary, const ReportWriter& doc) {
  std::string style;
  for (const char* line : kReportStyleSheet) style += (style.empty() ? "" : "\n") + std::string(line);
  const std::string escaped = base::HtmlEscape(title);
  return "<!doctype html>\n<html lang=\"" + ReportLanguage() + "\"><head><meta charset=\"utf-8\"><meta name=\"generator\" content=\"" +
         ::pg::MakeProvenanceStamp("map-update-report") + "\">" +
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + escaped + "</title>\n" +
         "<style>\n" + style + "\n</style></head><body><main>\n<h1>" + escaped + "</h1>\n" + summary.html.str() +
         doc.html.str() + "</main></body></html>\n";
}

}  // namespace

// Returns false with a message when one of the four inputs is missing or a file could not be
// written. An unusable diagnosis is not a failure: the report is then written with the study of
// the map, the reason and a to-do entry.
bool WriteMapUpdateReport(const std::string& folder, const ReportInput& in, std::string* error) {
  if (!in.drawing || !in.survey || !in.measures || !in.diagnosis) {
    if (error) *error = "rapporto: dati mancanti";
    return false;
  }
  ReportContext r{in, *in.diagnosis, *in.measures};
  const HeightDiagnosis& d = r.d;
  // The chosen index is checked from both sides because the next line takes the address of that
  // candidate. The pointer stays valid since the diagnosis is constant and outlives the context.
  r.usable = d.error.empty() && d.chosen >= 0 && static_cast<size_t>(d.chosen) < d.candidates.size();
  if (r.usable) r.chosen = &d.candidates[static_cast<size_t>(d.chosen)];
  // The class is chosen from the counts of measures and used directly as an index into classSigma,
  // and later into the tables of article and place, so it must be 0, 1 or 2.
  r.ref = ReferenceClass(d.classCount);
  r.P = d.classSigma[static_cast<size_t>(r.ref)];
  // The extent of the map is only the fallback: as soon as there are measures the box shrinks to
  // them, so the plates are not mostly empty when the model covers a corner of a large map.
  r.box = {in.survey->xMin, in.survey->yMin, in.survey->xMax, in.survey->yMax};
  if (!r.ms.empty()) {
    r.box = {r.ms[0].x, r.ms[0].y, r.ms[0].x, r.ms[0].y};
    for (const MapMeasure& m : r.ms) {
      r.box[0] = std::min(r.box[0], m.x), r.box[1] = std::min(r.box[1], m.y);
      r.box[2] = std::max(r.box[2], m.x), r.box[3] = std::max(r.box[3], m.y);
    }
  }
  for (uint8_t o : d.outliers) r.outliers += o != 0;
  // These lookups go through r.chosen and must follow its assignment; earlier they would find
  // nothing, and the height and generalisation parts would drop out of the report without a
  // message.
  r.p = r.Term("proporzionale");
  r.g = r.Term("generalizzazione");
  r.c = r.Term("costante").value_or(0.0);

  const std::string mapName = FileName(in.mapPath), modelName = FileName(in.modelPath);
  ReportWriter summary, doc;
  summary.Paragraph(LocalizeReportFormat("Carta %s contro il modello %s%s.", mapName.c_str(), modelName.c_str(),
                                         in.modelCrs.empty() ? "" : (" (" + in.modelCrs + ")").c_str()));
  summary.Paragraph("Il rapporto segue la procedura: studio del dataset, diagnosi, soluzione con il risultato "
                    "previsto. dz è sempre la quota del modello meno quella della carta nello stesso punto.");
  // The order is binding. Section 2 sets the flags for the forecasts of section 3, section 3
  // stores the budget, and the summary reads it from the facts. Moving the summary up would drop
  // the typical differences, and moving section 2 down would word the focal length forecast as if
  // it had not been checked.
  WriteStudySection(r, doc);
  WriteDiagnosisSection(r, doc);
  WriteSolutionSection(r, doc);
  CompleteReportFacts(r, doc.facts);
  WriteSummaryAndToDo(r, doc.facts, summary, doc);

  // A layer name or reason from the drawing may not be valid UTF-8: such bytes
  // become U+FFFD rather than leaving the report unwritten.
  const std::string facts = doc.facts.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  const std::string title = LocalizeReportFormat("Aggiornamento cartografia: %s", mapName.c_str());
  const std::filesystem::path dir(folder);
  // Every file is attempted even when one fails (what could be written is
  // left for the user to read), but the report is said to be written only when
  // all of it was: the first failure names its file and the system's cause.
  std::string firstFailure;
  // Keeps only the first failure and never returns early. An atomic write is meant to replace the
  // target as a whole, so one failed file does not stop those after it.
  const auto write = [&](const std::filesystem::path& path, std::string_view bytes) {
    const base::Status written = base::WriteFileAtomic(path, bytes);
    if (!written.ok() && firstFailure.empty()) firstFailure = "non scrivibile: " + path.string() + " (" + written.message() + ")";
  };
  write(dir / "facts.json", facts);
  write(dir / "report.html", ReportHtmlPage(title, summary, doc));
  write(dir / "report.md", "# " + title + "\n\n" + summary.markdown.str() + doc.markdown.str());
  // The image is passed with its explicit size because PNG data contains zero bytes, at which a
  // plain C string would end.
  for (const ReportFigure& f : doc.figures)
    write(dir / f.fileName, std::string_view(reinterpret_cast<const char*>(f.png.data()), f.png.size()));
  if (!firstFailure.empty()) {
    if (error) *error = firstFailure;
    return false;
  }
  return true;
}

}  // namespace lumetra::mapupdate
