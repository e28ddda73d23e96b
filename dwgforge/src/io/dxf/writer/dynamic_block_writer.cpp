#include "io/dxf/writer/dynamic_block_writer.h"

namespace dwgforge::io::dxf {

bool has_dynamic_block_form(const DynamicBlockObject& node) { return node.raw_dxf_codes.has_value() && !node.dxf_name.empty(); }

bool write_kept_pairs(PairWriter& out, const std::string& name, Handle handle,
                      const std::optional<std::vector<std::pair<std::int32_t, std::string>>>& pairs) {
  if (!pairs) return false;
  out.text(0, name);
  out.handle(5, handle);
  for (const auto& [code, text] : *pairs) out.raw(code, text);
  return true;
}

}  // namespace dwgforge::io::dxf
