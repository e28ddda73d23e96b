// Conversion of ECW images into tiled TIFF through the console converter
// "tilewave" installed beside the program. The converter is started directly
// with an argument vector (no shell), below the normal priority, its standard
// output and error joined in one pipe; it writes "<stem>.part.tif", renamed to
// the TIFF after exit code 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::pg {

struct EcwConvertResult {
  bool ok = false;
  bool cancelled = false;
  std::string error;
  double seconds = 0;
};

// The header of an ECW image as the converter's information mode prints it.
struct EcwInfo {
  int32_t width = 0, height = 0;  // pixels, both at least 1 once filled
  int32_t bands = 0;              // 0 when the converter printed no number
  std::string datum, projection;  // the header's words, as printed
  int32_t epsg = 0;               // from datum and projection; 0 when none applies
};

// "tilewave" in the folder of the running executable when it is a regular
// file, else empty.
std::filesystem::path TilewaveBesideProgram();

// folder / (ECW file name without extension + ".tif").
std::filesystem::path EcwTiffPath(const std::filesystem::path& folder, const std::filesystem::path& ecw);

// The TIFF of each ECW of a list converted into one folder: EcwTiffPath, but
// an ECW whose name another, earlier ECW of the list already takes (the same
// file name in two folders) gets its stem, "_", the first number from 2 that
// names no other TIFF of the list, and ".tif", so that neither image is read
// for the other. The same ECW listed twice keeps one TIFF.
std::vector<std::filesystem::path> EcwTiffPaths(const std::filesystem::path& folder,
                                                const std::vector<std::filesystem::path>& ecws);

// The TIFF is a non-empty regular file not older than the ECW.
bool ConvertedTiffIsCurrent(const std::filesystem::path& ecw, const std::filesystem::path& tiff);

// The extension, lowercased, is ".ecw".
bool IsEcwPath(const std::filesystem::path& path);

// Converts ecw into tiff with `converter` (empty: TilewaveBesideProgram()).
// progress (may be empty) gets the fraction done; a set cancel flag ends the
// converter. The ".part.tif" is removed on every failure but an empty one
// after exit code 0 ("tilewave wrote no TIFF").
EcwConvertResult ConvertEcwToTiff(const std::filesystem::path& ecw, const std::filesystem::path& tiff,
                                  const std::function<void(double)>& progress,
                                  const std::atomic<bool>* cancel, std::filesystem::path converter = {});

// Runs the converter in information mode ("--info"). False when the converter
// is missing (empty `converter`: TilewaveBesideProgram()), fails, or prints no
// usable "Size:" line; `info` is then left as it was.
bool ReadEcwInfo(const std::filesystem::path& ecw, EcwInfo& info, std::filesystem::path converter = {});

// ReadEcwInfo reduced to the size; width and height are written only on success.
bool ReadEcwSize(const std::filesystem::path& ecw, int32_t& width, int32_t& height,
                 std::filesystem::path converter = {});

// The percentage a chunk of the converter's output carries: the number of
// digits and dots just before its first "%"; false when the chunk is empty,
// holds no "%", starts with it or has no digit or dot before it.
bool LastPercentInLine(std::string_view chunk, double& value);

// The value of the first line of the converter's information text that holds
// `key`: what follows the key and its blanks and tabs up to the line end,
// without trailing blanks; empty when the key does not occur.
std::string InfoLineValue(const std::string& text, const std::string& key);

// The EPSG code of an ECW header's datum and projection words (geodetic or
// UTM zones "NUTMnn" / "SUTMnn" on WGS84, ETRS89 and NAD83); 0 when none applies.
int32_t EpsgFromEcwDatum(std::string datum, std::string projection);

}  // namespace lumetra::pg
