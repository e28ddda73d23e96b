/*
 * Scans the dropped paths, probes each file by its name or content for a known orientation format,
 * and collects a candidate for every dataset recognised. Orientation tables, camera files and
 * sidecar folders are only noted during the file loop and become candidates after it, because they
 * must be matched with each other. Images are then searched for, Tervo folders are merged, and a
 * sort puts the best candidate first. The result takes its request and problems from that one, or
 * describes the folders of plain images when there is none. The scan is shared state that the
 * image search goes on extending.
 */
#include "pg/import/recognize_dataset.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "base/path_text.h"
#include "pg/import/folder_scan.h"
#include "pg/import/imagestation.h"
#include "pg/import/project_name.h"
#include "pg/import/recognition_probes.h"
#include "pg/import/satellite_probe.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;
using K = RecognitionProblemKind;

// 512 MiB. A file of this size or larger is never opened as an orientation table.
constexpr std::uintmax_t kTableSizeLimit = 536870912;

// Cuts at the last dot only: "a.b.tif" gives "a.b", and a name without a dot comes back whole.
std::string Stem(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Puts the folder with the most complete images first, which makes it the main folder of the
// merged dataset; the path key settles ties, so the choice doesn't depend on the scan order.
bool TervoBefore(const DatasetCandidate& a, const DatasetCandidate& b) {
  if (a.foundCount != b.foundCount) return a.foundCount > b.foundCount;
  return PathKey(a.primaryPath) < PathKey(b.primaryPath);
}

// Fills in the images folder and the counts of one candidate. It walks the candidate's search
// folders into the shared scan first, so images beside or above a single dropped file can be
// found, and candidates handled later see those folders too.
void SearchImages(FolderScan& scan, DatasetCandidate& c, const std::vector<fs::path>& cameraFiles) {
  for (const fs::path& folder : c.searchFolders) {
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec)) scan.Walk(folder, 0, 2);
  }
  FolderSearchResult found = c.namesAreStems ? FindImagesFolderByStem(scan, c.imageNames)
                                             : FindImagesFolder(scan, c.imageNames);
  if (c.format == kFormatOpals) {
    c.secondPath = FindObservationFolder(scan, c.imageNames);
    // The observation folder can hold files that match the image names and so win the image search
    // itself. The search is repeated without it, and the other folder is taken only if it holds at
    // least as many images.
    if (!c.secondPath.empty() && PathKey(c.secondPath) == PathKey(found.folder)) {
      // The folder is removed from a copy, since the candidates that follow still need the full
      // scan.
      FolderScan copy = scan;
      copy.filesByFolder.erase(PathKey(c.secondPath));
      const FolderSearchResult again = FindImagesFolder(copy, c.imageNames);
      if (again.count > 0 && again.count >= found.count) found = again;
    }
  }
  c.foundCount = found.count;
  c.imagesFolder = found.folder;
  if (!c.namesAreStems) FindExtraImageFolders(scan, c, c.imageNames, c.format == kFormatGeneric);
  if (c.format == kFormatGeneric && !c.extraFolders.empty()) {
    // With several image folders, each may have a camera file of its own. The cameras assigned
    // here are collected by path key, so that only the remaining ones are reported as ambiguous.
    std::set<std::string> used;
    if (const fs::path own = FindCameraFileForFolder(c.imagesFolder, cameraFiles); !own.empty()) {
      c.primaryPath = own;
      used.insert(PathKey(own));
    }
    for (ExtraImageFolder& extra : c.extraFolders) {
      const fs::path camera = FindCameraFileForFolder(extra.folder, cameraFiles);
      if (camera.empty()) continue;
      extra.cameraFile = camera;
      used.insert(PathKey(camera));
    }
    // When the main folder has no camera of its own, the primary path is still the nearest camera
    // chosen earlier, and that one is in use as well.
    used.insert(PathKey(c.primaryPath));
    for (RecognitionProblem& p : c.problems) {
      if (p.kind != K::camera_ambiguous) continue;
      p.args.clear();
      for (const fs::path& camera : cameraFiles)
        if (!used.count(PathKey(camera))) p.args.push_back(base::PathText(camera));
    }
    // Once every camera has been assigned to a folder, nothing is ambiguous any more and the
    // emptied problem must go.
    c.problems.erase(std::remove_if(c.problems.begin(), c.problems.end(),
                                    [](const RecognitionProblem& p) { return p.kind == K::camera_ambiguous && p.args.empty(); }),
                     c.problems.end());
  }
}

}  // namespace

