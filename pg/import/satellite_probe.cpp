/*
 * Decides whether a scanned folder holds satellite images that can be offered as a dataset.
 * ProbeSatelliteFolder first gathers images with signs of an RPC model, from file names,
 * neighbouring files, TIFF tags or NITF headers, and keeps apart those that seem to have only a
 * rigorous model. The registered recognizeFolder service then groups them into scenes. Two or more
 * distinct complete scenes give a candidate; otherwise the result is a problem to report or stays
 * empty. The services are shared state behind a mutex and must be set before probing, since
 * without recognizeFolder the probe returns at once.
 */
#include "pg/import/satellite_probe.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <set>

#include "base/text.h"
#include "pg/import/folder_scan.h"
#include "pg/import/satellite_text.h"

namespace lumetra::photoimport {
namespace {

namespace fs = std::filesystem;

// A function-local static is built on first use, so services can be registered even while other
// globals are still being initialised.
std::mutex& ServicesMutex() {
  static std::mutex m;
  return m;
}
SatelliteProbeServices& Services() {
  static SatelliteProbeServices s;
  return s;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string LowerStem(const fs::path& p) { return lumetra::base::AsciiLower(p.stem().string()); }

struct RpcImage {
  fs::path file;
  std::string source;
  std::int32_t bands = 0;
};

// Climbs from the first image's folder until it contains every image; the list must not be empty.
// The added "/" compares whole folder names: for /d/p1 and /d/p10 the result is /d, not /d/p1.
// Images without a shared ancestor give an empty path.
fs::path CommonFolder(const std::vector<RpcImage>& images) {
  fs::path common = images.front().file.parent_path();
  for (const RpcImage& image : images) {
    while (!common.empty() && (PathKey(image.file.parent_path()) + "/").rfind(PathKey(common) + "/", 0) != 0) {
      const fs::path parent = common.parent_path();
      // A root is its own parent, so it becomes empty here; otherwise the loop would never end.
      common = parent == common ? fs::path() : parent;
    }
  }
  return common;
}

}  // namespace

void SetSatelliteProbeServices(SatelliteProbeServices services) {
  std::lock_guard lock(ServicesMutex());
  Services() = std::move(services);
}

// Drops the first four characters and a closing _r<digits>c<digits>, so that all tiles of one
// scene share a name: "img_abc_r2c13" gives "abc". An incomplete suffix stays, as in
// "img_abc_r2c", which gives "abc_r2c".
std::string TileSceneName(const std::string& stem) {
  std::string rest = stem.size() >= 4 ? stem.substr(4) : std::string();
  const size_t r = rest.rfind("_r");
  if (r == std::string::npos) return rest;
  size_t i = r + 2;
  const size_t rowStart = i;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
  if (i == rowStart || i >= rest.size() || rest[i] != 'c') return rest;
  const size_t colStart = ++i;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
  if (i == colStart || i != rest.size()) return rest;
  return rest.substr(0, r);
}

// Reads only the first image directory. The flags record how far it got: header after a valid
// signature, read once all the entries are loaded. A failure on the way returns what was known so
// far.
TiffRpcTag ReadTiffRpcTag(const fs::path& path) {
  TiffRpcTag tag;
  std::ifstream in(path, std::ios::binary);
  // The header is taken in 16 bytes, the longest (BigTIFF) form: a file
  // shorter than that is no TIFF.
  unsigned char h[16] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return tag;
  const bool little = h[0] == 'I' && h[1] == 'I';
  if (!little && !(h[0] == 'M' && h[1] == 'M')) return tag;
  const auto u16 = [little](const unsigned char* p) -> std::uint64_t {
    return little ? (p[0] | (p[1] << 8)) : ((p[0] << 8) | p[1]);
  };
  // Puts n bytes together in the file's byte order, whatever the host's: bytes 01 02 give 0x0201
  // when little-endian and 0x0102 when big-endian.
  const auto uN = [little](const unsigned char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t{p[little ? i : n - 1 - i]} << (8 * i);
    return v;
  };
  const std::uint64_t magic = u16(h + 2);
  const bool big = magic == 43;
  if (magic != 42 && !big) return tag;
  std::uint64_t ifd = 0;
  if (big) {
    ifd = uN(h + 8, 8);
  } else {
    ifd = uN(h + 4, 4);
  }
  tag.header = true;
  in.seekg(static_cast<std::streamoff>(ifd));
  unsigned char countBytes[8];
  if (!in.read(reinterpret_cast<char*>(countBytes), big ? 8 : 2)) return tag;
  // The count comes from the file, so the cap keeps a damaged BigTIFF value from asking for a huge
  // buffer; at most 4096 * 20 = 81920 bytes are allocated.
  const std::uint64_t count = std::min<std::uint64_t>(big ? uN(countBytes, 8) : u16(countBytes), 4096);
  const int entrySize = big ? 20 : 12;
  std::vector<unsigned char> entries(count * static_cast<std::uint64_t>(entrySize));
  if (!in.read(reinterpret_cast<char*>(entries.data()), static_cast<std::streamsize>(entries.size()))) return tag;
  tag.read = true;
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = entries.data() + i * static_cast<std::uint64_t>(entrySize);
    const std::uint64_t id = u16(e);
    if (id == 50844) tag.hasRpc = true;
    // The value follows tag, type and count: 2 + 2 + 4 = 8 bytes in classic TIFF, 2 + 2 + 8 = 12
    // in BigTIFF. A 16-bit value sits at the start of its field in both byte orders.
    if (id == 277) tag.samplesPerPixel = static_cast<std::int32_t>(u16(e + (big ? 12 : 8)));
  }
  return tag;
}

bool HasNitfRpcTre(const fs::path& path) {
  const std::string head = importers::ToUpperBytes(ReadFileHead(path, 65536));
  return Contains(head, "RPC00B") || Contains(head, "RPC00A");
}

SatelliteProbeResult ProbeSatelliteFolder(const FolderScan& scan, bool noCandidateYet) {
  SatelliteProbeServices services;
  {
    // The copy lets the callbacks run with the mutex released, so a slow one doesn't block
    // SetSatelliteProbeServices.
    std::lock_guard lock(ServicesMutex());
    services = Services();
  }
  SatelliteProbeResult out;
  if (!services.recognizeFolder) return out;

  std::vector<RpcImage> rpc;
  std::vector<fs::path> rigorousOnly;
  int tiffHeadersRead = 0;
  for (const fs::path& file : scan.files) {
    const std::string u = LowerFileName(file);
    // Accepted by name alone and entered as single-band, so the band filter further down keeps it.
    if (StartsWith(u, "led-alpsm") && Contains(u, "-o1b1")) {
      rpc.push_back({file, "ALOS PRISM 1B1 rigorous model", 1});
      continue;
    }
    static const char* kEndings[] = {".tif", ".tiff", ".ntf", ".nitf", ".jp2", ".til", ".hdf"};
    if (!std::any_of(std::begin(kEndings), std::end(kEndings), [&u](const char* e) { return EndsWith(u, e); }))
      continue;
    if (StartsWith(u, "preview") || StartsWith(u, "icon") || Contains(u, "_msk")) continue;
    const auto beside = scan.filesByFolder.find(PathKey(file.parent_path()));
    if (beside == scan.filesByFolder.end()) continue;
    const std::vector<std::string>& names = beside->second;
    // Compares exactly, against names built from the lower-case stem, so the scan's lists must
    // hold lower-case names.
    const auto has = [&names](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    const std::string w = LowerStem(file);
    std::string source;
    bool evidence = has(w + ".rpb") || has(w + "_rpc.txt") || has(w + ".rpc");
    if (!evidence && StartsWith(w, "img_")) {
      // Tiles share the metadata of their scene: "img_abc_r1c1" looks for "dim_abc.xml", not for a
      // file of its own.
      const std::string n = TileSceneName(w);
      evidence = has("dim_" + n + ".xml") && (has("rpc_" + n + ".xml") || Contains(w, "_sen_"));
    }
    if (!evidence && Contains(w, "alpsm")) {
      const size_t at = w.find("alpsm");
      const size_t end = w.find_first_of("-_", at);
      // Takes the part from "alpsm" up to the next "-" or "_" and looks for it in the names
      // starting with "rpc-".
      const std::string a = w.substr(at, end == std::string::npos ? std::string::npos : end - at);
      evidence = std::any_of(names.begin(), names.end(),
                             [&a](const std::string& n) { return n.size() > 3 && StartsWith(n, "rpc-") && Contains(n, a); });
    }
    if (!evidence) {
      const bool pass = std::any_of(names.begin(), names.end(), [](const std::string& n) { return EndsWith(n, ".pass"); });
      const auto rpcs = std::count_if(names.begin(), names.end(), [](const std::string& n) { return EndsWith(n, ".rpc"); });
      // The .rpc file may have an unrelated name here, so it counts only when it is the sole one
      // in the folder.
      evidence = pass && rpcs == 1;
    }
    // The finder may return some other sidecar; only the XML named after the image counts here.
    if (!evidence && has(w + ".xml") && services.findRpcSidecar &&
        LowerFileName(services.findRpcSidecar(file)) == w + ".xml") {
      evidence = true;
      source = "RPC in " + w + ".xml";
    }
    std::int32_t bands = 0;
    const bool tiff = EndsWith(u, ".tif") || EndsWith(u, ".tiff");
    // Images already accepted are opened too, for their band count. Only those without evidence
    // use up the limit of 64, and they are not opened at all once another candidate exists.
    if (tiff && (evidence || (noCandidateYet && tiffHeadersRead < 64))) {
      if (!evidence) ++tiffHeadersRead;
      const TiffRpcTag tag = ReadTiffRpcTag(file);
      bands = tag.samplesPerPixel;
      if (!evidence && tag.hasRpc) evidence = true, source = "GeoTIFF tag";
    }
    if (!evidence && (EndsWith(u, ".ntf") || EndsWith(u, ".nitf")) && HasNitfRpcTre(file)) {
      evidence = true;
      source = "NITF RPC00B";
    }
    if (evidence) {
      rpc.push_back({file, source, bands});
    } else if ((tiff && (has("metadata.dim") || std::any_of(names.begin(), names.end(), [](const std::string& n) {
                           return n.size() > 3 && StartsWith(n, "led-");
                         }))) ||
               (EndsWith(u, ".hdf") && StartsWith(u, "ast_l1a"))) {
      rigorousOnly.push_back(file);
    }
  }
  // Taken before the band filter, so the detail text counts all images found, while listedCount
  // holds those that remain.
  const size_t found = rpc.size();
  // One single-band image is enough to drop the multi-band ones. Zero means the count is unknown
  // and is kept: bands 1, 4, 0 leave 1 and 0.
  if (std::any_of(rpc.begin(), rpc.end(), [](const RpcImage& r) { return r.bands == 1; }))
    rpc.erase(std::remove_if(rpc.begin(), rpc.end(), [](const RpcImage& r) { return r.bands > 1; }), rpc.end());
  if (rpc.empty() && rigorousOnly.empty()) return out;

  std::vector<fs::path> files;
  std::vector<std::string> sources;
  if (rpc.empty()) {
    files = rigorousOnly;
    sources.assign(files.size(), "");
  } else {
    for (const RpcImage& r : rpc) files.push_back(r.file), sources.push_back(r.source);
  }
  const SatelliteFolderReport report = services.recognizeFolder(files, sources);
  std::vector<SatelliteSceneInfo> complete;
  std::set<std::string> keys;
  for (const SatelliteSceneInfo& scene : report.scenes) {
    if (!scene.missingFiles.empty()) continue;
    complete.push_back(scene);
    const std::string stem = LowerStem(scene.file);
    // Tiles of one scene in the same folder collapse into one key, so keys counts distinct scenes,
    // whereas complete counts the entries of the report.
    keys.insert(PathKey(scene.file.parent_path()) + "/" + (scene.tile ? TileSceneName(stem) : stem));
  }
  const std::string sensors = services.sensorLabel ? services.sensorLabel(complete.empty() ? report.scenes : complete)
                                                   : std::string("Satellite");
  if (rpc.empty()) {
    if (report.scenes.empty()) return out;
    const SatelliteSceneInfo& first = report.scenes.front();
    // An unknown answer is treated as able to take stereo; only a definite false gives
    // "no-stereo".
    const std::optional<bool> stereo =
        services.sensorTakesStereo ? services.sensorTakesStereo(first.satelliteKey) : std::nullopt;
    out.problem = RecognitionProblem{RecognitionProblemKind::satellite,
                                     {sensors, !stereo || *stereo ? "rigorous-only" : "no-stereo", first.rigorousForm}};
    return out;
  }
  if (keys.size() >= 2) {
    const fs::path common = CommonFolder(rpc);
    if (common.empty()) return out;
    DatasetCandidate c;
    c.format = kFormatSatellite;
    c.primaryPath = c.imagesFolder = common;
    c.imagesKnown = true;
    c.label = sensors == "Satellite" ? "Satellite (RPC)" : sensors + " (RPC)";
    c.detail = std::to_string(found) + " images with an RPC model, " + sensors + ", " +
               std::to_string(report.passGroups) + " same-pass group(s)";
    c.listedCount = static_cast<std::int32_t>(rpc.size());
    c.foundCount = static_cast<std::int32_t>(complete.size());
    out.candidate = std::move(c);
    return out;
  }
  // Reached with fewer than two distinct scenes. The comparison also keeps the unsigned
  // subtraction from wrapping: 1 complete of 3 listed reports "2".
  if (complete.size() < rpc.size()) {
    out.problem = RecognitionProblem{RecognitionProblemKind::satellite,
                                     {sensors, "images-missing", std::to_string(rpc.size() - complete.size())}};
  } else {
    out.problem = RecognitionProblem{RecognitionProblemKind::satellite,
                                     {sensors, "single-scene", rpc.front().file.filename().string()}};
  }
  return out;
}

}  // namespace lumetra::photoimport
