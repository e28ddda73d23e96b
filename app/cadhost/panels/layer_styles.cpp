/*
 * Reads linetypes and lineweights through the engine's function table, whose entries are tested
 * for null before use. Loading the standard linetypes finds the definition file from the program's
 * path, then adds the names the drawing does not have yet.
 */
#include "app/cadhost/panels/layer_styles.h"

#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "base/program_path.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/foundation/translate.h"

namespace {

// Bounds the walk, so a chain of records that never ended would still stop.
constexpr size_t kMaxLinetypes = 4096;

constexpr const char* kStandard[] = {
    "BORDER", "BORDER2", "BORDERX2", "CENTER", "CENTER2", "CENTERX2", "DASHDOT", "DASHDOT2",
    "DASHDOTX2", "DASHED", "DASHED2", "DASHEDX2", "DIVIDE", "DIVIDE2", "DIVIDEX2", "DOT",
    "DOT2", "DOTX2", "HIDDEN", "HIDDEN2", "HIDDENX2", "PHANTOM", "PHANTOM2", "PHANTOMX2",
};

// Hundredths of a millimetre, except the leading -3, which stands for the default.
constexpr int kLineweightValues[] = {-3, 0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40, 50,
                                53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

}  // namespace

bool HasLayerStyleApi(const DrafcoreApi& api) {
  return api.CadLayerGetLinetypeID && api.CadLayerPutLinetypeID && api.CadLayerGetLineweight &&
         api.CadLayerPutLineweight;
}

std::vector<CadLinetypeEntry> CollectLinetypes(const DrafcoreApi& api, CadDwg drawing) {
  std::vector<CadLinetypeEntry> list;
  if (!drawing || !api.CadGetFirstLinetype || !api.CadGetNextLinetype || !api.CadLinetypeGetName ||
      !api.CadLinetypeGetID) {
    return list;
  }
  for (CadLinetype lt = api.CadGetFirstLinetype(drawing); lt && list.size() < kMaxLinetypes;
       lt = api.CadGetNextLinetype(drawing, lt)) {
    list.push_back({api.CadLinetypeGetID(lt), lumetra::cadhost::EngineLinetypeName(api, lt)});
  }
  return list;
}

// Falls back to the layer's own id when the engine cannot look records up or finds none, so a
// non-zero result is not certain to be in the collected list.
uint32_t LayerLinetypeRecordId(const DrafcoreApi& api, CadDwg drawing, CadLayer layer) {
  if (!layer || !api.CadLayerGetLinetypeID) return 0;
  const uint32_t id = api.CadLayerGetLinetypeID(layer);
  if (!drawing || !api.CadGetLinetypeByID || !api.CadLinetypeGetID) return id;
  const CadLinetype record = api.CadGetLinetypeByID(drawing, id);
  return record ? api.CadLinetypeGetID(record) : id;
}

std::span<const char* const> StandardLinetypeNames() { return kStandard; }

std::filesystem::path StandardLinetypeFile() {
  const std::filesystem::path exe = lumetra::base::ProgramPath();
  if (exe.empty()) return {};
  return exe.parent_path() / "templates" / "cad" / "linetypes.lin";
}

// The reason is written only on failure and not cleared on success. A caller passing an empty one
// can tell "nothing to add" from an error, as both return 0.
int LoadStandardLinetypes(const DrafcoreApi& api, CadDwg drawing, std::string& reason) {
  if (!api.CadAddLinetypeF || !api.CadGetLinetypeByName) {
    reason = "drafcore_api_missing";
    return 0;
  }
  const std::filesystem::path file = StandardLinetypeFile();
  if (file.empty()) {
    reason = "exe_path_unknown";
    return 0;
  }
  return LoadStandardLinetypesFrom(api, drawing, file, reason);
}

int LoadStandardLinetypesFrom(const DrafcoreApi& api, CadDwg drawing, const std::filesystem::path& file,
                              std::string& reason) {
  if (!api.CadAddLinetypeF || !api.CadGetLinetypeByName) {
    reason = "drafcore_api_missing";
    return 0;
  }
  std::error_code ec;
  // The error_code form does not throw; a check that fails counts as a missing file.
  if (!std::filesystem::exists(file, ec)) {
    reason = "lin_file_missing";
    return 0;
  }
  int added = 0;
  for (const char* name : kStandard) {
    // Skipping names already present makes a repeated load harmless: it adds nothing and returns
    // 0. A name the engine cannot add from the file is passed over without a reason.
    if (api.CadGetLinetypeByName(drawing, name)) continue;
    if (api.CadAddLinetypeF(drawing, name, file.c_str())) ++added;
  }
  return added;
}

std::span<const int> LayerLineweightChoices() { return kLineweightValues; }

// Any negative value reads as the default, not only -3. Dividing by 100.0 keeps the fraction: 25
// gives "0.25 mm".
std::string LayerLineweightLabel(int value) {
  if (value < 0) return Translate("panel.layers.lineweight_default");
  char text[32];
  std::snprintf(text, sizeof text, "%.2f mm", value / 100.0);
  return text;
}
