/*
 * Finds an object by name in a dictionary; the XRECORD lookup runs the same search on the
 * extension dictionary the document gives for a handle. A miss at one step ends in nullptr, so
 * callers need a single check.
 */
#include "document/extension_xrecord.h"

#include "document/cad_document.h"
#include "objects/dictionary.h"

namespace dwgforge {

const CadObject* find_dictionary_entry(const CadDocument& d, std::optional<Handle> dictionary, std::string_view name) {
  if (!dictionary || *dictionary == kNoHandle) return nullptr;
  const CadObject* o = d.object(*dictionary);
  // A DictionaryWithDefault is another kind and gives nullptr here.
  const Dictionary* dict = o != nullptr ? o->get_if<Dictionary>() : nullptr;
  if (dict == nullptr) return nullptr;
  const std::optional<Handle> target = Dictionary::find_entry(dict->entries, name);
  return target ? d.object(*target) : nullptr;
}

const std::vector<XRecordValue>* find_extension_xrecord(const CadDocument& d, Handle handle, std::string_view name) {
  const CadObject* x = find_dictionary_entry(d, d.xdictionary_of(handle), name);
  const XRecord* record = x != nullptr ? x->get_if<XRecord>() : nullptr;
  return record != nullptr ? &record->values : nullptr;
}

}  // namespace dwgforge
