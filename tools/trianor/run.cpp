#include "tools/trianor/run.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <unordered_map>

#include "pg/bundle_view.h"
#include "tools/trianor/adjust/adjustment_stages.h"
#include "tools/trianor/adjust/run_reporting.h"
#include "tools/trianor/block_pieces.h"
#include "tools/trianor/camera_rules.h"
#include "tools/trianor/georef_setup.h"
#include "tools/trianor/guided_pairs.h"
#include "tools/trianor/input_stage.h"
#include "tools/trianor/matching_stages.h"
#include "tools/trianor/output/bundle_view_file.h"
#include "tools/trianor/output/orientation_files.h"
#include "tools/trianor/report/report.h"
#include "tools/trianor/resection.h"
#include "tools/trianor/strips.h"
#include "tools/trianor/text_format.h"
#include "tools/trianor/triangulation.h"
#include "tools/trianor/verdict.h"
#include "base/atomic_file.h"
#include "base/atomic_folder.h"

namespace lumetra::at {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// What a run says when it reaches a stage this build does not have.
std::string Missing(const char* stage) { return std::string(stage) + " is not available in this build of trianor"; }

class Driver {
 public:
  Driver(const AtOptions& options, AtRun& run, const AtCallbacks& callbacks, const std::atomic<bool>* cancel,
         const AtStages& stages)
      : o_(options), run_(run), cb_(callbacks), cancel_(cancel), stages_(stages) {}

  bool Run();

 private:
  bool Fail(const std::string& message) { return FailRun(run_, cb_, products_.Unstaged(message)); }
  bool Cancelled() const { return IsCancelled(cancel_); }
  void Log(const std::string& text) const {
    if (cb_.log) cb_.log(text);
  }
  void Progress(const std::string& key, int done, int total, const std::string& text) const {
    ReportProgress(cb_, key, done, total, text);
  }
  CountProgressFn Counts(const std::string& key) const {
    return [this, key](int done, int total) { Progress(key, done, total, ""); };
  }
  void Stage(const char* name, Clock::time_point start) { run_.stageTimes.push_back({name, Since(start)}); }

  bool Orient(std::vector<PairGeometry>& pairs, InitOptions& init);
  bool MatchAgainUnderOrientation(const std::vector<ImageFeatures>& features, std::vector<PairGeometry>& pairs,
                                  const InitOptions& init);
  AtRun CopyToAdjust() const;
  void CompleteTracks(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs,
                      const PairMatchOptions& matching, const InitOptions& init);
  void Recover(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs,
               const InitOptions& init);
  void PlaceUntiedImages(const std::vector<int>& untied, const std::vector<PairGeometry>& pairs,
                         const InitOptions& init, const std::vector<Track>& tracksBefore);
  bool Output();

