// Camera passports: small files describing one calibrated frame camera. The
// ".cvc" text form is read here, the ".bcc" form by ReadCameraFile; the
// encrypted ".cvcc", ".rdr" and ".grd" forms are refused.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "pg/photo_block.h"

namespace lumetra::importers {

// By lower-cased extension: ".cvc" ReadCvcCamera, ".bcc" ReadCameraFile.
std::optional<pg::FrameCamera> ReadCameraPassport(const std::filesystem::path& path,
                                                  std::string* error);

// Key in columns 1-17, value from column 18; "v" 100..202; w, h, ps, cx, cy
// (principal distances in pixels), ppx, ppy, k1, k2, k3 (from version 101),
// t1, t2 and an optional "camera name" (else the file's stem).
std::optional<pg::FrameCamera> ReadCvcCamera(const std::filesystem::path& path,
                                             std::string* error);

// The key's value as a strict number. Absent or not a number: false when
// required, true otherwise (value keeps its prior value when absent).
bool NumberByKey(const std::map<std::string, std::string>& values, const std::string& key,
                 double& value, bool required);

}  // namespace lumetra::importers
