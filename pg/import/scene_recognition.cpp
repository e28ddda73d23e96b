/*
 * Works out from the files around a satellite image which mission took it, its level, bands and
 * acquisition time, and which geometric model comes with it. RecognizeScene reads the image's own
 * metadata before that of the delivery and falls back on names where the text says nothing. Its
 * reads of metadata go through a FolderCache, which hands out upper-cased text, so the keys
 * searched for must be upper-case too. RecognizeFolder does this for each image, then groups
 * scenes of one mission into passes by time and lists what is missing. The remaining functions
 * turn such a report into lines of text.
 */
#include "pg/import/scene_recognition.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "base/pattern.h"
#include "base/path_text.h"
#include "pg/import/recognition_records.h"
#include "pg/import/satellite_probe.h"
#include "pg/import/satellite_text.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;

std::string UpperUtf8(const fs::path& p) { return ToUpperBytes(base::PathText(p)); }
bool Ends(const std::string& text, const std::string& ending) { return photoimport::EndsWith(text, ending); }
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
bool WordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The name must already be upper-case, since it is compared with upper-cased file names.
bool FolderHasFile(FolderCache& cache, const fs::path& folder, const std::string& upperName) {
  for (const fs::path& f : cache.Files(folder))
    if (photoimport::UpperFileName(f) == upperName) return true;
  return false;
}

fs::path FindListedFile(const std::vector<fs::path>& files, const std::string& upperName) {
  for (const fs::path& f : files)
    if (photoimport::UpperFileName(f) == upperName) return f;
  return {};
}

bool IsMetadataFileName(const std::string& name) {
  for (const char* e : {".IMD", ".XML", ".TXT", ".RPB", ".RPC", ".TIL", ".PASS", ".DIM", ".MET", ".HDR", ".JSON",
                        ".EPH", ".ATT", ".GEO"})
    if (Ends(name, e)) return true;
  return false;
}

bool IsMetadataFolderName(const std::string& name) {
  for (const char* n : {"METADATA", "META", "DOC", "DOCS", "DOCUMENTATION", "README", "AUX", "ANCILLARY", "INFO",
                        "SUPPORT", "SUPPORT_DATA", "GIS_FILES", "LINEAGE"})
    if (name == n) return true;
  return false;
}

// Names that may describe a whole delivery. Files not named after the image must pass this test in
// its own folder and the parent, so that a neighbouring scene's ordinary metadata, such as
// OTHER.IMD, is not taken for this one's.
bool IsVolumeMetadataName(const std::string& n) {
  if (!IsMetadataFileName(n)) return false;
  return StartsWith(n, "VOL_") || Holds(n, "README") || Ends(n, "_METADATA.TXT") || Ends(n, ".PASS") ||
         n == "METADATA.DIM" || n == "SUMMARY.TXT" || Ends(n, "_META.XML") || Ends(n, "_AUX.XML") ||
         Ends(n, "_MET.TXT") || Ends(n, ".JSON") || Ends(n, ".HDR") || n == "DELIVERY.XML" || n == "PRODUCT.XML" ||
         StartsWith(n, "MANIFEST");
}

// A sort key: 1 puts a plain XML behind the DIM_ files and the other formats, which get 0.
int IsGenericXmlName(const fs::path& p) {
  const std::string n = photoimport::UpperFileName(p);
  return Ends(n, ".XML") && !StartsWith(n, "DIM_") ? 1 : 0;
}