  AtOptions o_;
  AtRun& run_;
  const AtCallbacks& cb_;
  const std::atomic<bool>* cancel_;
  const AtStages& stages_;
  GeoreferenceState geo_;
  std::vector<std::pair<int, int>> candidates_;
  // The run's results, written under a staging folder of the output folder
  // and published together when the run succeeds; the caches stay in the
  // output folder itself.
  base::OutputSet products_;
  fs::path stage_;
};

bool Driver::Run() {
  run_ = AtRun{};
  // The output folder is checked before anything is computed: a file in its
  // place, a folder that cannot be made or that takes no files ends the run
  // at once, naming the cause.
  if (base::Status opened = products_.Open(o_.outDir); !opened) {
    return Fail("the output folder cannot be used: " + opened.message());
  }
  stage_ = products_.staging();
  // The COLMAP model, which readers of the folder take first, appears last:
  // once it is new the whole set is.
  for (const char* name : {"summary.json", "bundle_view.bin", "colmap/points3D.txt", "colmap/cameras.txt",
                           "colmap/images.txt"}) {
    products_.PublishLast(name);
  }
  const auto runStart = Clock::now();
  Progress("input", 0, 0, "");
  if (o_.ecwCacheDir.empty()) o_.ecwCacheDir = o_.outDir / "immagini_ecw";

  InputHooks hooks;
  hooks.inputProgress = Counts("input");
  hooks.ecwProgress = [this](int done, int total, const std::string& text) {
    ReportEcwProgress(cb_, done, total, text);
  };
  std::string error;
  if (!CheckHeldCalibration(o_, &error)) return Fail(error);
  if (!LoadInputs(o_, run_, &error, hooks)) return Fail(error);
  run_.warnings.insert(run_.warnings.end(), run_.inputNotes.begin(), run_.inputNotes.end());
  if (!SetUpGeoreference(o_, run_, geo_, SafeLog(cb_), &error)) return Fail(error);
  Stage("Lettura immagini ed EXIF", runStart);

  // Features.
  if (!stages_.extractFeatures) return Fail(Missing("the feature extraction (SIFT)"));
  auto start = Clock::now();
  FeatureOptions features = o_.features;
  features.threads = o_.threads;
  if (features.cacheFolder.empty()) features.cacheFolder = o_.outDir / "cache" / "features";
  std::vector<ImageFeatures> imageFeatures;
  const TextProgressFn featureProgress = [this](int d, int t, const std::string& text) {
    Progress("features", d, t, text);
  };
  if (!stages_.extractFeatures(run_.images, features, imageFeatures, run_.warnings, featureProgress, cancel_))
    return Fail("cancelled");
  long total = 0;
  for (const ImageFeatures& f : imageFeatures) total += static_cast<long>(f.keypoints.size());
  run_.featureCount = static_cast<int>(total);
  Log(Format("features: %d (%.0f per image) in %.1f s", run_.featureCount,
             static_cast<double>(total) / (run_.images.empty() ? 1 : run_.images.size()), Since(start)));
  Stage("Estrazione dei punti (SIFT)", start);

  // Candidate pairs, matching and verification.
  if (!stages_.chooseCandidatePairs || !stages_.matchPairs) return Fail(Missing("the pair matching"));
  start = Clock::now();
  PairMatchOptions matching = o_.matching;
  matching.threads = o_.threads;
  if (matching.cacheFolder.empty()) matching.cacheFolder = o_.outDir / "cache" / "matches";
  candidates_ = stages_.chooseCandidatePairs(run_.images, matching, imageFeatures, Counts("retrieval"));
  run_.candidatePairs = static_cast<int>(candidates_.size());
  std::vector<PairGeometry> pairs;
  std::string message;
  if (!stages_.matchPairs(run_.images, run_.cameras, imageFeatures, candidates_, matching, pairs, Counts("matching"),
                          cancel_, message, SafeLog(cb_)))
    return Fail("cancelled");
  if (!message.empty()) Log(message);
  for (const PairGeometry& p : pairs)
    run_.pairStats.push_back({p.imageA, p.imageB, p.putativeMatches, static_cast<std::int32_t>(p.matches.size())});
  Log(Format("pairs: %d candidates, %zu verified in %.1f s", run_.candidatePairs, pairs.size(), Since(start)));
  Stage("Corrispondenze e verifica geometrica", start);

  if (!o_.testLeaveOut.empty()) {
    const std::set<std::string> labels(o_.testLeaveOut.begin(), o_.testLeaveOut.end());
    std::vector<bool> marked(run_.images.size(), false);
    size_t markedCount = 0;
    for (size_t i = 0; i < run_.images.size(); ++i)
      if (labels.count(run_.images[i].name)) {
        marked[i] = true;
        ++markedCount;
      }
    const size_t before = pairs.size();
    auto isMarked = [&](int i) { return i >= 0 && i < static_cast<int>(marked.size()) && marked[i]; };
    std::erase_if(pairs, [&](const PairGeometry& p) { return isMarked(p.imageA) || isMarked(p.imageB); });
    Log(Format("TEST: %zu pairs of %zu images removed (--test-leave-out)", before - pairs.size(), markedCount));
  }

  // Tracks.
  if (!stages_.buildTracks) return Fail(Missing("the tie point tracks"));
  start = Clock::now();
  Progress("tracks", 0, 0, "");
  run_.tracks = stages_.buildTracks(imageFeatures, pairs);
  run_.trackCount = static_cast<int>(run_.tracks.size());
  Log(Format("tracks: %d", run_.trackCount));
  Stage("Tracce dei punti di legame", start);
  if (Cancelled()) return Fail("cancelled");

  // Orientation, camera rules, recovery.
  const auto orientStart = Clock::now();
  Progress("init", 0, 0, "");
  InitOptions init = o_.init;
  init.threads = o_.threads;
  init.distortion = o_.distortion;
  // The tracks as matched, kept until the left-out images are placed: the
  // first orientation's triangulation drops the observations that its poses
  // cannot project, also those of an image it then leaves out.
  std::vector<Track> matchedTracks = run_.tracks;
  if (!Orient(pairs, init)) return false;
  // An image placed without tie points is not tied into the block: the
  // recovery places it through its neighbours' points, or it stays out.
  const std::vector<int> untied = LeaveOutUntiedImages(run_.images, run_.tracks);
  if (!untied.empty()) {
    Log(Format("first orientation: images without triangulated tie points, left to the recovery: %s",
               DescribePiece(run_.images, untied).c_str()));
  }
  ApplyCameraRules(o_, run_, SafeLog(cb_));

  const bool anyLeftOut = std::any_of(run_.images.begin(), run_.images.end(), [](const AtImage& i) { return !i.oriented; });
  if (o_.recover && run_.init.georeference != Georeference::None && anyLeftOut) {
    Recover(imageFeatures, pairs, init);
    if (!run_.error.empty()) return false;
    PlaceUntiedImages(untied, pairs, init, matchedTracks);
  }
  std::vector<Track>().swap(matchedTracks);
  if (!MatchAgainUnderOrientation(imageFeatures, pairs, init)) return false;
  imageFeatures.clear();
  imageFeatures.shrink_to_fit();
  if (Cancelled()) return Fail("cancelled");

  // Verified matches by unordered image pair, and the candidates of each image.
  auto pairKey = [](int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::min(a, b))) << 32) |
           static_cast<std::uint32_t>(std::max(a, b));
  };
  std::unordered_map<std::uint64_t, size_t> verifiedMatches;
  for (const PairGeometry& p : pairs) verifiedMatches.emplace(pairKey(p.imageA, p.imageB), p.matches.size());
  const int imageCount = static_cast<int>(run_.images.size());
  std::vector<std::vector<int>> partners(run_.images.size());
  for (const auto& [a, b] : candidates_) {
    if (a < 0 || b < 0 || a >= imageCount || b >= imageCount) continue;
    partners[a].push_back(b);
    if (b != a) partners[b].push_back(a);
  }
  for (size_t i = 0; i < run_.images.size(); ++i) {
    const AtImage& image = run_.images[i];
    if (image.oriented) continue;
    int verified = 0;
    std::string list;
    for (const int partner : partners[i]) {
      list += " " + run_.images[partner].name + (run_.images[partner].oriented ? "*" : "") + ":";
      const auto found = verifiedMatches.find(pairKey(static_cast<int>(i), partner));
      if (found == verifiedMatches.end()) {
        list += "-";
      } else {
        ++verified;
        list += std::to_string(found->second);
      }
    }
    const int candidateCount = static_cast<int>(partners[i].size());
    Log(Format("not oriented: %s (%s), %d candidate pairs, %d verified (* oriented, - not verified):%s",
               image.name.c_str(), image.hasGnss ? "GNSS" : "no GNSS", candidateCount, verified, list.c_str()));
  }
  pairs.clear();
  pairs.shrink_to_fit();
  const InitResult& r = run_.init;
  Log(Format("first orientation: %d images, %d pairs (%d rejected), rotation rms %.3f deg, GNSS alignment rms %.2f deg "
             "on %d pairs, %d points",
             r.images, r.pairs, r.rejectedPairs, r.rotationRmsDeg, r.alignmentRmsDeg, r.alignmentPairs, r.points));
  Stage("Orientamento iniziale", orientStart);
  if (Cancelled()) return Fail("cancelled");

  // Adjustment and cross-validation.
  if (o_.refraction) ApplyRefraction(run_, SafeLog(cb_));
  if (!AdjustBlock(o_, run_, geo_, stages_, cb_, cancel_, &error)) return Fail(error);
  for (const std::string& text : UnconvergedStages(run_.adjustStages)) {
    run_.warnings.push_back(text);
    Log("warning: " + text);
  }
  if (o_.crossValidation && !run_.adjustStages.empty() && !CrossValidate(run_, stages_, cb_, cancel_, &error))
    return Fail(error);

  // A block that tie points do not hold together is not one orientation.
  const std::vector<std::vector<int>> pieces = FindBlockPieces(run_.images, run_.tracks);
  if (pieces.size() > 1) {
    std::string names;
    for (size_t k = 0; k < pieces.size(); ++k)
      names += (k ? "; " : "") + DescribePiece(run_.images, pieces[k]);
    return Fail(Format("the block falls apart into %zu pieces that no tie point joins: %s; no orientation written",
                       pieces.size(), names.c_str()));
  }

  if (!Output()) return false;

  // Report.
  if (!stages_.writeReport) return Fail(Missing("the report"));
  start = Clock::now();
  Progress("report", 0, 0, "");
  // "--images photos/" names the folder "photos" too: its last component is
  // the empty name after the separator.
  const fs::path imagesFolder = o_.imagesDir.has_filename() ? o_.imagesDir : o_.imagesDir.parent_path();
  const std::string title = o_.title.empty() ? imagesFolder.filename().string() : o_.title;
  if (!stages_.writeReport(run_, title, o_.imagesDir, o_.lang, stage_, error)) return Fail(error);
  run_.outputs.push_back("report.md");
  run_.outputs.push_back("report.html");
  Stage("Rapporto", start);
  // The summary of a successful run belongs to its set; that of a failed
  // run is written by the caller over the earlier one alone.
  run_.ok = true;
  if (!WriteSummaryJson(run_, stage_)) {
    run_.ok = false;
    return Fail("cannot write summary.json in " + stage_.string());
  }
  if (base::Status published = products_.Commit(); !published) {
    run_.ok = false;
    return Fail(published.message());
  }
  return true;
}

