/*
 * Turns a map drawing and a surface model into a height diagnosis, then uses the resulting
 * correction file to move a drawing into the true system or back into the map's. The two runs
 * share no objects: RunDiagnose leaves correction.json on disk and RunApply reads it, optionally
 * refitting the plan part from a points file. Expected failures come back as a status and a text
 * in the result, and helper files that cannot be written do not change the status. Both runs set
 * the report language first, because the text helpers here depend on it.
 */
#include "pg/mapupdate/map_update.h"

#include "base/atomic_file.h"
#include "base/text.h"
#include "pg/mapupdate/report_language.h"
#include "pg/proj_data.h"

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include "base/json.h"

#include "pg/mapupdate/map_report.h"

namespace lumetra::mapupdate {

namespace fs = std::filesystem;

namespace {

// Must come first in a run: the drivers are needed before a model is opened, and the language
// decides both the wording and the decimal separator of later report text. Drivers are registered
// only when there are none, so repeated runs do not register them again.
void Start(const std::string& language) {
  if (GDALGetDriverCount() == 0) GDALAllRegister();
  pg::ConfigureProjData();
  SetReportLanguage(language);
}

void Notify(const PipelineProgress& p, JobPhase phase, int done = 0, int total = 0) {
  if (p) p(phase, done, total);
}

bool IsSet(const std::atomic<bool>* f) { return f && f->load(); }

std::string Absolute(const std::string& p) {
  std::error_code ec;
  const fs::path a = fs::absolute(fs::path(p), ec);
  return ec ? p : a.string();
}

// Shared by the diagnosis and by the check after a correction. The phase is fixed to Measure, so a
// checked RunApply reports Verify, then Measure, then Verify again: a listener cannot expect
// phases to rise steadily.
SamplingOptions MeasureOptions(const PipelineProgress& progress, const std::atomic<bool>* cancel) {
  SamplingOptions o;
  o.step = 0;
  o.correlationLength = 0;
  o.gradientStep = 5;
  o.ringRadius = 5;
  o.raisedThreshold = 1;
  o.bendAngle = 60;
  // The lambda holds its own copy of the callback, so the options stay usable after the caller's
  // reference is gone. It is set only for a non-empty callback, since calling an empty
  // std::function throws.
  if (progress) o.progress = [progress](int d, int t) { progress(Measure, d, t); };
  o.cancel = cancel;
  return o;
}

CauseSearchOptions SearchOptions(const LayerSurvey& s, bool local, const PipelineProgress& progress, JobPhase phase,
                                 const std::atomic<bool>* cancel) {
  CauseSearchOptions o;
  // Indexed by measure class: contours have their own sigma, while the two other classes, spot
  // heights and 3D lines, share the spot heights' one.
  o.sigmaByClass = {s.sigmaContour, s.sigmaSpot, s.sigmaSpot};
  o.sigmaPlan = s.sigmaPlan;
  o.checkFraction = 0.2;
  o.tolerance = 0;
  o.allowLocalDeformation = local;
  if (progress) o.progress = [progress, phase](int d, int t) { progress(phase, d, t); };
  o.cancel = cancel;
  return o;
}

// The measured entities in the order the sampling numbers them.
std::vector<const MapEntity*> MeasuredEntities(const MapDrawing& drawing, const LayerSurvey& survey) {
  // Must pick the same entities as the sampling, or feature numbers point at the wrong layer. With
  // entities on a used, an unused and a used layer, the third entity of the drawing is feature 2.
  // The result points into the drawing, which has to outlive it.
  std::map<std::string, bool> used;
  for (const auto& l : survey.layers) used[l.name] = l.used;
  std::vector<const MapEntity*> out;
  for (const auto& e : drawing.entities) {
    auto it = used.find(e.layer);
    if (it != used.end() && it->second) out.push_back(&e);
  }
  return out;
}

// Groups the outlying measures by feature, in ascending feature number. A feature's count and
// median cover its outlying measures only, not its whole set.
std::vector<ChangedFeature> ChangedFeatures(const std::vector<MapMeasure>& ms, const HeightDiagnosis& d,
                                            const std::vector<const MapEntity*>& measured) {
  std::map<int, std::vector<size_t>> byFeature;
  for (size_t i = 0; i < ms.size() && i < d.outliers.size(); ++i)
    if (d.outliers[i]) byFeature[ms[i].feature].push_back(i);
  std::vector<ChangedFeature> out;
  for (const auto& [feature, idx] : byFeature) {
    ChangedFeature f;
    f.feature = feature;
    // Feature numbers start at 1, hence the shift by one. A number outside the list leaves the
    // layer name empty instead of reading past the end.
    if (feature >= 1 && feature <= static_cast<int>(measured.size())) f.layer = measured[feature - 1]->layer;
    f.measures = static_cast<int>(idx.size());
    std::vector<double> dz;
    for (size_t i : idx) dz.push_back(ms[i].dz);
    f.medianDz = UpperMedian(dz);
    // A group exists only because an index was pushed into it, so idx[0] is there, and it is the
    // earliest outlying measure since indices were added in rising order.
    f.x = ms[idx[0]].x;
    f.y = ms[idx[0]].y;
    out.push_back(f);
  }
  return out;
}

base::Status WriteObsCsv(const std::string& path, const std::vector<MapMeasure>& ms, const HeightDiagnosis& d) {
  // Eleven columns, in the same order as the format string below. The numbers bypass FormatFixed
  // on purpose of the format: a decimal comma from the report language would split a field in two.
  std::string text = "x,y,mapZ,dz,gx,gy,curv,class,feature,residual,outlier\n";
  for (size_t i = 0; i < ms.size() && i < d.residuals.size(); ++i) {
    const auto& m = ms[i];
    text += base::FormatString("%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%d,%d,%.6f,%d\n", m.x, m.y, m.mapZ, m.dz, m.gx, m.gy,
                               m.curv, m.cls, m.feature, d.residuals[i],
                               i < d.outliers.size() && d.outliers[i] ? 1 : 0);
  }
  return base::WriteFileAtomic(path, text);
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  // As printed, with the language's separator (a tiny negative keeps its sign).
  std::string s = base::FormatString("%.*f", decimals, value);
  // With a comma as the language's separator, 1.5 at two decimals becomes "1,50". The result is
  // for reading, not for files that are parsed again.
  std::replace(s.begin(), s.end(), '.', ReportDecimalSeparator());
  return s;
}

std::string PlanSummaryText(const PlanCorrection& plan) {
  if (!plan.valid) return LocalizeReportText("nessun punto collimato: planimetria non corretta");
  int checks = 0;
  for (const auto& p : plan.points) checks += p.check;
  // Points the fit rejected are flagged as check points too, so they count there and not among the
  // fitted ones: eight points with one rejected give 7 fitted and 1 for checking.
  const int fitted = static_cast<int>(plan.points.size()) - checks;
  return LocalizeReportFormat("%s da %d punti (scarto %s m), %d di controllo (scarto %s m)",
                              LocalizeReportText(plan.kind).c_str(), fitted, FormatFixed(plan.rms, 2).c_str(), checks,
                              FormatFixed(plan.checkRms, 2).c_str());
}

// Every return before the Report phase leaves the output folder untouched, with the result holding
// what was gathered so far, such as the layer survey. Cancelling is looked at after the survey,
// the sampling and the cause search; once the report is being written the run goes on to its end.
DiagnoseResult RunDiagnose(const DiagnoseInput& in) {
  DiagnoseResult r;
  Start(in.language);
  Notify(in.progress, ReadMap);
  const MapDrawing drawing = ReadMapDxf(in.mapPath);
  if (!drawing.error.empty()) {
    r.status = MapUnreadable;
    r.error = drawing.error;
    return r;
  }
  r.layers = SurveyMapLayers(drawing);
  if (IsSet(in.cancel)) {
    r.status = Cancelled;
    return r;
  }
  Notify(in.progress, ReadModel);
  DsmGrid grid;
  if (!LoadDsmGrid(grid, in.dsmPath)) {
    r.status = ModelUnreadable;
    r.error = in.dsmPath;
    return r;
  }
  // Holds the grid by reference, so the grid must live as long as the sampling. A false answer
  // means there is no height at that place.
  const auto sampler = [&grid](double x, double y, double* z) { return grid.Sample(x, y, z); };
  const std::vector<MapMeasure> measures =
      SampleMapMeasures(drawing.entities, r.layers, sampler, MeasureOptions(in.progress, in.cancel), &r.sampling);
  if (IsSet(in.cancel)) {
    r.status = Cancelled;
    return r;
  }
  Notify(in.progress, Geoid);
  std::string geoidNote;  // why a datum cause is missing; not shown
  const std::vector<KnownCause> known = BuildKnownCauses(measures, in.crs, in.useEgm2008, in.geoidGrids, &geoidNote);
  const HeightDiagnosis d =
      DiagnoseHeights(measures, known, SearchOptions(r.layers, in.allowLocalDeformation, in.progress, Diagnose, in.cancel));
  // Tested before d.error, so that a search stopped by the user is reported as Cancelled and not
  // as TooFewMeasures.
  if (IsSet(in.cancel)) {
    r.status = Cancelled;
    return r;
  }
  if (!d.error.empty()) {
    r.status = TooFewMeasures;
    r.error = d.error;
    return r;
  }
  Notify(in.progress, Report);
  std::error_code ec;
  fs::create_directories(fs::path(in.outDir), ec);
  r.changedFeatures = ChangedFeatures(measures, d, MeasuredEntities(drawing, r.layers));
  ReportInput ri;
  // The report names the original path when one is given, whereas the correction file below
  // records the path that was really read.
  ri.mapPath = in.mapOriginalPath.empty() ? in.mapPath : in.mapOriginalPath;
  ri.modelPath = in.dsmPath;
  ri.modelCrs = in.crs;
  // The report input only points at these locals and at r, so it is valid within this call and not
  // beyond it.
  ri.drawing = &drawing;
  ri.survey = &r.layers;
  ri.stats = r.sampling;
  ri.measures = &measures;
  ri.knownCauses = &known;
  ri.diagnosis = &d;
  ri.cameraHeightM = in.cameraHeightM;
  ri.tieRmsPx = in.tieRmsPx;
  ri.focalMm = in.focalMm;
  ri.focalPx = in.focalPx;
  std::string err;
  if (!WriteMapUpdateReport(in.outDir, ri, &err)) {
    r.status = WriteFailed;
    r.error = err;
    return r;
  }
  MapCorrection c;
  // Stored as absolute because RunApply may open this map again for its check, possibly from
  // another working directory.
  c.map = Absolute(in.mapPath);
  c.model = Absolute(in.dsmPath);
  c.crs = in.crs;
  c.height = MakeHeightCorrection(d, known, d.tolerance);
  // No plan is fitted here, so the plan part stays invalid; RunApply can fit one from a points
  // file. The note is kept in Italian, the key by which report texts are translated.
  c.plan.note = "nessun punto collimato: planimetria non corretta";
  const fs::path out(in.outDir);
  if (!WriteMapCorrection((out / "correction.json").string(), c, &err)) {
    r.status = WriteFailed;
    r.error = err;
    return r;
  }
  // The measures' table is an aid, not a result: a folder that refuses it
  // does not fail the diagnosis.
  (void)WriteObsCsv((out / "obs.csv").string(), measures, d);
  // Paths are filled in only after the report and the correction were written, so a result with
  // status WriteFailed carries none of them.
  r.reportHtmlPath = (out / "report.html").string();
  r.reportMdPath = (out / "report.md").string();
  r.correctionPath = (out / "correction.json").string();
  r.factsPath = (out / "facts.json").string();
  r.heightText = d.heightText;
  r.chosenLabel = d.candidates[d.chosen].label;
  r.planText = d.planText;
  r.planShiftSignificant = d.shiftSignificant;
  for (uint8_t o : d.outliers) r.outliers += o != 0;
  // The report and its files are written: a budget figure that does not read
  // keeps its default and the diagnosis stands.
  (void)ReadFactsBudget(r.factsPath, r, nullptr);
  return r;
}

bool ReadFactsBudget(const std::string& path, DiagnoseResult& r, std::string* error) {
  std::ifstream facts(path);
  if (!facts) return true;
  // With exceptions turned off, malformed text yields a discarded value that is not an object, so
  // it is treated like a file without a budget.
  const auto j = nlohmann::json::parse(facts, nullptr, false);
  if (!j.is_object() || !j.contains("budget")) return true;
  // The contains test above is required: on a const json, operator[] with a missing key is
  // undefined behaviour.
  const nlohmann::json& b = j["budget"];
  std::string firstWrong;
  const auto wrong = [&](const char* member, const char* kind) {
    // Keeps the first complaint only, while reading continues: a text in before_typical_m beside a
    // true systematic_errors returns false yet still sets r.systematicErrors.
    if (firstWrong.empty()) firstWrong = path + ": budget member \"" + member + "\" is not " + kind;
  };
  if (!b.is_object()) {
    wrong("budget", "an object");
  } else {
    // A figure the report could not compute is written as null and reads as 0;
    // a member of the wrong type keeps its default and does not stop the others.
    const auto number = [&](const char* member, double& out) {
      const auto it = b.find(member);
      if (it == b.end() || it->is_null()) return;
      if (it->is_number())
        out = it->get<double>();
      else
        wrong(member, "a number");
    };
    number("before_typical_m", r.beforeTypical);
    number("after_plan_typical_m", r.afterPlanTypical);
    number("map_precision_m", r.mapPrecision);
    // Unlike the figures above, a null here counts as a wrong type.
    const auto it = b.find("systematic_errors");
    if (it != b.end() && it->is_boolean())
      r.systematicErrors = it->get<bool>();
    else if (it != b.end())
      wrong("systematic_errors", "true or false");
  }
  if (firstWrong.empty()) return true;
  if (error) *error = firstWrong;
  return false;
}

// Corrects the drawing in memory, writes it, then optionally measures it again against a model.
// The corrected file is written before the check, so a check that is cancelled or lacks its model
// returns early with the drawing in place but no apply_report.md.
ApplyResult RunApply(const ApplyInput& in) {
  ApplyResult r;
  Start(in.language);
  Notify(in.progress, Apply);
  MapCorrection c;
  std::string err;
  if (!ReadMapCorrection(in.correctionPath, c, &err)) {
    r.status = CorrectionUnreadable;
    r.error = err;
    return r;
  }
  if (!in.pointsPath.empty()) {
    const auto pts = ReadPlanPoints(in.pointsPath);
    // A fit from the points file replaces the stored plan; when no point was read, the plan from
    // the correction file stays in force.
    if (!pts.empty()) c.plan = FitPlanCorrection(pts);
  }
  r.planNote = c.plan.note;
  MapDrawing drawing = ReadMapDxf(in.drawingPath);
  if (!drawing.error.empty()) {
    r.status = MapUnreadable;
    r.error = drawing.error;
    return r;
  }
  std::error_code ec;
  const fs::path outPath = fs::absolute(fs::path(in.outputPath), ec);
  fs::create_directories(outPath.parent_path(), ec);
  // An empty function is enough when the correction names no known cause. If one is named and
  // cannot be computed, ApplyMapCorrection fails with a message naming it.
  const KnownCauseFunction known = c.height.known.empty() ? KnownCauseFunction{} : GeoidKnown(c.height.known, c.crs);
  // The third argument asks for the inverse, hence the negation. The drawing is changed in place,
  // so from here on it holds corrected coordinates.
  if (!ApplyMapCorrection(drawing, c, !in.toTrueSystem, known, &err)) {
    r.status = CorrectionNotComputable;
    r.error = err;
    return r;
  }
  if (!WriteCorrectedMapDxf(in.outputPath, drawing, &err)) {
    r.status = WriteFailed;
    r.error = err;
    return r;
  }
  r.written = static_cast<int>(drawing.entities.size());
  const fs::path reportDir = in.outDir.empty() ? outPath.parent_path() : fs::path(in.outDir);
  fs::create_directories(reportDir, ec);
  (void)WriteMapCorrection((reportDir / "correction_applied.json").string(), c);
  const auto L = [](const std::string& t) { return LocalizeReportText(t); };
  std::string md = "# " + L("Correzione applicata") + "\n\n";
  md += "- " + LocalizeReportFormat("Verso: %s", L(in.toTrueSystem ? "carta portata nel sistema giusto"
                                                                    : "disegno portato nel sistema della carta")
                                                       .c_str()) + "\n";
  md += "- " + LocalizeReportFormat("Quote: %s", L(c.height.valid ? c.height.label : "nessuna").c_str()) + "\n";
  md += "- " + LocalizeReportFormat("Planimetria: %s", PlanSummaryText(c.plan).c_str()) + "\n";
  for (const auto& p : c.plan.points)
    md += "  - " + LocalizeReportFormat(p.check ? "%s (controllo): scarto %s m" : "%s: scarto %s m", p.id.c_str(),
                                        FormatFixed(p.residual, 2).c_str()) + "\n";
  md += "- " + L("Parallasse: invariata per costruzione (cambiano solo le coordinate, non immagini né orientamenti)") +
        "\n";
  md += "- " + LocalizeReportFormat("%d elementi scritti in %s (%d non geometrici non riportati: testi, retini, blocchi)",
                                    r.written, in.outputPath.c_str(), drawing.skipped) + "\n";
  r.predictedResidual = c.height.predictedSigma;
  r.predictedBound = c.height.practical;
  // The check makes sense only towards the true system, where the drawing should match the model.
  // A cancel already set at this point skips the check and the run still ends with its report; one
  // seen later ends it as Cancelled.
  if (!in.checkDsmPath.empty() && in.toTrueSystem && !IsSet(in.cancel)) {
    Notify(in.progress, Verify);
    DsmGrid grid;
    if (!LoadDsmGrid(grid, in.checkDsmPath)) {
      r.status = ModelUnreadable;
      r.error = in.checkDsmPath;
      return r;
    }
    const MapDrawing original = ReadMapDxf(c.map);
    // Layers are surveyed on the map as it was, because a tilt correction makes the heights vary
    // along a contour. The corrected drawing stands in when the original cannot be read.
    const LayerSurvey survey = SurveyMapLayers(original.error.empty() ? original : drawing);
    const auto sampler = [&grid](double x, double y, double* z) { return grid.Sample(x, y, z); };
    const auto measures =
        SampleMapMeasures(drawing.entities, survey, sampler, MeasureOptions(in.progress, in.cancel), nullptr);
    // No known causes are offered and local deformation is allowed whatever the first diagnosis
    // used, so anything systematic that is left has to show up in the general terms.
    const HeightDiagnosis d = DiagnoseHeights(measures, {}, SearchOptions(survey, true, in.progress, Verify, in.cancel));
    if (IsSet(in.cancel)) {
      r.status = Cancelled;
      return r;
    }
    const HeightCorrection h = MakeHeightCorrection(d, {}, d.tolerance);
    double sum = 0;
    for (const auto& m : measures) sum += std::pow(HeightCorrectionAt(h, m.x, m.y, m.mapZ, 0), 2);
    // Root mean square of the correction the new diagnosis would still apply: 0.3 m and 0.4 m at
    // two measures give about 0.35 m. No measures give 0, which avoids a division by zero.
    r.correctionLeft = measures.empty() ? 0 : std::sqrt(sum / measures.size());
    r.residual = d.classSigma[ReferenceClass(d.classCount)];
    r.checked = true;
    // Confirmed needs a diagnosis without error, a leftover strictly below the bound and a
    // residual near the prediction: a predicted 0.20 m allows up to 0.28 m. A bound of 0 can never
    // be met. A prediction that is not confirmed changes the report's wording, not the status.
    r.confirmed = d.error.empty() && r.correctionLeft < r.predictedBound &&
                  r.residual <= 1.15 * r.predictedResidual + 0.05;
    md += "\n## " + L("Verifica dopo la correzione") + "\n\n";
    md += "- " + LocalizeReportFormat("Previsto: nessuna correzione sistematica oltre %s m, residuo %s m.",
                                      FormatFixed(r.predictedBound, 2).c_str(),
                                      FormatFixed(r.predictedResidual, 2).c_str()) + "\n";
    // When the repeated diagnosis failed, its error text takes the place of the chosen label, and
    // the candidate list is not indexed.
    const std::string chosen = d.error.empty() && d.chosen >= 0 ? d.candidates[d.chosen].label : d.error;
    md += "- " + LocalizeReportFormat("Misurato: la diagnosi rifatta sceglie \"%s\"; correzione rimasta %s m (scarto "
                                      "quadratico); residuo %s m su %d misure.",
                                      L(chosen).c_str(), FormatFixed(r.correctionLeft, 2).c_str(),
                                      FormatFixed(r.residual, 2).c_str(), static_cast<int>(measures.size())) + "\n";
    md += "- " + (r.confirmed ? LocalizeReportFormat("Esito: %s", L("previsione confermata").c_str())
                              : LocalizeReportFormat("Esito: %d elementi corretti. Da fare: confrontare il residuo %s m "
                                                     "con %s m nella diagnosi rifatta.",
                                                     r.written, FormatFixed(r.residual, 2).c_str(),
                                                     FormatFixed(r.predictedResidual, 2).c_str())) + "\n";
  }
  // The report's path is handed back once its write was attempted; a folder
  // that refuses the file does not fail the correction already written.
  const fs::path reportPath = reportDir / "apply_report.md";
  r.reportPath = reportPath.string();
  std::ofstream rep(reportPath, std::ios::binary | std::ios::trunc);
  if (rep) rep << md;
  return r;
}

}  // namespace lumetra::mapupdate
