#pragma once
// Writing the engine's open drawing as a text DXF file (the R12 form: header,
// linetype, layer and style tables, blocks, entities). The drawing is read
// through the engine's exported functions only.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/features/cad_attribute_source.h"

struct DrafcoreApi;

namespace lumetra::cadio {

struct DxfExportOptions {
  int32_t insUnits = 6;  // $INSUNITS: 6 metres
  // The feature codes and attribute values written as each entity's extended
  // data under the source's application name; none writes no extended data.
  std::shared_ptr<const qv3d::cad::CadEntityAttributeSource> featureSource;
};

struct DxfExportCounts {
  int32_t written = 0;      // entities written (blocks' members excluded)
  int32_t unsupported = 0;  // entities of kinds the writer has no form for
  int32_t skipped = 0;      // entities too degenerate to write (polylines of fewer than two vertices)
  std::map<std::string, int32_t> byLayer;  // written model-space entities per layer (UTF-8 names)
  int32_t xdata = 0;        // entities written with extended data
  std::string application;  // the registered application; empty when no extended data was asked
};

using DxfProgress = std::function<void(int done, int total, const char* text)>;

// Writes the drawing to path through an atomic write; the number of written
// entities, or -1 with the reason in error.
int32_t WriteDrawingDxf(const DrafcoreApi& api, void* drawing, const std::filesystem::path& path,
                        const DxfExportOptions& options, const DxfProgress& progress, std::string* error,
                        DxfExportCounts* counts = nullptr);

// A DXF group value for text in the file's code page (Windows-1252): control
// characters dropped, characters the code page lacks as \U+XXXX escapes.
std::string DxfText(const std::string& utf8);

// A layer or block name as the file takes it: in the file's code page, with
// the characters DXF forbids in names, and those the code page lacks (names
// take no escapes), as underscores.
std::string DxfName(const std::string& name);

// One extended-data text "key=value" in the file's form: tabs and line ends of
// the value as blanks, the value shortened on a character boundary until the
// group holds at most 255 bytes (a key too long on its own stays whole).
std::string DxfXdataString(const std::string& key, const std::string& value);

}  // namespace lumetra::cadio
