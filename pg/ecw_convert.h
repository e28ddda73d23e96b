// Conversion of ECW images into tiled TIFF through the console converter
// "tilewave" installed beside the program. The converter is started directly
// with an argument vector (no shell), its standard output and error joined in
// one pipe; it writes "<stem>.part.tif", renamed to the TIFF after exit code 0.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace lumetra::pg {

struct EcwConvertResult {
  bool ok = false;
  bool cancelled = false;
  std::string error;
  double seconds = 0;
};

// "tilewave" in the folder of the running executable when it is a regular
// file, else empty.
std::filesystem::path TilewaveBesideProgram();

// folder / (ECW file name without extension + ".tif").
std::filesystem::path EcwTiffPath(const std::filesystem::path& folder, const std::filesystem::path& ecw);

// The TIFF is a non-empty regular file not older than the ECW.
bool ConvertedTiffIsCurrent(const std::filesystem::path& ecw, const std::filesystem::path& tiff);

// The extension, lowercased, is ".ecw".
bool IsEcwPath(const std::filesystem::path& path);

// Converts ecw into tiff with `converter` (empty: TilewaveBesideProgram()).
// progress (may be empty) gets the fraction done; a set cancel flag ends the
// converter. The ".part.tif" is removed on every failure.
EcwConvertResult ConvertEcwToTiff(const std::filesystem::path& ecw, const std::filesystem::path& tiff,
                                  const std::function<void(double)>& progress,
                                  const std::atomic<bool>* cancel, std::filesystem::path converter = {});

}  // namespace lumetra::pg
