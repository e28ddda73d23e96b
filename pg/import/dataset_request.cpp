/*
 * Maps the numeric phases and formats of an import to text by table lookup, with a fallback for
 * numbers out of range.
 */
#include "pg/import/dataset_request.h"

#include <array>

namespace lumetra::photoimport {
namespace {

// Indexed by DatasetFormat, so the order must follow its ids: entry 8, "oriva", belongs to
// kFormatOriva = 8.
constexpr std::array<const char*, 15> kFormatNames = {
    "tervo",  "colmap", "pix4d",  "generic", "metashape", "opals",     "lmtr",        "q3xt",
    "oriva",  "orvs",   "vistel", "pardex",  "photoscan", "satellite", "imagestation"};

}  // namespace

const char* ImportPhaseKey(int phase) {
  // Same order as ImportPhase; a new phase needs its key at the matching position.
  static constexpr std::array<const char*, 6> kKeys = {
      "lmtr.photo.phase.reading", "lmtr.photo.phase.ecw",       "lmtr.photo.phase.rotation",
      "lmtr.photo.phase.pairs",   "lmtr.photo.phase.preparing", "lmtr.photo.phase.checking_prepared"};
  if (phase < 0 || phase >= static_cast<int>(kKeys.size())) return "lmtr.photo.busy";
  return kKeys[static_cast<size_t>(phase)];
}

std::string DatasetFormatName(int format) {
  if (format < 0 || format >= static_cast<int>(kFormatNames.size())) return "?";
  return kFormatNames[static_cast<size_t>(format)];
}

std::string OrientationOrigin(int format) {
  // Tested before the table, which would give "generic".
  if (format == kFormatGeneric) return "opk";
  if (format < 0 || format >= static_cast<int>(kFormatNames.size())) return "import";
  return kFormatNames[static_cast<size_t>(format)];
}

}  // namespace lumetra::photoimport