bool Driver::Orient(std::vector<PairGeometry>& pairs, InitOptions& init) {
  int withGnss = 0;
  for (const AtImage& image : run_.images) withGnss += image.hasGnss;
  const int count = static_cast<int>(run_.images.size());
  bool incremental = init.mode == 2;
  if (init.mode == 0) {
    if (withGnss < 3) {
      incremental = true;
    } else if (count - withGnss > 0.05 * count) {
      Log(Format("%d of %zu images without GNSS: incremental orientation", count - withGnss, run_.images.size()));
      incremental = true;
    }
  }
  std::string error;
  if (!incremental) {
    if (!stages_.globalOrientation) return Fail(Missing("the first orientation from pair rotations"));
    if (!stages_.globalOrientation(run_.images, run_.cameras, pairs, run_.tracks, init, run_.init, error)) {
      if (init.mode == 1) return Fail(error);
      Log("global first orientation failed (" + error + "): incremental orientation");
      run_.init.note = error;
      incremental = true;
    }
  }
  if (!incremental) {
    if (run_.init.levelledOnLine)
      Log("first orientation: the GNSS centres of the pairs lie along a line; the turn about it levelled (the images' "
          "mean axis looks down)");
    return true;
  }
  if (!stages_.incrementalOrientation) return Fail(Missing("the incremental orientation"));
  const std::string note = run_.init.note;
  if (!stages_.incrementalOrientation(run_.images, run_.cameras, pairs, run_.tracks, run_.groundPoints, init,
                                      run_.init, error, Counts("init"), cancel_))
    return Fail(error);
  if (run_.init.note.empty()) run_.init.note = note;
  const InitResult& r = run_.init;
  auto name = [this](int i) {
    return i >= 0 && i < static_cast<int>(run_.images.size()) ? run_.images[i].name : std::string();
  };
  Log(Format("incremental orientation: %d images, %d intermediate adjustments, starting pair %s - %s; reference %s, "
             "similarity rms %.3f m on %d points, scale %.4f",
             r.images, r.intermediateAdjustments, name(r.seedA).c_str(), name(r.seedB).c_str(),
             GeoreferenceName(r.georeference), r.similarityRmsM, r.similarityPoints, r.similarityScale));
  if (r.weakImages || r.groups || r.groupsLeftOut)
    Log(Format("  with GNSS: %d weak images (pair rotation, GNSS centre), %d separate groups (%d images) oriented on "
               "their own; %d groups (%d images) left out, GNSS centres along a line",
               r.weakImages, r.groups, r.groupImages, r.groupsLeftOut, r.groupImagesLeftOut));
  if (r.georeference == Georeference::None)
    run_.warnings.push_back("block without GNSS and ground control points: arbitrary frame and scale");
  return true;
}

