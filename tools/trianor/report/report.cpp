/*
 * Turns a finished run into a report in Markdown and HTML with its figures as separate SVG files.
 * WriteReport sets the language, gathers the totals that several sections need in one Shared
 * value, and lets the Add functions append headings, tables and charts to one ReportDocument. The
 * order of those calls is the order of the sections in the report. The run is read and not
 * changed, and nothing reaches the disk until the document is complete. The Italian texts in the
 * code are also the keys for the translation, so the language must be set before the first section
 * is built.
 */
#include "tools/trianor/report/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <fstream>
#include <system_error>

#include "tools/trianor/adjust/staged_adjustment.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/report/report_charts.h"
#include "tools/trianor/report/report_document.h"
#include "tools/trianor/report/report_text.h"

namespace lumetra::at {

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Cells = std::vector<std::string>;

// 180 / pi, from radians to degrees: 0.001 rad is shown as 0.0573 degrees.
constexpr double kDegrees = 57.29577951308232;

// The Italian text is the lookup key, so a change of wording here must be matched where the
// translations are kept. The result is a temporary string: its c_str() may be used inside the same
// call, as done below, but must not be stored.
std::string T(const char* italian) { return ReportTranslate(italian); }
std::string Plain(long long n) { return std::to_string(n); }

// The align text has one letter per column, l for left and r for right, so it must grow or shrink
// together with the header and the rows.
void Table(ReportDocument& doc, Cells header, Rows rows, std::string align, bool collapsible = false,
           const std::string& caption = "") {
  doc.AddTable(header, rows, align, collapsible, caption);
}

void Figure(ReportDocument& doc, const std::string& file, std::string svg, const std::string& caption) {
  doc.AddFigure(file, svg, caption);
}

// An index out of range, such as -1 for an unknown image, gives an empty name and not an error.
// The empty string is static because a reference is returned; any other result points into the run
// and is valid as long as the run is.
const std::string& ImageName(const AtRun& run, int index) {
  static const std::string none;
  return index >= 0 && index < static_cast<int>(run.images.size()) ? run.images[static_cast<size_t>(index)].name
                                                                   : none;
}

// What several sections share.
struct Shared {
  std::vector<ImageResidual> residuals;
  std::vector<double> magnitudes;
  // The index is the number of oriented images that see a point. Entry 15 also collects the larger
  // numbers, and entries 0 and 1 stay at zero because such points are not counted.
  std::array<long, 16> multiplicity{};
  long tiePoints = 0, observations = 0;
  int oriented = 0;
  int gnssResiduals = 0;
  // In metres. The three RMS fields hold sums of squares until the end of ComputeShared, and stay
  // 0 when no image has a GNSS residual.
  double rmsE = 0, rmsN = 0, rmsH = 0, largestGnss = 0;
  double totalSeconds = 0;
};

// One pass over the tracks, the images and the output poses, so that the sections print the same
// totals. The sections that show GNSS figures must test gnssResiduals first, because zero RMS
// values also stand for "no data".
Shared ComputeShared(const AtRun& run) {
  Shared s;
  s.residuals = CollectImageResiduals(run);
  for (const ImageResidual& r : s.residuals) s.magnitudes.push_back(std::hypot(r.dx, r.dy));
  for (const Track& track : run.tracks) {
    if (!track.valid) continue;
    // Counts the rays from oriented images, not the raw observations. A track measured in three
    // images of which one was left out counts as a point of multiplicity 2.
    long n = 0;
    for (const TrackObservation& o : track.observations)
      if (o.imageIndex >= 0 && o.imageIndex < static_cast<int>(run.images.size()) &&
          run.images[static_cast<size_t>(o.imageIndex)].oriented)
        ++n;
    // With fewer than two rays in oriented images the point is not fixed by the block, so it is
    // left out of all three totals.
    if (n < 2) continue;
    // A point seen in 22 images goes into entry 15, while the observation total below still grows
    // by 22. The mean multiplicity is therefore not affected by the cap.
    ++s.multiplicity[static_cast<size_t>(std::min<long>(n, 15))];
    ++s.tiePoints;
    s.observations += n;
  }
  for (const AtImage& image : run.images) s.oriented += image.oriented;
  for (const ProjectedImage& pose : run.output.images) {
    if (!pose.hasGnssResidual) continue;
    const Vec3d& r = pose.gnssResidual;
    ++s.gnssResiduals;
    s.rmsE += r[0] * r[0];
    s.rmsN += r[1] * r[1];
    s.rmsH += r[2] * r[2];
    // The largest value is a length in space, while the RMS values are per axis. It can exceed
    // what the three RMS values suggest.
    s.largestGnss = std::max(s.largestGnss, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
  }
  // Turns the sums into RMS values, and avoids a division by zero when the block has no GNSS.
  if (s.gnssResiduals > 0) {
    s.rmsE = std::sqrt(s.rmsE / s.gnssResiduals);
    s.rmsN = std::sqrt(s.rmsN / s.gnssResiduals);
    s.rmsH = std::sqrt(s.rmsH / s.gnssResiduals);
  }
  for (const StageTime& phase : run.stageTimes) s.totalSeconds += phase.seconds;
  return s;
}

// Rows that depend on optional data, such as the ground sample distance, the adjustment or the
// GNSS, are left out when that data is missing, so the table varies in length from run to run.
void AddSummary(ReportDocument& doc, const AtRun& run, const Shared& s) {
  doc.AddHeading(2, T("Sintesi"));
  doc.AddParagraph("**" + ReportFormat(T("Orientate %d immagini su %zu.").c_str(), s.oriented, run.images.size()) + "**");
  Rows rows;
  rows.push_back({T("Immagini orientate"), ReportFormat(T("%d su %zu").c_str(), s.oriented, run.images.size())});
  rows.push_back({T("Camere (autocalibrate)"), Plain(static_cast<long long>(run.cameras.size()))});
  rows.push_back({T("Punti di legame"), FormatCount(s.tiePoints)});
  rows.push_back({T("Osservazioni immagine"), FormatCount(s.observations)});
  // The cast avoids an integer division: 7 observations on 2 points give 3.50 and not 3. Without
  // points the cell is a dash.
  rows.push_back({T("Molteplicità media"),
                  s.tiePoints ? FormatDecimal(static_cast<double>(s.observations) / s.tiePoints, 2) : "-"});
  if (run.verdict.gsdM > 0) rows.push_back({T("GSD mediana"), FormatDecimal(run.verdict.gsdM * 100, 2) + " cm"});
  if (!run.adjustStages.empty()) {
    // The last stage is taken as the final adjustment, so the order of adjustStages matters here.
    const AdjustStageResult& last = run.adjustStages.back();
    rows.push_back({T("Sigma zero a posteriori"), FormatDecimal(last.sigma0, 3)});
    rows.push_back({T("RMS dei residui immagine"), FormatDecimal(last.rmsPx, 3) + " px"});
    rows.push_back({T("Sigma a priori: immagine"), FormatDecimal(run.imageSigmaPx, 3) + " px"});
  }
  if (s.gnssResiduals > 0) {
    // One counter for each GNSS class from 0 to 5; images with another value are not counted. The
    // sentence below names the classes in the order 3, 2, 1, 4, 0, 5, so the arguments must keep
    // that order and not the order of the index.
    int classes[6] = {0, 0, 0, 0, 0, 0};
    for (const AtImage& image : run.images)
      if (image.hasGnss && image.gnssClass >= 0 && image.gnssClass <= 5) ++classes[image.gnssClass];
    rows.push_back({T("Posizioni GNSS"),
                    ReportFormat(T("%d RTK fisso, %d RTK float, %d GNSS singolo, %d da file, %d senza indicazione, %d dalla georeferenziazione delle immagini")
                                     .c_str(),
                                 classes[3], classes[2], classes[1], classes[4], classes[0], classes[5])});
    // Elements 0 and 2 are printed, as one sigma for the plane and one for the height. They are
    // metres, shown as centimetres.
    rows.push_back({T("Sigma a priori: GNSS (plan., quota)"), FormatDecimal(run.gnssSigmaUsed[0] * 100, 1) + " / " +
                                                                   FormatDecimal(run.gnssSigmaUsed[2] * 100, 1) + " cm"});
    rows.push_back({T("RMS residui GNSS (Est, Nord, Quota)"), FormatDecimal(s.rmsE * 100, 1) + " / " +
                                                                   FormatDecimal(s.rmsN * 100, 1) + " / " +
                                                                   FormatDecimal(s.rmsH * 100, 1) + " cm"});
  }
  int control = 0, check = 0;
  // The conditional picks one of the two counters itself, not a copy, so the increment goes to the
  // right one.
  for (const GroundPoint& g : run.groundPoints) (g.isCheck ? check : control)++;
  rows.push_back({T("Punti d'appoggio / di controllo"), ReportFormat("%d / %d", control, check)});
  rows.push_back({T("Tempo totale"), FormatDecimal(s.totalSeconds / 60, 1) + " min"});
  Table(doc, {T("Voce"), T("Valore")}, std::move(rows), "lr");
}

// `gsd`: the block's median ground sample distance, metres.
std::string FindingSentence(const VerdictReason& f, double gsd) {
  // Counts travel in the same double fields as the measured values, so they are turned back into
  // whole numbers for printing.
  auto count = [](double x) { return FormatCount(static_cast<std::int64_t>(x)); };
  // The code decides how value, limit and detail are read. For not_oriented they are two counts
  // and a list of names, for rms_high two numbers in pixels, for rtk_inconsistent a length in
  // metres. A new code needs a sentence that follows the units of whoever fills these fields.
  const std::string& c = f.code;
  // Points into the text held by f, so it is valid until this function returns.
  const char* d = f.detail.c_str();
  auto fmt = [](const char* key) { return std::string(ReportTranslate(key)); };
  if (c == "free_datum")
    return fmt("blocco libero, senza GNSS né punti d'appoggio: posizione, orientamento e scala sono arbitrari, le "
               "grandezze in metri del rapporto sono in unità del blocco");
  if (c == "not_oriented")
    return ReportFormat(fmt("%s immagini su %s non agganciate al blocco: %s").c_str(), count(f.value).c_str(),
                        count(f.limit).c_str(), d);
  if (c == "rms_high")
    return ReportFormat(fmt("RMS dei residui immagine %s px (oltre %s px)").c_str(), FormatDecimal(f.value, 2).c_str(),
                        FormatDecimal(f.limit, 1).c_str());
  if (c == "sigma0")
    return ReportFormat(
        fmt("sigma zero %s fuori dall'intervallo 0,6-1,6: i pesi a priori non sono coerenti con i residui").c_str(),
        FormatDecimal(f.value, 2).c_str());
  if (c == "weak_images")
    return ReportFormat(fmt("%s immagini con meno di 100 osservazioni: %s").c_str(), count(f.value).c_str(), d);
  // The value is in metres and printed in centimetres: 0.153 becomes 15.3. The limit of 10 cm is
  // part of the sentence and is not read from the reason, so both must be changed together.
  if (c == "rtk_inconsistent")
    return ReportFormat(fmt("posizioni RTK fisse con residui planimetrici di %s cm (oltre 10 cm): offset "
                            "dell'antenna, ritardo di sincronizzazione o fix non affidabili")
                            .c_str(),
                        FormatDecimal(f.value * 100, 1).c_str());
  if (c == "gnss_large")
    return ReportFormat(fmt("residui GNSS planimetrici di %s m: posizioni GNSS poco affidabili").c_str(),
                        FormatDecimal(f.value, 1).c_str());
  // Both codes share the numbers and differ in the sentence. The error is given in centimetres and
  // as a multiple of the ground sample distance: 0.03 m with a distance of 0.02 m reads 3.0 cm
  // (1.5 GSD). When that distance is unknown the multiple is printed as 0.
  if (c == "check_points" || c == "control_points")
    return ReportFormat(fmt(c == "check_points" ? "RMS dei punti di controllo %s cm (%s GSD)"
                                                : "RMS dei punti d'appoggio %s cm (%s GSD)")
                            .c_str(),
                        FormatDecimal(f.value * 100, 1).c_str(), FormatDecimal(gsd > 0 ? f.value / gsd : 0, 1).c_str());
  if (c == "ground_unmeasured")
    return ReportFormat(fmt("%s punti su %s senza almeno due misure sulle immagini, non usati: %s").c_str(),
                        count(f.value).c_str(), count(f.limit).c_str(), d);
  if (c == "no_ground_points")
    return fmt("con punti d'appoggio o di controllo l'accuratezza assoluta si verifica sul terreno: ora poggia sul "
               "GNSS di bordo");
  if (c == "correlation")
    return ReportFormat(fmt("parametri della camera %s legati fra loro (%s): strisciate incrociate, quote diverse o "
                            "punti d'appoggio li separano")
                            .c_str(),
                        d, FormatDecimal(f.value, 3).c_str());
  if (c == "nadir_lens_held")
    return ReportFormat(fmt("camera %s: con sole foto nadirali la focale viene dai dati della camera: su terreno "
                            "piatto le foto da sole non la separano dall'altezza di volo")
                            .c_str(),
                        d);
  if (c == "factory_held")
    return ReportFormat(fmt("camera %s: focale e centro dalla calibrazione di fabbrica scritta nelle foto, che tiene "
                            "ferma la quota del modello anche senza punti d'appoggio")
                            .c_str(),
                        d);
  if (c == "nadir_no_lens")
    return ReportFormat(fmt("camera %s: con sole foto nadirali e senza dati della camera la focale resta incerta e "
                            "con lei la quota degli edifici. Da fare: aggiungi il certificato di calibrazione, oppure "
                            "qualche foto obliqua della stessa camera")
                            .c_str(),
                        d);
  if (c == "calibration_held")
    return ReportFormat(fmt("camera %s calibrata: focale e punto principale tenuti dal certificato, perché senza "
                            "punti d'appoggio il GNSS da solo non separa la focale dalla quota del terreno")
                            .c_str(),
                        d);
  // The value is already a percentage. The doubled percent sign is needed because this text goes
  // through ReportFormat; sentences returned without formatting must not double it.
  if (c == "focal_drift")
    return ReportFormat(fmt("focale della camera calibrata %s, cambiata del %s%% rispetto al certificato: senza "
                            "punti d'appoggio sposta tutto il modello in quota (circa la stessa percentuale "
                            "dell'altezza di volo)")
                            .c_str(),
                        d, FormatDecimal(f.value, 2).c_str());
  if (c == "focal_far_exif")
    return ReportFormat(fmt("focale della camera %s lontana dagli EXIF (%s%%): questo volo da solo non la separa "
                            "dalla quota. I punti d'appoggio lo risolvono; controlla anche se le quote del GNSS sono "
                            "sull'ellissoide o sul livello del mare")
                            .c_str(),
                        d, FormatDecimal(f.value, 1).c_str());
  // A code without a sentence appears in the report as the code itself, so a newly added reason is
  // still visible.
  return c;
}

void AddFindings(ReportDocument& doc, const AtRun& run) {
  // Three lists: notes that need no action, points to address, and possible improvements. Their
  // headings are written only when the list has entries.
  Cells notes, address, improve;
  for (const VerdictReason& f : run.verdict.reasons) {
    const std::string sentence = FindingSentence(f, run.verdict.gsdM);
    // These codes explain how the camera was handled. They are tested before the severity, so
    // whatever their severity they go to the notes and do not suppress the sentence that all
    // thresholds are met.
    if (f.code == "calibration_held" || f.code == "factory_held" || f.code == "nadir_lens_held")
      notes.push_back(sentence);
    else if (f.severity >= 1)
      address.push_back(sentence);
    else
      improve.push_back(sentence);
  }
  if (!notes.empty()) doc.AddList(notes);
  // Notes are not considered here: a block with notes alone gets both the notes and this sentence.
  if (address.empty() && improve.empty()) doc.AddParagraph(T("Il blocco rispetta tutte le soglie."));
  if (!address.empty()) {
    doc.AddHeading(2, T("Da affrontare"));
    doc.AddList(address);
  }
  if (!improve.empty()) {
    doc.AddHeading(2, T("Per migliorare ancora"));
    doc.AddList(improve);
  }
  if (!run.warnings.empty()) {
    doc.AddHeading(3, T("Messaggi dell'elaborazione"));
    Cells messages = run.warnings;
    doc.AddList(messages);
  }
}

void AddBlock(ReportDocument& doc, const AtRun& run) {
  doc.AddHeading(2, T("Il blocco"));
  Figure(doc, "blocco.svg", BlockPlanChart(run, nullptr),
         T("Centri di presa colorati per RMS dei residui immagine; frecce: residuo GNSS planimetrico (stima meno "
           "GNSS), in scala esagerata; in grigio i punti di legame."));
  // Filled by CoverageChart as a second result. The index is the number of images that see a
  // ground cell, and class 11 stands for 11 or more.
  std::array<long, 12> histogram{};
  std::string coverage = CoverageChart(run, histogram);
  // Without a chart there is no table either; the plan of the block above stays in the report.
  if (coverage.empty()) return;
  Figure(doc, "copertura.svg", std::move(coverage),
         T("Numero di immagini che vedono ogni cella del terreno (alla quota mediana dei punti di legame)."));
  // The total covers all twelve classes, but the rows start at 1. Cells in class 0 therefore lower
  // the percentages: with 10, 30 and 60 cells in classes 0, 2 and 3 the rows read 30.0 % and 60.0
  // %.
  long total = 0;
  for (const long c : histogram) total += c;
  Rows rows;
  for (int n = 1; n <= 11; ++n) {
    if (histogram[static_cast<size_t>(n)] == 0) continue;
    rows.push_back({n == 11 ? T("11 o più") : Plain(n),
                    FormatDecimal(histogram[static_cast<size_t>(n)] * 100.0 / std::max(total, 1L), 1) + " %"});
  }
  Table(doc, {T("Immagini per cella"), T("Quota dell'area")}, std::move(rows), "rr");
}

// The table follows the points through the processing, from the extracted features down to those
// in the final adjustment. The last number comes from ComputeShared and can be smaller than the
// number of tracks built, since tracks that are invalid or seen by fewer than two oriented images
// are not in it.
void AddTiePoints(ReportDocument& doc, const AtRun& run, const Shared& s) {
  doc.AddHeading(2, T("Punti di legame"));
  long long correspondences = 0;
  for (const PairStat& p : run.pairStats) correspondences += p.matches;
  const long long pairs = static_cast<long long>(run.pairStats.size());
  Rows rows;
  rows.push_back({T("Punti estratti (SIFT)"), FormatCount(run.featureCount)});
  rows.push_back({T("Coppie candidate"), FormatCount(run.candidatePairs)});
  rows.push_back({T("Coppie verificate"), FormatCount(pairs)});
  // A whole-number mean: 1000 matches over 3 pairs give 333. The test for zero pairs also prevents
  // a division by zero.
  rows.push_back({T("Corrispondenze verificate per coppia (media)"), pairs ? FormatCount(correspondences / pairs) : "-"});
  rows.push_back({T("Tracce costruite"), FormatCount(run.trackCount)});
  rows.push_back({T("Punti nella compensazione finale"), FormatCount(s.tiePoints)});
  Table(doc, {T("Fase"), T("Numero")}, std::move(rows), "lr");
  std::vector<BarItem> bars;
  // Starts at 2 because ComputeShared fills no lower entry. The last bar holds 15 and more, and
  // its label says so.
  for (int n = 2; n <= 15; ++n)
    bars.push_back({n == 15 ? "15+" : Plain(n), static_cast<double>(s.multiplicity[static_cast<size_t>(n)])});
  Figure(doc, "molteplicita.svg", BarChart(bars, T("immagini per punto"), T("punti"), "#0b8a8f"),
         T("Molteplicità dei punti di legame: in quante immagini è misurato ogni punto."));
}

void AddAdjustment(ReportDocument& doc, const AtRun& run, const Shared& s) {
  doc.AddHeading(2, T("Compensazione"));
  const InitResult& init = run.init;
  // Method 2 is the incremental orientation, which reports its starting pair and the similarity to
  // the datum. Any other value is described by its relative rotations and their alignment to the
  // GNSS.
  if (init.method == 2) {
    // Both images of the starting pair must exist in the run. If one does not, a dash replaces the
    // whole pair, so half a pair is not printed.
    const auto known = [&run](int i) { return i >= 0 && i < static_cast<int>(run.images.size()); };
    const bool pairKnown = known(init.seedA) && known(init.seedB);
    const std::string pair = pairKnown ? ImageName(run, init.seedA) + " - " + ImageName(run, init.seedB) : "-";
    doc.AddParagraph(ReportFormat(
        T("Orientamento iniziale incrementale: %d immagini dalla coppia %s, %d compensazioni intermedie.").c_str(),
        init.images, pair.c_str(), init.intermediateAdjustments));
    // Without a georeference there is no similarity to describe, so its scale and RMS are not
    // printed.
    if (init.georeference == Georeference::None)
      doc.AddParagraph(T("Riferimento: nessuno (blocco libero, datum minimo sulla coppia di partenza)."));
    else
      doc.AddParagraph(ReportFormat(
          T("Riferimento: similitudine su %s (%d punti, RMS %s m, scala %s).").c_str(),
          (init.georeference == Georeference::GroundPoints ? T("punti d'appoggio") : T("GNSS")).c_str(),
          init.similarityPoints, FormatDecimal(init.similarityRmsM, 3).c_str(),
          FormatDecimal(init.similarityScale, 4).c_str()));
    if (init.weakImages > 0)
      doc.AddParagraph(ReportFormat(T("%d immagini deboli orientate dopo la similitudine: rotazione dalla coppia "
                                      "verificata, centro dal GNSS.")
                                        .c_str(),
                                    init.weakImages));
    // A note here means that the method with GNSS was tried first and gave way to the incremental
    // one. The note holds the reason and is added in brackets as it is, without translation.
    if (!init.note.empty())
      doc.AddParagraph(T("Il metodo con GNSS non ha orientato il blocco: si è passati all'incrementale.") + " (" +
                       init.note + ")");
  } else {
    doc.AddParagraph(ReportFormat(
        T("Orientamento iniziale: %d immagini da %d coppie (%d scartate), errore RMS delle rotazioni relative %s°, "
          "allineamento al GNSS su %d basi con errore RMS %s°.")
            .c_str(),
        init.images, init.pairs, init.rejectedPairs, FormatDecimal(init.rotationRmsDeg, 3).c_str(),
        init.alignmentPairs, FormatDecimal(init.alignmentRmsDeg, 2).c_str()));
  }
  const RecoveryResult& rec = run.recovery;
  // Also written when images were tried and none came back, so that the reader sees the attempt.
  if (!rec.recovered.empty() || rec.tried > 0) {
    int groups = 0, gnss = 0, withTies = 0, alone = 0;
    std::string names;
    for (const RecoveredImage& r : rec.recovered) {
      // The numbers are those of RecoveryKind: 3 for Group, 2 for FromGnss, 0 for
      // FromGroundPoints. The last branch takes GroundPointsAlone, and would also take any kind
      // added later.
      if (r.kind == 3) {
        ++groups;
      } else if (r.kind == 2) {
        ++gnss;
      } else if (r.kind == 0) {
        ++withTies;
      } else {
        ++alone;
        // Names are collected for this kind alone, because the paragraph below asks the user to
        // check these images in stereo: no tie point confirms their pose.
        if (r.image >= 0 && r.image < static_cast<int>(run.images.size()))
          names += (names.empty() ? "" : ", ") + ImageName(run, r.image);
      }
    }
    doc.AddParagraph(ReportFormat(
        T("Recupero delle immagini lasciate fuori dal primo orientamento: %d recuperate su %d provate (%d in gruppi "
          "orientati da soli e messi sul loro GNSS, %d dal GNSS e %d dai punti d'appoggio con i punti di legame "
          "cercati dove devono cadere, %d sui soli punti d'appoggio).")
            .c_str(),
        static_cast<int>(rec.recovered.size()), rec.tried, groups, gnss, withTies, alone));
    if (alone > 0)
      doc.AddParagraph(ReportFormat(
          T("Orientate sui soli punti d'appoggio, senza punti di legame (da controllare nello stereo): %s.").c_str(),
          names.c_str()));
    // Images that are still out although they have a GNSS position. If there are any, and the
    // calibrated copy was not used, the report suggests the deeper recovery. If the copy was used,
    // it says so and the count is not shown.
    int leftWithGnss = 0;
    for (const AtImage& image : run.images) leftWithGnss += !image.oriented && image.hasGnss;
    if (rec.onCalibratedCopy)
      doc.AddParagraph(T("Recupero approfondito: le immagini lasciate fuori sono state cercate di nuovo su una copia del "
                         "blocco compensata con l'autocalibrazione; nel blocco sono tornate solo quelle recuperate."));
    else if (leftWithGnss > 0)
      doc.AddParagraph(ReportFormat(
          T("Recupero approfondito non usato: %d immagini con GNSS restano fuori. Con il recupero approfondito "
            "(Orientamento delle immagini, Avanzate) il programma le cerca di nuovo con la camera calibrata; la "
            "triangolazione dura di più (una compensazione del blocco in più).")
              .c_str(),
          leftWithGnss));
  }
  Rows rows;
  for (const AdjustStageResult& stage : run.adjustStages) {
    // A stage that kept its settings tells directly whether it used a robust loss. Without them a
    // rejection threshold is taken as the sign of one. Robust stages show a dash in place of
    // sigma0.
    const bool robust = stage.snapshot ? stage.snapshot->settings.cauchyScale > 0 : stage.thresholdPx > 0;
    // Falls back to the iterations of the last solve when no total was recorded. With more than
    // one round, the number of rounds follows in brackets.
    std::string iterations = Plain(stage.iterations > 0 ? stage.iterations : stage.lastIterations);
    if (stage.rounds > 1) iterations += " (" + Plain(stage.rounds) + "\xC3\x97)";
    rows.push_back({ReportTranslate(stage.name.c_str()), FormatCount(stage.observations), FormatCount(stage.points), iterations,
                    FormatDecimal(stage.rmsPx, 3), robust ? "-" : FormatDecimal(stage.sigma0, 3),
                    stage.thresholdPx > 0
                        ? FormatCount(stage.rejected) + " (> " + FormatDecimal(stage.thresholdPx, 2) + " px)"
                        : "-",
                    FormatDecimal(stage.seconds, 1)});
  }
  Table(doc,
        {T("Fase"), T("Osservazioni"), T("Punti"), T("Iterazioni"), "RMS [px]", "Sigma0", T("Scartate"), T("Tempo [s]")},
        std::move(rows), "lrrrrrrr");
  if (!s.magnitudes.empty()) {
    // A copy is sorted, because the chart below is built from the original list and the shared
    // value is constant.
    std::vector<double> sorted = s.magnitudes;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // The position is cut down to a whole index: with 1000 residuals the 99% value is element 989
    // and the 95% value element 949. The factor n - 1 keeps the index inside the list even when it
    // has one element.
    const double p99 = sorted[static_cast<size_t>((n - 1) * 0.99)];
    const double p95 = sorted[static_cast<size_t>((n - 1) * 0.95)];
    const double median = sorted[n / 2];
    Figure(doc, "residui.svg",
           HistogramChart(s.magnitudes, std::max(1.2 * p99, 0.5), 60, T("residuo immagine [px]"), T("osservazioni"),
                          "#0b8a8f", 2),
           ReportFormat(T("Distribuzione dei residui immagine dopo la compensazione finale (mediana %s px, 95%% sotto "
                          "%s px).")
                            .c_str(),
                        FormatDecimal(median, 3).c_str(), FormatDecimal(p95, 3).c_str()));
  }
  // One value per output pose, with 0 for an unknown image, so the positions along the chart match
  // the order of the poses.
  std::vector<double> rms;
  for (const ProjectedImage& pose : run.output.images)
    rms.push_back(pose.imageIndex >= 0 && pose.imageIndex < static_cast<int>(run.images.size())
                      ? run.images[static_cast<size_t>(pose.imageIndex)].rmsPx
                      : 0.0);
  Figure(doc, "rms_immagini.svg", ImageSeriesChart({rms}, {"#0b8a8f"}, {"RMS"}, "RMS [px]", false),
         T("RMS dei residui per immagine, nell'ordine dei file: un salto isola un'immagine o una strisciata."));
  if (s.gnssResiduals > 0) {
    // Three series, one per axis, in centimetres. Poses without a GNSS residual are skipped, so a
    // position in this chart is not the same image as in the RMS chart above when some images lack
    // GNSS.
    std::vector<std::vector<double>> series(3);
    for (const ProjectedImage& pose : run.output.images)
      if (pose.hasGnssResidual)
        for (int k = 0; k < 3; ++k) series[static_cast<size_t>(k)].push_back(pose.gnssResidual[k] * 100);
    Figure(doc, "gnss.svg",
           ImageSeriesChart(series, {"#0b8a8f", "#d9730d", "#6b4fa3"}, {T("Est"), T("Nord"), T("Quota")},
                            T("residuo GNSS [cm]"), true),
           ReportFormat(
               T("Residui GNSS per immagine (stima meno GNSS). RMS: Est %s, Nord %s, Quota %s cm; massimo %s cm.").c_str(),
               FormatDecimal(s.rmsE * 100, 1).c_str(), FormatDecimal(s.rmsN * 100, 1).c_str(),
               FormatDecimal(s.rmsH * 100, 1).c_str(), FormatDecimal(s.largestGnss * 100, 1).c_str()));
  }
}

void AddSystematics(ReportDocument& doc, const AtRun& run) {
  // A first pass finds which models the run used. If none was used and there are no strips, the
  // whole section is left out, heading included.
  bool refraction = false, lever = false, boresight = false, rolling = false;
  for (const AtImage& image : run.images) refraction |= image.refraction != 0;
  for (const AtCamera& c : run.cameras) {
    // A lever arm that was given and held fixed counts as well: it was not estimated but it is not
    // zero.
    lever |= c.leverEstimated || Length(c.lever) != 0;
    boresight |= c.boresightEstimated;
    rolling |= c.rollingShutter;
  }
  if (!(refraction || lever || boresight || rolling || !run.strips.empty())) return;
  doc.AddHeading(2, T("Modelli sistematici"));
  if (lever || boresight) {
    // Three rows for each camera, one per axis. Once one camera has a lever arm or boresight all
    // cameras are listed, with a dash where a value was not estimated. A sigma needs both an
    // estimated value and a covariance.
    Rows rows;
    for (const AtCamera& c : run.cameras)
      for (int k = 0; k < 3; ++k)
        rows.push_back({c.name, std::string(1, "xyz"[k]), FormatDecimal(c.lever[k] * 100, 1),
                        c.leverEstimated && c.hasCovariance ? FormatDecimal(c.leverSigma[k] * 100, 1) : "-",
                        c.boresightEstimated ? FormatDecimal(c.boresight[k] * kDegrees, 4) : "-",
                        c.boresightEstimated && c.hasCovariance ? FormatDecimal(c.boresightSigma[k] * kDegrees, 4) : "-"});
    Table(doc, {T("Camera"), T("Asse"), T("Braccio di leva [cm]"), "Sigma [cm]", T("Boresight [°]"), "Sigma [°]"},
          std::move(rows), "llrrrr", false,
          T("Braccio di leva GNSS (antenna meno centro di presa) e boresight dell'IMU, negli assi della camera (x a "
            "destra, y in basso, z lungo la presa)"));
  }
  if (!run.strips.empty()) {
    Rows rows;
    for (size_t i = 0; i < run.strips.size(); ++i) {
      const Strip& strip = run.strips[i];
      // The first and last image of the strip; an empty strip shows a dash, since front() and
      // back() need at least one element.
      const std::string range = strip.images.empty() ? "-"
                                                     : ImageName(run, strip.images.front()) + " - " +
                                                           ImageName(run, strip.images.back());
      Cells row{Plain(static_cast<long long>(i + 1)), Plain(static_cast<long long>(strip.images.size())), range};
      // The six sigmas are stored with the three offsets first and the three drifts after them,
      // which is why the next loop adds 3 to the index.
      for (int k = 0; k < 3; ++k) row.push_back(FormatValueSigma(strip.offset[k], strip.sigmas[static_cast<size_t>(k)]));
      for (int k = 0; k < 3; ++k)
        row.push_back(FormatValueSigma(strip.drift[k], strip.sigmas[static_cast<size_t>(k + 3)]));
      rows.push_back(std::move(row));
    }
    Table(doc,
          {T("Strisciata"), T("Immagini"), T("Da - a"), "dE [cm]", "dN [cm]", T("dQ [cm]"), T("deriva E [cm]"),
           T("deriva N [cm]"), T("deriva Q [cm]")},
          std::move(rows), "rrlrrrrrr", false,
          T("Scostamento e deriva del GNSS per strisciata (deriva: variazione lungo l'intera strisciata), nel sistema "
            "locale"));
  }
  for (size_t k = 0; k < run.cameras.size(); ++k) {
    if (!run.cameras[k].rollingShutter) continue;
    // RMS and maximum for one camera. Displacements of 0.03 m and 0.04 m give an RMS of 0.035 m
    // and a maximum of 0.040 m.
    int count = 0;
    double sd = 0, maxD = 0, sa = 0, maxA = 0;
    for (const AtImage& image : run.images) {
      // Images that are not oriented have no part in the block, so their motion is left out of the
      // statistics.
      if (!image.oriented || image.cameraIndex != static_cast<int>(k)) continue;
      const double d = Length(image.rsVelocity), a = Length(image.rsAngular) * kDegrees;
      ++count;
      sd += d * d;
      sa += a * a;
      maxD = std::max(maxD, d);
      maxA = std::max(maxA, a);
    }
    // A camera with no oriented image gets no paragraph, which also keeps the divisions below from
    // dividing by zero.
    if (count == 0) continue;
    doc.AddParagraph(ReportFormat(T("Otturatore a scorrimento (%s, %d immagini): spostamento durante la lettura RMS %s "
                                    "m (massimo %s m), rotazione RMS %s° (massimo %s°).")
                                      .c_str(),
                                  run.cameras[k].name.c_str(), count, FormatDecimal(std::sqrt(sd / count), 3).c_str(),
                                  FormatDecimal(maxD, 3).c_str(), FormatDecimal(std::sqrt(sa / count), 4).c_str(),
                                  FormatDecimal(maxA, 4).c_str()));
  }
  if (refraction) {
    // The mean is taken over the images that have a correction, so images without one do not pull
    // it towards zero. The factor 1e6 turns radians into microradians.
    double sum = 0;
    int n = 0;
    for (const AtImage& image : run.images)
      if (image.refraction != 0) {
        sum += image.refraction;
        ++n;
      }
    doc.AddParagraph(ReportFormat(T("Rifrazione atmosferica nei raggi (atmosfera standard): K medio %s µrad.").c_str(),
                                  FormatDecimal(sum / std::max(n, 1) * 1e6, 2).c_str()));
  }
}

void AddCameras(ReportDocument& doc, const AtRun& run, const Shared& s) {
  doc.AddHeading(2, T("Camere"));
  // The order must match that of Intrinsic(i), of the sigmas and of the rows and columns of the
  // correlation matrix. Entry 0 is the focal length in pixels.
  static const char* const names[9] = {"f", "cx", "cy", "k1", "k2", "k3", "p1", "p2", "b1"};
  for (size_t k = 0; k < run.cameras.size(); ++k) {
    const AtCamera& c = run.cameras[k];
    doc.AddHeading(3, c.name);
    // The pixel size is stored in millimetres and shown in micrometres: 0.0024 becomes 2.40. When
    // it is unknown the text is empty and the sentence closes without it.
    const std::string pixel =
        c.pixelSizeMm > 0 ? T(", pixel ") + FormatDecimal(c.pixelSizeMm * 1000, 2) + " \xC2\xB5m" : "";
    doc.AddParagraph(
        ReportFormat(T("%d immagini, %d x %d px%s.").c_str(), c.imageCount, c.widthPx, c.heightPx, pixel.c_str()));
    Rows rows;
    for (int i = 0; i < 9; ++i) {
      // The focal length and the principal point are pixels and need three decimals. The
      // distortion terms are much smaller and would read as zero with so few, so they get seven.
      const int decimals = i < 3 ? 3 : 7;
      rows.push_back({names[i], FormatDecimal(c.prior.Intrinsic(i), decimals), FormatDecimal(c.params.Intrinsic(i), decimals),
                      c.hasCovariance ? FormatDecimal(c.sigmas[static_cast<size_t>(i)], decimals) : "-",
                      i < 3 ? "px" : ""});
    }
    // The focal length again in millimetres, when the pixel size is known: 3700 px with 0.0024 mm
    // pixels are 8.88 mm. Its sigma is scaled in the same way.
    if (c.pixelSizeMm > 0)
      rows.push_back({"f [mm]", FormatDecimal(c.prior.f * c.pixelSizeMm, 4), FormatDecimal(c.params.f * c.pixelSizeMm, 4),
                      c.hasCovariance ? FormatDecimal(c.sigmas[0] * c.pixelSizeMm, 4) : "-", "mm"});
    Table(doc, {T("Parametro"), T("Iniziale"), T("Finale"), "Sigma", T("Unità")}, std::move(rows), "lrrrl");
    // Correlations come from the covariance, so without one the matrix is left out. The header
    // starts with an empty cell above the column of names.
    if (c.hasCovariance) {
      Cells header{""};
      Rows corr;
      for (int i = 0; i < 9; ++i) {
        header.push_back(names[i]);
        Cells row{names[i]};
        for (int j = 0; j < 9; ++j) {
          if (i == j) {
            row.push_back("1");
            continue;
          }
          // The 9 x 9 matrix is stored row by row: f against k1 is element 0 * 9 + 3.
          const double r = c.correlation[static_cast<size_t>(i * 9 + j)];
          const std::string text = FormatDecimal(r, 2);
          // The limit is applied to the exact value and not to the printed one, so 0.904 is bold
          // and 0.896 is not although both read 0.90. The sign does not matter. The asterisks mark
          // bold text.
          row.push_back(std::fabs(r) > 0.9 ? "**" + text + "**" : text);
        }
        corr.push_back(std::move(row));
      }
      Table(doc, std::move(header), std::move(corr), "lrrrrrrrrr", false,
            T("Correlazioni tra i parametri (in grassetto oltre 0,9)"));
    }
    // The file names use the position of the camera and not its name, so two cameras with the same
    // name do not overwrite each other's figures.
    Figure(doc, ReportFormat("sensore_%zu.svg", k + 1),
           CellResidualChart(c, s.residuals, run.images, static_cast<int>(k), nullptr),
           T("Residuo medio per zona del sensore: frecce ordinate indicano un errore sistematico non modellato."));
    Figure(doc, ReportFormat("distorsione_%zu.svg", k + 1), RadialDistortionChart(c), T("Distorsione radiale stimata."));
  }
}

void AddGroundPoints(ReportDocument& doc, const AtRun& run) {
  if (run.groundPoints.empty()) return;
  doc.AddHeading(2, T("Punti d'appoggio e di controllo"));
  // A point needs at least two image measurements and a solved position for its residuals to mean
  // anything. The same test decides which cells show a dash and which points enter the RMS values
  // below.
  auto counts = [](const GroundPoint& g) { return g.solved && g.measurements.size() >= 2; };
  Rows rows;
  for (const GroundPoint& g : run.groundPoints) {
    Cells row{g.name, g.isCheck ? T("controllo") : T("appoggio"), Plain(static_cast<long long>(g.measurements.size()))};
    for (int k = 0; k < 3; ++k) row.push_back(counts(g) ? FormatDecimal(g.residual[k] * 100, 1) : "-");
    row.push_back(counts(g) ? FormatDecimal(g.imageRmsPx, 2) : "-");
    rows.push_back(std::move(row));
  }
  Table(doc, {T("Punto"), T("Tipo"), T("Immagini"), "dE [cm]", "dN [cm]", T("dQ [cm]"), "RMS [px]"}, std::move(rows),
        "llrrrrr");
  Rows summary;
  // Adds one row with the RMS per axis over the points that select accepts. A group with no points
  // gets no row, and so no division by zero. The residual argument lets the same code serve the
  // normal and the cross-validated residuals.
  auto addRow = [&](const std::string& label, auto select, auto residual) {
    int n = 0;
    Vec3d sum{};
    for (const GroundPoint& g : run.groundPoints) {
      if (!select(g)) continue;
      ++n;
      for (int k = 0; k < 3; ++k) sum[k] += residual(g)[k] * residual(g)[k];
    }
    if (n == 0) return;
    Cells row{label, Plain(n)};
    for (int k = 0; k < 3; ++k) row.push_back(FormatDecimal(std::sqrt(sum[k] / n) * 100, 1));
    summary.push_back(std::move(row));
  };
  // The return type is written out so that these two give a reference into the point; without it a
  // lambda would return a copy.
  const auto plain = [](const GroundPoint& g) -> const Vec3d& { return g.residual; };
  const auto cross = [](const GroundPoint& g) -> const Vec3d& { return g.crossResidual; };
  addRow(T("appoggio"), [&](const GroundPoint& g) { return !g.isCheck && counts(g); }, plain);
  addRow(T("controllo"), [&](const GroundPoint& g) { return g.isCheck && counts(g); }, plain);
  // This row has its own test: a point enters it when it was cross-validated, whatever its role or
  // number of measurements, and it is measured by crossResidual.
  addRow(T("verifica incrociata"), [](const GroundPoint& g) { return g.crossValidated; }, cross);
  Table(doc, {T("Tipo"), T("Punti"), T("RMS E [cm]"), T("RMS N [cm]"), T("RMS Q [cm]")}, std::move(summary), "lrrrr");
  // The strip offsets take up the shift between the GNSS and the control when
  // the GNSS only shapes the block; else the GNSS went to 10 m.
  if (run.controlRulesApplied && run.gnssShapeOnly && !run.strips.empty())
    doc.AddParagraph(T("Punti d'appoggio vincolanti: i punti d'appoggio decidono dove sta il blocco e come è "
                       "inclinato; il GNSS, con il suo peso misurato, ne tiene la forma tra un punto e l'altro. La "
                       "precisione la dice la verifica incrociata."));
  else if (run.controlRulesApplied)
    doc.AddParagraph(T("Punti d'appoggio vincolanti: nella compensazione finale i punti d'appoggio pesano 5 mm e le "
                       "posizioni GNSS 10 m. Il blocco si piega sui punti e i loro scarti sono piccoli per costruzione: "
                       "la precisione la dice la verifica incrociata."));
  // The explanation and its table appear when at least one point was cross-validated. Their
  // residuals come from an adjustment without the point, so they are usually larger than those in
  // the first table.
  if (std::any_of(run.groundPoints.begin(), run.groundPoints.end(), [](const GroundPoint& g) { return g.crossValidated; })) {
    doc.AddHeading(3, T("Verifica incrociata"));
    doc.AddParagraph(T("Ogni punto d'appoggio è stato tolto a turno: il blocco è stato compensato di nuovo senza di "
                       "lui e il punto misurato come un punto di controllo. Lo scarto che resta è l'errore del blocco "
                       "dove quel punto non c'è: la precisione vera. Lo scarto di un punto d'appoggio usato nella "
                       "compensazione dice solo quanto il blocco si è adattato a lui."));
    Rows crossRows;
    for (const GroundPoint& g : run.groundPoints)
      if (g.crossValidated)
        crossRows.push_back({g.name, FormatDecimal(g.crossResidual[0] * 100, 1), FormatDecimal(g.crossResidual[1] * 100, 1),
                             FormatDecimal(g.crossResidual[2] * 100, 1), FormatDecimal(g.crossImageRmsPx, 2)});
    Table(doc, {T("Punto"), "dE [cm]", "dN [cm]", T("dQ [cm]"), "RMS [px]"}, std::move(crossRows), "lrrrr");
  }
}

// One row per output pose with its 18 cells, in the order of the header. The table is marked as
// collapsible because it grows with the number of images.
void AddOrientations(ReportDocument& doc, const AtRun& run) {
  doc.AddHeading(2, T("Orientamenti esterni"));
  doc.AddParagraph(T("Angoli secondo R = Rx(ω) Ry(φ) Rz(κ), camera → mondo, convenzione Lumetra. Sigma a posteriori "
                     "(già scalate per sigma zero). File completo: `orientations_opk.txt`."));
  Rows rows;
  for (const ProjectedImage& pose : run.output.images) {
    Cells row{ImageName(run, pose.imageIndex)};
    for (int k = 0; k < 3; ++k) row.push_back(FormatDecimal(pose.centre[k], 3));
    for (int k = 0; k < 3; ++k) row.push_back(FormatDecimal(pose.omegaPhiKappaDeg[k], 4));
    // The first three sigmas are the centre in metres, shown in centimetres. The next three are
    // angles, multiplied by 1000 to match the header in thousandths of a degree.
    for (int k = 0; k < 3; ++k)
      row.push_back(pose.hasSigmas ? FormatDecimal(pose.sigmas[static_cast<size_t>(k)] * 100, 1) : "-");
    for (int k = 3; k < 6; ++k)
      row.push_back(pose.hasSigmas ? FormatDecimal(pose.sigmas[static_cast<size_t>(k)] * 1000, 2) : "-");
    // A pose whose index does not belong to the run keeps its row, with an empty name and zeros,
    // so the number of rows still equals the number in the caption.
    const bool known = pose.imageIndex >= 0 && pose.imageIndex < static_cast<int>(run.images.size());
    row.push_back(Plain(known ? run.images[static_cast<size_t>(pose.imageIndex)].tieObservations : 0));
    row.push_back(FormatDecimal(known ? run.images[static_cast<size_t>(pose.imageIndex)].rmsPx : 0, 3));
    for (int k = 0; k < 3; ++k) row.push_back(pose.hasGnssResidual ? FormatDecimal(pose.gnssResidual[k] * 100, 1) : "-");
    rows.push_back(std::move(row));
  }
  Table(doc,
        {T("Immagine"), T("Est [m]"), T("Nord [m]"), T("Quota [m]"), "ω [°]", "φ [°]", "κ [°]", "σE [cm]",
         "σN [cm]", T("σQ [cm]"), "σω [m°]", "σφ [m°]", "σκ [m°]", T("Oss."), "RMS [px]", "GNSS dE [cm]",
         "GNSS dN [cm]", T("GNSS dQ [cm]")},
        std::move(rows), "lrrrrrrrrrrrrrrrrr", true,
        ReportFormat(T("Tabella delle %zu immagini orientate").c_str(), run.output.images.size()));
}

void AddProcessing(ReportDocument& doc, const AtRun& run) {
  doc.AddHeading(2, T("Elaborazione"));
  Rows rows;
  for (const StageTime& phase : run.stageTimes) rows.push_back({ReportTranslate(phase.name.c_str()), FormatDecimal(phase.seconds, 1)});
  Table(doc, {T("Fase"), T("Tempo [s]")}, std::move(rows), "lr");
  // The order is latitude, longitude, height. Seven decimals of a degree are about 1 cm on the
  // ground.
  const Vec3d& o = run.localFrame.originGeodetic;
  doc.AddParagraph(ReportFormat(
      T("Origine del sistema locale: lat %.7f°, lon %.7f°, h %.2f m. Le quote restano nel riferimento del GNSS di "
        "ingresso. File: `colmap/` (modello COLMAP, apribile come progetto Lumetra), `orientations_opk.txt`, "
        "`calibration.txt`.")
          .c_str(),
      o[0], o[1], o[2]));
}

// Binary mode writes the bytes as they are, without changing line ends. The stream is closed
// before it is tested, because an error such as a full disk may appear only when the buffer is
// flushed. If the file cannot be opened the write does nothing and the result is false.
bool WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool WriteReport(const fs::path& outputFolder, const AtRun& run, const ReportOptions& options, std::string* error) {
  // The language is shared state read by T, so it must be set before the date format is chosen and
  // before any section is built.
  SetReportLanguage(ReportLanguageFromCode(options.language));
  char date[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date follows the language: year first for language 1, day first otherwise.
  std::strftime(date, sizeof date, ReportLanguage() == 1 ? "%Y-%m-%d %H:%M" : "%d/%m/%Y %H:%M", &local);

  // Computed once and handed to the sections that need it, so the totals agree throughout the
  // report.
  const Shared shared = ComputeShared(run);
  ReportDocument doc;
  doc.AddParagraph(ReportFormat(T("Rapporto di aerotriangolazione Lumetra, generato il %s. Immagini: `%s`. Sistema di "
                                  "riferimento di uscita: **%s**.")
                                    .c_str(),
                                date, options.imagesFolder.string().c_str(), run.crs.c_str()));
  AddSummary(doc, run, shared);
  AddFindings(doc, run);
  AddBlock(doc, run);
  AddTiePoints(doc, run, shared);
  AddAdjustment(doc, run, shared);
  AddSystematics(doc, run);
  AddCameras(doc, run, shared);
  AddGroundPoints(doc, run);
  AddOrientations(doc, run);
  AddProcessing(doc, run);

  const std::string title = T("Aerotriangolazione - ") + options.title;
  // Stores the message when the caller gave a place for it, since error may be null, and returns
  // false so that a failure can be reported in one statement.
  auto fail = [error](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  const fs::path figures = outputFolder / "report_files";
  // The overload with an error code does not throw. If the folder cannot be made, the first figure
  // fails to open and the message below names the folder.
  std::error_code ec;
  fs::create_directories(figures, ec);
  // The figures go first, and the two documents follow only if all of them were written. A failure
  // stops the work at once and leaves the files already written in place.
  for (const ReportBlock& block : doc.Blocks())
    if (block.kind == BlockKind::Figure && !WriteBytes(figures / block.file, block.svg))
      return fail("cannot write the report figures in " + figures.string());
  if (!WriteBytes(outputFolder / "report.md", doc.RenderMarkdown(title))) return fail("cannot write report.md");
  if (!WriteBytes(outputFolder / "report.html", doc.RenderHtml(title))) return fail("cannot write report.html");
  return true;
}

// Puts the report into the stages of the run. The lambda captures nothing, so it can be kept as
// long as needed. ReportOptions is filled by position with title, images folder and language, so a
// change in the order of its fields must be repeated here.
void AddReportStage(AtStages& stages) {
  stages.writeReport = [](const AtRun& run, const std::string& title, const fs::path& imagesDir,
                          const std::string& lang, const fs::path& outDir, std::string& error) {
    return WriteReport(outDir, run, ReportOptions{title, imagesDir, lang}, &error);
  };
}

}  // namespace lumetra::at
