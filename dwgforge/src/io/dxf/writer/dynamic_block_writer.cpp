/*
 * Writes object records as DXF pairs, either composing a head from separate fields or replaying
 * stored pairs behind a given name and handle. Both routes treat a null or empty handle set as no
 * filter, so reactors are dropped only when the set has entries.
 */
#include "io/dxf/writer/dynamic_block_writer.h"

#include "io/dxf/reader/dxf_pair.h"

namespace dwgforge::io::dxf {

bool has_dynamic_block_form(const DynamicBlockObject& node) { return node.raw_dxf_codes.has_value() && !node.dxf_name.empty(); }

void write_object_head(PairWriter& out, std::string_view name, Handle handle, const std::vector<Handle>& reactors,
                       const std::optional<Handle>& xdictionary, Handle owner,
                       const std::unordered_set<Handle>* written) {
  out.text(0, name);
  out.handle(5, handle);
  if (!reactors.empty()) {
    const bool filtered = written != nullptr && !written->empty();
    out.text(102, "{ACAD_REACTORS");
    for (Handle h : reactors)
      if (!filtered || written->count(h) != 0) out.handle(330, h);
    out.text(102, "}");
  }
  if (xdictionary) {
    out.text(102, "{ACAD_XDICTIONARY");
    out.handle(360, *xdictionary);
    out.text(102, "}");
  }
  // The owner shares code 330 with the reactors, so only its place after the closing brace tells
  // them apart.
  out.handle(330, owner);
}

bool is_purge_preventer_name(std::string_view name) {
  static constexpr std::string_view kPrefix = "ACDBDYNAMICBLOCKPURGEPREVENTER";
  std::size_t matched = 0;
  for (const char c : name) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9')) continue;
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // The index stays in range because a full match returns at once. Other characters are skipped,
    // so "AcDb_Dynamic" matches as far as "ACDBDYNAMIC", while a name that ends early falls
    // through to false.
    if (upper != kPrefix[matched]) return false;
    if (++matched == kPrefix.size()) return true;
  }
  return false;
}

bool write_kept_pairs(PairWriter& out, const std::string& name, Handle handle,
                      const std::optional<std::vector<std::pair<std::int32_t, std::string>>>& pairs,
                      const std::unordered_set<Handle>* written) {
  if (!pairs) return false;
  const bool filtered = written != nullptr && !written->empty();
  out.text(0, name);
  out.handle(5, handle);
  bool in_reactors = false;
  for (const auto& [code, text] : *pairs) {
    // Any other 102 text, such as the closing "}", clears the flag, so a later 330 for the owner
    // is kept.
    if (code == 102) in_reactors = text == "{ACAD_REACTORS";
    if (filtered && in_reactors && code == 330 && written->count(handle_text_or_none(text)) == 0) continue;
    out.raw(code, text);
  }
  return true;
}

}  // namespace dwgforge::io::dxf
