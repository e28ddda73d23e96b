#include "io/dxf/writer/dynamic_block_writer.h"

namespace dwgforge::io::dxf {

bool has_dynamic_block_form(const DynamicBlockObject& node) { return node.raw_dxf_codes.has_value() && !node.dxf_name.empty(); }

bool write_dynamic_block_object(PairWriter& out, const DynamicBlockObject& node) {
  if (!has_dynamic_block_form(node)) return false;
  out.text(0, node.dxf_name);
  out.handle(5, node.handle);
  for (const auto& [code, text] : *node.raw_dxf_codes) out.raw(code, text);
  return true;
}

}  // namespace dwgforge::io::dxf
