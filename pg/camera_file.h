// The calibration file of one frame camera (".bcc"): lines of a key and a
// value separated by at least two spaces. Only what the orientation table
// import needs of it: the camera and the strict number parser.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pg/photo_block.h"

namespace lumetra::importers {

// strtod of the text (leading white space allowed). The leading number is
// written when one converts without a range error; true only when it takes
// up the whole text.
bool ParseWholeDouble(const std::string& text, double& value);

// Reads keys w, h, ps, c, ppx, ppy (required; ps and c above 0), the
// distortion terms k0..k3, p1, p2 (each must be 0 when given as a number) and
// "camera name". No camera, and *error set when given, when the file cannot be
// read, a required key is missing or bad, or a distortion term is not zero.
std::optional<pg::FrameCamera> ReadCameraFile(const std::filesystem::path& path,
                                              std::string* error);

}  // namespace lumetra::importers
