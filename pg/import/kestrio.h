// Reader of the enciphered orientation export (".q3xt") of the maker's image
// orientation product Kestrio: a header, one line per oriented image with its
// camera and pose, and a list of 3D points.
//
// The cipher key (15 bytes) is a setting: the environment variable
// LUMETRA_KESTRIO_KEY (30 hexadecimal digits) when set, else the build-time
// value LUMETRA_KESTRIO_KEY_HEX. Files enciphered with another key fail the
// "version:" test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "pg/import/reader_common.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

// The deciphered text without its trailing zero bytes; it starts with "version:".
std::optional<std::string> DecryptKestrioExport(const std::filesystem::path& path,
                                                std::string* error);

// Source format "q3xt". Images are looked for in imagesFolder when given, else
// in <file's folder>/images and the file's folder. Reader contract of
// reader_common.h.
std::optional<pg::PhotoBlock> ReadKestrioExport(const std::filesystem::path& path,
                                                const std::filesystem::path& imagesFolder,
                                                OrientationReadReport* report,
                                                std::string* error);

// The 15-byte key in use; empty when none is configured.
const std::string& KestrioKey();

}  // namespace lumetra::importers
