#pragma once
// The alignment's pose file (one pose per scan of the E57 inputs) and the
// export of the pinhole images stored in E57 inputs with their index file.
#include <filesystem>
#include <string>
#include <vector>

#include "pg/e57_file.h"
#include "tools/octor/build_options.h"

namespace lumetra::octree {

// {"version": 1, "stations": [{"file", "scan", "q": [w, x, y, z], "t": [x, y, z]}, ...]}.
bool LoadPoseFile(const std::filesystem::path& path, std::vector<pg::e57src::AlignmentStation>& stations,
                  std::string* error);

// The images of every E57 input into imagesDir/<input stem>/ and imagesDir/images.json.
bool ExportInputImages(const BuildOptions& options, std::string* error);

}  // namespace lumetra::octree
