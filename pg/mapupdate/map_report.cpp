#include "pg/mapupdate/map_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include "base/json.h"
#include <sstream>

#include "base/atomic_file.h"
#include "base/text.h"
#include "pg/mapupdate/map_update.h"
#include "pg/mapupdate/report_charts.h"
#include "pg/mapupdate/report_text.h"
#include "pg/output_stamp.h"

namespace lumetra::mapupdate {

namespace {

// The box of the measures: lowest x, lowest y, highest x, highest y.
std::array<double, 4> MeasureBox(const std::vector<MapMeasure>& ms) {
  std::array<double, 4> box{ms[0].x, ms[0].y, ms[0].x, ms[0].y};
  for (const auto& m : ms) {
    box[0] = std::min(box[0], m.x), box[1] = std::min(box[1], m.y);
    box[2] = std::max(box[2], m.x), box[3] = std::max(box[3], m.y);
  }
  return box;
}

// The plan verdict in the report language, numbers with its separator.
std::string PlanVerdictText(const HeightDiagnosis& d) {
  const double magnitude = std::hypot(d.shiftX, d.shiftY);
  if (d.flatTerrain)
    return LocalizeReportFormat("Il terreno e' pianeggiante (pendenza mediana %s%%): le curve non dicono se la pianta "
                                "e' spostata. Da fare: collimare punti se si vuole la verifica.",
                                FormatReportNumber(d.medianSlope * 100, 1).c_str());
  if (d.shiftSignificant)
    return LocalizeReportFormat(
        "Spostamento stimato %s m verso %s (incertezza %s m verso %s, %s m nella direzione meglio determinata). Da "
        "fare: collimare punti per confermarlo e correggerlo.",
        FormatReportNumber(magnitude, 1).c_str(),
        LocalizeReportText(CompassDirectionName(std::atan2(d.shiftY, d.shiftX) * 180 / 3.141592653589793)).c_str(),
        FormatReportNumber(d.shiftSigmaMax, 1).c_str(),
        LocalizeReportText(CompassDirectionName(d.shiftSigmaAngle)).c_str(),
        FormatReportNumber(d.shiftSigmaMin, 1).c_str());
  return LocalizeReportFormat(
      "Planimetria congruente entro la precisione della carta (spostamento stimato %s m, incertezza fino a %s m).",
      FormatReportNumber(magnitude, 1).c_str(), FormatReportNumber(d.shiftSigmaMax, 1).c_str());
}

std::string FileName(const std::string& p) { return std::filesystem::path(p).filename().string(); }

}  // namespace

bool WriteMapUpdateReport(const std::string& folder, const ReportInput& in, std::string* error) {
  if (!in.drawing || !in.survey || !in.measures || !in.diagnosis) {
    if (error) *error = "rapporto: dati mancanti";
    return false;
  }
  const HeightDiagnosis& d = *in.diagnosis;
  const auto& ms = *in.measures;
  const bool usable = d.error.empty() && d.chosen >= 0;
  const int ref = ReferenceClass(d.classCount);
  int outliers = 0;
  for (uint8_t o : d.outliers) outliers += o != 0;
  nlohmann::json facts;
  facts["for_the_writer"] = "Use only the figures of this file.";
  facts["map"] = FileName(in.mapPath);
  facts["model"] = FileName(in.modelPath);
  facts["provenance"] = ::pg::MakeProvenanceStamp("map-update-report");

  // The title block and the summary at the top, then the three sections and
  // the to-do list.
  ReportWriter summary, doc;
  summary.Heading(1, LocalizeReportFormat("Aggiornamento cartografia: %s", FileName(in.mapPath).c_str()));
  summary.Paragraph(LocalizeReportFormat("Carta %s contro il modello %s%s.", FileName(in.mapPath).c_str(),
                                         FileName(in.modelPath).c_str(),
                                         in.modelCrs.empty() ? "" : (" (" + in.modelCrs + ")").c_str()));
  summary.Paragraph("Il rapporto segue la procedura: studio del dataset, diagnosi, soluzione con il risultato "
                    "previsto. dz e' sempre la quota del modello meno quella della carta nello stesso punto.");
  if (usable) {
    const CauseCandidate& chosen = d.candidates[d.chosen];
    summary.Paragraph(LocalizeReportFormat(
        "Le differenze di quota sono spiegate da: %s; residuo %s m (%s la tolleranza di %s m)%s.",
        LocalizeReportText(chosen.label).c_str(), FormatReportNumber(d.classSigma[ref], 2).c_str(),
        LocalizeReportText(d.withinTolerance ? "entro" : "oltre").c_str(), FormatReportNumber(d.tolerance, 2).c_str(),
        LocalizeReportText(d.residualStructure ? "; resta una struttura nei residui" : ", nessuna struttura residua")
            .c_str()));
  }

  doc.Heading(2, "1. Studio del dataset");
  doc.Heading(3, "La carta, letta da sola");
  const auto& s = in.survey;
  std::vector<std::string> mapItems;
  mapItems.push_back(LocalizeReportFormat("%d elementi su %s x %s m.", static_cast<int>(in.drawing->entities.size()),
                                          FormatReportNumber(s->xMax - s->xMin, 0).c_str(),
                                          FormatReportNumber(s->yMax - s->yMin, 0).c_str()));
  if (s->contourInterval > 0) {
    const std::string index =
        s->indexLayer.empty() ? "" : LocalizeReportFormat(", direttrici sullo strato %s", s->indexLayer.c_str());
    mapItems.push_back(LocalizeReportFormat("Equidistanza %s m, misurata dal passo di %d livelli%s.",
                                            FormatReportNumber(s->contourInterval, s->contourInterval < 1 ? 2 : 1).c_str(),
                                            s->contourLevels, index.c_str()));
  } else {
    mapItems.push_back("Nessuna equidistanza: niente curve di livello riconosciute.");
  }
  const std::string levels = LocalizeReportText(ContourLevelsVerdict(s->levelHeights));
  mapItems.push_back(s->levelHeights == 2 ? LocalizeReportFormat("Quote delle curve %s (%s m).", levels.c_str(),
                                                                 FormatReportNumber(s->levelOffset, 3).c_str())
                                          : LocalizeReportFormat("Quote delle curve %s.", levels.c_str()));
  const std::string scale = s->scale != 0 ? "1:" + std::to_string(s->scale) : LocalizeReportText("non presumibile");
  mapItems.push_back(LocalizeReportFormat(
      "Scala presunta %s (%s); precisioni di partenza: planimetria %s m, curve %s m, punti e linee %s m, poi "
      "ristimate dai residui.",
      scale.c_str(), LocalizeReportText(s->scaleBasis).c_str(), FormatReportNumber(s->sigmaPlan, 2).c_str(),
      FormatReportNumber(s->sigmaContour, 2).c_str(), FormatReportNumber(s->sigmaSpot, 2).c_str()));
  doc.BulletList(mapItems);
  std::vector<std::vector<std::string>> layerRows;
  for (const auto& l : in.survey->layers)
    layerRows.push_back({l.name.empty() ? "0" : l.name, LayerRoleName(l.role), l.used ? "usato" : "escluso",
                         std::to_string(l.entities), std::to_string(l.vertices),
                         FormatReportNumber(l.zMin, 2) + " .. " + FormatReportNumber(l.zMax, 2), l.reason});
  doc.Table({"strato", "ruolo", "uso", "elementi", "vertici", "quote", "perche'"}, layerRows);
  doc.Heading(3, "Le misure");
  doc.Paragraph(LocalizeReportFormat(
      "%d punti candidati sugli elementi usati, %d misurati su %d elementi. Esclusi: %d fuori dal modello, %d in "
      "vegetazione o colture (bosco della carta o superficie ruvida), %d su pieghe strette delle curve.",
      static_cast<int>(in.stats.candidates), static_cast<int>(in.stats.measured), static_cast<int>(in.stats.features),
      static_cast<int>(in.stats.outsideModel), static_cast<int>(in.stats.raised), static_cast<int>(in.stats.bends)));
  facts["sampling"] = {{"candidates", in.stats.candidates}, {"outside_model", in.stats.outsideModel},
                       {"raised", in.stats.raised},         {"bends", in.stats.bends},
                       {"measured", in.stats.measured},     {"features", in.stats.features}};

  const bool plates = usable && ms.size() >= 20 && d.outliers.size() == ms.size() && d.residuals.size() == ms.size();
  if (plates) {
    std::vector<double> aboutMedian;
    for (const auto& m : ms) aboutMedian.push_back(m.dz - d.medianBefore);
    const double r = NiceHalfRange(aboutMedian);
    doc.AddPlate(PlanValueMap(ms, MeasureBox(ms),
                              [&](uint64_t i, double* v) {
                                *v = ms[i].dz - d.medianBefore;
                                return d.outliers[i] == 0;
                              },
                              r, "m", false),
                 LocalizeReportFormat("dz misurato (modello - carta) meno il suo valore mediano %s m. Un andamento "
                                      "regolare su tutto il blocco indica una causa sistematica.",
                                      FormatReportNumber(d.medianBefore, 2).c_str()));
    std::vector<double> xs, ys;
    for (size_t i = 0; i < ms.size(); ++i)
      if (d.outliers[i] == 0) xs.push_back(ms[i].mapZ), ys.push_back(ms[i].dz);
    if (!xs.empty()) {
      const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
      if (*hi > *lo)
        doc.AddPlate(DensityScatterChart(xs, ys, *lo, *hi, d.medianBefore - r, d.medianBefore + r,
                                         "quota della carta (m)", "dz (m)", false, 0, 0, "", true),
                     "dz contro la quota della carta, con la mediana per fascia di quota. Una pendenza indica le "
                     "quote in scala (focale del modello o della carta). Se le quote alte stanno tutte da una parte "
                     "del blocco, qui si vede anche il basculamento; la diagnosi li separa (tavola del termine di "
                     "quota).");
    }
  }

  doc.Heading(2, "2. Diagnosi");
  if (!usable) {
    doc.Paragraph(LocalizeReportFormat("Nessuna diagnosi: %s", LocalizeReportText(d.error).c_str()));
    facts["diagnosis"] = {{"error", d.error}};
  } else {
    const CauseCandidate& ch = d.candidates[d.chosen];
    doc.Paragraph(LocalizeReportFormat("Prima di ogni correzione: dz mediano %s m, dispersione %s m.",
                                       FormatReportNumber(d.medianBefore, 2).c_str(),
                                       FormatReportNumber(d.spreadBefore, 2).c_str()));
    std::vector<std::vector<std::string>> candRows;
    for (size_t i = 0; i < d.candidates.size() && i < 12; ++i) {
      const auto& c = d.candidates[i];
      const std::string label = LocalizeReportText(c.label);
      candRows.push_back({static_cast<int>(i) == d.chosen ? LocalizeReportFormat("scelta: %s", label.c_str()) : label,
                          c.valid ? FormatReportNumber(c.criterion, 1) : "-", std::to_string(c.params),
                          FormatReportNumber(c.residualSigma, 3), std::to_string(c.used)});
    }
    doc.Table({"spiegazione", "criterio", "parametri", "residuo (m)", "misure usate"}, candRows);
    std::vector<std::vector<std::string>> termRows;
    nlohmann::json terms = nlohmann::json::array();
    for (const auto& t : ch.termValues) {
      termRows.push_back({t.name, FormatReportNumber(t.value, 3), FormatReportNumber(t.sigma, 3)});
      terms.push_back({{"name", t.name}, {"value", t.value}, {"sigma", t.sigma}});
    }
    if (!termRows.empty()) doc.Table({"termine", "valore", "incertezza"}, termRows);
    std::vector<std::vector<std::string>> classRows;
    for (int c = 0; c < 3; ++c)
      classRows.push_back({PointClassName(c), std::to_string(d.classCount[c]), FormatReportNumber(d.classSigma[c], 3)});
    doc.Table({"classe", "misure", "residuo (m)"}, classRows);
    if (plates) {
      std::vector<double> kept;
      for (size_t i = 0; i < ms.size(); ++i)
        if (d.outliers[i] == 0) kept.push_back(d.residuals[i]);
      doc.AddPlate(PlanValueMap(ms, MeasureBox(ms),
                                [&](uint64_t i, double* v) {
                                  *v = d.residuals[i];
                                  return d.outliers[i] == 0;
                                },
                                NiceHalfRange(kept), "m", false),
                   "Residuo dopo la spiegazione scelta. Bande lungo valli e crinali indicano la generalizzazione "
                   "delle curve o uno spostamento planimetrico; macchie isolate, zone cambiate.");
      doc.AddPlate(PlanValueMap(ms, MeasureBox(ms),
                                [&](uint64_t i, double* v) {
                                  *v = 1;
                                  return d.outliers[i] != 0;
                                },
                                1, "", true),
                   "Misure scartate (rosso): dove il terreno non e' piu' quello della carta. E' anche la mappa di "
                   "dove aggiornare.");
    }
    if (d.checkCount > 0)
      doc.Paragraph(LocalizeReportFormat("Verifica su %d misure tenute da parte: da %s m a %s m.",
                                         static_cast<int>(d.checkCount), FormatReportNumber(d.checkBefore, 2).c_str(),
                                         FormatReportNumber(d.checkAfter, 2).c_str()));
    if (d.moranI != 0 || d.moranZ != 0)
      doc.Paragraph(LocalizeReportFormat(
          "Struttura residua: indice di Moran %s (z %s): %s.", FormatReportNumber(d.moranI, 2).c_str(),
          FormatReportNumber(d.moranZ, 1).c_str(),
          LocalizeReportText(d.residualStructure ? "i residui vicini si somigliano, resta qualcosa di sistematico"
                                                 : "nessuna struttura, resta il rumore della carta")
              .c_str()));
    doc.Heading(3, "Planimetria");
    if (!d.planEstimated) {
      doc.Paragraph("Planimetria non diagnosticata.");
    } else {
      doc.Paragraph(PlanVerdictText(d));
      std::vector<std::vector<std::string>> quarterRows;
      for (const QuadrantShift& q : d.quadrants)
        if (q.count >= 30)
          quarterRows.push_back({CompassDirectionName(std::atan2((q.yMin + q.yMax) / 2 - d.y0,
                                                                 (q.xMin + q.xMax) / 2 - d.x0) *
                                                      180 / 3.141592653589793),
                                 FormatReportNumber(q.dx, 2), FormatReportNumber(q.dy, 2), std::to_string(q.count)});
      if (!quarterRows.empty()) {
        doc.Table({"quadrante", "est (m)", "nord (m)", "misure"}, quarterRows);
        doc.AddInlineFigure(QuadrantShiftChart(d, MeasureBox(ms)),
                            "Spostamento planimetrico stimato dalla morfologia, per quadrante.");
      }
    }
    nlohmann::json changed = nlohmann::json::array();
    if (in.changed && !in.changed->empty()) {
      doc.Paragraph(LocalizeReportFormat("Elementi della carta che non corrispondono piu' al terreno (zone cambiate o "
                                         "elementi errati): %d, con %d misure scartate.",
                                         static_cast<int>(in.changed->size()), outliers));
      std::vector<std::vector<std::string>> rows;
      for (const auto& f : *in.changed) {
        rows.push_back({std::to_string(f.feature), f.layer.empty() ? "0" : f.layer, std::to_string(f.measures),
                        FormatReportNumber(f.medianDz, 2), FormatFixed(f.x, 2) + " " + FormatFixed(f.y, 2)});
        changed.push_back({{"feature", f.feature}, {"layer", f.layer}, {"measures", f.measures},
                           {"median_dz_m", f.medianDz}, {"x", f.x}, {"y", f.y}});
      }
      doc.Table({"elemento", "strato", "misure scartate", "differenza mediana (m)", "posizione"}, rows);
    } else {
      doc.Paragraph("Nessun elemento della carta e' stato scartato.");
    }
    facts["diagnosis"] = {{"chosen", ch.label},
                          {"terms", terms},
                          {"median_before_m", d.medianBefore},
                          {"spread_before_m", d.spreadBefore},
                          {"tolerance_m", d.tolerance},
                          {"within_tolerance", d.withinTolerance},
                          {"class_sigma_m", d.classSigma},
                          {"class_count", d.classCount},
                          {"check_before_m", d.checkBefore},
                          {"check_after_m", d.checkAfter},
                          {"check_count", d.checkCount},
                          {"moran_i", d.moranI},
                          {"moran_z", d.moranZ},
                          {"residual_structure", d.residualStructure},
                          {"plan", {{"estimated", d.planEstimated},
                                    {"shift_east_m", d.shiftX},
                                    {"shift_north_m", d.shiftY},
                                    {"sigma_max_m", d.shiftSigmaMax},
                                    {"sigma_min_m", d.shiftSigmaMin},
                                    {"flat_terrain", d.flatTerrain},
                                    {"median_slope", d.medianSlope},
                                    {"significant", d.shiftSignificant},
                                    {"text", DecimalCommasInText(PlanVerdictText(d))}}},
                          {"changed_features", changed}};

    doc.Heading(2, "3. Soluzione con il risultato previsto");
    const bool systematic = ch.terms != 0 || ch.knownIndex >= 0;
    std::vector<double> absDz;
    for (const auto& m : ms) absDz.push_back(std::abs(m.dz));
    const double beforeTypical = 1.4826 * UpperMedian(absDz);
    const double precision = d.classSigma[ref];
    doc.Paragraph(systematic ? LocalizeReportFormat("Correzione delle quote: %s; residuo previsto %s m (tolleranza %s m).",
                                                    LocalizeReportText(ch.label).c_str(),
                                                    FormatReportNumber(precision, 2).c_str(),
                                                    FormatReportNumber(d.tolerance, 2).c_str())
                             : "Nessun errore sistematico: la carta non richiede una correzione delle quote.");
    doc.Paragraph("Planimetria: nessun punto collimato, planimetria non corretta.");
    if (systematic && plates) {
      // Measures of the reference class kept by the diagnosis, before and after the height correction.
      std::vector<double> raw, after;
      for (size_t i = 0; i < ms.size(); ++i) {
        if (d.outliers[i] != 0 || ms[i].cls != ref) continue;
        raw.push_back(ms[i].dz);
        after.push_back(d.residuals[i]);
      }
      if (raw.size() >= 20)
        doc.AddInlineFigure(
            ToleranceChart(raw, after, std::max(2 * d.tolerance, NiceHalfRange(raw)), d.tolerance,
                           "prima della correzione", "dopo la correzione (prevista)"),
            LocalizeReportFormat("Differenze fra carta e nuovo rilievo, prima e dopo. Dopo la correzione il %s%% "
                                 "delle misure sta entro due volte la tolleranza della carta.",
                                 FormatReportNumber(PercentWithinTwoTolerances(false, {}, after, d.tolerance), 0)
                                     .c_str()));
    }
    facts["changed_measures"] = outliers;
    if (d.classCount[ref] >= 20)
      facts["budget"] = {{"systematic_errors", systematic},
                         {"before_typical_m", beforeTypical},
                         {"after_plan_typical_m", precision},
                         {"map_precision_m", precision}};
  }
  // The summary and the to-do list, from the finished figures.
  const bool hasBudget = facts.contains("budget");
  const bool systematicErrors = usable && hasBudget && facts["budget"]["systematic_errors"].get<bool>();
  const bool shifted = usable && d.planEstimated && d.shiftSignificant;
  std::vector<std::string> summaryItems, todo;
  summaryItems.push_back(LocalizeReportFormat("%d elementi della carta letti, %d punti misurati su %d elementi.",
                                              static_cast<int>(in.drawing->entities.size()),
                                              static_cast<int>(in.stats.measured), static_cast<int>(in.stats.features)));
  if (usable && hasBudget) {
    const double before = facts["budget"]["before_typical_m"].get<double>();
    const double after = facts["budget"]["after_plan_typical_m"].get<double>();
    summaryItems.push_back(
        systematicErrors
            ? LocalizeReportFormat(
                  "Correzione individuata (%s): la differenza tipica fra carta e rilievo scende da %s m a %s m.",
                  LocalizeReportText(RemoveGeneralisationCause(d.candidates[d.chosen].label)).c_str(),
                  FormatReportNumber(before, 1).c_str(), FormatReportNumber(after, 1).c_str())
            : LocalizeReportFormat("Carta e rilievo sono coerenti: differenza tipica %s m, nessun errore sistematico.",
                                   FormatReportNumber(after, 1).c_str()));
  }
  if (usable && d.planEstimated && !d.flatTerrain && !d.shiftSignificant)
    summaryItems.push_back("Planimetria congruente entro la precisione della carta.");
  if (usable) {
    if (systematicErrors) todo.push_back("Applicare la correzione con Correggi e rifare la diagnosi sulla carta corretta.");
    if (shifted)
      todo.push_back(LocalizeReportFormat(
          "Spostamento stimato %s m verso %s: collimare punti per confermarlo e correggerlo.",
          FormatReportNumber(std::hypot(d.shiftX, d.shiftY), 1).c_str(),
          LocalizeReportText(CompassDirectionName(std::atan2(d.shiftY, d.shiftX) * 180 / 3.141592653589793)).c_str()));
    else if (d.planEstimated && d.flatTerrain)
      todo.push_back("Pianta non verificabile dalle curve su questo terreno: collimare punti se si vuole la verifica.");
    if (d.residualStructure)
      todo.push_back("Guardare la mappa dei residui prima di consegnare: resta un andamento locale.");
    const int changedMeasures = hasBudget ? facts.value("changed_measures", 0) : 0;
    if (changedMeasures > 0)
      todo.push_back(LocalizeReportFormat("Aggiornare le %d misure in zone cambiate: sono nella mappa degli scarti.",
                                          changedMeasures));
    if (!d.withinTolerance) todo.push_back("Il residuo supera la tolleranza: controllare la carta a mano.");
    if (systematicErrors || shifted)
      todo.push_back("Per la conferma finale: punti collimati o noti al cliente stabiliscono quale prodotto seguire.");
  } else {
    todo.push_back(LocalizeReportFormat("Rifare l'analisi con piu' misure o controllare i dati: %s.",
                                        LocalizeReportText(d.error).c_str()));
  }
  summary.Heading(2, "In sintesi");
  summary.BulletList(summaryItems);
  doc.Heading(2, "Cosa resta da fare");
  if (todo.empty())
    doc.Paragraph("Niente: la carta si puo' usare cosi' com'e'.");
  else
    doc.BulletList(todo);
  doc.Paragraph(LocalizeReportFormat("Fatto con %s", ::pg::MakeProvenanceStamp("map-update-report").c_str()));

  namespace fs = std::filesystem;
  const fs::path dir(folder);
  const std::string html = "<!DOCTYPE html>\n<html lang=\"" + ReportLanguage() +
                           "\"><head><meta charset=\"utf-8\"><title>" +
                           base::HtmlEscape(LocalizeReportFormat("Aggiornamento cartografia: %s",
                                                                 FileName(in.mapPath).c_str())) +
                           "</title></head><body>\n" +
                           summary.html.str() + doc.html.str() + "</body></html>\n";
  // Write failures past the check of the inputs are not reported.
  (void)base::WriteFileAtomic(dir / "facts.json", facts.dump(2) + "\n");
  (void)base::WriteFileAtomic(dir / "report.html", html);
  (void)base::WriteFileAtomic(dir / "report.md", summary.markdown.str() + doc.markdown.str());
  for (const ReportFigure& f : doc.figures)
    (void)base::WriteFileAtomic(dir / f.fileName, std::string(f.png.begin(), f.png.end()));
  return true;
}

}  // namespace lumetra::mapupdate
