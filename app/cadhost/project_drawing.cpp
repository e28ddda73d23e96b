#include "app/cadhost/project_drawing.h"

#include <unistd.h>

#include <optional>

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_location.h"
#include "app/cadhost/engine_text.h"

namespace fs = std::filesystem;

uint32_t RenameUnnamedLayers(const DrafcoreApi& api, CadDwg drawing) {
  if (!drawing || !api.CadGetFirstLayer || !api.CadGetNextLayer || !api.CadLayerGetName) return 0;
  uint32_t renamed = 0;
  int walked = 0;
  for (CadLayer layer = api.CadGetFirstLayer(drawing); layer && walked < 16384;
       layer = api.CadGetNextLayer(drawing, layer), ++walked) {
    if (api.CadLayerGetDeleted && api.CadLayerGetDeleted(layer)) continue;
    if (lumetra::cadhost::EngineLayerName(api, layer) == "?" && api.CadLayerPutName) {
      api.CadLayerPutName(layer, "0");
      ++renamed;
    }
  }
  if (renamed && api.CadPutDirty) api.CadPutDirty(drawing, 1);
  return renamed;
}

bool EnsureProjectDrawing(const fs::path& folder, const std::string& relativePath, std::string* error,
                          const DrafcoreApi* given) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (relativePath.empty()) return fail("project has no CAD output path configured");
  const fs::path target = folder / relativePath;
  if (IsUsableDrawingFile(target)) return true;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::optional<DrafcoreApi> bound;
  if (!given) {
    const auto library = FindCadEngineLibrary();
    if (!library) return fail(std::string(kCadEngineLibraryName) + " not found");
    std::string why;
    bound = BindCadEngine(*library, &why);
    if (!bound) return fail("drafcore create/save API unavailable (rebuild Drafcore)");
  }
  const DrafcoreApi& api = given ? *given : *bound;
  auto done = [&](bool ok) {
    if (bound) bound->Release();
    return ok;
  };
  if (!api.CadCreate || !api.CadFileSaveAs || !api.CadDelete) {
    fail("drafcore create/save API unavailable (rebuild Drafcore)");
    return done(false);
  }
  fs::path absolute = fs::absolute(target, ec);
  if (ec) absolute = target;
  if (absolute.string().size() > 255) {
    fail("CAD path too long for Drafcore (max 255 characters)");
    return done(false);
  }
  // Written under a temporary name and moved into place, so that a save cut
  // short never leaves a file that passes for a drawing. The engine writes
  // only names ending in its own extension: the temporary name keeps it. Where
  // that name would pass the engine's 255 characters, the new drawing goes
  // straight to its place (the file there was no drawing).
  fs::path temporary =
      absolute.parent_path() / (absolute.stem().string() + ".tmp-" + std::to_string(getpid()) + ".vec");
  if (temporary.string().size() > 255) temporary = absolute;
  CadDwg drawing = api.CadCreate(0);
  if (!drawing) {
    fail("CadCreate failed");
    return done(false);
  }
  RenameUnnamedLayers(api, drawing);
  // Regenerated before it is saved, as the engine's own REGEN command does it.
  if (api.CadExecute) {
    api.CadExecute(drawing, nullptr, 912);
  } else if (api.CadRegen) {
    api.CadRegen(drawing);
  }
  const bool saved = api.CadFileSaveAs(drawing, nullptr, temporary.c_str()) != 0;
  api.CadDelete(drawing);
  const bool moved = saved && (temporary == absolute || (fs::rename(temporary, absolute, ec), !ec));
  if (!moved || !IsUsableDrawingFile(absolute)) {
    if (temporary != absolute) fs::remove(temporary, ec);
    fail("CadFileSaveAs failed: " + absolute.string());
    return done(false);
  }
  return done(true);
}