std::vector<std::string> DigitRuns(const std::string& stem) {
  std::vector<std::string> runs;
  for (std::size_t i = 0; i < stem.size();) {
    if (!std::isdigit(static_cast<unsigned char>(stem[i]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < stem.size() && std::isdigit(static_cast<unsigned char>(stem[j]))) ++j;
    const std::string run = stem.substr(i, j - i);
    // Short numbers and runs of zeros occur in too many names to tie a file to a scene:
    // PO_12345_001_00000 gives only 12345.
    if (run.size() >= 5 && run.find_first_not_of('0') != std::string::npos) runs.push_back(run);
    i = j;
  }
  return runs;
}

bool ContainsAny(const std::vector<std::string>& parts, const std::string& text) {
  return std::any_of(parts.begin(), parts.end(), [&text](const std::string& p) { return Holds(text, p); });
}

// Days from 1970-01-01 in the Gregorian calendar. The year is counted from March, so that a leap
// day comes last and the month lengths follow one formula. For 2000-03-01 the era is 5 and the day
// within it 0, giving 5 * 146097 - 719468 = 11017.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string FileNameUtf8(const fs::path& p) { return base::PathText(p.filename()); }

}  // namespace

// ---- folder cache ------------------------------------------------------------

const std::vector<fs::path>& FolderCache::Files(const fs::path& folder) {
  // The upper-cased path is the key, so spellings that differ only in ASCII case share one entry.
  const std::string key = UpperUtf8(folder);
  if (const auto it = files_.find(key); it != files_.end()) return it->second;
  std::vector<fs::path> files, folders;
  std::error_code ec;
  // The listing stops at 2000 files, before sorting, so in a larger folder the directory's own
  // order decides which files and subfolders are known.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && files.size() < 2000; it.increment(ec)) {
    std::error_code statusError;
    const fs::file_status status = it->status(statusError);
    if (fs::is_regular_file(status)) files.push_back(it->path());
    else if (fs::is_directory(status)) folders.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  folders_[key] = std::move(folders);
  // An unreadable folder is stored as an empty list and is not tried again.
  return files_[key] = std::move(files);
}

const std::vector<fs::path>& FolderCache::Subfolders(const fs::path& folder) {
  // Called for its side effect: listing the files also fills the entry of folders_ that is
  // returned next.
  Files(folder);
  return folders_[UpperUtf8(folder)];
}

const std::string& FolderCache::MetadataText(const fs::path& file) {
  const std::string key = UpperUtf8(file);
  if (const auto it = texts_.find(key); it != texts_.end()) return it->second;
  // XML and DIM files are read up to 4 MiB, the others up to 256 KiB; whatever lies beyond that is
  // not searched.
  const bool large = Ends(key, ".XML") || Ends(key, ".DIM");
  std::string text = photoimport::ReadFileHead(file, large ? 4194304 : 262144);
  const std::size_t head = std::min<std::size_t>(text.size(), 4096);
  // More than 8 NUL bytes in the first 4096 mark a binary file. Its text is stored as empty, which
  // callers treat as nothing to read.
  if (std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(head), '\0') > 8) text.clear();
  return texts_[key] = ToUpperBytes(std::move(text));
}

// ---- text values ---------------------------------------------------------------

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string TrimValue(std::string text) {
  static const char* const kTrim = " \t\r\n\"'";
  const std::size_t first = text.find_first_not_of(kTrim);
  // Text made only of blanks and quotes gives an empty value.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(kTrim);
  return text.substr(first, last - first + 1);
}

namespace {

bool TrimByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\''; }

// text[begin, end) trimmed, when it is 1 to limit - 1 characters long.
std::string ShortTrimmed(const std::string& text, std::size_t begin, std::size_t end, std::size_t limit) {
  while (begin < end && TrimByte(text[begin])) ++begin;
  while (end > begin && TrimByte(text[end - 1])) --end;
  if (begin == end || end - begin >= limit) return {};
  return text.substr(begin, end - begin);
}

constexpr const char* kValueEnds = ";,\r\n}";

// Where the value of the key found at `at` begins ("KEY = v", "KEY: v",
// "\"KEY\": v", "KEY<tab>v"); npos when the key runs on into a longer word
// or nothing assigns it there.
std::size_t KeyValueStart(const std::string& text, std::size_t at, std::size_t keySize) {
  std::size_t i = at + keySize;
  if (i < text.size() && WordByte(text[i])) return std::string::npos;
  bool skipped = false;
  char last = 0;
  // Steps over the closing quote of a JSON key, so that the colon behind it is found.
  if (i < text.size() && text[i] == '"') skipped = true, last = '"', ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) skipped = true, last = text[i], ++i;
  if (i < text.size() && (text[i] == '=' || text[i] == ':')) return i + 1;
  // A tab assigns only when it is the last character skipped: in KEY, tab, blank, v the blank
  // comes last and no value is found.
  if (skipped && last == '\t') return i;
  return std::string::npos;
}

}  // namespace

// Gives the text between an opening tag, with or without attributes, and the next '<'. The first
// occurrence with 1 to 119 characters wins, so an element that holds only child elements is passed
// over: <LEVEL UNIT="X"> 1A </LEVEL> gives 1A.
std::string XmlElementText(const std::string& text, const std::string& key) {
  const std::string opening = "<" + key;
  // The next '>' and the '<' after it are remembered between occurrences, so a
  // hostile text of many openings is still read in one pass.
  std::size_t gt = 0, lt = 0;
  bool gtKnown = false, ltKnown = false;
  for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
    const std::size_t after = at + opening.size();
    // Without this check <LEVELS> would be taken for <LEVEL>.
    if (after >= text.size() || (text[after] != '>' && text[after] != ' ')) continue;
    // The remembered '>' is searched for again only once it lies before the current tag's end.
    if (!gtKnown || (gt != std::string::npos && gt < after)) gt = text.find('>', after), gtKnown = true;
    if (gt == std::string::npos) continue;
    // A self-closing tag has no content; the text behind it belongs to something else.
    if (text[gt - 1] == '/') continue;
    if (!ltKnown || (lt != std::string::npos && lt <= gt)) lt = text.find('<', gt), ltKnown = true;
    // With no '<' left after this tag, there is none for the later ones either.
    if (lt == std::string::npos) return {};
    if (std::string candidate = ShortTrimmed(text, gt + 1, lt, 120); !candidate.empty()) return candidate;
  }
  return {};
}

