/*
 * Turns the finished reports of a dense run and of an orthophoto into plain text written to an
 * open stream, in Italian. The dense summary walks the report from outcome and memory through
 * matching, fusion, surface model, roofs and orthophoto to timings and output paths, and a stage's
 * lines appear only when its flag, count or option says there is something to tell. Small helpers
 * keep the figures printable: shares of an empty whole become 0, and a note brings its separator
 * only when it has text. The report structs are only read; the sole locking is around the GPU-CPU
 * comparison counters, which carry their own mutex.
 */
#include "base/resource_usage.h"
#include "tools/densor/summary.h"

#include <algorithm>
#include <array>

#include "tools/densor/build/stereo_coverage.h"
#include "tools/densor/gpu_sgm.h"
#include "tools/densor/matching/sgm_check.h"

namespace lumetra::dense {

namespace {

using ll = long long;

// Multiplying by 100.0 first makes the division floating point, so 1 of 8 gives 12.5 and not 0. A
// whole of zero or less gives 0.0 instead of dividing.
double Percent(int64_t part, int64_t whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

// Callers pass this and the note to two adjacent %s, so an empty note leaves no dangling dash.
// Both results are string literals, so the pointer stays valid whatever happens to the note.
const char* NoteSeparator(const std::string& note) { return note.empty() ? "" : " - "; }

// The parts' shares of their whole in whole percents that add up to 100 (the
// largest remainders take the points that rounding down left); all 0 without
// a whole.
std::array<int, 3> WholeShares(const int64_t (&parts)[3]) {
  // Parts {2, 3, 2} have a whole of 7: rounding down gives 28, 42, 28 with remainders 4, 6, 4. Two
  // points are left; the second part takes one and the first part the other, giving 29, 43, 28.
  // Parts are expected to be counts, never negative.
  std::array<int, 3> shares{0, 0, 0};
  const int64_t whole = parts[0] + parts[1] + parts[2];
  // Leaves before the divisions and the modulo below, which need a whole other than zero.
  if (whole <= 0) return shares;
  std::array<int64_t, 3> remainders{};
  int given = 0;
  for (int i = 0; i < 3; ++i) {
    shares[i] = static_cast<int>(100 * parts[i] / whole);
    // The remainder stays an integer in units of 1/whole of a point, so the comparison below is
    // exact and free of floating point rounding.
    remainders[i] = 100 * parts[i] % whole;
    given += shares[i];
  }
  // For parts that are not negative, three remainders each below the whole leave at most two
  // points to hand out, so this loop runs twice at most.
  for (; given < 100; ++given) {
    // max_element returns the first of equal values, so ties go to the lower index: {1, 1, 1}
    // becomes 34, 33, 33. Setting the remainder to -1 afterwards keeps the same part from being
    // chosen again, since real remainders are at least 0.
    const auto largest = std::max_element(remainders.begin(), remainders.end());
    ++shares[largest - remainders.begin()];
    *largest = -1;
  }
  return shares;
}

}  // namespace

// The stream must be open; it is neither checked nor closed here. sgm may be null, which drops the
// comparison line. Sections depend on both r (what happened) and o (what was asked), so a
// requested step that failed can still report why.
void PrintDenseSummary(std::FILE* out, const DenseReport& r, const DenseOptions& o, const SgmCheckStats* sgm) {
  // Success is tested first, then cancellation; a run that is neither counts as an error.
  std::fprintf(out, "\n== %s\n", r.ok ? "FATTO" : r.cancelled ? "ANNULLATO" : "ERRORE");
  if (!r.message.empty()) std::fprintf(out, "  %s\n", r.message.c_str());
  std::fprintf(out, "  memoria di picco %llu MB", static_cast<unsigned long long>(base::PeakResidentMiB()));
  if (r.memoryEstimate > 0) {
    // The shift by 20 divides by 1048576, turning bytes into the unit of the peak value:
    // 3221225472 prints as 3072.
    std::fprintf(out, " (stimata %llu MB, disponibile %llu MB)", static_cast<unsigned long long>(r.memoryEstimate >> 20),
                 static_cast<unsigned long long>(r.memoryAvailable >> 20));
  }
  std::fprintf(out, "\n");
  if (!r.memoryNote.empty()) std::fprintf(out, "  %s\n", r.memoryNote.c_str());
  std::fprintf(out, "  immagini %d, coppie SGM %d (riprese da disco %d, intervallo tagliato %d)\n", r.images,
               r.sgmPairs, r.pairsFromDisk, r.pairsRangeCut);
  if (!o.crownSurface.empty()) {
    // %lld needs a long long, while int64_t is a plain long on some platforms; the ll casts keep
    // format and argument matched on each of them.
    std::fprintf(out, "  chiome dalla correlazione classica: %lld celle alzate, %lld lasciate alla rete (tetto liscio)\n",
                 (ll)r.vegetationCells, (ll)r.vegetationFlatSkipped);
  }
  if (o.matcher == 1) {
    std::fprintf(out,
                 "  PatchMatch: %d mappe (%d riprese, %d non riuscite), %lld pixel con profondità (%lld dal livello grossolano), GPU %.1f s%s%s\n",
                 r.pmMaps, r.pmResumed, r.pmFailed, (ll)r.pmPixels, (ll)r.pmCoarsePixels, r.pmGpuSeconds,
                 NoteSeparator(r.pmNote), r.pmNote.c_str());
  }
  if (o.solidSurface) {
    // Printed whenever the solid surface was requested, even if it was not made: the first two
    // fields then carry the outcome and the reason.
    std::fprintf(out,
                 "  superficie solida: %s%s%s; %lld punti (voxel %.3f m), %lld tetraedri, %lld vertici, %lld triangoli; "
                 "deformazioni %.1f / %.1f / %.1f mm, superfici lisce %.1f mm, buche sotto il DSM %lld vertici, ZNCC "
                 "%.3f -> %.3f; nuvola sulla superficie %lld punti; %.1f s\n",
                 r.solidMade ? "fatta" : "non fatta", NoteSeparator(r.solidNote), r.solidNote.c_str(),
                 (ll)r.solidPoints, r.solidVoxel, (ll)r.tetrahedra, (ll)r.solidVertices, (ll)r.triangles,
                 r.deformation[0], r.deformation[1], r.deformation[2], r.smoothDeviation, (ll)r.pitVertices,
                 r.znccFirst, r.znccLast, (ll)r.cloudOnSurface, r.solidSeconds);
    // The core box is printed only once it has been computed; its three sizes are derived here as
    // max minus min on each axis.
    if (r.solidCoreComputed) {
      std::fprintf(out,
                   "  nucleo della superficie solida (punti di legame visti entro %.1f GSD: %lld su %lld): x %.1f-%.1f, "
                   "y %.1f-%.1f, z %.1f-%.1f (%.0f x %.0f x %.0f m); %lld punti misurati dentro\n",
                   o.meshCoreGsd, (ll)r.coreTiePointsSeen, (ll)r.coreTiePointsTotal, r.coreMin[0], r.coreMax[0],
                   r.coreMin[1], r.coreMax[1], r.coreMin[2], r.coreMax[2], r.coreMax[0] - r.coreMin[0],
                   r.coreMax[1] - r.coreMin[1], r.coreMax[2] - r.coreMin[2], (ll)r.corePointsInside);
    }
    // The estimate follows whether or not the surface was made, because exceeding the cap is
    // itself a reason for not making it. Points and cap are both divided by 1e6, so 250000000
    // shows as 250.0 million.
    std::fprintf(out,
                 "  superficie solida: stima %.1f milioni di punti al voxel nominale, %d tasselli, voxel x%.2f per il "
                 "tetto di %.0f milioni%s\n",
                 r.estimatedPoints / 1e6, r.solidTiles, r.voxelGrowth, o.meshMaxTotal / 1e6,
                 r.estimateOverCap ? " (superato: superficie non fatta)" : "");
  }
  if (o.mode3d) {
    std::fprintf(out, "  modalità 3D: %d immagini con punti di legame; nuvola unica per asse x %lld, y %lld, z %lld punti\n",
                 r.imagesWithTiePoints, (ll)r.axisPoints[0], (ll)r.axisPoints[1], (ll)r.axisPoints[2]);
  }
  if (r.bandPairs > 0) {
    // The mean width divides by the number of banded pairs, which the condition above keeps above
    // zero.
    std::fprintf(out,
                 "  correlazione gerarchica: %d coppie a fascia, larghezza media %.0f disparità, %lld pixel con l'intervallo più largo della fascia\n",
                 r.bandPairs, r.bandWidthSum / r.bandPairs, (ll)r.widestRangePixels);
  }
  // Satellite pairs: the satellite build names the device of its pairs.
  if (r.matchedMpx > 0 && !r.sgmDevice.empty()) {
    std::fprintf(out, "  coppie satellitari: %d, %.2f Mpx correlati, %d con le disparità tagliate a 1024; %s%s%s\n",
                 r.sgmPairs, r.matchedMpx, r.clampedPairs, r.sgmDevice.c_str(), NoteSeparator(r.gpuError),
                 r.gpuError.c_str());
  }
  std::fprintf(out, "  correlazione: %s; coppie su GPU %d, ripiegate su CPU %d%s%s\n", r.matcherText.c_str(),
               r.gpuPairs, r.gpuFallbacks, NoteSeparator(r.gpuNote), r.gpuNote.c_str());
  if (sgm && sgm->pairs > 0) {
    // The median is taken before the lock below. Moving it under the lock would deadlock if that
    // function takes the same mutex, because a std::mutex cannot be locked twice by one thread.
    const double median = MedianAbsDifference(*sgm);
    // Held to the end of the block, so the counters and times in the line are read under a single
    // lock.
    std::lock_guard<std::mutex> lock(sgm->mutex);
    const double both = static_cast<double>(sgm->bothValid);
    // Pixels valid on at least one side. With 900 valid on both, 60 only on the CPU and 40 only on
    // the GPU this is 1000, and the share valid on one side prints as 10.000%. The share over one
    // pixel is instead taken against the 900, where a difference exists.
    const double any = both + static_cast<double>(sgm->cpuOnly + sgm->gpuOnly);
    // Milliseconds become seconds. The speed ratio is CPU over GPU, so 12 s against 3 s prints
    // x4.0; without GPU time it prints x0.0.
    const double cpuSeconds = sgm->cpuMs / 1000, gpuSeconds = sgm->gpuMs / 1000;
    std::fprintf(out,
                 "  EQUIVALENZA GPU-CPU su %d coppie: |differenza| mediana %.4f px, oltre 1 px %.3f%%, validi in uno "
                 "solo %.3f%% (solo CPU %lld, solo GPU %lld); SGM CPU %.1f s, GPU %.1f s (x%.1f)\n",
                 sgm->pairs, median, both > 0 ? 100.0 * static_cast<double>(sgm->overOnePixel) / both : 0.0,
                 any > 0 ? 100.0 * static_cast<double>(sgm->cpuOnly + sgm->gpuOnly) / any : 0.0, (ll)sgm->cpuOnly,
                 (ll)sgm->gpuOnly, cpuSeconds, gpuSeconds, gpuSeconds > 0 ? cpuSeconds / gpuSeconds : 0.0);
  }
  std::fprintf(out,
               "  pixel con profondità %lld; fusione: candidati %lld, tenuti %lld, pochi raggi %lld, di un'altra immagine %lld, nascosti %lld, isolati %lld, fuori zona %lld\n",
               (ll)r.depthPixels, (ll)r.candidates, (ll)r.kept, (ll)r.fewRays, (ll)r.otherImage, (ll)r.hidden,
               (ll)r.isolated, (ll)r.outsideArea);
  if (r.mergeRan) {
    std::fprintf(out,
                 "  nuvola unica: %lld contributi -> %lld punti (voxel %.3f m, %d tasselli, %.1f s); guadagni di colore su %d immagini, p10 %.3f p90 %.3f\n",
                 (ll)r.contributions, (ll)r.mergedPoints, r.mergeVoxel, r.mergeTiles, r.mergeSeconds, r.gainImages,
                 r.gainP10, r.gainP90);
  }
  std::fprintf(out, "  punti sparsi tolti %lld, in gruppi staccati %lld (voxel %.2f m, vicini tipici %.0f, soglia %.0f)\n",
               (ll)r.strayRemoved, (ll)r.detachedGroups, r.strayVoxel, r.typicalNeighbours, r.strayThreshold);
  std::fprintf(out, "  punti %lld, GSD %.3f m; DSM cella %.3f m, %lld celle con valore su %lld\n", (ll)r.points, r.gsd,
               r.dsmCell, (ll)r.cellsWithValue, (ll)r.cells);
  if (r.coverageMeasured) {
    std::fprintf(out, "  terreno visto da due o più foto: %.0f m2, con altezza nel DSM %.1f%% (vuoti %.0f m2)\n",
                 r.stereoArea, 100.0 * r.coveredShare, r.stereoEmptyArea);
    // The denominator for the causes is their own sum, not the stereo area, so the percentages
    // describe the empty ground alone.
    const int64_t empty = r.emptyByCause[0] + r.emptyByCause[1] + r.emptyByCause[2];
    // A hint takes precedence and replaces the detailed breakdown; its text becomes the subject of
    // the advice at the end of the line. Without one, the breakdown appears only above the
    // threshold for a large empty share.
    if (!r.coverageHint.empty()) {
      std::fprintf(out,
                   "  ATTENZIONE: %.0f%% di quel terreno resta vuoto, %.0f%% del vuoto senza una coppia di immagini: "
                   "%s accoppia anche le strisciate vicine\n",
                   100.0 * (1 - r.coveredShare), Percent(r.emptyByCause[1], empty), r.coverageHint.c_str());
    } else if (1 - r.coveredShare > kLargeEmptyShare) {
      // Rounding each share separately could print 33, 33 and 33 for three equal causes; this way
      // the line adds up to 100. The order of the causes must match the order of the phrases in
      // the format below.
      const std::array<int, 3> shares = WholeShares(r.emptyByCause);
      std::fprintf(out,
                   "  ATTENZIONE: %.0f%% di quel terreno resta vuoto (%d%% visto da una coppia ma non misurato, "
                   "%d%% visto da immagini che una sovrapposizione minore accoppierebbe, %d%% senza coppia possibile "
                   "tra le immagini del piano)\n",
                   100.0 * (1 - r.coveredShare), shares[0], shares[1], shares[2]);
    }
  }
  if (r.regularizeRan) {
    // Shares of the cells the regularisation saw (the final DSM may hold more, filled afterwards).
    const int64_t onPlanes = r.cellsLargePlanes + r.cellsMediumPlanes + r.cellsSmallPlanes;
    // The total on planes is summed in cells and rounded once: 104, 104 and 104 of 1000 cells
    // print as 31% in total and 10% for each size.
    std::fprintf(out,
                 "  superfici regolarizzate: rumore del DSM %.2f m, piani fino a %.2f m; celle su piani %.0f%% (grandi "
                 "%.0f%%, medi %.0f%%, piccoli %.0f%%), mediana %.0f%%; nuvola: dispersione %.2f m, tolleranza %.2f "
                 "m, %lld punti sulle superfici, %lld di facciata, %lld tolti (nebbia), %lld aggiunti sulle superfici\n",
                 r.dsmNoise, r.planeLimit, Percent(onPlanes, r.regularizeValidCells),
                 Percent(r.cellsLargePlanes, r.regularizeValidCells), Percent(r.cellsMediumPlanes, r.regularizeValidCells),
                 Percent(r.cellsSmallPlanes, r.regularizeValidCells), 100.0 * r.medianShare,
                 r.cloudDispersion, r.cloudTolerance, (ll)r.pointsOnSurfaces, (ll)r.facadePoints, (ll)r.fogRemoved,
                 (ll)r.surfaceAdded);
  }
  if (r.needlesAbove + r.needlesBelow > 0) {
    std::fprintf(out,
                 "  aghi del DSM tolti e riempiti dai vicini: %lld celle sopra tutto ciò che hanno attorno, %lld sotto\n",
                 (ll)r.needlesAbove, (ll)r.needlesBelow);
  }
  if (r.unmeasuredZones > 0) {
    std::fprintf(out, "  zone che le foto non sanno misurare: %d, %.0f m2, rese lisce e marcate 6 in dsm_fill.tif\n",
                 r.unmeasuredZones, r.unmeasuredAreaM2);
  }
  if (r.checkedPairs > 0) {
    // Left without a line break on purpose: one of the two branches below finishes the line.
    std::fprintf(out, "  orientamento controllato su %d coppie (%.1f s): ", r.checkedPairs, r.checkSeconds);
    if (r.leftOutImages.empty()) {
      std::fprintf(out, "i raggi si incontrano in tutte\n");
    } else {
      std::fprintf(out, "%zu immagini lasciate fuori perché i loro raggi non incontrano quelli delle compagne:",
                   r.leftOutImages.size());
      for (const std::string& name : r.leftOutImages) std::fprintf(out, " %s", name.c_str());
      // The leading line break ends the list of names, which is written on one line however many
      // there are.
      std::fprintf(out,
                   "\n  da fare: importare di nuovo l'orientamento (o orientare le immagini in Lumetra) e rifare la densa\n");
    }
  }
  if (r.roofFillRan) {
    // The ground line is skipped when there were neither terraces nor wide buildings, while the
    // roof totals below still appear.
    if (r.terraces > 0 || r.wideBuildings > 0) {
      std::fprintf(out, "  terreno dei tetti: %d terrazzi presi come terreno (%.0f m2), %d edifici più larghi di %.0f m\n",
                   r.terraces, r.terraceArea, r.wideBuildings, o.roofGroundWindow);
    }
    // The overhead completion count is derived as synthetic points minus those on roofs: 5000 with
    // 3200 on roofs leaves 1800. It holds only while synthetic points come from just these two
    // sources.
    std::fprintf(out,
                 "  tetti del DSM: %d ricostruiti (%d curvi), %d scartati; buchi riempiti %.0f m2, misure incerte "
                 "sostituite %.0f m2, strutture fuori falda tenute %.0f m2, %lld celle non abbassate di metri (%.1f s; "
                 "maschera dsm_fill.tif)\n"
                 "  DSM senza grana su %.0f%% delle celle (tetti e zone urbane), il resto come misurato\n"
                 "  nuvola: %lld punti sintetici (flag synthetic): %lld sui tetti (classe 6), %lld completamento zenitale (classe 1); %lld punti fuori falda tolti\n",
                 r.roofsRebuilt, r.roofsCurved, r.roofsDiscarded, r.holesFilled, r.uncertainReplaced, r.offPitchKept,
                 (ll)r.cellsNotLowered, r.roofSeconds, 100.0 * r.grainFreeShare, (ll)r.syntheticPoints,
                 (ll)r.syntheticOnRoofs, (ll)(r.syntheticPoints - r.syntheticOnRoofs), (ll)r.offPitchRemoved);
  }
  if (r.orthoMade) {
    std::fprintf(out, "  ortofoto: %d x %d px, pixel %.3f m, %d immagini, %.1f s (ortho.tif)\n", r.orthoWidth,
                 r.orthoHeight, r.orthoPixel, r.orthoImages, r.orthoSeconds);
    // The area must be above zero as well as measured, since it is the divisor of the share below.
    if (r.coverageMeasured && r.stereoArea > 0) {
      // The mosaic is drawn where the surface model has a height.
      const double coloured = static_cast<double>(r.ortho.validPixels) * r.orthoPixel * r.orthoPixel;
      // Pixel count times the pixel side squared: 4000000 pixels of 0.05 m cover 10000 m2, which
      // is 80.0% of a stereo area of 12500 m2.
      std::fprintf(out, "  ortofoto: %.0f m2 colorati, %.1f%% dell'area del terreno visto da due o più foto\n",
                   coloured, 100.0 * coloured / r.stereoArea);
    }
  } else if (o.ortho && !r.orthoReason.empty()) {
    // Reached only when the orthophoto was asked for, was not made and left a reason; a run that
    // did not ask for it prints nothing.
    std::fprintf(out, "  ortofoto non fatta: %s\n", r.orthoReason.c_str());
  }
  // The labels are bound to the array by position alone, here and in the two profiles below.
  // Reordering the stages where the times are collected would silently print them under the wrong
  // names.
  const double* m = r.mapProfile;
  std::fprintf(out,
               "  profilo (secondi-thread) mappe: apertura %.1f, campionamento %.1f, raster %.1f, attesa GPU %.1f, SGM "
               "%.1f, filtri %.1f, profondità %.1f, combinazione %.1f, salvataggio %.1f\n",
               m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
  const double* f = r.fusionProfile;
  std::fprintf(out, "  profilo (secondi-thread) fusione: mappe %.1f, colori %.1f, fusione %.1f, zona %.1f, uscita %.1f\n",
               f[0], f[1], f[2], f[3], f[4]);
  // With device 1 the GPU matcher's instance is not asked for at all.
  if (o.device != 1) {
    // The card's kernel times, when its profiling is on.
    const std::string kernels = GpuSgm::Instance().ProfileText();
    // The format adds no line break after the text, so the kernel profile has to end with its own.
    if (!kernels.empty()) std::fprintf(out, "  profilo dei kernel GPU (LUMETRA_SGM_PROFILE):\n%s", kernels.c_str());
  }
  const double* t = r.phaseSeconds;
  // The total is the stored fifth value, not a sum of the four phases made here.
  std::fprintf(out, "  tempi: piano %.1f s, profondità %.1f s, fusione %.1f s, uscite %.1f s, totale %.1f s\n", t[0],
               t[1], t[2], t[3], t[4]);
  // Output paths are listed only after a successful run.
  if (r.ok) {
    // The cloud the run left: the LAZ copy when one was made, else the LAS.
    const std::filesystem::path folder = std::filesystem::path(o.outputFolder);
    // With neither path recorded, the name falls back to cloud.las in the output folder. The files
    // are not looked up on disk.
    const std::filesystem::path cloud = !r.cloudLaz.empty()   ? std::filesystem::path(r.cloudLaz)
                                        : !r.cloudLas.empty() ? std::filesystem::path(r.cloudLas)
                                                              : folder / "cloud.las";
    // The temporary strings live until the end of the full statement, so their c_str pointers are
    // valid during the call.
    std::fprintf(out, "  %s\n  %s\n", cloud.string().c_str(), (folder / "dsm.tif").string().c_str());
  }
}

// The path is only printed, never opened. Unlike the dense summary there is no success flag to
// test, so the first line is printed unconditionally and the others follow their own counts or
// areas.
void PrintOrthoSummary(std::FILE* out, const OrthoReport& r, const std::filesystem::path& ortho) {
  std::fprintf(out,
               "ORTOFOTO %s: %d x %d px, pixel %.3f m, %lld pixel validi, %lld senza vista libera, %d immagini, %lld "
               "punti di bilanciamento, %.1f s\n",
               ortho.string().c_str(), r.width, r.height, r.pixel, (ll)r.validPixels, (ll)r.noFreeView, r.images,
               (ll)r.balancePoints, r.seconds);
  if (r.hiddenImages > 0) {
    // The last share weighs area, not images: 120 m2 out of 800 m2 assigned prints 15.0%. With
    // nothing assigned it prints 0.0.
    std::fprintf(out,
                 "zone nascoste: %d immagini, %.0f m2 nascosti in tutto, griglia %.2f m, penalità %.1f m, %lld pixel dalla scelta della griglia, un'immagine diversa dalla più vicina su %.1f%% della griglia, %.1f s\n",
                 r.hiddenImages, r.hiddenArea, r.hiddenGrid, r.hiddenPenalty, (ll)r.gridChoicePixels,
                 r.assignedArea > 0 ? 100.0 * r.notNearestArea / r.assignedArea : 0.0, r.hiddenSeconds);
  }
  if (r.edgeLines > 0) std::fprintf(out, "bordi degli edifici: %d rette lette accanto al DSM\n", r.edgeLines);
  if (r.leftOutImages > 0) {
    std::fprintf(out, "%d immagini lasciate fuori: l'orientamento non torna (rapporto della densa)\n", r.leftOutImages);
  }
  if (r.reassignedArea > 0) {
    // The end of the difference stage is a running time that includes the pairs, so subtracting
    // gives that stage alone: 5.0 s minus 3.2 s prints 1.8.
    std::fprintf(out, "cuciture attorno agli oggetti: %.0f m2 passati all'altra immagine, %.1f s (coppie %.1f, differenze %.1f)\n",
                 r.reassignedArea, r.seamSeconds, r.seamPairsSeconds, r.seamDifferencesEnd - r.seamPairsSeconds);
  }
  // Opens a line without ending it, so that the minimum cut figures can be appended to the same
  // line for comparison.
  if (r.bandGrowth > 0) {
    // The seam shares are fractions of the seam links; the line shows them in per cent.
    std::fprintf(out, "cuciture nelle fasce: crescita %.0f m, differenza media %.1f, %.1f%% oltre 25", r.bandGrowth,
                 r.bandMeanDifference, 100 * r.bandOver25);
  }
  if (r.minCutCells > 0) {
    std::fprintf(out, "; taglio minimo %.0f m, differenza media %.1f, %.1f%% oltre 25 (%d celle, %.1f s)", r.minCutGrowth,
                 r.minCutMeanDifference, 100 * r.minCutOver25, static_cast<int>(r.minCutCells), r.minCutSeconds);
  }
  // Closes the line under the same condition that opened it; the two tests must stay alike.
  if (r.bandGrowth > 0) std::fprintf(out, "\n");
  if (r.differenceBlobs > 0) {
    // Cells become square metres through the grid side squared: 400 cells of 0.5 m are 100 m2.
    // This is the same grid side that the hidden zones line reports.
    std::fprintf(out, "oggetti interi sulle cuciture: %d macchie di differenza, %.0f m2 riassegnati\n", r.differenceBlobs,
                 r.reassignedCells * r.hiddenGrid * r.hiddenGrid);
  }
}

}  // namespace lumetra::dense
