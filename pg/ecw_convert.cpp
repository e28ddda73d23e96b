#include "pg/ecw_convert.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/process.h"

namespace lumetra::pg {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConverterName = "tilewave";

// Starts the converter with the arguments, reads its joined output until it
// exits (reporting the percentages it prints), and ends it when the cancel
// flag is set. Only the output's tail matters for the error line.
base::ProcessResult RunTilewave(const fs::path& converter, const std::vector<std::string>& args,
                                const std::function<void(double)>& progress, const std::atomic<bool>* cancel) {
  base::ProcessOptions options;
  options.argv = {converter.string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.stderrMode = base::ChildStream::kToStdout;
  options.keepTail = 1u << 19;
  if (cancel) options.cancelled = [cancel] { return cancel->load(); };
  if (progress) {
    options.onOutput = [&progress](std::string_view piece, bool) {
      const size_t percent = piece.find('%');
      if (percent == std::string_view::npos) return;
      size_t start = percent;
      while (start > 0 && (std::isdigit(static_cast<unsigned char>(piece[start - 1])) || piece[start - 1] == '.'))
        --start;
      if (start < percent) progress(std::atof(std::string(piece.substr(start, percent - start)).c_str()) / 100.0);
    };
  }
  base::ProcessResult run = base::RunProcess(options);
  if (!run.started) run.error = "cannot start tilewave (" + run.error + ")";
  return run;
}

}  // namespace

fs::path TilewaveBesideProgram() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const fs::path candidate = exe.parent_path() / kConverterName;
  return fs::is_regular_file(candidate, ec) ? candidate : fs::path{};
}

fs::path EcwTiffPath(const fs::path& folder, const fs::path& ecw) {
  return folder / (ecw.stem().string() + ".tif");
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
  const base::ProcessResult child =
      RunTilewave(converter, {"--compress", "jpeg:95", "--tile", "256", "--progress", ecw.string(), part.string()},
                  progress, cancel);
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
  if (child.exitCode != 0) {
    std::string error = "tilewave exit code " + std::to_string(child.exitCode);
    const size_t at = child.output.find("error:");
    if (at != std::string::npos) {
      const size_t end = child.output.find_first_of("\r\n", at);
      error += ": " + child.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return fail(error);
  }
  if (!fs::is_regular_file(part, ec) || fs::file_size(part, ec) == 0) return fail("tilewave wrote no TIFF");
  fs::remove(tiff, ec);
  fs::rename(part, tiff, ec);
  if (ec) return fail("cannot rename the TIFF: " + ec.message());
  if (progress) progress(1.0);
  result.ok = true;
  return finish({});
}

}  // namespace lumetra::pg
