/*
 * Finds the RPC file belonging to an image and returns the first model that passes the checks. For
 * each description in turn, ReadRpcSidecar filters by satellite, gets files from
 * RpcCandidateFiles, parses them, settles the conventions and tests the result, once as written
 * and once with latitude and longitude exchanged. The order of descriptions and files therefore
 * decides which model wins. Failures are gathered as text and reach the caller only when nothing
 * passes.
 */
#include "pg/import/rpc_sidecar.h"

#include <algorithm>
#include <cctype>

#include "base/path_text.h"
#include "pg/import/recognition_records.h"
#include "pg/import/rpc_checks.h"
#include "pg/import/rpc_text.h"
#include "pg/import/satellite_text.h"
#include "pg/import/scene_recognition.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;
using photoimport::EndsWith;
using base::PathText;


// Expects upper-case text; an empty one passes, so the caller first makes sure there is a "C".
bool AllDigitsOrC(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == 'C' || (c >= '0' && c <= '9'); });
}

// The pattern with its "{STEM}" and "{REST}" fields filled in, in one pass over
// the pattern as written: a name that itself holds a field is not filled again.
std::string FillPattern(const std::string& pattern, const std::string& stem, const std::string& rest) {
  // Filling "{STEM}_RPC.TXT" for an image named "A{REST}" gives "A{REST}_RPC.TXT": inserted text
  // goes straight to the output and is not scanned.
  static const std::string kStem = "{STEM}", kRest = "{REST}";
  std::string out;
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern.compare(at, kStem.size(), kStem) == 0) {
      out += stem;
      at += kStem.size();
    } else if (pattern.compare(at, kRest.size(), kRest) == 0) {
      out += rest;
      at += kRest.size();
    } else {
      out += pattern[at++];
    }
  }
  return out;
}

}  // namespace

fs::path FindRpcSidecar(const fs::path& image) { return FindRpcBeside(image); }

std::vector<fs::path> RpcCandidateFiles(const fs::path& image, const RpcFormatDescription& description) {
  const std::string stem = ToUpperBytes(PathText(image.stem()));
  // IMG_PHR1A_X_R1C1 gives PHR1A_X_R1C1 here and PHR1A_X once the tile part is cut, so
  // "RPC_{REST}.XML" becomes RPC_PHR1A_X.XML. Without the IMG_ prefix rest stays empty.
  std::string rest = stem.rfind("IMG_", 0) == 0 ? stem.substr(4) : std::string();
  if (const std::size_t r = rest.rfind("_R"); r != std::string::npos) {
    const std::string tail = rest.substr(r + 2);
    // A tile names its row and column: a "C" past the tail's first character.
    if (tail.find('C', 1) != std::string::npos && AllDigitsOrC(tail)) {
      // Any tile but the first gets no candidates at all, even from patterns without "{REST}",
      // because its pixels do not start where the RPC's do.
      if (tail != "1C1") return {};
      rest = rest.substr(0, r);
    }
  }
  if (description.files.empty()) {
    const fs::path p = FindRpcSidecar(image);
    return p.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{p};
  }
  // One pass over the whole folder, keeping only the files some pattern names:
  // a folder of any size costs no more memory than its matches. Within a pattern
  // the files follow in name order.
  struct Pattern {
    bool ending = false;  // "*<ending>": the one file whose name ends so
    std::string text;     // the ending, or the whole name with its fields replaced
    std::vector<fs::path> hits;
  };
  std::vector<Pattern> patterns;
  for (const std::string& written : description.files) {
    const std::string pattern = ToUpperBytes(written);
    Pattern p;
    if (!pattern.empty() && pattern[0] == '*') {
      p.ending = true;
      p.text = pattern.substr(1);
    } else if (pattern.find("{REST}") != std::string::npos && rest.empty()) {
      // With nothing to fill in, the pattern would look for a name such as "RPC_.XML".
      continue;
    } else {
      p.text = FillPattern(pattern, stem, rest);
    }
    patterns.push_back(std::move(p));
  }
  // An image named without a folder lies in the current one.
  const fs::path folder = image.has_parent_path() ? image.parent_path() : fs::path(".");
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    // Names and patterns are both in upper case, so the match ignores case, while the path that is
    // kept has the spelling on disk.
    const std::string name = photoimport::UpperFileName(it->path());
    for (Pattern& p : patterns) {
      if (p.ending ? !EndsWith(name, p.text) : name != p.text) continue;
      if (p.ending && p.hits.size() == 2) continue;  // several already: the pattern adds nothing
      p.hits.push_back(it->path());
    }
  }
  std::vector<fs::path> out;
  for (Pattern& p : patterns) {
    // An ending does not tie a file to the image, so two matches leave no way to choose and the
    // pattern is dropped.
    if (p.ending && p.hits.size() != 1) continue;
    std::sort(p.hits.begin(), p.hits.end());
    // Files follow the order of the patterns, and one that two patterns name is listed twice.
    out.insert(out.end(), p.hits.begin(), p.hits.end());
  }
  return out;
}

