#include "io/dwg/read_repairs.h"

#include <algorithm>
#include <unordered_set>

#include "document/cad_document.h"
#include "document/handle_repair.h"
#include "entities/entity.h"
#include "io/dwg/builder_lookups.h"
#include "xdata/style_extended_data.h"

namespace dwgforge::io::dwg {

void raise_seed_above(CadDocument& doc, Handle largest_in_map) {
  const Handle m = handle_next(largest_in_map);
  if (doc.header.handseed < m) doc.header.handseed = m;
}

void give_block_records_own_boundaries(CadDocument& doc) {
  std::unordered_set<Handle> used;
  used.reserve(doc.objects().size() + doc.entity_count());
  for (const auto& [h, o] : doc.objects()) used.insert(h);
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (e.kind() != EntityKind::Block && e.kind() != EntityKind::BlockEnd) used.insert(e.handle());
  }
  auto table = [&used](const auto& t) {
    used.insert(t.handle);
    used.reserve(used.size() + t.size());
    for (const auto& entry : t) used.insert(entry.record.handle);
  };
  for_each_symbol_table(doc, table);
  Handle next = doc.header.handseed != kNoHandle ? doc.header.handseed : 1;
  make_block_boundaries_unique(doc, used, [&next](const std::unordered_set<Handle>& taken) {
    while (taken.count(next) != 0) next = handle_next(next);
    const Handle given = next;
    next = handle_next(next);
    return given;
  });
  doc.header.handseed = std::max(doc.header.handseed, next);
}

std::size_t mark_unloaded_underlay_definitions(CadDocument& doc) {
  const std::vector<Handle> marked = underlays::unloaded_definitions(doc);
  for (Handle h : marked) {
    auto x = doc.extended_data.find(h);
    std::vector<ExtendedDataRecord>& records = x->second.records;
    records.erase(std::remove_if(records.begin(), records.end(), is_noload_mark), records.end());
    if (records.empty() && x->second.raw_dwg_eed.empty()) doc.extended_data.erase(x);
    doc.object_mut(h)->get_if<UnderlayDefinition>()->not_loaded = true;
  }
  return marked.size();
}

}  // namespace dwgforge::io::dwg
