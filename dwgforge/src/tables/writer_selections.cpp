/*
 * Picks what the writers may refer to, without changing the document: one function filters
 * dictionary entries, the other searches the text styles for a handle to write.
 */
#include "tables/writer_selections.h"

#include <array>
#include <string_view>

#include "document/cad_document.h"
#include "entities/entity.h"

namespace dwgforge {

std::vector<std::pair<std::string, Handle>> legacy_dictionary_entries(
    const std::vector<std::pair<std::string, Handle>>& entries, const std::function<bool(Handle)>& has_type_code) {
  static constexpr std::array<std::string_view, 6> kNewerOnly = {"ACAD_COLOR",        "ACAD_LAYOUT",
                                                                 "ACAD_MATERIAL",     "ACAD_PLOTSETTINGS",
                                                                 "ACAD_PLOTSTYLENAME", "ACAD_VISUALSTYLE"};
  std::vector<std::pair<std::string, Handle>> out;
  for (const auto& entry : entries) {
    bool newer_only = false;
    for (std::string_view name : kNewerOnly) newer_only |= entry.first == name;
    // The handle is tested first, so has_type_code is never asked about kNoHandle.
    if (newer_only || entry.second == kNoHandle || !has_type_code(entry.second)) continue;
    out.push_back(entry);
  }
  return out;
}

Handle cell_style_text_style_fallback(const CadDocument& document, Handle handle) {
  // Without this test a handle of 0 would match any style that has none, and 0 would be returned
  // before "Standard" is tried.
  if (handle != kNoHandle) {
    // The table is keyed by name, so finding a handle means walking the records.
    for (const auto& entry : document.text_styles) {
      if (entry.record.handle == handle) return handle;
    }
  }
  if (const TextStyleRecord* standard = document.text_styles.get("Standard");
      standard != nullptr && standard->handle != kNoHandle) {
    return standard->handle;
  }
  for (const auto& entry : document.text_styles) {
    if (entry.record.handle != kNoHandle) return entry.record.handle;
  }
  return kNoHandle;
}

}  // namespace dwgforge