std::optional<RpcSidecarResult> ReadRpcSidecar(const fs::path& image, std::int32_t width, std::int32_t height,
                                               const std::vector<RpcFormatDescription>& descriptions,
                                               std::string* error, const fs::path& rpcFile) {
  const SceneCorners corners = ReadSceneCorners(image, width, height);
  std::string diagnostics;
  std::optional<std::string> satellite;
  for (const RpcFormatDescription& d : descriptions) {
    if (!d.sensors.empty()) {
      // Recognized at most once, and only if some description is limited to certain satellites.
      if (!satellite) satellite = RecognizeScene(image, "").missionCode;
      if (std::find(d.sensors.begin(), d.sensors.end(), *satellite) == d.sensors.end()) continue;
    }
    const std::vector<fs::path> candidates =
        rpcFile.empty() ? RpcCandidateFiles(image, d) : std::vector<fs::path>{rpcFile};
    for (const fs::path& file : candidates) {
      const std::string fileName = PathText(file.filename());
      RpcParseResult parsed;
      if (!ParseRpcText(ReadFileHead(file, kRpcFileLimit), d, parsed)) {
        diagnostics += "\n  " + d.id + " on " + fileName + ": field " + parsed.failure + " not found";
        continue;
      }
      std::string firstFailure;
      for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt starts from the parsed model with fresh notes, so nothing from a rejected
        // attempt reaches the result.
        pg::RpcModel model = parsed.model;
        if (attempt == 1) {
          // Offsets and scales must change places together, since each pair normalizes one
          // coordinate.
          std::swap(model.latOff, model.longOff);
          std::swap(model.latScale, model.longScale);
        }
        std::vector<std::string> notes;
        std::string decideError;
        const auto settled = DecideRpcConventions(model, d, corners, notes, &decideError);
        std::string message = decideError;
        if (settled) {
          const RpcCheckReport check = CheckRpcModel(*settled, width, height, corners);
          if (check.passed) {
            RpcSidecarResult result;
            result.model = *settled;
            result.formatId = d.id;
            result.heights = d.heights;
            result.rpcFile = file;
            result.checksPassed = true;
            result.roundTripPx = check.roundTripPx;
            result.cornerPx = check.cornerPx;
            result.notes = std::move(notes);
            if (attempt == 1)
              result.notes.push_back(
                  "latitude and longitude offsets and scales swapped: the file has them the other way");
            return result;
          }
          message = check.message;
        }
        // The message of the unswapped attempt is kept, because it describes the file as written.
        if (attempt == 0) firstFailure = message;
      }
      diagnostics += "\n  " + d.id + " on " + fileName + ": " + firstFailure;
    }
  }
  if (error) {
    std::string ending = diagnostics;
    // Empty diagnostics mean that no file was even tried, so the image's name is examined for a
    // reason.
    if (ending.empty()) {
      const std::string stem = ToUpperBytes(PathText(image.stem()));
      const std::size_t r = stem.rfind("_R");
      // IMG_X_R2C1 counts as a later tile and IMG_X_R1C1 does not; this affects only the wording
      // of the error.
      const bool laterTile = stem.rfind("IMG_", 0) == 0 && r != std::string::npos &&
                             stem.find('C', r) != std::string::npos && stem.substr(r) != "_R1C1";
      ending = laterTile ? ": a DIMAP tile after the first, whose rows or columns start further than the mosaic's RPC says"
                         : ": no sidecar found";
    }
    *error = "no description reads an RPC that passes the checks" + ending;
  }
  return std::nullopt;
}

}  // namespace lumetra::importers
