/*
 * Finishes a document after reading by repairing handles that clash or lead nowhere. One pair of
 * functions notes the handles of the default records and later gives a fresh handle to each
 * default record whose handle is also used elsewhere, updating header variables and styles that
 * pointed at it. The other functions give styles a text style found by name and tie layouts
 * without a known block record to the model or paper space records. Sorting is applied where the
 * order of a hash map would otherwise decide the outcome.
 */
#include "io/dxf/reader/read_completion.h"

#include <algorithm>
#include <tuple>

#include "document/cad_document.h"
#include "entities/entity.h"
#include "objects/multileader_style.h"
#include "objects/table_style.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

// Calls f(table key, table) for the ten tables in reconciliation order.
template <typename Doc, typename F>
void for_each_table(Doc& d, F&& f) {
  // The key strings are part of the map keys in RecordHandleMap and are compared again when
  // references are updated, so a changed key has to change in those places too.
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
  // A field that holds some other handle was not pointing at the renamed record and stays as it
  // is.
  if (field == old_handle) field = new_handle;
}

}  // namespace

RecordHandleMap default_record_handles(const CadDocument& document) {
  RecordHandleMap map;
  for_each_table(document, [&](const char* key, const auto& table) {
    for (const auto& entry : table) {
      // Records without a handle are left out, as there is nothing they could clash with.
      if (entry.record.handle != kNoHandle) map[{key, entry.record.name}] = entry.record.handle;
    }
  });
  return map;
}