// Candidate pairs of oriented images that overlap and were not verified are
// matched again where an adjusted copy of the block (with the self-calibration
// unless it is off) puts their keypoints. The matches of the pairs that this verifies join the
// copy's tracks, and the block goes on from the copy: its poses and cameras
// are what the new tie points were found with (a block whose pieces were only
// placed on their GNSS would bend where they join). A second round, on the copy
// adjusted again, matches the pairs that the first one joined into reach.
bool Driver::MatchAgainUnderOrientation(const std::vector<ImageFeatures>& features, std::vector<PairGeometry>& pairs,
                                        const InitOptions& init) {
  PairMatchOptions matching = o_.matching;
  matching.threads = o_.threads;
  std::vector<std::pair<int, int>> overlapping = UnverifiedOverlappingPairs(
      run_.images, run_.cameras, features, run_.tracks, candidates_, pairs, matching.minInliers, o_.threads);
  CompleteTracks(features, pairs, matching, init);
  if (Cancelled()) return Fail("cancelled");
  if (overlapping.empty() || !stages_.adjust) return true;
  const auto start = Clock::now();
  Log(Format("%zu overlapping pairs not verified: matched again on an adjusted copy of the block", overlapping.size()));
  AtRun copy = CopyToAdjust();
  bool joined = false;
  for (int round = 1; round <= 2 && !overlapping.empty(); ++round) {
    AdjustmentOptions a = MakeAdjustmentOptions(o_, run_, geo_, false);
    if (!stages_.adjust(copy.images, copy.cameras, copy.tracks, copy.groundPoints, a, SafeLog(cb_),
                        SafeProgress(cb_), cancel_)) {
      if (Cancelled()) return Fail("cancelled");
      Log("adjustment of the copy failed (" + a.error + "): the pairs are not matched again");
      break;
    }
    GuidedPairResult found = MatchPairsUnderOrientation(copy.images, copy.cameras, features, copy.tracks,
                                                        overlapping, matching, GuidedPairOptions{}, cancel_);
    if (Cancelled()) return Fail("cancelled");
    std::string list;
    for (const PairGeometry& p : found.pairs)
      list += Format("%s %s - %s %zu", list.empty() ? ":" : ",", run_.images[p.imageA].name.c_str(),
                     run_.images[p.imageB].name.c_str(), p.matches.size());
    // The copy's solve is not among the block's stages: one that stopped
    // short says so here.
    std::string copySolve;
    for (const std::string& text : UnconvergedStages(a.stages)) copySolve += "; the copy's " + text;
    Log(Format("pairs matched again (round %d): %d tried, %zu verified in %.1f s%s%s", round, found.tried,
               found.pairs.size(), Since(start), copySolve.c_str(), list.c_str()));
    if (found.pairs.empty()) break;
    joined = true;
    for (const PairGeometry& p : found.pairs)
      run_.pairStats.push_back({p.imageA, p.imageB, p.putativeMatches, static_cast<std::int32_t>(p.matches.size())});
    // Pieces that were put on their GNSS each on its own stand apart by more
    // than the adjustment would pull in: the tie points that the pairs join
    // bring them together first.
    for (const PiecePlacement& placed :
         PlacePiecesOnPairs(found.pairs, features, copy.images, copy.tracks, matching.minInliers))
      Log(Format("piece %s brought onto the block on %d tie points of the pairs matched again, fit %.2f m",
                 DescribePiece(copy.images, placed.images).c_str(), placed.points, placed.rmsM));
    const std::vector<std::int32_t> changed = AddPairsToTracks(found.pairs, features, copy.tracks);
    const std::int32_t valid = TriangulateTrackList(copy.images, copy.cameras, copy.tracks, changed,
                                                    init.minTriangulationDeg, 0, o_.threads);
    Log(Format("tracks: %zu, %zu of them new or joined by the pairs matched again (%d triangulated)",
               copy.tracks.size(), changed.size(), valid));
    std::set<std::pair<int, int>> verified;
    for (PairGeometry& p : found.pairs) {
      verified.emplace(p.imageA, p.imageB);
      pairs.push_back(std::move(p));
    }
    std::erase_if(overlapping, [&](const std::pair<int, int>& ij) { return verified.count(ij) > 0; });
  }
  if (!joined) return true;
  std::sort(run_.pairStats.begin(), run_.pairStats.end(), [](const PairStat& x, const PairStat& y) {
    return x.imageA != y.imageA ? x.imageA < y.imageA : x.imageB < y.imageB;
  });
  run_.images = std::move(copy.images);
  run_.cameras = std::move(copy.cameras);
  run_.tracks = std::move(copy.tracks);
  run_.trackCount = static_cast<int>(run_.tracks.size());
  return true;
}

