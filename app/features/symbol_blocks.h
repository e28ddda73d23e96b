#pragma once
// Symbols for point dressings taken from blocks: the blocks of the open
// drawing, or of another drawing file (native, DXF or DWG, converted first),
// read into plain segments and circles relative to the block's base point.
// The project's drawing is never changed. User-interface thread only.
#include <filesystem>
#include <string>
#include <vector>

#include "app/features/symbol_geometry.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::features {

// The names of the drawing's blocks that can be symbols: not deleted, not
// anonymous ("*..."), not the program's own "SIMB_..." blocks (at most 100,000).
std::vector<std::string> ListSymbolBlockNames(const DrafcoreApi& api, CadDwg drawing);
// Lines, polylines, arcs, ellipses and circles of the block (X and Y only).
bool ReadBlockGeometry(const DrafcoreApi& api, CadDwg drawing, const std::string& name,
                       alventokits::dressing::SymbolGeometry& out, std::string& reason);
// Every usable block of a native drawing file, read in a second drawing that is deleted again.
bool ReadSymbolBlocksFromFile(const DrafcoreApi& api, const std::filesystem::path& vec,
                              std::vector<alventokits::dressing::StudioBlock>& out, std::string& reason);
// The native drawing to read for a picked file: itself for ".vec", else
// converted (DWG through DXF) into "lumetra_symbols" of the temporary folder.
bool PrepareSymbolDrawing(const std::filesystem::path& picked, std::filesystem::path& vec, std::string& reason);

}  // namespace lumetra::features
