#pragma once
// The extended data a converter leaves beside its drawing: read from the side
// file, keyed by the tag each marked entity carries in its user data, then
// resolved against the entities of the drawing into records with real entity
// ids, the marks cleared.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/cadio/cad_io_types.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::cadio {

// Reads <vec>.xdata.json into the map (cleared first) and deletes it; false
// only when the file is there and is not readable JSON (it then stays).
bool ReadXdataSideFile(const std::filesystem::path& vec, XdataTagMap& map, const LogCallback& log);

// Clears every tag mark of the open drawing; the records of the marked
// entities are appended with their ids. The number of marked entities.
int ResolveXdataTags(const DrafcoreApi& api, CadDwg drawing, const XdataTagMap& map,
                     std::vector<qv3d::cad::CadXdataRecord>* records);

// The same on a drawing file, saved again; true when there was nothing to do
// or it was resolved and saved.
bool ResolveXdataTagsInFile(const std::filesystem::path& vec, const XdataTagMap& map,
                            std::vector<qv3d::cad::CadXdataRecord>* records, std::string* error,
                            const LogCallback& log);

}  // namespace lumetra::cadio