// The verified pairs of oriented images are matched again where the
// orientation puts the keypoints that have tie points: what the candidate
// matching lost of them (the ratio test among all keypoints of the image, the
// verification with a lens not yet calibrated) completes their tracks.
void Driver::CompleteTracks(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs,
                            const PairMatchOptions& matching, const InitOptions& init) {
  const std::vector<std::pair<int, int>> verified = VerifiedOrientedPairs(run_.images, run_.cameras, pairs);
  if (verified.empty()) return;
  const auto start = Clock::now();
  const GuidedPairResult found = MatchPairsUnderOrientation(run_.images, run_.cameras, features, run_.tracks,
                                                            verified, matching, CompletingOptions(), cancel_);
  if (Cancelled()) return;
  std::size_t before = 0, after = 0;
  for (const Track& t : run_.tracks) before += t.observations.size();
  const std::vector<std::int32_t> changed = AddPairsToTracks(found.pairs, features, run_.tracks);
  const std::int32_t valid = TriangulateTrackList(run_.images, run_.cameras, run_.tracks, changed,
                                                  init.minTriangulationDeg, 0, o_.threads);
  for (const Track& t : run_.tracks) after += t.observations.size();
  run_.trackCount = static_cast<int>(run_.tracks.size());
  Log(Format("tracks completed on %zu of %zu verified pairs matched again: %zu observations more, %zu tracks changed "
             "(%d triangulated), %zu tracks in %.1f s",
             found.pairs.size(), verified.size(), after - before, changed.size(), valid, run_.tracks.size(),
             Since(start)));
}

