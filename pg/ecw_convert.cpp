#include "pg/ecw_convert.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "base/program_path.h"
#include "base/process.h"

namespace lumetra::pg {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConverterName = "tilewave";

// Starts the converter below the normal priority with the arguments, reads
// its joined output until it exits (each chunk read handed to `chunk`), and
// ends it when the cancel flag is set. Only the output's tail matters for the
// error line.
base::ProcessResult RunTilewave(const fs::path& converter, const std::vector<std::string>& args,
                                const std::function<void(std::string_view)>& chunk, const std::atomic<bool>* cancel) {
  base::ProcessOptions options;
  options.argv = {converter.string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.stderrMode = base::ChildStream::kToStdout;
  options.keepTail = 1u << 19;
  options.lowPriority = true;
  // A cancel is noticed within about 50 ms while the converter is silent.
  options.checkInterval = std::chrono::milliseconds(50);
  if (cancel) options.cancelled = [cancel] { return cancel->load(); };
  if (chunk) options.onOutput = [&chunk](std::string_view piece, bool) { chunk(piece); };
  base::ProcessResult run = base::RunProcess(options);
  if (!run.started)
    run.error = run.pipeFailed ? "cannot create the pipe for tilewave"
                               : "cannot start tilewave (error " + std::to_string(run.startErrno) + ")";
  return run;
}

}  // namespace

bool LastPercentInLine(std::string_view chunk, double& value) {
  const size_t percent = chunk.find('%');
  if (percent == std::string_view::npos || percent == 0) return false;
  size_t start = percent;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(chunk[start - 1])) || chunk[start - 1] == '.')) --start;
  if (start == percent) return false;
  value = std::atof(std::string(chunk.substr(start, percent - start)).c_str());
  return true;
}

fs::path TilewaveBesideProgram() {
  const fs::path exe = base::ProgramPath();
  if (exe.empty()) return {};
  std::error_code ec;
  const fs::path candidate = exe.parent_path() / kConverterName;
  return fs::is_regular_file(candidate, ec) ? candidate : fs::path{};
}

fs::path EcwTiffPath(const fs::path& folder, const fs::path& ecw) {
  return folder / (ecw.stem().string() + ".tif");
}

std::vector<fs::path> EcwTiffPaths(const fs::path& folder, const std::vector<fs::path>& ecws) {
  std::set<fs::path> plain;
  for (const fs::path& ecw : ecws) plain.insert(EcwTiffPath(folder, ecw));
  std::map<fs::path, fs::path> owner;  // TIFF -> the ECW it is made from
  std::map<fs::path, fs::path> given;  // ECW -> its TIFF
  std::vector<fs::path> out;
  for (const fs::path& ecw : ecws) {
    const fs::path key = ecw.lexically_normal();
    if (const auto known = given.find(key); known != given.end()) {
      out.push_back(known->second);
      continue;
    }
    fs::path tiff = EcwTiffPath(folder, ecw);
    // A numbered name is never the own name of another ECW of the list.
    for (int n = 2; owner.count(tiff) > 0; ++n) {
      const fs::path numbered = folder / (ecw.stem().string() + "_" + std::to_string(n) + ".tif");
      if (owner.count(numbered) == 0 && plain.count(numbered) == 0) tiff = numbered;
    }
    owner.emplace(tiff, key);
    given.emplace(key, tiff);
    out.push_back(tiff);
  }
  return out;
}

bool ConvertedTiffIsCurrent(const fs::path& ecw, const fs::path& tiff) {
  std::error_code ec;
  if (!fs::is_regular_file(tiff, ec) || fs::file_size(tiff, ec) == 0 || ec) return false;
  const auto tiffTime = fs::last_write_time(tiff, ec);
  if (ec) return false;
  const auto ecwTime = fs::last_write_time(ecw, ec);
  if (ec) return false;
  return !(tiffTime < ecwTime);
}

bool IsEcwPath(const fs::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ecw";
}

