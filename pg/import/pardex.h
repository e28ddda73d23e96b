// Reader of the maker's bundle-orientation project files (Pardex ".pdx",
// versions 203 to 208): coordinate system, camera passports and, per image,
// the stored path and the adjusted exterior orientation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "pg/import/archive_reader.h"
#include "pg/import/reader_common.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

struct PardexPassport {
  std::string name;
  std::int32_t width = 0, height = 0;
  double ppx = 0, ppy = 0, pixelSize = 0, c = 0;
};

// One passport record. False when the reader failed (its message stands) or
// the type is not 0, 1 or 3 (*message set).
bool ReadPardexPassport(ArchiveReader& reader, PardexPassport& passport, std::string& message);

// Source format "pardex"; reader contract of reader_common.h.
std::optional<pg::PhotoBlock> ReadPardexBundle(const std::filesystem::path& path,
                                               OrientationReadReport* report, std::string* error);

}  // namespace lumetra::importers
