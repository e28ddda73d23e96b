/*
 * Reads a camera passport into a frame camera, with the format chosen by file extension. A .cvc
 * file becomes a map of key to text, from which NumberByKey takes the numbers; version,
 * completeness and finite values are checked in that order before the camera is built. A .bcc file
 * is handed to ReadCameraFile.
 */
#include "pg/import/camera_passport.h"

#include <cmath>

#include "pg/import/reader_common.h"
#include "pg/import/table_fields.h"
#include "pg/camera_file.h"
#include "pg/orientation_table_spec.h"

namespace lumetra::importers {

namespace fs = std::filesystem;

// False just for a required key that is missing or malformed. An optional one always passes, and
// value may then hold the leading number of a malformed text, 0.3 for "0.3x", so callers set a
// default first.
bool NumberByKey(const std::map<std::string, std::string>& values, const std::string& key,
                 double& value, bool required) {
  const auto it = values.find(key);
  if (it == values.end()) return !required;
  return ParseStrictNumber(it->second, value) || !required;
}

std::optional<pg::FrameCamera> ReadCvcCamera(const fs::path& path, std::string* error) {
  bool opened = false;
  const std::vector<std::string> lines = ReadTextLines(path, &opened);
  if (!opened) {
    SetError(error, "cannot read " + Utf8OfPath(path));
    return std::nullopt;
  }
  std::map<std::string, std::string> values;
  for (const std::string& line : lines) {
    // Keys fill the first 17 columns, values follow. Later lines overwrite earlier ones with the
    // same key.
    if (line.size() > 17) {
      values[TrimBlanks(line.substr(0, 17))] = TrimBlanks(line.substr(17));
    } else if (const std::string key = TrimBlanks(line); !key.empty()) {
      values[key] = "";
    }
  }
  const std::string fileName = Utf8OfPath(path.filename());
  double version = 0;
  // Written as a negated range so that a version of "nan", for which both comparisons are false,
  // is refused too.
  if (!NumberByKey(values, "v", version, true) || !(version >= 100 && version <= 202)) {
    SetError(error, fileName + ": not a .cvc camera of version 100-202");
    return std::nullopt;
  }
  double w = 0, h = 0, ps = 0, cx = 0, cy = 0, ppx = 0, ppy = 0, k1 = 0, k2 = 0, k3 = 0,
         t1 = 0, t2 = 0;
  const bool complete =
      NumberByKey(values, "w", w, true) && NumberByKey(values, "h", h, true) &&
      NumberByKey(values, "ps", ps, true) && NumberByKey(values, "cx", cx, true) &&
      NumberByKey(values, "cy", cy, true) && NumberByKey(values, "ppx", ppx, true) &&
      NumberByKey(values, "ppy", ppy, true) && NumberByKey(values, "k1", k1, true) &&
      NumberByKey(values, "k2", k2, true) && NumberByKey(values, "k3", k3, version >= 101) &&
      NumberByKey(values, "t1", t1, true) && NumberByKey(values, "t2", t2, true);
  // Sizes beyond the int range are no image either.
  if (!complete || !(w > 0) || !(h > 0) || !(cx > 0) || !(cy > 0) || w >= 2147483648.0 ||
      h >= 2147483648.0) {
    SetError(error, fileName + ": incomplete .cvc camera");
    return std::nullopt;
  }
  // strtod reads "nan", "inf" and the "-nan(ind)" that a Windows program
  // prints for a failed calibration: such a camera cannot be adjusted, nor
  // its block saved.
  for (const double v : {ps, cx, cy, ppx, ppy, k1, k2, k3, t1, t2}) {
    if (!std::isfinite(v)) {
      SetError(error, fileName + ": a value of the .cvc camera is not a finite number");
      return std::nullopt;
    }
  }
  const auto name = values.find("camera name");
  pg::Mat3 k;
  // cx and cy are the focal lengths in pixels and go on the diagonal; the principal point is ppx,
  // ppy.
  k.m[0][0] = cx;
  k.m[0][2] = ppx;
  k.m[1][1] = cy;
  k.m[1][2] = ppy;
  // A name key with an empty value gives an empty name; the file name without extension stands in
  // just when the key is absent.
  return MakeFrameCamera(name != values.end() ? name->second : Utf8OfPath(path.stem()),
                         static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), k, k1, k2,
                         k3, t1, t2, ps);
}

std::optional<pg::FrameCamera> ReadCameraPassport(const fs::path& path, std::string* error) {
  const std::string extension = LowerCopy(Utf8OfPath(path.extension()));
  if (extension == ".cvc") return ReadCvcCamera(path, error);
  if (extension == ".bcc") return ReadCameraFile(path, error);
  SetError(error, Utf8OfPath(path.filename()) +
                      ": camera passport not supported (.cvc and .bcc are; the encrypted .cvcc, .rdr and .grd are not)");
  return std::nullopt;
}

}  // namespace lumetra::importers
