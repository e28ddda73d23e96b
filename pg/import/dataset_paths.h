#pragma once
// Where the photo dataset of a project is described.
#include <string>

namespace lumetra::photoimport {

// The dataset.json of the active orientation of the project's current block
// (UTF-8 path); empty when that block has no active orientation. Reads the
// project's marker files, writes nothing.
std::string ActiveDatasetJsonPath(const std::string& projectFolder);

}  // namespace lumetra::photoimport