// Finds the first occurrence of the key that stands as a word, is assigned a value and has 1 to 79
// characters left after trimming. BANDID = "P"; gives P.
std::string KeyValueFromText(const std::string& text, const std::string& key) {
  // An empty key would be found at every position.
  if (key.empty()) return {};
  std::size_t stop = 0;
  bool stopKnown = false;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at > 0 && WordByte(text[at - 1])) continue;
    const std::size_t start = KeyValueStart(text, at, key.size());
    if (start == std::string::npos) continue;
    // The last value end found is kept while it is not before the new start, so long stretches
    // without one are not searched again for each key.
    if (!stopKnown || (stop != std::string::npos && stop < start)) stop = text.find_first_of(kValueEnds, start), stopKnown = true;
    const std::size_t end = stop == std::string::npos ? text.size() : stop;
    if (std::string value = ShortTrimmed(text, start, end, 80); !value.empty()) return value;
  }
  return {};
}

// The order of the keys decides, not their place in the text: an earlier key wins even if a later
// one stands nearer the top. For each key the XML form is tried before the assignment.
std::string FirstKeyValue(const std::string& text, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    std::string v = XmlElementText(text, key);
    if (v.empty()) v = KeyValueFromText(text, key);
    if (!v.empty()) return v;
  }
  return {};
}

// Maps what the metadata says to PAN, MS or PSH, and returns any other value as it stands.
// SPECTRAL_PROCESSING decides alone when it has a value: PMS becomes PSH there, and the band keys
// are not read.
std::string BandsFromText(const std::string& text) {
  if (const std::string v = XmlElementText(text, "SPECTRAL_PROCESSING"); !v.empty()) {
    if (v == "P") return "PAN";
    if (StartsWith(v, "PMS")) return "PSH";
    if (StartsWith(v, "MS")) return "MS";
    return v;
  }
  if (const std::string v = FirstKeyValue(text, {"BANDID", "BAND_ID"}); !v.empty()) {
    if (v == "P") return "PAN";
    if (Holds(v, "MULTI") || StartsWith(v, "MS")) return "MS";
    return v;
  }
  return {};
}

// Seconds since 1970-01-01, counted from the time as written: 1970-01-02T00:01:00 gives 86400 + 60
// = 86460.
AcquisitionTime ParseAcquisitionTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  AcquisitionTime t;
  // The date and time must be joined by at least one T or blank, which is skipped and not counted,
  // so 6 means that all the numbers were read. Whatever follows the seconds, such as a Z, is
  // ignored.
  if (std::sscanf(text.c_str(), "%d-%d-%d%*[T ]%d:%d:%lf", &y, &mo, &d, &h, &mi, &s) == 6) {
    t.valid = true;
    t.seconds = static_cast<double>(DaysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
  }
  return t;
}

// Returns the time as text, and only text that ParseAcquisitionTime accepts. A key that holds a
// bare date therefore does not end the search; the next form or key is tried.
std::string AcquisitionTimeFromText(const std::string& text) {
  const auto accept = [](const std::string& c) { return !c.empty() && ParseAcquisitionTime(c).valid; };
  for (const char* key : {"FIRSTLINETIME", "EARLIESTACQTIME", "ACQUISITION_TIME", "ACQUISITIONTIME",
                          "ACQUISITION_DATE_TIME", "ACQUISITION DATE/TIME", "SCENE_CENTER_TIME", "IMAGINGTIME",
                          "START_TIME", "ACQUIRED", "DATETIME"}) {
    if (std::string c = XmlElementText(text, key); accept(c)) return c;
    if (std::string c = KeyValueFromText(text, key); accept(c)) return c;
  }
  // The compact form has to be spelled out before it parses: 20190502 10:15:30, with 17
  // characters, becomes 2019-05-02T10:15:30.
  std::string compact = KeyValueFromText(text, "IMG_SCENECENTERDATETIME");
  compact.erase(std::remove(compact.begin(), compact.end(), '"'), compact.end());
  if (compact.size() >= 17 &&
      std::all_of(compact.begin(), compact.begin() + 8, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      compact[8] == ' ') {
    std::string c = compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2) + "T" +
                    compact.substr(9);
    if (accept(c)) return c;
  }
  // Here date and time are separate elements; the date alone would be refused by accept.
  if (std::string date = XmlElementText(text, "IMAGING_DATE"); !date.empty()) {
    const std::string time = XmlElementText(text, "IMAGING_TIME");
    if (!time.empty()) date += "T" + time;
    if (accept(date)) return date;
  }
  // START is a common tag name, so it is looked for only in the 512 bytes from the opening of
  // TIME_RANGE.
  if (const std::size_t at = text.find("<TIME_RANGE"); at != std::string::npos)
    if (std::string c = XmlElementText(text.substr(at, 512), "START"); accept(c)) return c;
  return {};
}