// The images that the first orientation from pair rotations put on their
// GNSS without a tie point that triangulates, and that the recovery left out
// as well, have only their verified pairs with oriented images: on a flat
// patch the essential matrix of such a pair can take its twin solution (the
// baseline along the optical axis, the rotation some twenty degrees off), and
// the rotation averaging takes it as it is for an image of one pair. They are
// placed as the incremental orientation places its weak images: the pose
// relative to the strongest oriented partner estimated again on their tie
// points, the solution nearer the GNSS baseline, the centre at the GNSS
// position. An image whose tie points then triangulate stays oriented and goes
// into the adjustments; the others stay out.
void Driver::PlaceUntiedImages(const std::vector<int>& untied, const std::vector<PairGeometry>& pairs,
                               const InitOptions& init, const std::vector<Track>& tracksBefore) {
  // The incremental orientation placed its weak images itself.
  if (run_.init.method != 1 || tracksBefore.size() != run_.tracks.size()) return;
  std::vector<int> left;
  for (const int i : untied)
    if (!run_.images[i].oriented) left.push_back(i);
  if (left.empty()) return;
  std::vector<char> before(run_.images.size(), 0);
  for (std::size_t i = 0; i < run_.images.size(); ++i) before[i] = run_.images[i].oriented;
  // Their tracks, none valid, get back the observations they were matched with.
  for (std::size_t t = 0; t < run_.tracks.size(); ++t) {
    if (run_.tracks[t].valid) continue;
    for (const TrackObservation& o : tracksBefore[t].observations)
      if (o.imageIndex >= 0 && o.imageIndex < static_cast<int>(before.size()) && !before[o.imageIndex] &&
          std::find(left.begin(), left.end(), o.imageIndex) != left.end()) {
        run_.tracks[t].observations = tracksBefore[t].observations;
        break;
      }
  }
  if (OrientWeakImages(run_.images, run_.cameras, pairs, run_.tracks, init, left) == 0) return;
  std::vector<int> placed;
  for (const int i : left)
    if (run_.images[i].oriented) placed.push_back(i);
  std::vector<std::int32_t> fresh;
  for (std::size_t t = 0; t < run_.tracks.size(); ++t) {
    const Track& track = run_.tracks[t];
    if (track.valid) continue;
    for (const TrackObservation& o : track.observations)
      if (o.imageIndex >= 0 && o.imageIndex < static_cast<int>(before.size()) && !before[o.imageIndex] &&
          run_.images[o.imageIndex].oriented) {
        fresh.push_back(static_cast<std::int32_t>(t));
        break;
      }
  }
  TriangulateTrackList(run_.images, run_.cameras, run_.tracks, fresh, init.minTriangulationDeg, 0, o_.threads);
  // Tied as the first orientation's images are: three observations in valid
  // tracks. Images placed otherwise (on ground points alone) are not counted.
  std::vector<int> observed(run_.images.size(), 0);
  for (const std::int32_t t : fresh)
    if (run_.tracks[t].valid)
      for (const TrackObservation& o : run_.tracks[t].observations)
        if (o.imageIndex >= 0 && o.imageIndex < static_cast<int>(observed.size())) ++observed[o.imageIndex];
  std::vector<int> tied, still;
  for (const int i : placed) {
    if (observed[i] >= 3) {
      tied.push_back(i);
    } else {
      run_.images[i].oriented = false;
      still.push_back(i);
    }
  }
  if (!tied.empty())
    Log(Format("placed on a verified pair and the GNSS centre: %s", DescribePiece(run_.images, tied).c_str()));
  if (!still.empty())
    Log(Format("placed on a verified pair, still without triangulated tie points: %s",
               DescribePiece(run_.images, still).c_str()));
}

