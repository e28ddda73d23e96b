#include "io/dxf/reader/read_completion.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/cad_document.h"
#include "entities/entity.h"

namespace dwgforge::io::dxf {
namespace {

// Calls f(table key, table) for the ten tables in reconciliation order.
template <typename Doc, typename F>
void for_each_table(Doc& d, F&& f) {
  f("layers", d.layers);
  f("line_types", d.line_types);
  f("text_styles", d.text_styles);
  f("dim_styles", d.dim_styles);
  f("app_ids", d.app_ids);
  f("views", d.views);
  f("vports", d.vports);
  f("ucss", d.ucss);
  f("vx_table", d.vx_table);
  f("block_records", d.block_records);
}

void follow(Handle& field, Handle old_handle, Handle new_handle) {
  if (field == old_handle) field = new_handle;
}

}  // namespace

RecordHandleMap default_record_handles(const CadDocument& document) {
  RecordHandleMap map;
  for_each_table(document, [&](const char* key, const auto& table) {
    for (const auto& entry : table) {
      if (entry.record.handle != kNoHandle) map[{key, entry.record.name}] = entry.record.handle;
    }
  });
  return map;
}

void reconcile_default_records(CadDocument& doc, const RecordHandleMap& defaults) {
  if (defaults.empty()) return;
  std::unordered_map<Handle, std::uint64_t> uses;
  auto use = [&uses](Handle h) {
    if (h != kNoHandle) ++uses[h];
  };
  for_each_table(doc, [&](const char*, const auto& table) {
    for (const auto& entry : table) use(entry.record.handle);
  });
  for (const auto& entry : doc.block_records) {
    use(entry.record.block_entity_handle);
    use(entry.record.block_end_handle);
  }
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (e.kind() != EntityKind::Block && e.kind() != EntityKind::BlockEnd) use(e.handle());
  }
  for (const auto& [h, object] : doc.objects()) use(h);

  struct Renaming {
    std::string key;
    std::string name;
    Handle old_handle;
  };
  std::vector<Renaming> renamings;
  for_each_table(doc, [&](const char* key, const auto& table) {
    for (const auto& entry : table) {
      const auto it = defaults.find({key, entry.record.name});
      const Handle h = entry.record.handle;
      if (h != kNoHandle && it != defaults.end() && it->second == h && uses[h] > 1) {
        renamings.push_back({key, entry.record.name, h});
      }
    }
  });

  HeaderVariables& hv = doc.header;
  for (const Renaming& r : renamings) {
    const Handle fresh = doc.allocate_handle();
    for_each_table(doc, [&](const char* key, auto& table) {
      if (r.key != key) return;
      if (auto* rec = table.get(r.name)) rec->handle = fresh;
    });
    if (r.key == "layers") {
      follow(hv.current_layer_handle, r.old_handle, fresh);
    } else if (r.key == "text_styles") {
      follow(hv.current_text_style_handle, r.old_handle, fresh);
      for (auto& entry : doc.dim_styles) follow(entry.record.dimtxsty, r.old_handle, fresh);
    } else if (r.key == "dim_styles") {
      follow(hv.current_dim_style_handle, r.old_handle, fresh);
    } else if (r.key == "block_records") {
      follow(hv.model_space_block_handle, r.old_handle, fresh);
      follow(hv.paper_space_block_handle, r.old_handle, fresh);
    }
  }
}

void link_dimension_text_styles(CadDocument& doc) {
  std::unordered_set<Handle> styles;
  for (const auto& entry : doc.text_styles) styles.insert(entry.record.handle);
  for (auto& entry : doc.dim_styles) {
    DimStyleRecord& d = entry.record;
    if (d.dimtxsty == kNoHandle || styles.count(d.dimtxsty) != 0) continue;
    if (const TextStyleRecord* named = doc.text_styles.get(d.name)) d.dimtxsty = named->handle;
  }
}

}  // namespace dwgforge::io::dxf
