#include "io/dwg/starting_document.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/root_dictionary_repair.h"

namespace dwgforge::io::dwg {

CadDocument start_dwg_document(StartingDocument& start) {
  CadDocument doc = new_default_document();
  start.records = io::dxf::default_record_handles(doc);
  start.objects = doc.objects();
  start.classes = std::move(doc.classes);
  doc.classes = ClassTable{};
  return doc;
}

void settle_starting_document(CadDocument& doc, const StartingDocument& start, const FileRecordHandles& file) {
  HeaderVariables& hv = doc.header;
  // The file's header names its dictionaries itself: a name it gives that still holds
  // an object stays, also where its named-object dictionary does not list it.
  const std::array<Handle*, 9> named{&hv.group_dictionary_handle,          &hv.mlinestyle_dictionary_handle,
                                     &hv.layout_dictionary_handle,         &hv.plot_settings_dictionary_handle,
                                     &hv.plot_styles_dictionary_handle,    &hv.materials_dictionary_handle,
                                     &hv.colors_dictionary_handle,         &hv.visual_styles_dictionary_handle,
                                     &hv.current_mlstyle_handle};
  std::array<Handle, 9> own{};
  for (std::size_t i = 0; i < named.size(); ++i) own[i] = *named[i];
  const std::vector<Handle> standard_objects = io::dxf::settle_default_objects(doc, start.objects);
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (own[i] != kNoHandle && *named[i] != own[i] && doc.object(own[i]) != nullptr &&
        std::find(standard_objects.begin(), standard_objects.end(), own[i]) == standard_objects.end()) {
      *named[i] = own[i];
    }
  }
  move_records_off_file_handles(doc, file);
  // The block records and viewport entity headers follow the DXF read's rule.
  io::dxf::RecordHandleMap others;
  for (const auto& [key, handle] : start.records) {
    if (key.first == "block_records" || key.first == "vx_table") others.emplace(key, handle);
  }
  io::dxf::reconcile_default_records(doc, others);
  io::dxf::link_standard_object_records(doc, standard_objects);
  // Above every number the file gives, so that no record of the file names them; a
  // file whose numbers reach the last one leaves the numbers it does not give.
  std::int32_t next = 500 + static_cast<std::int32_t>(doc.classes.size());
  std::vector<bool> used(0x8000, false);
  for (const ClassDefinition& c : doc.classes) {
    next = std::max<std::int32_t>(next, c.class_number + 1);
    if (c.class_number >= 0) used[static_cast<std::size_t>(c.class_number)] = true;
  }
  std::int32_t gap = 500;
  for (ClassDefinition c : start.classes) {
    if (doc.classes.contains(c.dxf_name)) continue;
    std::int32_t number = next;
    if (number > 0x7FFF) {
      while (gap <= 0x7FFF && used[static_cast<std::size_t>(gap)]) ++gap;
      if (gap > 0x7FFF) continue;
      number = gap;
    } else {
      ++next;
    }
    used[static_cast<std::size_t>(number)] = true;
    c.class_number = static_cast<std::int16_t>(number);
    doc.classes.add(std::move(c));
  }
}

bool repair_lost_root_dictionary(CadDocument& doc, const StartingDocument& start, const FileRecordHandles& file) {
  const Handle root = doc.header.named_objects_dictionary_handle;
  const CadObject* held = doc.object(root);
  if (file.objects.count(root) != 0 && held != nullptr && held->get_if<Dictionary>() != nullptr) return false;
  std::vector<std::pair<Handle, CadObject>> aside;
  for (const auto& [h, original] : start.objects) {
    if (file.objects.count(h) != 0 || !io::dxf::is_untouched_default_object(doc, h)) continue;
    if (std::optional<CadObject> o = doc.take_object(h)) aside.emplace_back(h, std::move(*o));
  }
  const bool mended = repair_named_object_dictionary(doc);
  // Back for the settling, which keeps those the file's dictionaries list.
  for (auto& [h, o] : aside) {
    if (doc.object(h) == nullptr) doc.set_object(h, std::move(o));
  }
  return mended;
}

}  // namespace dwgforge::io::dwg
