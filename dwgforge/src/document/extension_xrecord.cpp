#include "document/extension_xrecord.h"

#include "document/cad_document.h"
#include "tables/name_key.h"

namespace dwgforge {

const std::vector<XRecordValue>* find_extension_xrecord(const CadDocument& d, Handle handle, std::string_view name) {
  const std::optional<Handle> xdict = d.xdictionary_of(handle);
  if (!xdict || *xdict == kNoHandle) return nullptr;
  const CadObject* o = d.object(*xdict);
  const Dictionary* dict = o != nullptr ? o->get_if<Dictionary>() : nullptr;
  if (dict == nullptr) return nullptr;
  for (const auto& [entry, target] : dict->entries) {
    if (entry.size() != name.size() || !eq_ignore_ascii_case(entry, name)) continue;
    const CadObject* x = d.object(target);
    const XRecord* record = x != nullptr ? x->get_if<XRecord>() : nullptr;
    return record != nullptr ? &record->values : nullptr;
  }
  return nullptr;
}

}  // namespace dwgforge