// Decides whether a level name means the sensor's own geometry or a map projection. The tests run
// from the particular to the general and the first hit wins, so their order matters. A level that
// none of them knows gives NotSaid.
LevelGeometry LevelGeometryOf(const std::string& level) {
  const std::string L = UpperAlnum(level);
  const auto is = [&L](std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&L](const char* x) { return L == x; });
  };
  const auto has = [&L](std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&L](const char* x) { return Holds(L, x); });
  };
  const auto begins = [&L](std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&L](const char* x) { return StartsWith(L, x); });
  };
  if (L.empty()) return LevelGeometry::NotSaid;
  if (Holds(L, "SENSOR")) return LevelGeometry::SensorGeometry;
  // Short codes are compared whole: searched for as a part, 1B would also be found in 1B2, which
  // is projected.
  if (is({"LV1B", "1B1", "1A", "L1A", "L1B", "L1R", "1R", "LEVEL1A", "LEVEL1B", "BASIC"}))
    return LevelGeometry::SensorGeometry;
  // ORTHOKIT has to be tested before ORTHO below, which it contains and which would make it
  // projected.
  if (has({"BASIC1B", "STEREO1B", "ORTHOKIT"})) return LevelGeometry::SensorGeometry;
  if (is({"PRIMARY", "1B", "LEVEL1"})) return LevelGeometry::SensorGeometry;
  if (Holds(L, "ORTHO")) return LevelGeometry::Projected;
  if (begins({"LV2", "LV3", "OR2"})) return LevelGeometry::Projected;
  if (is({"1B2", "1B2R", "1B2G", "L1G", "1G"})) return LevelGeometry::Projected;
  if (begins({"L2", "L3"})) return LevelGeometry::Projected;
  if (is({"GEO", "2A", "3"}) || Holds(L, "PROJECTED")) return LevelGeometry::Projected;
  return LevelGeometry::NotSaid;
}

// Takes the level from a file name: -O1B2R_ gives 1B2R and _L2A_ gives L2A. The letter after the
// code is checked, so _L1TP_ gives nothing.
std::string LevelFromName(const std::string& name) {
  static const base::Pattern alos("-O(1A|1B1|1B2[RG]?)_");
  static const base::Pattern generic("(?:^|[_-])(L[0-9][A-Z])(?![A-Z])");
  std::vector<std::string> m;
  if (alos.Search(name, &m)) return m[1];
  if (generic.Search(name, &m)) return m[1];
  return {};
}

// Reads a part such as -P2AS- as bands PAN and level LV2A. Only empty fields are filled, so what
// the metadata said stays.
void BandsAndLevelFromName(const std::string& name, SceneRecognition& scene) {
  static const base::Pattern re("[-_]([PMS])([1-3])([A-Z])S[-_]");
  std::vector<std::string> m;
  if (!re.Search(name, &m)) return;
  if (scene.bands.empty()) scene.bands = m[1] == "P" ? "PAN" : m[1] == "M" ? "MS" : "PSH";
  if (scene.level.empty()) scene.level = "LV" + m[2] + m[3];
}

// The part of an IMG_ name that the tiles of a scene share: IMG_X_R2C3 gives X and sets oneTile,
// while IMG_X gives X and leaves oneTile as it was. Other names give an empty key.
std::string TileSceneKey(const std::string& stem, bool* oneTile) {
  if (!StartsWith(stem, "IMG_")) return {};
  static const base::Pattern re("_R[0-9]+C[0-9]+$");
  const std::string rest = stem.substr(4);
  std::size_t at = 0;
  if (re.Search(rest, nullptr, &at)) {
    if (oneTile) *oneTile = true;
    return rest.substr(0, at);
  }
  return rest;
}

// ---- files ---------------------------------------------------------------------

TiffProbe ProbeTiff(const fs::path& path) {
  const photoimport::TiffRpcTag tag = photoimport::ReadTiffRpcTag(path);
  TiffProbe probe;
  probe.isTiff = tag.header;
  probe.hasRpcTag = tag.hasRpc;
  probe.samplesPerPixel = tag.samplesPerPixel;
  return probe;
}

bool NitfHasRpc(const fs::path& path) { return photoimport::HasNitfRpcTre(path); }

