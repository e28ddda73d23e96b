#include "objects/solid_history.h"

#include "document/cad_document.h"

namespace dwgforge {

DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(SolidHistoryNodeData, SolidHistoryVariant)

std::optional<std::vector<SolidHistoryNode>> solid_history_nodes(const CadDocument& document,
                                                                 const std::vector<Handle>& handles) {
  std::vector<SolidHistoryNode> nodes;
  nodes.reserve(handles.size());
  for (Handle h : handles) {
    const CadObject* object = document.object(h);
    const DynamicBlockObject* holder = object != nullptr ? object->get_if<DynamicBlockObject>() : nullptr;
    const SolidHistoryNode* node = holder != nullptr ? std::get_if<SolidHistoryNode>(&holder->data.payload) : nullptr;
    if (node == nullptr) return std::nullopt;
    nodes.push_back(*node);
  }
  return nodes;
}

}  // namespace dwgforge
