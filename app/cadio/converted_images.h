#pragma once
// The raster images of a converted DXF. The converter leaves them in a side
// file beside the drawing it wrote ("<drawing>.images.json"); this reader
// finds each image file, accepts the ones that lie axis-aligned and
// unmirrored, gives each a georeferencing transform in the drawing's
// coordinates and turns each refused one into a translated message.
#include <filesystem>
#include <string>

#include "app/cadio/cad_io_types.h"

namespace lumetra::cadio {

// Reads and then deletes the side file of the drawing. True when there was
// none or it was processed; false (side file left in place, nothing appended)
// when it cannot be read.
bool LoadConvertedImages(const std::filesystem::path& drawing, const std::filesystem::path& source,
                         qv3d::cad::CadIoImportedImages& imported, const LogCallback& log);

// The existing image file that a DXF names: the name as given (with "\"
// read as "/" and leading "./" dropped) when absolute, else beside the DXF,
// else its last component directly in the DXF's folder; empty when none is
// there.
std::filesystem::path ResolveImagePath(const std::string& file, const std::filesystem::path& sourceFolder);

}  // namespace lumetra::cadio