// Tries the places for an RPC file from the most to the least specific: names built on the image's
// stem, then a file shared by the scene's tiles, then looser matches within the folder.
fs::path FindRpcBeside(const fs::path& image) {
  FolderCache cache;
  const std::vector<fs::path>& files = cache.Files(image.parent_path());
  const std::string stem = UpperUtf8(image.stem());
  for (const char* e : {".RPB", "_RPC.TXT", ".RPC", "_RPC.RPB"})
    if (fs::path p = FindListedFile(files, stem + e); !p.empty()) return p;
  // An XML of the same name may hold any metadata, so it counts only if it contains an RPB
  // element.
  if (fs::path xml = FindListedFile(files, stem + ".XML"); !xml.empty() && Holds(cache.MetadataText(xml), "<RPB>"))
    return xml;
  if (const std::string key = TileSceneKey(stem); !key.empty())
    if (fs::path p = FindListedFile(files, "RPC_" + key + ".XML"); !p.empty()) return p;
  static const base::Pattern alos("ALPSM[A-Z0-9]+");
  std::vector<std::string> m;
  // Here the names do not share a stem; the RPC- file has to contain the scene part found in the
  // image's name, held in m[0].
  if (alos.Search(stem, &m)) {
    for (const fs::path& f : files) {
      const std::string n = photoimport::UpperFileName(f);
      if (StartsWith(n, "RPC-") && Holds(n, m[0])) return f;
    }
  }
  const bool pass = std::any_of(files.begin(), files.end(), [](const fs::path& f) { return Ends(photoimport::UpperFileName(f), ".PASS"); });
  if (pass) {
    fs::path only;
    int count = 0;
    for (const fs::path& f : files)
      if (Ends(photoimport::UpperFileName(f), ".RPC")) only = f, ++count;
    // These files are not matched to the image by name, so one is accepted only when it is the
    // only one in the folder.
    if (count == 1) return only;
  }
  return {};
}

// ---- one scene -----------------------------------------------------------------

namespace {

const SatelliteMission* MissionFromMetadataFiles(FolderCache& cache, const std::vector<fs::path>& files,
                                                 SceneRecognition& scene) {
  // Stops at the first file that names a mission, so metadataFiles holds only the files with text
  // read up to that point. The note records what was found and where.
  for (const fs::path& f : files) {
    const std::string& text = cache.MetadataText(f);
    if (text.empty()) continue;
    scene.metadataFiles.push_back(f);
    std::string source;
    if (const SatelliteMission* m = FindMissionInMetadata(text, source)) {
      scene.notes.push_back(source + " (" + FileNameUtf8(f) + ")");
      return m;
    }
  }
  return nullptr;
}

// For each "FILENAME" of a tile list, from the first on, the value that
// KeyValueFromText gives for the text from there to its end: that key's own
// value, else the first value of a later key standing as a word. Worked out
// backwards in one pass, with each value end searched for and trimmed once,
// so a list of many keys is not read again from each of them.
std::vector<std::string> TileListNames(const std::string& text) {
  static const std::string key = "FILENAME";  // cannot overlap itself: keys lie 8 or more apart
  static const std::string ends = kValueEnds;
  std::vector<std::size_t> keys;
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) keys.push_back(at);
  std::vector<std::string> names(keys.size());
  std::string later;  // the value of the nearest later key that stands as a word
  std::size_t end = text.size(), searchedFrom = text.size();  // end: the first value end at or after searchedFrom
  std::size_t trimmedFor = std::string::npos, trimmedEnd = 0;
  for (std::size_t k = keys.size(); k-- > 0;) {
    // The key's own value is read even if the key is the tail of a longer word, because the text
    // is taken to begin at the key.
    const std::size_t start = KeyValueStart(text, keys[k], key.size());
    std::string own;
    if (start != std::string::npos) {
      // Value starts only move towards the beginning: search the part not yet searched.
      if (start < searchedFrom) {
        const auto from = text.begin() + static_cast<std::ptrdiff_t>(start);
        const auto to = text.begin() + static_cast<std::ptrdiff_t>(searchedFrom);
        if (const auto found = std::find_first_of(from, to, ends.begin(), ends.end()); found != to)
          end = static_cast<std::size_t>(found - text.begin());
        searchedFrom = start;
      }
      std::size_t begin = start;
      while (begin < end && TrimByte(text[begin])) ++begin;
      if (begin < end) {
        // Several keys can share one value end. The last character worth keeping before it is the
        // same for all of them, so trimming once is enough.
        if (trimmedFor != end) {
          trimmedFor = trimmedEnd = end;
          while (trimmedEnd > begin && TrimByte(text[trimmedEnd - 1])) --trimmedEnd;
        }
        // The same limit of 79 characters as in KeyValueFromText.
        if (trimmedEnd - begin < 80) own = text.substr(begin, trimmedEnd - begin);
      }
    }
    names[k] = own.empty() ? later : own;
    // A key inside a longer word keeps its value to itself: in FILENAME = ""; XFILENAME = "B.TIF";
    // the second name is B.TIF and the first stays empty.
    if (!own.empty() && !(keys[k] > 0 && WordByte(text[keys[k] - 1]))) later = own;
  }
  return names;
}

}  // namespace

