#pragma once
// Capture time of one image from its EXIF block (JPEG APP1 or a TIFF file).
// Only the first 64 KiB are read unless an offset points beyond them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "pg/exif_source.h"

namespace lumetra::photoimport {

// DateTimeOriginal of the Exif directory, else DateTime of directory 0, as
// "YYYY:MM:DD hh:mm:ss"; empty when the file has neither, is not a JPEG or
// TIFF, or is malformed. Never throws.
std::string ReadExifCaptureDate(const std::filesystem::path& path);

// One TIFF directory by tag; a tag met twice keeps its last entry. Empty when
// the directory cannot be read. At most 512 entries.
std::map<std::uint16_t, ExifEntry> ReadTiffDirectory(ExifReader& reader, std::int64_t offset);

}  // namespace lumetra::photoimport