// Ranks candidates from the strongest reason to the weakest; a later test counts only when all
// earlier ones tie. A kFormatLmtr project with at least one image found goes before larger counts:
// with 2 images it beats a Tervo block of 5. The path keys come last, to make the order
// independent of the order of the drop.
bool CandidateBefore(const DatasetCandidate& a, const DatasetCandidate& b) {
  if (a.usable != b.usable) return a.usable;
  const bool la = a.format == kFormatLmtr && a.foundCount > 0, lb = b.format == kFormatLmtr && b.foundCount > 0;
  if (la != lb) return la;
  if (a.foundCount != b.foundCount) return a.foundCount > b.foundCount;
  if (a.listedCount != b.listedCount) return a.listedCount > b.listedCount;
  if (FormatPreference(a.format) != FormatPreference(b.format))
    return FormatPreference(a.format) < FormatPreference(b.format);
  if (a.preference != b.preference) return a.preference < b.preference;
  return PathKey(a.primaryPath) + PathKey(a.secondPath) < PathKey(b.primaryPath) + PathKey(b.secondPath);
}

RecognitionResult RecognizeDataset(const std::vector<fs::path>& dropped, const std::function<bool()>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  RecognitionResult result;
  const auto seconds = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  FolderScan scan(cancel);
  for (const fs::path& path : dropped) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec).lexically_normal();
    // A path that can't be made absolute is skipped, and the other dropped paths are still
    // recognised.
    if (ec) continue;
    if (fs::is_directory(absolute, ec)) {
      scan.Walk(absolute, 0, 3);
    } else if (fs::is_regular_file(absolute, ec)) {
      scan.AddFile(absolute);
      // A file dropped by itself counts as an entry, just as those met in a folder walk do.
      ++scan.entries;
    }
  }

  std::vector<DatasetCandidate> candidates;
  std::vector<fs::path> cameraFiles;
  std::vector<std::pair<fs::path, std::vector<std::string>>> oriaTables;
  std::vector<std::pair<fs::path, OpalsNames>> opalsTables;
  std::set<std::string> colmapKeys, tervoKeys;
  // Lets the probes be called in one line: an empty optional means the file was not recognised and
  // adds nothing.
  const auto add = [&candidates](std::optional<DatasetCandidate> c) {
    if (c) candidates.push_back(std::move(*c));
  };
  // The loop runs over a copy because a probe below is handed the scan itself; growth of the
  // original list would invalidate the iterators.
  const std::vector<fs::path> files = scan.files;
  for (const fs::path& file : files) {
    if (scan.IsCancelled()) break;
    const std::string name = LowerFileName(file);
    if (IsImageFileName(name)) continue;
    if (EndsWith(name, ".xml")) {
      add(ProbeMetashapeXml(file));
    } else if (EndsWith(name, "_calibrated_camera_parameters.txt")) {
      add(ProbePix4dParameters(file, scan));
    } else if (name == "cameras.txt" || name == "images.txt") {
      const fs::path folder = file.parent_path();
      const std::string key = PathKey(folder);
      const std::vector<std::string>& names = scan.filesByFolder[key];
      // Both files of a COLMAP model lead here, so the folder key lets only the first one through.
      // The insert stands last in the condition, so that a folder with just one of the two files
      // is not marked as done.
      if (Contains(names, "cameras.txt") && Contains(names, "images.txt") && colmapKeys.insert(key).second)
        add(ProbeColmapFolder(folder));
    } else if (EndsWith(name, ".bcc")) {
      // Cameras are only gathered here, since a table may come before its camera in the list.
      if (IsBccCameraFile(file)) cameraFiles.push_back(file);
    } else if (EndsWith(name, ".est")) {
      tervoKeys.insert(PathKey(file.parent_path()));
    } else if (EndsWith(name, ".lmtr")) {
      add(ProbeLegacyProject(file));
    } else if (name == "photo") {
      std::vector<std::string> images;
      if (importers::ProbeImageStationPhotoFile(file, &images)) {
        DatasetCandidate c;
        c.format = kFormatImageStation;
        c.primaryPath = file.parent_path();
        c.label = "ImageStation";
        c.imageNames = images;
        c.listedCount = static_cast<std::int32_t>(images.size());
        c.searchFolders = {file.parent_path(), file.parent_path().parent_path()};
        candidates.push_back(std::move(c));
      }
    } else if (EndsWith(name, ".q3xt") || EndsWith(name, ".srf") || EndsWith(name, ".orvs") ||
               EndsWith(name, ".vsl") || EndsWith(name, ".pdx")) {
      // This branch has to stay ahead of the IsNeverDatasetFile test, which also lists .q3xt and
      // would drop those projects.
      add(ProbeMakerProject(file, name));
    } else if (!IsNeverDatasetFile(name)) {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(file, ec);
      if (ec || size >= kTableSizeLimit) continue;
      // Any other file may be a table, whatever its extension, so its content decides. The OPALS
      // reader runs only when the ORIA reader finds nothing.
      if (auto names = ReadOriaImageNames(file)) {
        oriaTables.emplace_back(file, std::move(*names));
      } else if (OpalsNames opals = ReadOpalsImageNames(file); opals.found) {
        opalsTables.emplace_back(file, std::move(opals));
      }
    }
  }

  for (const auto& [table, names] : oriaTables) {
    DatasetCandidate c;
    c.format = kFormatGeneric;
    c.secondPath = table;
    c.label = "BINGO";
    // The table names images without an extension, so "101" is searched for as "101.tif".
    for (const std::string& n : names) c.imageNames.push_back(n + ".tif");
    c.listedCount = static_cast<std::int32_t>(names.size());
    // The camera nearest to the table by folder distance is used. For a table in job, job/cam.bcc
    // at distance 0 goes before job/far/away/other.bcc at 2, and the second is named as ambiguous.
    std::vector<std::pair<int, fs::path>> ranked;
    for (const fs::path& camera : cameraFiles)
      ranked.emplace_back(FolderDistance(table.parent_path(), camera.parent_path()), camera);
    std::sort(ranked.begin(), ranked.end(), CameraDistanceBefore);
    if (ranked.empty()) {
      // Without a camera the candidate can't be imported but is kept, so that the user learns what
      // is lacking.
      c.usable = false;
      c.problems.push_back({K::camera_missing, {base::PathText(table)}});
    } else {
      c.primaryPath = ranked[0].second;
      if (ranked.size() > 1) {
        RecognitionProblem p{K::camera_ambiguous, {}};
        for (size_t i = 1; i < ranked.size(); ++i) p.args.push_back(base::PathText(ranked[i].second));
        c.problems.push_back(std::move(p));
      }
    }
    c.searchFolders = {table.parent_path(), table.parent_path().parent_path()};
    candidates.push_back(std::move(c));
  }
  for (const auto& [table, opals] : opalsTables) {
    DatasetCandidate c;
    c.format = kFormatOpals;
    c.primaryPath = table;
    c.label = "OPALS";
    c.imageNames = opals.names;
    c.listedCount = static_cast<std::int32_t>(opals.names.size());
    if (!opals.hasInteriorColumns) {
      // As with a table that lacks a camera, the candidate stays in the list to carry its problem.
      c.usable = false;
      c.problems.push_back({K::interior_missing, {base::PathText(table)}});
    }
    c.searchFolders = {table.parent_path(), table.parent_path().parent_path()};
    candidates.push_back(std::move(c));
  }
  for (const std::string& key : tervoKeys) {
    const std::vector<std::string>& names = scan.filesByFolder[key];
    std::set<std::string> imageStems;
    for (const std::string& n : names)
      if (IsImageFileName(n)) imageStems.insert(Stem(n));
    DatasetCandidate c;
    c.format = kFormatTervo;
    // The images lie beside their sidecars, so both paths are the same folder and the later image
    // search is skipped.
    c.primaryPath = c.imagesFolder = scan.folders[key];
    c.label = "Tervo";
    for (const std::string& n : names) {
      if (!EndsWith(n, ".est")) continue;
      const std::string stem = n.substr(0, n.size() - 4);
      // Every .est file counts as listed, but as found only with an .int file and an image of the
      // same stem. Four .est files of which one stands alone give 4 listed and 3 found.
      ++c.listedCount;
      if (Contains(names, stem + ".int") && imageStems.count(stem)) ++c.foundCount;
    }
    // A folder without one complete image is dropped entirely, its listed count included.
    if (c.foundCount > 0) candidates.push_back(std::move(c));
  }
  // This has to follow all other probes, because it is told whether they found anything.
  SatelliteProbeResult satellite = ProbeSatelliteFolder(scan, candidates.empty());
  if (satellite.candidate) candidates.push_back(std::move(*satellite.candidate));

  for (DatasetCandidate& c : candidates) {
    if (scan.cancelled) break;
    if (c.format == kFormatTervo || c.format == kFormatLmtr || c.imagesKnown) continue;
    SearchImages(scan, c, cameraFiles);
  }

  std::vector<DatasetCandidate> tervo;
  std::vector<DatasetCandidate> others;
  for (DatasetCandidate& c : candidates) {
    if (c.format == kFormatTervo) {
      // Must be recorded before the merge below raises foundCount to the total of all folders.
      c.mainFolderCount = c.foundCount;
      tervo.push_back(std::move(c));
    } else {
      others.push_back(std::move(c));
    }
  }
  std::sort(tervo.begin(), tervo.end(), TervoBefore);
  if (!tervo.empty()) {
    DatasetCandidate& first = tervo[0];
    // The other folders are added to the first one, so the block competes with its total: folders
    // with 3, 2 and 1 images become one dataset of 6 with two extra folders.
    for (size_t i = 1; i < tervo.size(); ++i) {
      first.extraFolders.push_back({tervo[i].primaryPath, {}, tervo[i].foundCount, true});
      first.foundCount += tervo[i].foundCount;
      first.listedCount += tervo[i].listedCount;
    }
    others.push_back(std::move(first));
  }
  candidates = std::move(others);

  // A cancelled run returns only this problem and the time spent; half-finished candidates are not
  // passed on.
  if (scan.cancelled) {
    result.problems = {{K::cancelled, {}}};
    result.seconds = seconds();
    return result;
  }
  std::stable_sort(candidates.begin(), candidates.end(), CandidateBefore);
  result.entries = scan.entries;
  result.suggestedName = SuggestProjectName(dropped);
  for (const DatasetCandidate& c : candidates)
    result.candidates.push_back({c, c.label, c.listedCount, c.foundCount, c.mainFolderCount, c.detail});

  if (!candidates.empty()) {
    const DatasetCandidate& best = candidates[0];
    // The assignment keeps only the DatasetImportRequest part of the candidate, so the other
    // fields are copied one by one.
    result.request = best;
    result.label = best.label;
    result.listedCount = best.listedCount;
    result.foundCount = best.foundCount;
    result.mainFolderCount = best.mainFolderCount;
    result.problems = best.problems;
    RecognitionProblem othersProblem{K::ambiguous, {}}, tables{K::eo_ambiguous, {}};
    for (size_t i = 1; i < candidates.size(); ++i) {
      const DatasetCandidate& c = candidates[i];
      // Beside a usable best, an unusable dataset is no alternative and would only make the result
      // look ambiguous.
      if (best.usable && !c.usable) continue;
      // The .est and .int files beside a project belong to its own images, so a Tervo block whose
      // main folder is the project's folder is no rival.
      if (best.format == kFormatLmtr && c.format == kFormatTervo &&
          PathKey(best.primaryPath.parent_path()) == PathKey(c.primaryPath))
        continue;
      // A second orientation table is reported by its own path under eo_ambiguous, since its
      // primary path is the camera, which both tables may share.
      if (best.format == kFormatGeneric && c.format == kFormatGeneric) {
        tables.args.push_back(base::PathText(c.secondPath));
      } else {
        othersProblem.args.push_back(c.label + ": " + base::PathText(c.primaryPath));
      }
    }
    // Problems keep a fixed order: those of the best dataset, then rivals, then missing images,
    // and at the very end the limits of the scan.
    if (!othersProblem.args.empty()) result.problems.push_back(othersProblem);
    if (!tables.args.empty()) result.problems.push_back(tables);
    if (result.foundCount == 0) {
      result.problems.push_back({K::no_images, {}});
    } else if (result.foundCount < result.listedCount) {
      result.problems.push_back({K::some_missing,
                                 {std::to_string(result.listedCount - result.foundCount),
                                  std::to_string(result.listedCount)}});
    }
    result.ok = best.usable && best.foundCount > 0;
  } else if (satellite.problem) {
    // The satellite probe's problem matters only when no candidate exists; otherwise it is left
    // out.
    result.problems.push_back(*satellite.problem);
  } else {
    result.problems.push_back({K::nothing, {}});
    std::vector<std::pair<fs::path, int>> imageFolders;
    for (const auto& [key, names] : scan.filesByFolder) {
      const int count = static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
        return EndsWith(n, ".jpg") || EndsWith(n, ".jpeg") || EndsWith(n, ".tif") || EndsWith(n, ".tiff") ||
               EndsWith(n, ".ecw");
      }));
      const fs::path folder = scan.folders[key];
      // Keeps the folder with the most images; since the comparison is strict, the first one
      // visited wins a tie.
      if (count > result.unorientedImages) result.unorientedImages = count, result.unorientedFolder = folder;
      // Folders with one or two images are left out of the common folder and its total, so stray
      // pictures don't widen it.
      if (count >= 3) imageFolders.emplace_back(folder, count);
    }
    if (imageFolders.size() >= 2) {
      fs::path ancestor = imageFolders[0].first;
      for (const auto& [folder, count] : imageFolders) {
        // Climbs until the ancestor contains the folder. The added slash makes the prefix end at a
        // whole element, so "/data/a" is not taken to contain "/data/ab". At a root, where the
        // parent is the path itself, the ancestor becomes empty, the climb ends and the largest
        // single folder remains the result.
        while (!ancestor.empty() && (PathKey(folder) + "/").rfind(PathKey(ancestor) + "/", 0) != 0) {
          const fs::path parent = ancestor.parent_path();
          ancestor = parent == ancestor ? fs::path() : parent;
        }
      }
      if (!ancestor.empty()) {
        result.unorientedFolder = ancestor;
        // Restarts the count as a total: folders with 3, 4 and 1 images give 7 from 2 folders.
        result.unorientedImages = 0;
        for (const auto& [folder, count] : imageFolders) result.unorientedImages += count;
        result.unorientedFolders = static_cast<std::int32_t>(imageFolders.size());
      }
    }
  }
  // The number is literal text, so it has to follow the scan's own limit if that changes.
  if (scan.truncated) result.problems.push_back({K::truncated, {"20000"}});
  if (scan.skippedProjects > 0) result.problems.push_back({K::projects_skipped, {std::to_string(scan.skippedProjects)}});
  result.seconds = seconds();
  return result;
}

}  // namespace lumetra::photoimport