// Collects the metadata files, finds the mission, fills level, bands and time, and then looks for
// the RPC and the rigorous model. A non-empty rpcSource is taken as given and spares the search
// for one.
SceneRecognition RecognizeScene(const fs::path& image, const std::string& rpcSource) {
  FolderCache cache;
  SceneRecognition scene;
  scene.path = image;
  const fs::path folder = image.parent_path();
  const std::string NAME = photoimport::UpperFileName(image);
  const std::string STEM = UpperUtf8(image.stem());
  const std::string key = TileSceneKey(STEM, &scene.oneTile);

  std::vector<fs::path> own, delivery;
  for (const fs::path& f : cache.Files(folder)) {
    if (f == image) continue;
    const std::string n = photoimport::UpperFileName(f);
    if (!IsMetadataFileName(n)) continue;
    const std::string s = UpperUtf8(f.stem());
    // Own files carry the image's stem, followed by nothing, an underscore or a dot, or the key
    // its tiles share. The others in the folder must look like metadata of the whole delivery.
    if (s == STEM || StartsWith(n, STEM + "_") || StartsWith(n, STEM + ".") ||
        (!key.empty() && (s == "DIM_" + key || s == "RPC_" + key)))
      own.push_back(f);
    else if (IsVolumeMetadataName(n))
      delivery.push_back(f);
  }
  // The stable sort moves plain XML files to the end and otherwise keeps the order by name.
  std::stable_sort(own.begin(), own.end(),
                   [](const fs::path& a, const fs::path& b) { return IsGenericXmlName(a) < IsGenericXmlName(b); });
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    for (const fs::path& f : cache.Files(parent))
      if (IsVolumeMetadataName(photoimport::UpperFileName(f))) delivery.push_back(f);
    for (const fs::path& sub : cache.Subfolders(parent)) {
      if (sub == folder || !IsMetadataFolderName(photoimport::UpperFileName(sub))) continue;
      for (const fs::path& f : cache.Files(sub))
        if (IsMetadataFileName(photoimport::UpperFileName(f))) delivery.push_back(f);
    }
    const std::vector<std::string> runs = DigitRuns(STEM);
    const fs::path grand = parent.parent_path();
    // Two levels up, a file has to contain a long number from the image's name as well, since that
    // folder may hold other deliveries.
    if (!runs.empty() && !grand.empty() && grand != parent)
      for (const fs::path& f : cache.Files(grand)) {
        const std::string n = photoimport::UpperFileName(f);
        if (IsVolumeMetadataName(n) && ContainsAny(runs, n)) delivery.push_back(f);
      }
  }

  const SatelliteMission* mission = MissionFromMetadataFiles(cache, own, scene);
  // The delivery's files are searched only when the image's own name no mission, as they may
  // describe several scenes.
  if (!mission) mission = MissionFromMetadataFiles(cache, delivery, scene);
  if (mission) {
    scene.evidence = Evidence::Metadata;
  } else {
    std::string pattern;
    // Names are the weaker evidence and are tried only now, from the image outwards: its own name,
    // its folder, then the parent. Root folders are left out.
    mission = FindMissionByFileName(NAME, pattern);
    if (!mission && !folder.empty() && folder.parent_path() != folder)
      mission = FindMissionByFileName(photoimport::UpperFileName(folder), pattern);
    if (!mission && !parent.empty() && parent.parent_path() != parent && parent != folder)
      mission = FindMissionByFileName(photoimport::UpperFileName(parent), pattern);
    if (mission) {
      scene.evidence = Evidence::Name;
      scene.notes.push_back("file or folder name matches " + pattern);
    }
  }
  if (mission) scene.missionCode = mission->code;

  std::vector<fs::path> all = own;
  all.insert(all.end(), delivery.begin(), delivery.end());
  // Each field comes from the first file that has it, own files first, so level and time may stem
  // from different files. The loop ends as soon as all three are filled.
  for (const fs::path& f : all) {
    if (!scene.level.empty() && !scene.bands.empty() && !scene.acquired.empty()) break;
    const std::string& text = cache.MetadataText(f);
    if (text.empty()) continue;
    if (scene.level.empty())
      scene.level = FirstKeyValue(text, {"PRODUCTLEVEL", "PRODUCT_LEVEL", "PROCESSING_LEVEL", "PROCESSINGLEVEL",
                                         "PRODUCT TYPE", "PRODUCTTYPE", "PRODUCT_TYPE", "LEVEL"});
    if (scene.bands.empty()) scene.bands = BandsFromText(text);
    if (scene.acquired.empty()) scene.acquired = AcquisitionTimeFromText(text);
  }
  BandsAndLevelFromName(NAME, scene);
  if (scene.level.empty()) scene.level = LevelFromName(NAME);
  // Has to follow the steps above, since the file name may have supplied the level.
  scene.geometry = LevelGeometryOf(scene.level);

  const bool nitf = Ends(NAME, ".NTF") || Ends(NAME, ".NITF");
  // Files beside the image are preferred to coefficients inside it, and the image is opened only
  // when none is found.
  if (!rpcSource.empty()) {
    scene.rpcSource = rpcSource;
  } else if (const fs::path beside = FindRpcBeside(image); !beside.empty()) {
    scene.rpcSource = FileNameUtf8(beside);
  } else if ((Ends(NAME, ".TIF") || Ends(NAME, ".TIFF")) && ProbeTiff(image).hasRpcTag) {
    scene.rpcSource = "GeoTIFF tag";
  } else if (nitf && NitfHasRpc(image)) {
    scene.rpcSource = "NITF RPC00B";
  }

  // Orbit and attitude are both needed; the .GEO file only changes the description.
  if (FolderHasFile(cache, folder, STEM + ".EPH") && FolderHasFile(cache, folder, STEM + ".ATT"))
    scene.rigorousModel = FolderHasFile(cache, folder, STEM + ".GEO") ? ".EPH/.ATT/.GEO" : ".EPH/.ATT";
  if (scene.rigorousModel.empty())
    for (const fs::path& f : own) {
      const std::string n = photoimport::UpperFileName(f);
      if (!StartsWith(n, "DIM_") && n != "METADATA.DIM") continue;
      const std::string& text = cache.MetadataText(f);
      // The tags are searched for without their closing bracket, so attributes do not matter. An
      // own file must have both parts.
      if (Holds(text, "<EPHEMERIS") && Holds(text, "<ATTITUDE")) {
        scene.rigorousModel = StartsWith(n, "DIM_") ? "DIMAP v2 Ephemeris + Attitudes" : "DIMAP v1 Ephemeris + Attitudes";
        break;
      }
    }
  if (scene.rigorousModel.empty())
    for (const fs::path& f : delivery)
      if (photoimport::UpperFileName(f) == "METADATA.DIM" && Holds(cache.MetadataText(f), "<EPHEMERIS")) {
        scene.rigorousModel = "DIMAP v1 Ephemeris + Attitudes";
        break;
      }
  // This goes by the folder and not by the image's name; of several LED- files the last by name is
  // kept.
  if (scene.rigorousModel.empty()) {
    for (const fs::path& f : cache.Files(folder))
      if (StartsWith(photoimport::UpperFileName(f), "LED-")) scene.rigorousModel = "CEOS leader " + FileNameUtf8(f);
  }
  if (scene.rigorousModel.empty() && StartsWith(NAME, "AST_L1A") && Ends(NAME, ".HDF")) scene.rigorousModel = "HDF-EOS L1A";
  if (scene.rigorousModel.empty() && nitf && Holds(ToUpperBytes(photoimport::ReadFileHead(image, 65536)), "RSMIDA"))
    scene.rigorousModel = "NITF RSM";

  // The image is itself a tile list here. Its names come out of the cached text in upper case, as
  // FolderHasFile needs them.
  if (Ends(NAME, ".TIL")) {
    const std::string& text = cache.MetadataText(image);
    for (const std::string& value : TileListNames(text))
      if (!value.empty() && !FolderHasFile(cache, folder, value)) scene.missingTiles.push_back(value);
  }
  return scene;
}

