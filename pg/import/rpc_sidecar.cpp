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


bool AllDigitsOrC(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == 'C' || (c >= '0' && c <= '9'); });
}

// Regular files of a folder, at most 2000, in name order.
std::vector<fs::path> FolderFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && files.size() < 2000; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}


void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

fs::path FindRpcSidecar(const fs::path& image) { return FindRpcBeside(image); }

std::vector<fs::path> RpcCandidateFiles(const fs::path& image, const RpcFormatDescription& description) {
  const std::string stem = ToUpperBytes(PathText(image.stem()));
  std::string rest = stem.rfind("IMG_", 0) == 0 ? stem.substr(4) : std::string();
  if (const std::size_t r = rest.rfind("_R"); r != std::string::npos) {
    const std::string tail = rest.substr(r + 2);
    const std::size_t c = tail.find('C');
    if (!tail.empty() && c != std::string::npos && c != 0 && AllDigitsOrC(tail)) {
      if (tail != "1C1") return {};
      rest = rest.substr(0, r);
    }
  }
  if (description.files.empty()) {
    const fs::path p = FindRpcSidecar(image);
    return p.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{p};
  }
  const std::vector<fs::path> files = FolderFiles(image.parent_path());
  std::vector<fs::path> out;
  for (const std::string& written : description.files) {
    const std::string pattern = ToUpperBytes(written);
    if (!pattern.empty() && pattern[0] == '*') {
      const std::string ending = pattern.substr(1);
      std::vector<fs::path> hits;
      for (const fs::path& f : files)
        if (EndsWith(photoimport::UpperFileName(f), ending)) hits.push_back(f);
      if (hits.size() == 1) out.push_back(hits.front());
      continue;
    }
    if (pattern.find("{REST}") != std::string::npos && rest.empty()) continue;
    std::string name = pattern;
    ReplaceAll(name, "{STEM}", stem);
    ReplaceAll(name, "{REST}", rest);
    for (const fs::path& f : files)
      if (photoimport::UpperFileName(f) == name) out.push_back(f);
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
        pg::RpcModel model = parsed.model;
        if (attempt == 1) {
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
        if (attempt == 0) firstFailure = message;
      }
      diagnostics += "\n  " + d.id + " on " + fileName + ": " + firstFailure;
    }
  }
  if (error) {
    std::string ending = diagnostics;
    if (ending.empty()) {
      const std::string stem = ToUpperBytes(PathText(image.stem()));
      const std::size_t r = stem.rfind("_R");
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