void reconcile_default_records(CadDocument& doc, const RecordHandleMap& defaults) {
  if (defaults.empty()) return;
  // Counts how many holders each handle has in the whole document; a count above 1 means a clash.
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
    // The handles of these two kinds are counted through their block records above. Counting the
    // entities as well would make each block clash with itself.
    if (e.kind() != EntityKind::Block && e.kind() != EntityKind::BlockEnd) use(e.handle());
  }
  for (const auto& [h, object] : doc.objects()) use(h);

  struct Renaming {
    std::string key;
    std::string name;
    Handle old_handle;
  };
  // The clashes are collected before any handle changes, so that each one is judged against the
  // same counts.
  std::vector<Renaming> renamings;
  for_each_table(doc, [&](const char* key, const auto& table) {
    for (const auto& entry : table) {
      const auto it = defaults.find({key, entry.record.name});
      const Handle h = entry.record.handle;
      // The record must still carry its default handle and share it. If layer "0" had default
      // handle 10 and an entity also uses 10, the count is 2 and the layer moves; if the file gave
      // the layer handle 2A, it no longer matches its default and stays.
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
    // References are followed by table. For tables without a branch here, just the handle of the
    // record itself changes.
    if (r.key == "layers") {
      follow(hv.current_layer_handle, r.old_handle, fresh);
    } else if (r.key == "text_styles") {
      follow(hv.current_text_style_handle, r.old_handle, fresh);
      for (auto& entry : doc.dim_styles) follow(entry.record.dimtxsty, r.old_handle, fresh);
      follow(hv.dim_text_style_handle, r.old_handle, fresh);
      // The standard multileader and table styles name the standard text style.
      for (const auto& [h, object] : doc.objects()) {
        CadObject* o = doc.object_mut(h);
        // The text style is optional, and an unset one compares unequal to any handle, so it is
        // not filled in here.
        if (MultiLeaderStyle* m = o->get_if<MultiLeaderStyle>(); m != nullptr && m->text_style == r.old_handle) {
          m->text_style = fresh;
        } else if (TableStyle* t = o->get_if<TableStyle>()) {
          for (TableRowStyle* row : {&t->data_row, &t->header_row, &t->title_row}) {
            if (row->text_style_handle == r.old_handle) row->text_style_handle = fresh;
          }
        }
      }
    } else if (r.key == "dim_styles") {
      follow(hv.current_dim_style_handle, r.old_handle, fresh);
    } else if (r.key == "line_types") {
      // Several of these may name the same line type, so each is tested separately.
      for (Handle* h : {&hv.current_linetype_handle, &hv.bylayer_linetype_handle, &hv.byblock_linetype_handle,
                        &hv.continuous_linetype_handle, &hv.dim_linetype_handle, &hv.dim_ext1_linetype_handle,
                        &hv.dim_ext2_linetype_handle}) {
        follow(*h, r.old_handle, fresh);
      }
    } else if (r.key == "block_records") {
      follow(hv.model_space_block_handle, r.old_handle, fresh);
      follow(hv.paper_space_block_handle, r.old_handle, fresh);
    }
  }
}

void link_style_text_styles(CadDocument& doc) {
  std::unordered_set<Handle> styles;
  for (const auto& entry : doc.text_styles) styles.insert(entry.record.handle);
  for (auto& entry : doc.dim_styles) {
    DimStyleRecord& d = entry.record;
    // Dimension styles without a text style, or with one that exists, are left alone. The others
    // take the text style that shares their own name, and keep the old handle if there is none.
    if (d.dimtxsty == kNoHandle || styles.count(d.dimtxsty) != 0) continue;
    if (const TextStyleRecord* named = doc.text_styles.get(d.name)) d.dimtxsty = named->handle;
  }
  // A multileader style goes by its description ("Standard" unless the file names it).
  std::vector<Handle> dangling;
  // The handles are gathered first and the objects changed afterwards, which keeps the writes out
  // of the loop over the object collection.
  for (const auto& [h, object] : doc.objects()) {
    const MultiLeaderStyle* m = object.get_if<MultiLeaderStyle>();
    if (m != nullptr && m->text_style && *m->text_style != kNoHandle && styles.count(*m->text_style) == 0)
      dangling.push_back(h);
  }
  for (Handle h : dangling) {
    MultiLeaderStyle* m = doc.object_mut(h)->get_if<MultiLeaderStyle>();
    if (const TextStyleRecord* named = doc.text_styles.get(m->description)) m->text_style = named->handle;
  }
}

// Lists the unlinked paper space records with the bare name first and the rest by number, not by
// spelling: "*paper_space", "*paper_space2", "*paper_space10". Names must already be in lower
// case.
std::vector<PaperSpaceEntry> paper_space_record_order(const std::unordered_map<Handle, std::string>& lower_names,
                                                      const std::unordered_set<Handle>& linked) {
  constexpr std::string_view kPrefix = "*paper_space";
  std::vector<PaperSpaceEntry> out;
  for (const auto& [handle, name] : lower_names) {
    if (linked.count(handle) != 0 || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    std::string_view rest = std::string_view(name).substr(kPrefix.size());
    if (rest.empty()) {
      out.push_back({false, 0, handle});
      continue;
    }
    // One plus sign is accepted, so "+5" counts as 5; a "+" alone leaves nothing and is rejected
    // by the next test.
    if (rest[0] == '+') rest.remove_prefix(1);
    // Decimal digits that fit 64 unsigned bits; any other ending leaves the record out.
    std::uint64_t v = 0;
    bool ok = !rest.empty();
    for (char ch : rest) {
      const auto d = static_cast<unsigned>(ch - '0');
      // Tests whether v * 10 + d would pass the 64-bit limit before computing it:
      // 18446744073709551615 is accepted, and the same number ending in 6 is not. For a character
      // that is no digit, d is meaningless, but the earlier tests have already decided.
      if (ch < '0' || ch > '9' || v > (UINT64_MAX - d) / 10) {
        ok = false;
        break;
      }
      v = v * 10 + d;
    }
    if (ok) out.push_back({true, v, handle});
  }
  std::sort(out.begin(), out.end(), [](const PaperSpaceEntry& a, const PaperSpaceEntry& b) {
    // false sorts before true, which puts the bare name first. The handle settles ties such as "5"
    // and "05", so the order does not depend on the hash map.
    return std::tuple(a.has_suffix, a.suffix, a.handle) < std::tuple(b.has_suffix, b.suffix, b.handle);
  });
  return out;
}

void link_layouts_to_block_records(CadDocument& doc) {
  std::unordered_map<Handle, std::string> names;
  for (const auto& entry : doc.block_records) {
    std::string lower(entry.record.name);
    for (char& ch : lower) {
      // Only ASCII letters are lowered, so the result does not depend on the locale.
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    names[entry.record.handle] = std::move(lower);
  }
  std::unordered_set<Handle> linked;
  struct Entry {
    Handle handle;
    std::uint16_t tab;
    bool is_model;
  };
  std::vector<Entry> entries;
  for (const auto& [h, object] : doc.objects()) {
    const Layout* layout = object.get_if<Layout>();
    if (layout == nullptr) continue;
    // A layout whose block record exists keeps it, and that record is withheld from the layouts
    // still to be linked.
    if (!names.empty() && names.count(layout->block_record_handle) != 0) {
      linked.insert(layout->block_record_handle);
    } else {
      entries.push_back({h, layout->tab_order, layout->name.size() == 5 && eq_ignore_ascii_case(layout->name, "model")});
    }
  }
  if (entries.empty()) return;
  // Tab order decides which layout gets which paper space record, with the handle settling equal
  // tabs.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tuple(a.tab, a.handle, a.is_model) < std::tuple(b.tab, b.handle, b.is_model);
  });
  const std::vector<PaperSpaceEntry> papers = paper_space_record_order(names, linked);
  std::size_t next_paper = 0;
  // Sets both directions, the record in the layout and the layout in the record, and marks the
  // record as taken.
  auto link = [&](Handle layout_handle, Handle record) {
    linked.insert(record);
    if (CadObject* o = doc.object_mut(layout_handle)) {
      if (Layout* l = o->get_if<Layout>()) l->block_record_handle = record;
    }
    for (auto& entry : doc.block_records) {
      if (entry.record.handle == record) {
        entry.record.layout_handle = layout_handle;
        break;
      }
    }
  };
  // With tabs Model 0, A 1 and B 2 and the free records "*paper_space" and "*paper_space0", A gets
  // the first and B the second. Layouts beyond the last free record stay unlinked.
  for (const Entry& e : entries) {
    if (e.is_model) {
      const Handle model = doc.header.model_space_block_handle;
      // A model layout takes the model space record if it exists and is free. Otherwise it is left
      // unchanged and uses up no paper space record.
      if (names.count(model) != 0 && linked.count(model) == 0) link(e.handle, model);
    } else if (next_paper < papers.size()) {
      link(e.handle, papers[next_paper++].handle);
    }
  }
}

}  // namespace dwgforge::io::dxf
