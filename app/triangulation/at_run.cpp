/*
 * Turns the triangulation settings into the command line of trianor, follows the run from its
 * output lines, and reads its summary back. Settings pass through ClampRunLimits and
 * TrianorArguments on the way out, and through SettingsJson and ReadSettingsJson to be kept for
 * the next run. During a run each output line goes to RunFollow::Take, which keeps the state that
 * ProgressShare turns into a bar position and a remaining time; Reset has to come first so that
 * its clocks have a start. At the end ReadAtResult combines the summary with the exit code. The
 * JSON readers check types before converting, because a file may hold anything.
 */
#include "app/triangulation/at_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <type_traits>

#include "base/json.h"

#include "base/atomic_file.h"
#include "base/path_text.h"
#include "pg/import/ground_point_files.h"
#include "project/layout.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The format must consume exactly two doubles. Text beyond 95 characters is cut, not overrun.
std::string Printf(const char* format, double a, double b) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

bool Zero(const std::array<float, 3>& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0; }

// A JSON number that a field of type T holds: a count beyond its range is no
// count, a size beyond a float's is no size.
template <typename T>
bool JsonHolds(const json& v) {
  if (!v.is_number()) return false;
  // Whole numbers are accepted for a floating field too: 35 is as good as 35.0.
  if constexpr (std::is_floating_point_v<T>) {
    return std::fabs(v.get<double>()) <= static_cast<double>(std::numeric_limits<T>::max());
  } else {
    // Unsigned comes first because is_number_integer is also true for unsigned values, and one
    // above the int64 maximum would turn negative in the signed branch.
    if (v.is_number_unsigned())
      return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (v.is_number_integer()) {
      const std::int64_t n = v.get<std::int64_t>();
      return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
    }
    // The upper bound is written as -min, exclusive, because the int64 maximum has no exact double
    // while 2^63 has. For a 32-bit field 2147483647.5 passes and is later truncated to 2147483647,
    // while 2147483648.0 is refused. This works for signed T only, since an unsigned minimum is 0.
    const double d = v.get<double>();
    return d >= static_cast<double>(std::numeric_limits<T>::min()) &&
           d < -static_cast<double>(std::numeric_limits<T>::min());
  }
}

}  // namespace

// Changes the settings in place. For maxSize the sign is tested before the clamp, otherwise 0 (no
// limit) would be raised to 800: -5 gives 0, 500 gives 800, 30000 gives 20000.
void ClampRunLimits(AtSettings& s) {
  s.maxSize = s.maxSize <= 0 ? 0 : std::clamp(s.maxSize, 800, 20000);
  s.maxFeatures = std::clamp(s.maxFeatures, 500, 100000);
  s.neighbours = std::clamp(s.neighbours, 4, 100);
}