// ---- a list of scenes --------------------------------------------------------------

RecognitionReport RecognizeFolder(const std::vector<fs::path>& images, const std::vector<std::string>& rpcSources) {
  RecognitionReport report;
  // One scene for each image in the same order, so that an index into images is also one into the
  // report. rpcSources may be shorter; the images beyond its end have their RPC searched for.
  for (std::size_t i = 0; i < images.size(); ++i)
    report.scenes.push_back(RecognizeScene(images[i], i < rpcSources.size() ? rpcSources[i] : std::string()));

  struct Timed {
    double seconds;
    std::int32_t index;
  };
  std::map<std::string, std::vector<Timed>> byMission;
  // Only scenes with a known mission and a usable time are compared. Single tiles are left out,
  // because they are parts of a view and not views of their own.
  for (std::size_t i = 0; i < report.scenes.size(); ++i) {
    const SceneRecognition& s = report.scenes[i];
    const AcquisitionTime t = ParseAcquisitionTime(s.acquired);
    // Seconds written as "nan" or "inf" are no instant: they cannot be ordered.
    if (!t.valid || !std::isfinite(t.seconds) || s.missionCode.empty() || s.oneTile) continue;
    byMission[s.missionCode].push_back({t.seconds, static_cast<std::int32_t>(i)});
  }
  for (auto& [code, list] : byMission) {
    // The index settles equal times, so the result does not depend on how the sort treats them.
    std::sort(list.begin(), list.end(), [](const Timed& a, const Timed& b) {
      return a.seconds != b.seconds ? a.seconds < b.seconds : a.index < b.index;
    });
    std::vector<std::int32_t> pass;
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (pass.empty()) {
        pass.push_back(list[j].index);
        continue;
      }
      // The gap is measured to the scene just before, not to the start of the pass, so a pass may
      // last longer than 300 seconds. Times 0, 0.2, 60 and 400 give gaps of 0.2, 59.8 and 340: the
      // first and third scene form a pass, the second is dropped and the fourth starts anew.
      const double gap = list[j].seconds - list[j - 1].seconds;
      if (gap > 300) {
        if (pass.size() >= 2) report.passes.push_back(pass);
        pass = {list[j].index};
      } else if (gap > 0.5) {
        pass.push_back(list[j].index);
      }
    }
    // The last pass has no gap behind it to close it.
    if (pass.size() >= 2) report.passes.push_back(pass);
  }

  for (std::size_t i = 0; i < report.scenes.size(); ++i) {
    const SceneRecognition& s = report.scenes[i];
    const auto index = static_cast<std::int32_t>(i);
    const SatelliteMission* row = FindMissionByCode(s.missionCode);
    if (!row) report.problems.push_back({ProblemKind::NotRecognised, index, {}});
    else if (!row->stereo) report.problems.push_back({ProblemKind::NoStereoGeometry, index, row->name});
    if (!s.missingTiles.empty()) report.problems.push_back({ProblemKind::TileMissing, index, s.missingTiles.front()});
    // A missing model is a problem only without an RPC. The text compared here must stay the same
    // as the one RecognizeScene writes, since that model alone raises no problem.
    if (s.rpcSource.empty()) {
      if (!s.rigorousModel.empty() && s.rigorousModel != "DIMAP v2 Ephemeris + Attitudes")
        report.problems.push_back({ProblemKind::RigorousOnly, index, s.rigorousModel});
      else if (s.rigorousModel.empty())
        report.problems.push_back({ProblemKind::NoGeometricModel, index, row ? row->delivery : std::string()});
    }
  }
  return report;
}