// A copy of the block to adjust on the side.
AtRun Driver::CopyToAdjust() const {
  AtRun copy;
  copy.images = run_.images;
  copy.cameras = run_.cameras;
  copy.tracks = run_.tracks;
  copy.groundPoints = run_.groundPoints;
  copy.init = run_.init;
  copy.strips = run_.strips;
  return copy;
}

void Driver::Recover(const std::vector<ImageFeatures>& features, const std::vector<PairGeometry>& pairs,
                     const InitOptions& init) {
  const auto start = Clock::now();
  bool deepDone = false;
  std::string copySolve;  // what the copy's solve says when it stopped short
  if (o_.deepRecovery && o_.selfCalibration) {
    Log("images left out: their recovery on a copy of the block adjusted with the self-calibration");
    AtRun copy = CopyToAdjust();
    AdjustmentOptions a = MakeAdjustmentOptions(o_, run_, geo_, false);
    const bool adjusted = stages_.adjust && stages_.adjust(copy.images, copy.cameras, copy.tracks, copy.groundPoints,
                                                           a, SafeLog(cb_), SafeProgress(cb_), cancel_);
    if (adjusted)
      for (const std::string& text : UnconvergedStages(a.stages)) copySolve += "; the copy's " + text;
    if (adjusted && stages_.recoverOnCopy) {
      stages_.recoverOnCopy(copy, run_, features, pairs, init, o_.recovery, SafeLog(cb_), Counts("recovery"), cancel_);
      run_.recovery.onCalibratedCopy = true;
      deepDone = true;
    } else if (!Cancelled()) {
      const std::string why = adjusted ? Missing("the recovery on the calibrated copy")
                                       : (stages_.adjust ? a.error : Missing("the bundle adjustment"));
      Log("adjustment of the copy failed (" + why + "): recovery on the first orientation");
    }
  }
  if (Cancelled()) {
    Fail("cancelled");
    return;
  }
  if (!deepDone) {
    if (!stages_.recoverImages) {
      Fail(Missing("the recovery of left-out images"));
      return;
    }
    stages_.recoverImages(run_, features, pairs, init, o_.recovery, SafeLog(cb_), Counts("recovery"), cancel_);
  }
  int kinds[4] = {0, 0, 0, 0};
  for (const RecoveredImage& r : run_.recovery.recovered)
    if (r.kind >= 0 && r.kind < 4) ++kinds[r.kind];
  Log(Format("recovery of the images left out: %d tried, %zu recovered (%d from ground points, %d on ground points "
             "alone, %d from GNSS, %d in groups of their own) in %.1f s%s",
             run_.recovery.tried, run_.recovery.recovered.size(), kinds[0], kinds[1], kinds[2], kinds[3], Since(start),
             copySolve.c_str()));
  if (kinds[1])
    run_.warnings.push_back(
        Format("%d images oriented on their ground points alone (no tie point): weak, check them in the stereo", kinds[1]));
  run_.init.images += static_cast<int>(run_.recovery.recovered.size());
}

