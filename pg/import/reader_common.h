// What every reader of another program's orientation delivery shares: the
// report it fills, line and number parsing, the lookup of an image file named
// in a delivery, the camera of a calibration matrix and the step that adds an
// oriented image to a block while re-using an equal camera.
//
// Reader contract: a reader takes the delivery's main path, an optional report
// (reset at its start) and an optional error text. It returns a block holding
// at least one image, with sourceFormat and sourcePath (UTF-8) set, or no block
// and one message assigned to the error text. Images that cannot be used add a
// warning "<image>: <reason>" and never fail the read. Readers neither log nor
// throw for bad input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pg/photo_block.h"
#include "pg/relative_name.h"

namespace lumetra::importers {

struct OrientationReadReport {
  std::int32_t listed = 0;        // images the delivery lists
  std::int32_t oriented = 0;      // of those, marked as oriented
  std::int32_t notFound = 0;      // oriented images whose file was not found
  std::int32_t fromSidecars = 0;  // oriented from the .int/.est beside the image
  std::vector<std::string> warnings;  // one per image left out, in reading order

  void Reset() { *this = OrientationReadReport{}; }
};

// Assigns text to *error when the caller asked for messages.
inline void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Listings of folders (regular files directly inside, not recursive) keyed by
// the lower-cased UTF-8 file name; for names equal but for case, the entry met
// later wins. Each folder (keyed as spelled) is listed once; one cache per
// reader call.
class FolderListingCache {
 public:
  using Listing = std::map<std::string, std::filesystem::path>;
  // Empty listing when the folder cannot be opened.
  const Listing& Get(const std::filesystem::path& folder);

 private:
  std::map<std::string, Listing> folders_;
};

// Files bigger than this are treated as unreadable by the text readers here.
inline constexpr std::uintmax_t kMaxDeliveryFileBytes = 512ull << 20;

// The file's bytes; nullopt when it cannot be opened or exceeds the limit.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path,
                                         std::uintmax_t maxBytes = kMaxDeliveryFileBytes);

// Text of another program in its ANSI code page as UTF-8: text that already
// is valid UTF-8 stays, anything else is read as Windows-1252.
std::string AnsiToUtf8(const std::string& text);

// Lines cut at line feeds, trailing CR/LF removed, converted with AnsiToUtf8.
// Empty lines stay; an empty file gives no lines. *opened tells whether the
// file could be read.
std::vector<std::string> ReadTextLines(const std::filesystem::path& path, bool* opened);

// strtod of the whole text (leading blanks, exponent, inf and nan accepted).
// value always receives what was read from the start (0 when nothing); true
// only when at least one character was taken and the text ended there.
bool ParseStrictNumber(const std::string& text, double& value);

// Tokens separated by runs of C-locale white space.
std::vector<std::string> SplitWhitespace(const std::string& line);

// Camera from a calibration matrix K (row-major): fx K00, skew K01, cx K02,
// fy K11, cy K12; k4 0, no radial table.
pg::FrameCamera MakeFrameCamera(const std::string& name, std::int32_t widthPx,
                                std::int32_t heightPx, const pg::Mat3& k, double k1,
                                double k2, double k3, double p1, double p2,
                                double pixelSizeMm);

// The image a delivery names by storedPath (UTF-8): the stored file when it
// exists (spelled as on disk), else the file of that name (ignoring case) in
// the first of the folders that holds one, where a file spelled exactly so
// wins over its namesakes in another case; empty when none.
std::filesystem::path FindImageFile(FolderListingCache& cache, const std::string& storedPath,
                                    const std::vector<std::filesystem::path>& folders);

// Appends an enabled image (label the file stem) of block camera `camera` at the pose given.
void AddImageOfCamera(pg::PhotoBlock& block, const std::filesystem::path& image, int camera,
                      const pg::Vec3& centre, const pg::Mat3& rotation);

// Appends an enabled image (label the file stem) with the first block camera
// equal to camera in size, calibration and distortion (name, k4 and radial
// table not compared), appending the camera when none is.
void AddOrientedImage(pg::PhotoBlock& block, const std::filesystem::path& image,
                      const pg::FrameCamera& camera, const pg::Vec3& centre,
                      const pg::Mat3& rotation);

// The rotation rebuilt from its omega, phi, kappa (for nine free numbers).
pg::Mat3 RebuildRotation(const pg::Mat3& rotation);

// The image's sidecar of extension ext (".est"): spelled so when it exists,
// else the file of that name in another case beside the image; empty when
// there is none.
std::filesystem::path SidecarBeside(FolderListingCache& cache, const std::filesystem::path& image,
                                    const char* ext);

// Orientation from the ".est" and ".int" beside the image. False with the
// reason when either is missing or refused.
bool ReadImageSidecars(const std::filesystem::path& image, pg::FrameCamera& camera,
                       pg::Vec3& centre, pg::Mat3& rotation, std::string& reason);

// Path text as UTF-8, lenient for names that are not valid UTF-8.
std::string Utf8OfPath(const std::filesystem::path& path);

// The file name of a stored path: what follows its last "\" or "/", so that
// paths written on Windows give their file name here too.
std::string StoredFileName(const std::string& storedPath);

}  // namespace lumetra::importers