EcwConvertResult ConvertEcwToTiff(const fs::path& ecw, const fs::path& tiff,
                                  const std::function<void(double)>& progress, const std::atomic<bool>* cancel,
                                  fs::path converter) {
  const auto start = std::chrono::steady_clock::now();
  EcwConvertResult result;
  auto finish = [&](std::string error) {
    result.error = std::move(error);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  if (converter.empty()) converter = TilewaveBesideProgram();
  if (converter.empty()) return finish("tilewave is missing next to the program");
  std::error_code ec;
  if (!fs::is_regular_file(ecw, ec)) return finish("ECW not found: " + ecw.string());
  fs::create_directories(tiff.parent_path(), ec);
  const fs::path part = tiff.parent_path() / (tiff.stem().string() + ".part.tif");
  fs::remove(part, ec);
  // The percentages the converter prints, as fractions of 0 to 1.
  std::function<void(std::string_view)> chunk;
  if (progress)
    chunk = [&progress](std::string_view piece) {
      double percent = 0;
      if (LastPercentInLine(piece, percent)) progress(std::clamp(percent / 100.0, 0.0, 1.0));
    };
  const base::ProcessResult child =
      RunTilewave(converter, {"--compress", "jpeg:95", "--tile", "256", "--progress", ecw.string(), part.string()},
                  chunk, cancel);
  auto fail = [&](std::string error) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return finish(std::move(error));
  };
  if (!child.started) return fail(child.error);
  if (child.cancelled) {
    result.cancelled = true;
    return fail("cancelled");
  }
  if (child.ShellStatus() != 0) {
    std::string error = "tilewave exit code " + std::to_string(child.ShellStatus());
    const size_t at = child.output.find("error:");
    if (at != std::string::npos) {
      const size_t end = child.output.find_first_of("\r\n", at);
      error += ": " + child.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return fail(error);
  }
  // An empty temporary file stays for a look at what the converter left.
  if (!fs::is_regular_file(part, ec) || fs::file_size(part, ec) == 0) return finish("tilewave wrote no TIFF");
  fs::remove(tiff, ec);
  fs::rename(part, tiff, ec);
  if (ec) return fail("cannot rename the TIFF: " + ec.message());
  if (progress) progress(1.0);
  result.ok = true;
  return finish({});
}

std::string InfoLineValue(const std::string& text, const std::string& key) {
  if (key.empty() || text.size() < key.size()) return {};
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  size_t begin = at + key.size();
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = text.find_first_of("\r\n", begin);
  if (end == std::string::npos) end = text.size();
  while (end > begin && text[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

namespace {

// The zone of "NUTMnn" / "SUTMnn" (prefix given), 0 when the word is no such zone.
int UtmZone(const std::string& projection, const char* prefix) {
  if (projection.size() < 5 || projection.size() > 6 || projection.compare(0, 4, prefix) != 0) return 0;
  int zone = 0;
  for (size_t i = 4; i < projection.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(projection[i]))) return 0;
    zone = zone * 10 + (projection[i] - '0');
  }
  return zone >= 1 && zone <= 60 ? zone : 0;
}

// A decimal integer at `at` after optional blanks; false when there is none.
bool ParseCount(const std::string& text, size_t& at, long long& value) {
  while (at < text.size() && text[at] == ' ') ++at;
  const size_t begin = at;
  value = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && value < 1'000'000'000'000LL)
    value = value * 10 + (text[at++] - '0');
  return at > begin;
}

}  // namespace

int32_t EpsgFromEcwDatum(std::string datum, std::string projection) {
  for (std::string* word : {&datum, &projection})
    for (char& c : *word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool geodetic = projection == "GEODETIC";
  const int north = UtmZone(projection, "NUTM"), south = UtmZone(projection, "SUTM");
  if (datum == "WGS84") {
    if (geodetic) return 4326;
    if (north) return 32600 + north;
    if (south) return 32700 + south;
    return 0;
  }
  if (datum == "ETRS89" || datum == "ETRF89") {
    if (geodetic) return 4258;
    return north >= 28 && north <= 38 ? 25800 + north : 0;
  }
  if (datum == "NAD83") {
    if (geodetic) return 4269;
    return north >= 1 && north <= 23 ? 26900 + north : 0;
  }
  return 0;
}

bool ReadEcwInfo(const fs::path& ecw, EcwInfo& info, fs::path converter) {
  if (converter.empty()) converter = TilewaveBesideProgram();
  if (converter.empty()) return false;
  const base::ProcessResult child = RunTilewave(converter, {"--info", ecw.string()}, {}, nullptr);
  if (!child.started || child.cancelled || child.ShellStatus() != 0) return false;
  const std::string& text = child.output;
  const std::string size = InfoLineValue(text, "Size:");
  size_t at = 0;
  long long width = 0, height = 0;
  if (!ParseCount(size, at, width)) return false;
  while (at < size.size() && (size[at] == ' ' || size[at] == 'x')) ++at;
  if (!ParseCount(size, at, height)) return false;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return false;
  EcwInfo read;
  read.width = static_cast<int32_t>(width);
  read.height = static_cast<int32_t>(height);
  const std::string bands = InfoLineValue(text, "Bands:");
  size_t b = 0;
  long long count = 0;
  if (ParseCount(bands, b, count) && count <= INT32_MAX) read.bands = static_cast<int32_t>(count);
  read.datum = InfoLineValue(text, "Datum:");
  read.projection = InfoLineValue(text, "Projection:");
  read.epsg = EpsgFromEcwDatum(read.datum, read.projection);
  info = std::move(read);
  return true;
}

bool ReadEcwSize(const fs::path& ecw, int32_t& width, int32_t& height, fs::path converter) {
  EcwInfo info;
  if (!ReadEcwInfo(ecw, info, std::move(converter))) return false;
  width = info.width;
  height = info.height;
  return true;
}

}  // namespace lumetra::pg