bool Driver::Output() {
  const auto start = Clock::now();
  Progress("output", 0, 0, "");
  std::string error;
  if (run_.init.georeference == Georeference::None || !geo_.output) {
    ProjectBlockLocal(run_.images, run_.tracks, run_.output);
    run_.crs = run_.output.crsName;
  } else {
    if (!ProjectBlock(run_.localFrame, *geo_.output, run_.images, run_.tracks, run_.groundPoints, run_.output, &error))
      return Fail(error);
    run_.output.crsName = run_.crs;
  }
  run_.verdict = ComputeVerdict(run_);
  Log(Format("verdict: %s, GSD %.4f m", VerdictLevelName(run_.verdict.level), run_.verdict.gsdM));

  if (!stages_.writeColmap) return Fail(Missing("the COLMAP export"));
  const fs::path colmap = stage_ / "colmap";
  if (!stages_.writeColmap(run_, colmap, error)) return Fail(error);
  for (const char* name : {"colmap/cameras.txt", "colmap/images.txt", "colmap/points3D.txt"})
    run_.outputs.push_back(name);
  if (run_.output.hasEpsgCode || !run_.output.wkt.empty()) {
    const std::string code = run_.output.hasEpsgCode ? "EPSG:" + std::to_string(run_.output.epsgCode) : "WKT";
    if (base::Status s = base::WriteFileAtomic(colmap / "crs.txt", code + "\n" + run_.output.wkt + "\n"); !s)
      return Fail("cannot write crs.txt in " + (o_.outDir / "colmap").string() + ": " + products_.Unstaged(s.message()));
    run_.outputs.push_back("colmap/crs.txt");
  } else {
    products_.Remove("colmap/crs.txt");
  }
  if (run_.refractionApplied) {
    if (base::Status s = base::WriteFileAtomic(colmap / "at_models.txt", "refraction 1\n"); !s)
      return Fail("cannot write at_models.txt in " + (o_.outDir / "colmap").string() + ": " +
                  products_.Unstaged(s.message()));
    run_.outputs.push_back("colmap/at_models.txt");
  } else {
    products_.Remove("colmap/at_models.txt");
  }
  bool wrote = false;
  if (!stages_.writeRollingShutter) return Fail(Missing("the rolling shutter export"));
  if (!stages_.writeRollingShutter(run_, colmap, wrote, error)) return Fail(error);
  if (wrote) {
    run_.outputs.push_back("colmap/rolling_shutter.txt");
  } else {
    products_.Remove("colmap/rolling_shutter.txt");
  }
  if (!stages_.writeOrientationsOpk || !stages_.writeCalibration) return Fail(Missing("the orientation export"));
  if (!stages_.writeOrientationsOpk(run_, stage_ / "orientations_opk.txt", error)) return Fail(error);
  run_.outputs.push_back("orientations_opk.txt");
  if (!stages_.writeCalibration(run_, stage_ / "calibration.txt", error)) return Fail(error);
  run_.outputs.push_back("calibration.txt");

  const CrsTransform* out = run_.init.georeference == Georeference::None ? nullptr : geo_.output.get();
  const LocalFrame frame = run_.localFrame;
  const ToOutputFn toOutput = [out, frame](const Vec3d& p) -> std::optional<Vec3d> {
    if (!out) return p;
    const Vec3d g = frame.ToGeodetic(p);
    return out->FromWgs84(g[0], g[1], g[2]);
  };
  const pg::BundleView view = AssembleBlockView(run_, toOutput);
  if (!stages_.writeBundleView) return Fail(Missing("the bundle view export"));
  if (!stages_.writeBundleView(view, stage_ / "bundle_view.bin", error)) return Fail("bundle_view.bin: " + error);
  run_.outputs.push_back("bundle_view.bin");
  Stage("Scrittura dei risultati", start);
  return true;
}

}  // namespace

LogFn SafeLog(const AtCallbacks& callbacks) {
  return [&callbacks](const std::string& text) {
    if (callbacks.log) callbacks.log(text);
  };
}

ProgressFn SafeProgress(const AtCallbacks& callbacks) {
  return [&callbacks](const std::string& key, int done, int total, const std::string& text) {
    ReportProgress(callbacks, key, done, total, text);
  };
}

AtStages DefaultStages() {
  AtStages stages;
  AddMatchingStages(stages);
  AddAdjustmentStages(stages);
  AddOrientationWriters(stages);
  AddBundleViewWriter(stages);
  AddReportStage(stages);
  return stages;
}

bool RunAerialTriangulation(const AtOptions& options, AtRun& run, const AtCallbacks& callbacks,
                            const std::atomic<bool>* cancel, const AtStages& stages) {
  Driver driver(options, run, callbacks, cancel, stages);
  driver.Run();
  return run.ok;
}

bool RunAerialTriangulation(const AtOptions& options, AtRun& run, const AtCallbacks& callbacks,
                            const std::atomic<bool>* cancel) {
  return RunAerialTriangulation(options, run, callbacks, cancel, DefaultStages());
}

}  // namespace lumetra::at