std::string RecognitionProblemText(const RecognitionReport& report, const RecognitionProblem& problem) {
  // An index outside the report is shown as a question mark instead of being used.
  std::string text = problem.scene < 0 || problem.scene >= static_cast<std::int32_t>(report.scenes.size())
                         ? std::string("?")
                         : FileNameUtf8(report.scenes[static_cast<std::size_t>(problem.scene)].path);
  switch (problem.kind) {
    case ProblemKind::NotRecognised: return text + ": the satellite is not recognised from its metadata or name";
    case ProblemKind::NoStereoGeometry: return text + ": " + problem.detail + " has no stereo geometry";
    case ProblemKind::NoGeometricModel:
      text += ": no geometric model found (neither an RPC nor orbit and attitude)";
      if (!problem.detail.empty()) text += "; this satellite's delivery carries: " + problem.detail;
      return text;
    case ProblemKind::RigorousOnly:
      return text + ": only the rigorous model (" + problem.detail +
             "): its reader is not written yet (docs/SAT_RECOGNITION_PLAN.md R6)";
    case ProblemKind::TileMissing: return text + ": its image is not in the folder (" + problem.detail + ")";
  }
  // Reached only with a kind outside the listed ones; the name alone is returned.
  return text;
}

std::vector<std::string> RecognitionReportText(const RecognitionReport& report) {
  std::vector<std::string> lines;
  for (const SceneRecognition& s : report.scenes) {
    std::string line = FileNameUtf8(s.path) + ": ";
    if (const SatelliteMission* row = FindMissionByCode(s.missionCode))
      line += row->name + " (" + row->maker + ", " +
              (s.evidence == Evidence::Metadata ? "from the metadata" : "from the name only") + ")";
    else
      line += "satellite not recognised";
    // Only the first note is shown, the one saying what identified the mission.
    if (!s.notes.empty()) line += " [" + s.notes.front() + "]";
    line += "; level " + (s.level.empty() ? std::string("?") : s.level) + ", " +
            (s.geometry == LevelGeometry::SensorGeometry ? "sensor geometry"
             : s.geometry == LevelGeometry::Projected    ? "projected"
                                                         : "geometry not said");
    if (!s.bands.empty()) line += ", " + s.bands;
    if (!s.acquired.empty()) line += ", " + s.acquired;
    if (s.oneTile) line += ", one tile";
    line += "; RPC " + (s.rpcSource.empty() ? std::string("none") : s.rpcSource);
    line += "; rigorous " + (s.rigorousModel.empty() ? std::string("none") : s.rigorousModel);
    lines.push_back(std::move(line));
  }
  for (const auto& pass : report.passes) {
    std::string line = "same pass (" + std::to_string(pass.size()) + " views):";
    for (std::int32_t i : pass) line += " " + FileNameUtf8(report.scenes[static_cast<std::size_t>(i)].path);
    lines.push_back(std::move(line));
  }
  // Problems come last, after the scenes and passes they refer to by name.
  for (const RecognitionProblem& p : report.problems) lines.push_back("missing: " + RecognitionProblemText(report, p));
  return lines;
}

// Each mission is named once and in sorted order, so the order of the scenes does not change the
// label: B, A, B gives A + B.
std::string MissionsLabel(const std::vector<SceneRecognition>& scenes) {
  std::vector<std::string> names;
  for (const SceneRecognition& s : scenes)
    if (const SatelliteMission* row = FindMissionByCode(s.missionCode))
      if (std::find(names.begin(), names.end(), row->name) == names.end()) names.push_back(row->name);
  if (names.empty()) return "Satellite";
  std::sort(names.begin(), names.end());
  std::string label;
  for (const std::string& n : names) label += (label.empty() ? "" : " + ") + n;
  return label;
}

}  // namespace lumetra::importers
