/*
 * Ties block records and layout objects together in a document. complete_layouts first collects
 * the claims that layout_block_record reads from the layouts, repairs the records' links from
 * them, and only then looks whether the model space has a layout; if not, it adds one and files it
 * in the layout dictionary. A second run finds that layout and adds nothing.
 */
#include "io/dxf/reader/layout_completion.h"

#include <unordered_map>

#include "document/cad_document.h"
#include "io/dxf/reader/dxf_pair.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

Dictionary* dictionary_at(CadDocument& doc, Handle h) {
  CadObject* o = h == kNoHandle ? nullptr : doc.object_mut(h);
  return o != nullptr ? o->get_if<Dictionary>() : nullptr;
}

}  // namespace

std::optional<Handle> layout_block_record(const CadObject& object) {
  if (const Layout* layout = object.get_if<Layout>()) return layout->block_record_handle;
  const UnknownObject* u = object.get_if<UnknownObject>();
  if (u == nullptr || u->dxf_name != "LAYOUT" || !u->raw_dxf_codes) return std::nullopt;
  bool in_layout = false;
  for (const auto& [code, text] : *u->raw_dxf_codes) {
    // Each 100 opens a new part, and a 330 outside AcDbLayout is passed over: with 330 = 1F, 100 =
    // AcDbLayout, 330 = 1A the result is 1A.
    if (code == 100) in_layout = str_trim(text) == "AcDbLayout";
    if (in_layout && code == 330) return parse_handle_text(text);
  }
  return std::nullopt;
}

void complete_layouts(CadDocument& doc) {
  // 1-2. Each block record keeps a layout handle that names a LAYOUT, else takes the
  // layout that claims it (the later of several), else none.
  std::unordered_map<Handle, Handle> by_record;
  for (const auto& [h, object] : doc.objects()) {
    if (auto record = layout_block_record(object)) by_record[*record] = h;
  }
  for (auto& entry : doc.block_records) {
    BlockRecord& rec = entry.record;
    const CadObject* current = rec.layout_handle == kNoHandle ? nullptr : doc.object(rec.layout_handle);
    if (current != nullptr && layout_block_record(*current)) continue;
    const auto it = by_record.find(rec.handle);
    rec.layout_handle = it == by_record.end() ? kNoHandle : it->second;
  }
  // 3-4. The model space needs a layout of its own.
  std::optional<Handle> found;
  for (const auto& entry : doc.block_records) {
    if (entry.record.name.size() == 12 && eq_ignore_ascii_case(entry.record.name, "*Model_Space")) {
      found = entry.record.handle;
      break;
    }
  }
  // Without a model space record there is nothing to give a layout to; the links repaired above
  // stay.
  if (!found) return;
  const Handle model = *found;
  for (const auto& [h, object] : doc.objects()) {
    if (layout_block_record(object) == std::optional<Handle>(model)) return;
  }
  // 5. The layout dictionary, made under the named-object dictionary when missing.
  Handle dict = doc.header.layout_dictionary_handle;
  // The header's handle may name no object or one of another type; both count as missing.
  if (dictionary_at(doc, dict) == nullptr) {
    dict = doc.allocate_handle();
    Dictionary fresh;
    fresh.handle = dict;
    fresh.owner_handle = doc.header.named_objects_dictionary_handle;
    if (Dictionary* root = dictionary_at(doc, doc.header.named_objects_dictionary_handle)) {
      root->entries.emplace_back("ACAD_LAYOUT", dict);
    }
    doc.set_object(dict, std::move(fresh));
    doc.header.layout_dictionary_handle = dict;
  }
  // 6-9. The Model layout.
  Layout layout;
  // Allocated after the handle of a new dictionary, so a dictionary at seed is followed by the
  // layout at seed + 1.
  layout.handle = doc.allocate_handle();
  layout.owner_handle = dict;
  layout.name = "Model";
  layout.block_record_handle = model;
  layout.limits_max = {12, 9};
  if (Dictionary* d = dictionary_at(doc, dict)) d->entries.emplace_back("Model", layout.handle);
  for (auto& entry : doc.block_records) {
    if (entry.record.handle == model) {
      entry.record.layout_handle = layout.handle;
      break;
    }
  }
  // Copied first, since the layout is moved from in the next call and the evaluation order of
  // arguments is not fixed.
  const Handle h = layout.handle;
  doc.set_object(h, std::move(layout));
}

}  // namespace dwgforge::io::dxf
