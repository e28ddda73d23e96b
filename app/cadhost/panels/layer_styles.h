#pragma once
// Linetypes of a drawing, the loading of the standard linetypes from the
// definition file shipped beside the program, and the lineweights offered for layers.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "drafcore.h"

struct DrafcoreApi;

struct CadLinetypeEntry {
  uint32_t id = 0;
  std::string name;
};

// The four layer linetype and lineweight entries are all there.
bool HasLayerStyleApi(const DrafcoreApi& api);
// In engine order, at most 4096; empty without the walk entries.
std::vector<CadLinetypeEntry> CollectLinetypes(const DrafcoreApi& api, CadDwg drawing);

// The id of the linetype record a layer draws with, as the list above gives
// it: a layer may name its linetype by a reserved id (the standard layer's
// Continuous), which the engine resolves to the record. 0 without a layer.
uint32_t LayerLinetypeRecordId(const DrafcoreApi& api, CadDwg drawing, CadLayer layer);

// The 24 standard names, in loading order.
std::span<const char* const> StandardLinetypeNames();
// "templates/cad/linetypes.lin" beside the running program; empty when the
// program's path cannot be read.
std::filesystem::path StandardLinetypeFile();

// Adds the standard linetypes the drawing lacks from the file; the count added.
// On failure 0 and the reason: "drafcore_api_missing", "exe_path_unknown", "lin_file_missing".
int LoadStandardLinetypes(const DrafcoreApi& api, CadDwg drawing, std::string& reason);
int LoadStandardLinetypesFrom(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& file,
                              std::string& reason);

// -3 (default) then the 24 standard widths, hundredths of a millimetre.
std::span<const int> LayerLineweightChoices();
// "Default" for a negative value, else "%.2f mm".
std::string LayerLineweightLabel(int value);
