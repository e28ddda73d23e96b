#include "document/extension_xrecord.h"

#include "document/cad_document.h"
#include "tables/name_key.h"

namespace dwgforge {

const CadObject* find_dictionary_entry(const CadDocument& d, std::optional<Handle> dictionary, std::string_view name) {
  if (!dictionary || *dictionary == kNoHandle) return nullptr;
  const CadObject* o = d.object(*dictionary);
  const Dictionary* dict = o != nullptr ? o->get_if<Dictionary>() : nullptr;
  if (dict == nullptr) return nullptr;
  for (const auto& [entry, target] : dict->entries) {
    if (entry.size() == name.size() && eq_ignore_ascii_case(entry, name)) return d.object(target);
  }
  return nullptr;
}

const std::vector<XRecordValue>* find_extension_xrecord(const CadDocument& d, Handle handle, std::string_view name) {
  const CadObject* x = find_dictionary_entry(d, d.xdictionary_of(handle), name);
  const XRecord* record = x != nullptr ? x->get_if<XRecord>() : nullptr;
  return record != nullptr ? &record->values : nullptr;
}

}  // namespace dwgforge