// Writes the settings as they stand, without clamping them. An option and its value are separate
// elements, so paths with blanks need no quoting here. Options that depend on another choice are
// left out when that choice is off, even if their own field is still set.
std::vector<std::string> TrianorArguments(const AtSettings& s, const RunPlace& place) {
  std::vector<std::string> a = {"--images", s.images, "--out", place.atFolder.string(), "--cancel-file",
                                place.cancelFile.string()};
  const bool inProject = !place.projectFolder.empty();
  const bool useGnss = !s.ignoreGnss;
  if (inProject) a.insert(a.end(), {"--ecw-cache", (place.projectFolder / "immagini_ecw").string()});
  if (s.gnssSource == 1) a.insert(a.end(), {"--gnss-file", s.gnssFile, "--gnss-crs", s.gnssCrs});
  // Both -1 (not said) and 0 (above the sea) leave the flag out; only 1 writes it.
  if (useGnss && s.gnssHeights == 1) a.push_back("--gnss-ellipsoidal");
  // Written on every run, also when GNSS is ignored; the defaults give "3.0000,5.0000".
  a.insert(a.end(), {"--gnss-sigma", Printf("%.4f,%.4f", s.sigmaH, s.sigmaV)});
  if (!s.estimateWeights) a.push_back("--fixed-weights");
  // A typed EPSG code wins. In automatic mode the CRS of the last result is repeated only inside a
  // project, and only when GNSS is ignored or ground points are given; otherwise no --crs is
  // written.
  if (s.crsMode == 1) {
    a.insert(a.end(), {"--crs", "EPSG:" + std::to_string(s.epsg)});
  } else if ((s.ignoreGnss || !s.gcpFile.empty()) && inProject && !s.lastResultCrs.empty()) {
    a.insert(a.end(), {"--crs", s.lastResultCrs});
  }
  // The control rules and the cross-validation mean something only with ground points, so their
  // flags are tied to the file.
  if (!s.gcpFile.empty()) {
    a.insert(a.end(), {"--gcp", s.gcpFile, "--gcp-measures", s.gcpMeasures});
    if (!s.gcpRule) a.push_back("--no-control-rules");
    if (s.crossValidation) a.push_back("--cross-validation");
  }
  // Always written, 0 included (no limit on the image size), so that the
  // run's command line shows the limit it ran with.
  a.insert(a.end(), {"--max-size", std::to_string(s.maxSize), "--max-features", std::to_string(s.maxFeatures),
                     "--neighbours", std::to_string(s.neighbours)});
  if (!s.selfCalibration) a.push_back("--no-selfcal");
  if (s.ignoreGnss) a.push_back("--no-gnss");
  if (s.subfolders && s.subfolderCount > 0) a.push_back("--camera-by-folder");
  if (s.cameraMode == 1 && !s.cameraFile.empty()) {
    a.insert(a.end(), {"--camera", s.cameraFile});
    if (s.freeCalibrated) a.push_back("--free-calibrated-camera");
  }
  // The pixel size is in micrometres and is brought to millimetres before dividing: 24 mm with 4
  // um is 24 / 0.004, about 6000 pixels. Both values must be positive, which also keeps the
  // division away from zero.
  if (s.cameraMode == 2 && s.focalMm > 0 && s.pixelUm > 0) {
    const float focalPx = s.focalMm / (s.pixelUm / 1000.0f);
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(focalPx));
    a.insert(a.end(), {"--focal-px", text});
  }
  if (s.noDistortion) a.push_back("--no-distortion");
  if (s.rollingShutter) a.insert(a.end(), {"--rolling-shutter", "all"});
  // Any positive value other than 1 is written as "drift".
  if (useGnss && s.gnssStrips > 0) a.insert(a.end(), {"--gnss-strips", s.gnssStrips == 1 ? "offset" : "drift"});
  // A zero arm is still written when its estimation is asked for, so that --lever-sigma always
  // accompanies a --lever-arm.
  if (useGnss && (!Zero(s.leverArm) || s.estimateLever)) {
    char text[96];
    std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f", s.leverArm[0], s.leverArm[1], s.leverArm[2]);
    a.insert(a.end(), {"--lever-arm", text});
    if (s.estimateLever) a.insert(a.end(), {"--lever-sigma", "0.5,0.5,0.5"});
  }
  // Angles are taken only from a GNSS file, and the boresight only together with them.
  if (useGnss && s.gnssSource == 1 && s.gnssOpk) {
    a.push_back("--gnss-opk");
    if (s.boresight) a.insert(a.end(), {"--boresight", "1"});
  }
  if (s.refraction) a.push_back("--refraction");
  if (s.deepRecovery && s.selfCalibration) a.push_back("--deep-recovery");
  // The excluded names do not go on the command line, only the path of their list; this function
  // does not write that file.
  if (!s.excluded.empty()) a.insert(a.end(), {"--exclude", (place.atFolder / "excluded.txt").string()});
  // Extra arguments follow all the options derived from the settings; only the title and the
  // language come after them.
  a.insert(a.end(), s.extraArguments.begin(), s.extraArguments.end());
  a.insert(a.end(), {"--title", place.title});
  if (!place.language.empty()) a.insert(a.end(), {"--lang", place.language});
  return a;
}

