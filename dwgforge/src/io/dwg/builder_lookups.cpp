/*
 * Finds the base of a numbered name and the handles of underlay definitions marked as not loaded;
 * neither function changes its input, and a miss gives an empty result.
 */
#include "io/dwg/builder_lookups.h"

#include <algorithm>

#include "document/cad_document.h"
#include "tables/name_key.h"
#include "xdata/style_extended_data.h"

namespace dwgforge::io::dwg {

namespace names {
std::optional<std::string> strip_numbered_suffix(std::string_view name) {
  constexpr std::string_view kSeparator = " @ ";
  // Searching from the end drops one suffix at a time: "A @ 1 @ 2" gives "A @ 1".
  const std::size_t at = name.rfind(kSeparator);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  const std::string_view digits = name.substr(at + kSeparator.size());
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::string(name.substr(0, at));
}
}  // namespace names

namespace underlays {

std::vector<Handle> unloaded_definitions(const CadDocument& doc) {
  std::vector<Handle> out;
  for (const auto& [h, o] : doc.objects()) {
    if (o.get_if<UnderlayDefinition>() == nullptr) continue;
    // A definition without extended data carries no mark and is left out.
    auto x = doc.extended_data.find(h);
    if (x == doc.extended_data.end()) continue;
    if (std::any_of(x->second.records.begin(), x->second.records.end(), is_noload_mark)) out.push_back(h);
  }
  return out;
}

}  // namespace underlays

}  // namespace dwgforge::io::dwg
