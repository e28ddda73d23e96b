// Readers of the projects of the maker's own programs: Oriva (".ori" or
// ".extor" in its Bundle folder), ORVS (picture list, ".cvc" and ".wcsbro")
// and Vistel (".iml", Bundler file and ".int"/".est" beside each image). All
// follow the reader contract of reader_common.h; messages begin with the
// program's name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/reader_common.h"
#include "pg/photo_block.h"

namespace lumetra::importers {

// Source format "oriva".
std::optional<pg::PhotoBlock> ReadOrivaProject(const std::filesystem::path& projectFile,
                                               OrientationReadReport* report, std::string* error);

// Source format "orvs".
std::optional<pg::PhotoBlock> ReadOrvsProject(const std::filesystem::path& projectFile,
                                              OrientationReadReport* report, std::string* error);

// Source format "vistel".
std::optional<pg::PhotoBlock> ReadVistelProject(const std::filesystem::path& projectFile,
                                                OrientationReadReport* report,
                                                std::string* error);

// Entries of an Oriva ".iml": the text before the first "|" of lines that have
// one after at least one character.
std::vector<std::string> ReadImlImageList(const std::filesystem::path& path, bool* opened);

// The text after the last "\" or "/", cut before its first ".".
std::string ImageNameKey(const std::string& storedPath);

}  // namespace lumetra::importers
