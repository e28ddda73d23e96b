// Owners and spaces for entities a DXF read left without them, and the file paths of
// raster images taken from their image definitions.
#pragma once
#include <string_view>

namespace dwgforge {

class CadDocument;

// "*PAPER_SPACE" in any letter case, alone or followed by digits only.
bool is_paper_space_block_name(std::string_view name);

// An entity without owner takes the first block record that lists it, else the
// header's paper-space block record when marked for paper space, else the model
// space one; then every entity gets its space code (2 model, 1 paper, 0 a block).
// Only entities whose owner or space changes are touched.
void assign_entity_owners(CadDocument& document);

// A raster image without a file path of its own takes its definition's file name.
void fill_raster_image_paths(CadDocument& document);

}  // namespace dwgforge