// The key names are shared with ReadSettingsJson, so a renamed key must change in both. Only part
// of AtSettings is stored: the sigmas, crsMode, epsg, selfCalibration and extraArguments, for
// example, are not, and reading the file back leaves them untouched.
std::string SettingsJson(const AtSettings& s, bool positionsFromGeoref) {
  // nlohmann's object keeps its keys sorted.
  json j = json::object();
  j["images"] = s.images;
  j["gnssSource"] = s.gnssSource;
  j["gnssFile"] = s.gnssFile;
  j["gnssCrs"] = s.gnssCrs;
  j["gnssHeights"] = s.gnssHeights;
  j["gcpFile"] = s.gcpFile;
  j["gcpMeasures"] = s.gcpMeasures;
  j["maxSize"] = s.maxSize;
  j["maxFeatures"] = s.maxFeatures;
  j["neighbours"] = s.neighbours;
  j["ignoreGnss"] = s.ignoreGnss;
  j["subfolders"] = s.subfolders;
  j["cameraMode"] = s.cameraMode;
  j["cameraFile"] = s.cameraFile;
  j["freeCalibrated"] = s.freeCalibrated;
  j["focalMm"] = s.focalMm;
  j["pixelUm"] = s.pixelUm;
  j["noDistortion"] = s.noDistortion;
  j["rollingShutter"] = s.rollingShutter;
  j["gnssStrips"] = s.gnssStrips;
  j["gnssOpk"] = s.gnssOpk;
  j["boresight"] = s.boresight;
  j["leverArm"] = {s.leverArm[0], s.leverArm[1], s.leverArm[2]};
  j["estimateLever"] = s.estimateLever;
  j["refraction"] = s.refraction;
  j["deepRecovery"] = s.deepRecovery;
  j["crossValidation"] = s.crossValidation;
  j["gcpRule"] = s.gcpRule;
  j["excluded"] = s.excluded;
  // Written only when true; ReadSettingsJson does not look at this key.
  if (positionsFromGeoref) j["gnssFrom"] = "georef";
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw.
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

// Returns true for any file that holds a JSON object, even if a wrong type stopped the reading
// halfway. The fields read until then keep the file's values and the later ones keep the caller's,
// so the order of the reads below decides what survives a damaged file.
bool ReadSettingsJson(const fs::path& path, AtSettings& s, SavedSettingsGroups* groups) {
  if (groups) *groups = {};
  std::ifstream in(path);
  if (!in) return false;
  // With exceptions off, a parse error gives a discarded value, which the object test below
  // refuses.
  const json j = json::parse(in, nullptr, false);
  if (!j.is_object()) return false;
  bool bad = false;
  // One key: missing gives the default, a wrong type stops every later read.
  auto read = [&](const char* key, auto& field, auto fallback) {
    if (bad) return;
    const auto it = j.find(key);
    using T = std::decay_t<decltype(field)>;
    if (it == j.end()) {
      field = static_cast<T>(fallback);
      return;
    }
    // A number that its field cannot hold is no value of that field either.
    bool typeOk = false;
    // bool needs its own branch: it is an arithmetic type, and JsonHolds would want a number where
    // the file has true or false.
    if constexpr (std::is_same_v<T, bool>)
      typeOk = it->is_boolean();
    else if constexpr (std::is_same_v<T, std::string>)
      typeOk = it->is_string();
    else
      typeOk = JsonHolds<T>(*it);
    if (!typeOk) {
      bad = true;
      return;
    }
    field = it->get<T>();
  };
  // The folder of the last run only when none is given: a given folder is
  // not measured against the file's.
  if (s.images.empty()) read("images", s.images, std::string());
  read("gnssSource", s.gnssSource, 0);
  read("gnssFile", s.gnssFile, std::string());
  read("gnssCrs", s.gnssCrs, std::string("EPSG:4326"));
  // Runs even after the reading has stopped, so it can also cut a text that came from the caller.
  if (s.gnssCrs.size() > 63) s.gnssCrs.resize(63);
  read("gnssHeights", s.gnssHeights, -1);
  read("gcpFile", s.gcpFile, std::string());
  read("gcpMeasures", s.gcpMeasures, std::string());
  read("crossValidation", s.crossValidation, false);
  read("gcpRule", s.gcpRule, true);
  read("ignoreGnss", s.ignoreGnss, false);
  // Without "cameraMode" the whole camera group keeps the caller's values instead of falling back
  // to defaults. The group is reported as read only if all six keys had a usable type.
  if (!bad && j.contains("cameraMode")) {
    read("cameraMode", s.cameraMode, 0);
    read("cameraFile", s.cameraFile, std::string());
    read("freeCalibrated", s.freeCalibrated, false);
    read("focalMm", s.focalMm, 0.0f);
    read("pixelUm", s.pixelUm, 0.0f);
    read("noDistortion", s.noDistortion, false);
    if (groups) groups->camera = !bad;
  }
  if (!bad && j.contains("subfolders")) {
    // Set before the value is read, so the caller can tell "reached but of a wrong type" from "not
    // in the file or not reached".
    if (groups) groups->subfolders = true;
    read("subfolders", s.subfolders, s.subfolders);
    if (groups) groups->subfoldersRead = !bad;
  }
  read("rollingShutter", s.rollingShutter, false);
  if (!bad)
    if (const auto it = j.find("excluded"); it != j.end() && it->is_array()) {
      // The list replaces the caller's rather than adding to it. Entries that are not texts are
      // skipped without ending the reading, unlike a wrong type elsewhere.
      s.excluded.clear();
      for (const json& name : *it)
        if (name.is_string()) s.excluded.push_back(name.get<std::string>());
    }
  // The limits go through locals because 0 or less here means "keep the caller's value": a file
  // with "maxFeatures": 0 leaves a setting of 10000 as it is.
  std::int32_t maxSize = 0, maxFeatures = 0, neighbours = 0;
  read("maxSize", maxSize, 0);
  read("maxFeatures", maxFeatures, 0);
  read("neighbours", neighbours, 0);
  if (maxSize == 3200) maxSize = 0;  // the old default, not a choice
  if (maxSize > 0) s.maxSize = maxSize;
  if (maxFeatures > 0) s.maxFeatures = maxFeatures;
  if (neighbours > 0) s.neighbours = neighbours;
  read("gnssStrips", s.gnssStrips, 0);
  s.gnssStrips = std::clamp(s.gnssStrips, 0, 2);
  read("gnssOpk", s.gnssOpk, false);
  read("boresight", s.boresight, false);
  // The lever arm only as three numbers that a float holds.
  if (!bad)
    if (const auto it = j.find("leverArm"); it != j.end() && it->is_array() && it->size() == 3 &&
                                            JsonHolds<float>((*it)[0]) && JsonHolds<float>((*it)[1]) &&
                                            JsonHolds<float>((*it)[2]))
      for (int k = 0; k < 3; ++k) s.leverArm[k] = (*it)[k].get<float>();
  read("estimateLever", s.estimateLever, false);
  read("refraction", s.refraction, false);
  return true;
}

// Names are compared as text, character by character, so "b_09" comes before "b_10" but "b_9"
// after it. A folder without a settings file does not count, however great its name. A missing
// orientations folder sets ec at once and gives the empty path.
fs::path LatestAtSettingsPath(const fs::path& project) {
  fs::path best;
  std::string bestName;
  std::error_code ec;
  for (fs::directory_iterator it(project::ProjectLayout::OrientationsFolder(project), ec), end; !ec && it != end;
       it.increment(ec)) {
    // This test and the one for the file also write into ec, but increment sets it anew before the
    // loop condition looks at it. A folder without settings therefore does not end the search.
    if (!it->is_directory(ec)) continue;
    const fs::path candidate = project::ProjectLayout::AtFolder(it->path()) / "at_settings.json";
    const std::string name = it->path().filename().string();
    if (fs::is_regular_file(candidate, ec) && name > bestName) {
      bestName = name;
      best = candidate;
    }
  }
  return best;
}

// Counts the points, not the measures: a point counts once it is seen in two different images. P1
// measured in A, A and B counts; P2 measured twice in A does not, as the set keeps A once.
int CountMeasuredGroundPoints(const fs::path& measures) {
  // The settings window asks every frame: the file is read again only when
  // its path or its last-write time changes (the interface thread only).
  struct Cached {
    // Empty until the first successful count, which marks the cache as unfilled.
    fs::path path;
    fs::file_time_type time;
    int count = 0;
  };
  static Cached cached;
  std::error_code ec;
  // Taken before the file is read, so a write that lands during the reading leaves an older time
  // in the cache and the next call reads again.
  const fs::file_time_type time = fs::last_write_time(measures, ec);
  if (ec) return 0;
  if (!cached.path.empty() && cached.path == measures && cached.time == time) return cached.count;
  std::ifstream in(measures);
  if (!in) return 0;
  std::map<std::string, std::set<std::string>> images;
  std::string line;
  // Read as every reader of the list reads it: tab, comma and semicolon
  // separate like blanks, and both pixel values must be whole numbers.
  while (std::getline(in, line))
    if (const auto m = photoimport::ReadMeasureLine(line)) images[m->point].insert(m->image);
  int count = 0;
  // A single entry is kept: asking for two paths in turn reads a file on each call.
  for (const auto& [name, seen] : images) count += seen.size() >= 2 ? 1 : 0;
  cached = {measures, time, count};
  return count;
}

// 0 for an unknown key is lower than every real step, which RunFollow::Take relies on to leave the
// current step alone.
int AtPhaseIndex(const std::string& key) {
  static const std::map<std::string, int> phases = {
      {"ecw", 1},  {"input", 1},    {"features", 1}, {"retrieval", 2}, {"matching", 2}, {"tracks", 3},
      {"init", 3}, {"recovery", 3}, {"adjust", 4},   {"crossval", 4},  {"output", 5},   {"report", 5}};
  const auto it = phases.find(key);
  return it == phases.end() ? 0 : it->second;
}

std::string AtPhaseNameKey(const std::string& key) {
  if (key.empty()) return "lmtr.at.phase.start";
  return AtPhaseIndex(key) > 0 ? "lmtr.at.phase." + key : std::string();
}

// "PROGRESS matching 12 40 pair 7" gives the key "matching", done 12, total 40 and the text "pair
// 7". The text may be missing; the numbers may not.
std::optional<ProgressLine> ParseProgressLine(const std::string& line) {
  static const std::string prefix = "PROGRESS ";
  if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  char key[64] = {};
  int done = 0, total = 0, used = -1;
  const char* rest = line.c_str() + prefix.size();
  // %n stores how many characters were consumed and is not counted in the result, hence 3 and not
  // 4. If the scan ends before it, used stays -1 and the text stays empty.
  if (std::sscanf(rest, "%63s %d %d %n", key, &done, &total, &used) < 3) return std::nullopt;
  // A key longer than 63 characters would have been cut: not a progress line.
  // The scan skips the blanks before the key and ends it at any blank.
  const char* keyStart = rest;
  while (std::isspace(static_cast<unsigned char>(*keyStart))) ++keyStart;
  // Without this test a key of 63 characters run together with digits would pass, its tail being
  // taken for the done count.
  const char after = keyStart[std::char_traits<char>::length(key)];
  if (after != '\0' && !std::isspace(static_cast<unsigned char>(after))) return std::nullopt;
  ProgressLine p;
  p.key = key;
  p.done = done;
  p.total = total;
  if (used >= 0) p.text = rest + used;
  return p;
}

// Assigning a fresh object also sets the step times back to -1 (not timed) and drops the kept
// lines of an earlier run.
void RunFollow::Reset(Clock::time_point now) {
  *this = RunFollow{};
  runStart = keyStart = lastProgress = uiPhaseStart = now;
}

void RunFollow::Take(const std::string& line, Clock::time_point now) {
  const std::optional<ProgressLine> p = ParseProgressLine(line);
  if (!p) {
    // Progress lines that do not parse are dropped, so that they do not push useful messages out
    // of the few kept lines.
    if (line.compare(0, 9, "PROGRESS ") == 0) return;
    if (line.compare(0, 12, "avanzamento:") == 0) return;
    lastLines.push_back(line);
    while (lastLines.size() > 12) lastLines.pop_front();
    return;
  }
  if (p->key != phaseKey) {
    // A new key restarts both clocks even if it belongs to the same step or to none, since
    // ProgressShare measures within one key.
    keyStart = lastProgress = now;
    const int index = AtPhaseIndex(p->key);
    // The step only moves forward. Going from "features" (1) to "tracks" (3) stores the time of
    // step 1 and leaves step 2 at -1; a later "matching" (2) changes neither the step nor its
    // clock. The step that is current when the output ends gets no time here.
    if (index > uiPhase) {
      if (uiPhase > 0) phaseSeconds[uiPhase] = std::chrono::duration<double>(now - uiPhaseStart).count();
      uiPhase = index;
      uiPhaseStart = now;
    }
  } else if (p->done != done) {
    // Only a changed count is progress: a repeated line with the same count lets the time since
    // the last item grow.
    lastProgress = now;
  }
  phaseKey = p->key;
  done = p->done;
  total = p->total;
  phaseText = p->text;
}

// Adds to the finished items an estimated fraction s of the current one, so the bar moves between
// two reports. With 4 of 10 done in 80 s an item takes 20 s; 10 s after the last report s is 0.5,
// the share 0.45 and the time left 6 * 80 / 4 = 120 s.
double ProgressShare(const RunFollow& f, Clock::time_point now, double* secondsLeft) {
  if (secondsLeft) *secondsLeft = -1;
  if (f.total < 1) return -1;
  const double t = std::chrono::duration<double>(now - f.keyStart).count();
  double s = 0;
  if (f.done >= f.total) {
    s = 0;
  } else if (f.done < 1) {
    // No item is finished yet, so there is no pace to go by: the fraction nears 0.95 ever more
    // slowly, reaching about 0.60 after 60 s.
    s = 0.95 * (1 - std::exp(-t / 60));
  } else {
    const double sinceLast = std::chrono::duration<double>(now - f.lastProgress).count();
    // The cap keeps the bar short of the next item until it is reported; the 0.001 floor avoids
    // dividing by zero right after the key started.
    s = std::min(0.95, sinceLast / std::max(t / f.done, 0.001));
  }
  if (secondsLeft && f.done > 0 && f.done < f.total) *secondsLeft = (f.total - f.done) * t / f.done;
  return (f.done + s) / f.total;
}

std::string FormatDuration(double seconds) {
  char text[48];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else {
    // The fraction of a second is dropped, and minutes are not folded into hours: 3725.9 gives
    // "62:05 min".
    const long whole = static_cast<long>(seconds);
    std::snprintf(text, sizeof text, "%ld:%02ld min", whole / 60, whole % 60);
  }
  return text;
}

namespace {

// The value of a key when it has the type asked for; nullopt (missing) gives
// the default, a wrong type stops the reading.
struct SummaryReader {
  // A reference, so the JSON value must outlive the reader.
  const json& j;
  bool bad = false;

  template <typename T>
  T Get(const char* key, T fallback) {
    // Once bad, each later read gives its fallback, so callers can read a whole list of keys and
    // test bad once at the end.
    if (bad) return fallback;
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    // The type errors thrown here and those of the library end in the same handler, and none
    // leaves Get.
    try {
      if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) throw std::runtime_error("type");
      } else if constexpr (std::is_arithmetic_v<T>) {
        if (!JsonHolds<T>(*it)) throw std::runtime_error("type");
      } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) throw std::runtime_error("type");
      }
      return it->get<T>();
    } catch (const std::exception&) {
      bad = true;
      return fallback;
    }
  }

  // More lenient than Get: a missing or ill-typed part leaves zeros and does not make the summary
  // unreadable.
  GroundAccuracy Accuracy(const char* key) {
    GroundAccuracy g;
    if (bad) return g;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_object()) return g;
    if (const auto p = it->find("points"); p != it->end() && JsonHolds<int>(*p)) g.pointCount = p->get<int>();
    if (const auto r = it->find("rms_m"); r != it->end() && r->is_array() && r->size() == 3 &&
                                          (*r)[0].is_number() && (*r)[1].is_number() && (*r)[2].is_number()) {
      // The plan error joins the first two components: an rms_m of 0.03, 0.04, 0.06 gives 0.05 in
      // plan and 0.06 in height.
      g.planM = std::hypot((*r)[0].get<double>(), (*r)[1].get<double>());
      g.heightM = (*r)[2].get<double>();
    }
    return g;
  }
};

}  // namespace

// Fields read before an error stay filled, so ok and message have to be looked at first. A
// readable summary with a failing exit code other than 3 keeps its own error text and orthophoto
// count.
AtResult ReadAtResult(const fs::path& summaryJson, int exitCode) {
  AtResult r;
  r.exitCode = exitCode;
  bool readable = false;
  std::ifstream in(summaryJson);
  if (in) {
    const json j = json::parse(in, nullptr, false);
    if (j.is_object()) {
      SummaryReader g{j};
      r.ok = g.Get("ok", false) && exitCode == 0;
      r.message = g.Get<std::string>("error", "");
      r.orthophotos = g.Get("orthophotos", 0);
      r.orthoPixelM = g.Get("orthophotos_pixel_m", 0.0);
      r.orthoOverlap = g.Get("orthophotos_overlap", 0.0);
      r.orthoCrs = g.Get<std::string>("orthophotos_crs", "");
      r.images = g.Get("images", 0);
      r.oriented = g.Get("oriented", 0);
      r.recovered = g.Get("recovered", 0);
      r.recoveredAlone = g.Get("recovered_alone", 0);
      r.deepRecoveryUsed = g.Get("deep_recovery", false);
      r.leftOutGnss = g.Get("left_out_gnss", 0);
      // A list of another type, or holding anything but texts, is a wrong type like any other.
      if (const auto it = j.find("left_out_labels"); !g.bad && it != j.end() && !it->is_null()) {
        g.bad = !it->is_array();
        if (!g.bad)
          for (const json& label : *it) {
            if (!label.is_string()) {
              g.bad = true;
              break;
            }
            // Labels taken before a wrong entry remain in the result, though ok is then false.
            r.leftOutLabels.push_back(label.get<std::string>());
          }
      }
      r.adjustSeconds = g.Get("adjust_s", 0.0);
      r.control = g.Accuracy("control");
      r.check = g.Accuracy("check");
      r.crossValidation = g.Accuracy("cross_validation");
      r.cameras = g.Get("cameras", 0);
      // Asked for as 64 bits; as an int, a count above 2147483647 would make the whole summary
      // unreadable.
      r.points = g.Get<std::int64_t>("points", 0);
      r.sigma0 = g.Get("sigma0", 0.0);
      r.rmsPx = g.Get("rms_px", 0.0);
      r.gsdM = g.Get("gsd_m", 0.0);
      r.crs = g.Get<std::string>("crs", "");
      r.verdict = g.Get<std::string>("verdict", "");
      if (const auto it = j.find("reasons"); !g.bad && it != j.end() && !it->is_null()) {
        g.bad = !it->is_array();
        if (!g.bad)
          for (const json& e : *it) {
            if (!e.is_object()) {
              g.bad = true;
              break;
            }
            // A member of the wrong type makes the summary unreadable, as at the top level.
            SummaryReader member{e};
            AtReason reason;
            reason.code = member.Get<std::string>("code", "");
            reason.detail = member.Get<std::string>("detail", "");
            reason.severity = member.Get("severity", 0);
            reason.value = member.Get("value", 0.0);
            reason.limit = member.Get("limit", 0.0);
            if (member.bad) {
              g.bad = true;
              break;
            }
            // Added only once all its members were read, so the list holds no half-read reason.
            r.reasons.push_back(reason);
          }
      }
      readable = !g.bad;
    }
  }
  // An unreadable summary and a cancelled run are failures whatever was read
  // before: no orthophoto folder is told of either.
  if (!readable) {
    r.ok = false;
    r.orthophotos = 0;
    r.message = "summary.json not readable (exit " + std::to_string(exitCode) + ")";
  }
  // Comes last so that the cancelled message replaces the unreadable one: a cancelled run may well
  // have left no summary.
  if (exitCode == 3) {
    r.ok = false;
    r.orthophotos = 0;
    r.message = "lmtr.at.cancelled";
  }
  return r;
}

fs::path AtImagesJsonPath(const fs::path& project) {
  return project::ProjectLayout::DatasetFolder(project) / "at_images.json";
}

// Any failure with one file, be it missing, damaged or without a folder name, moves on to the
// next.
fs::path ReadAtImagesFolder(const fs::path& project) {
  // The last run's own settings first, then the folder the dialog last opened on.
  for (const fs::path& file : {LatestAtSettingsPath(project), AtImagesJsonPath(project)}) {
    if (file.empty()) continue;
    std::ifstream in(file);
    if (!in) continue;
    const json j = json::parse(in, nullptr, false);
    if (!j.is_object()) continue;
    const auto images = j.find("images");
    if (images == j.end() || !images->is_string() || images->get<std::string>().empty()) continue;
    return base::PathFromUtf8(images->get<std::string>());
  }
  return {};
}

// False both when there is nothing to write and when the write fails. The folder name must be
// valid UTF-8, since this dump throws on other bytes.
bool WriteAtImagesFolder(const fs::path& project, const std::string& images) {
  if (project.empty() || images.empty()) return false;
  json j = json::object();
  j["images"] = images;
  return base::WriteFileAtomic(AtImagesJsonPath(project), j.dump(2)).ok();
}

}  // namespace lumetra::triangulation
