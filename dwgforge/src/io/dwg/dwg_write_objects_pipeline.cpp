// The objects section written in order: tables, blocks and their entities, the
// document's objects, the classes, and the handle map.
#include "io/dwg/objects_writer.h"
#include "model/output_room.h"
#include "io/dwg/root_dictionary_repair.h"

namespace dwgforge::io::dwg::dwg_out {

namespace {

// The entry flags of a record that keeps only its external-reference dependence
// (DXF flag 16): the referenced and resolved flags are not written for it.
std::int16_t xref_dependent_only(std::int16_t flags) { return static_cast<std::int16_t>(flags & 16); }

}  // namespace

// The handles: the document's own for the entities, the table records, the block
// boundaries and the objects, held before any fresh one is given out.
void ObjectsWriter::take_handles(RunState& s) {
  const CadDocument& doc = doc_;
  // Every handle the document holds stays with its record; records without one, or
  // with one taken already, get fresh handles from the header's seed, and above the
  // largest in use: that of an entity (the block boundaries aside), an object, a
  // record of any of the ten tables, or a block record's boundary.
  Handle highest = 0;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (e.kind() != EntityKind::Block && e.kind() != EntityKind::BlockEnd) highest = std::max(highest, e.common().handle);
  }
  for (const auto& [h, o] : doc.objects()) highest = std::max(highest, h);
  for_each_symbol_table(doc, [&highest](const auto& table) {
    for (const auto& e : table) highest = std::max(highest, e.record.handle);
  });
  for (const auto& e : doc.block_records) {
    highest = std::max({highest, e.record.block_entity_handle, e.record.block_end_handle});
  }
  next_ = std::max<Handle>({doc.header.handseed, highest + 1, 1});

  const HeaderVariables& hv = doc.header;
  // Each control object keeps its table's own handle; the header's copy stands in for
  // a table that has none.
  auto control_of = [](const auto& table, Handle header_copy) {
    return table.handle != kNoHandle ? table.handle : header_copy;
  };
  const Handle wanted_controls[10] = {control_of(doc.block_records, hv.block_record_table_handle),
                                      control_of(doc.layers, hv.layer_table_handle),
                                      control_of(doc.text_styles, hv.text_style_table_handle),
                                      control_of(doc.line_types, hv.line_type_table_handle),
                                      control_of(doc.views, hv.view_table_handle),
                                      control_of(doc.ucss, hv.ucs_table_handle),
                                      control_of(doc.vports, hv.vport_table_handle),
                                      control_of(doc.app_ids, hv.app_id_table_handle),
                                      control_of(doc.dim_styles, hv.dim_style_table_handle),
                                      control_of(doc.vx_table, hv.vx_table_handle)};
  // Entities first: their handles are what a reader compares.
  std::vector<std::pair<const Entity*, Handle>> entity_handles_taken;
  std::unordered_map<const Entity*, Handle>& entity_handle = s.entity_handle;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const Handle h = e.common().handle;
    if (h != kNoHandle && used_.insert(h).second) entity_handle[&e] = h;
  }
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    auto hold = [this, &e](Handle h) {
      if (h == kNoHandle || used_.count(h) != 0) return;
      sub_handles_.insert(h);
      if (e.common().handle != kNoHandle) sub_owner_.emplace(h, &e);
    };
    auto hold_end = [&hold](const std::optional<Handle>& h) { hold(h.value_or(kNoHandle)); };
    if (const auto* x = e.get_if<Insert>()) {
      for (const auto& a : x->attributes) hold(a.common.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<Polyline2D>()) {
      for (const auto& v : x->vertices) hold(v.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<Polyline3D>()) {
      for (const auto& v : x->vertices) hold(v.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<PolyfaceMesh>()) {
      for (const auto& v : x->vertices) hold(v.common.handle);
      for (const auto& f : x->faces) hold(f.common.handle);
      hold_end(x->seqend_handle);
    } else if (const auto* x = e.get_if<PolygonMesh>()) {
      for (const auto& v : x->vertices) hold(v.common.handle);
      hold_end(x->seqend_handle);
    }
  }
  // So are the table records' (a layer made for an entity comes before the block
  // records are taken).
  auto hold_records = [this](const auto& table) {
    for (const auto& e : table) {
      if (e.record.handle != kNoHandle && used_.count(e.record.handle) == 0) sub_handles_.insert(e.record.handle);
    }
  };
  for_each_symbol_table(doc, hold_records);
  for (const auto& e : doc.block_records) {
    for (Handle h : {e.record.block_entity_handle, e.record.block_end_handle}) {
      if (h != kNoHandle && used_.count(h) == 0) sub_handles_.insert(h);
    }
  }
  // The objects' handles are held before any fresh handle is given out.
  reserve_document_objects();
  for (int i = 0; i < 10; ++i) controls_[i] = take(wanted_controls[i]);
  // A header whose named-object dictionary is none, names nothing the drawing holds or
  // names an object of another kind takes the owner-less dictionary with the most
  // entries as the root. Without one the root is made, under a handle of its own when
  // the header's belongs to that other object.
  auto is_dictionary = [&doc](Handle h) {
    const CadObject* o = doc.object(h);
    return o != nullptr && o->get_if<Dictionary>() != nullptr;
  };
  Handle root = hv.named_objects_dictionary_handle;
  if (!is_dictionary(root)) {
    const Handle ownerless = largest_ownerless_dictionary(doc);
    if (doc_objects_.count(ownerless) != 0) root = ownerless;
  }
  if (doc.object(root) != nullptr && !is_dictionary(root)) {
    nod_ = fresh();
  } else {
    nod_ = doc_objects_.count(root) != 0 ? root : take(root);
  }
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (entity_handle.count(&e) == 0) entity_handle[&e] = fresh();
  }
}

// The table records by name, with those the file needs and the drawing lacks, and
// the handles the header names.
void ObjectsWriter::name_table_records(RunState& s) {
  const CadDocument& doc = doc_;
  const HeaderVariables& hv = doc.header;
  // Tables and their records.
  renamed_layers_ = renames_of(doc.layers);
  renamed_ltypes_ = renames_of(doc.line_types);
  renamed_styles_ = renames_of(doc.text_styles);
  renamed_styles_.insert(former_styles_.begin(), former_styles_.end());
  std::vector<Named>& layers = s.layers;
  std::vector<Named>& styles = s.styles;
  std::vector<Named>& ltypes = s.ltypes;
  std::vector<Named>& appids = s.appids;
  std::vector<Named>& dimstyles = s.dimstyles;
  std::vector<Named>& blocks = s.blocks;
  for (const auto& e : doc.layers) layers.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.layers.has_name("0")) layers.insert(layers.begin(), {"0", fresh(), nullptr});
  // A layer that entities name but the table lacks is made, with the defaults.
  std::unordered_set<std::string> layer_keys;
  for (const Named& n : layers) layer_keys.insert(ascii_upper(n.name));
  auto named_layer = [&](const std::string& layer) {
    const std::string& name = current_name(renamed_layers_, layer);
    if (!name.empty() && layer_keys.insert(ascii_upper(name)).second) layers.push_back({name, fresh(), nullptr});
  };
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    named_layer(e.common().layer);
    // So do the members of a sequence that keep a layer of their own.
    if (const auto* x = e.get_if<Polyline3D>()) {
      for (const auto& v : x->vertices) named_layer(v.layer);
    } else if (const auto* x = e.get_if<Insert>()) {
      for (const auto& a : x->attributes) named_layer(a.common.layer);
    } else if (const auto* x = e.get_if<PolyfaceMesh>()) {
      for (const auto& v : x->vertices) named_layer(v.common.layer);
      for (const auto& f : x->faces) named_layer(f.common.layer);
    }
  }
  for (const auto& e : doc.text_styles) styles.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.text_styles.has_name("Standard")) styles.insert(styles.begin(), {"Standard", fresh(), nullptr});
  // Line types in table order. ByBlock, ByLayer and Continuous, which every file
  // holds, are made first when the drawing lacks them; of several records of one of
  // those names, the one its key finds is written.
  constexpr const char* kStandardLtypes[3] = {"ByBlock", "ByLayer", "Continuous"};
  const LineTypeRecord* standard_ltypes[3] = {};
  for (int i = 0; i < 3; ++i) {
    standard_ltypes[i] = doc.line_types.get(kStandardLtypes[i]);
    if (standard_ltypes[i] == nullptr) ltypes.push_back({kStandardLtypes[i], fresh(), nullptr});
  }
  for (const auto& e : doc.line_types) {
    const std::string key = ascii_upper(e.record.name);
    const int standard = key == "BYBLOCK" ? 0 : key == "BYLAYER" ? 1 : key == "CONTINUOUS" ? 2 : -1;
    if (standard >= 0 && &e.record != standard_ltypes[standard]) continue;
    ltypes.push_back({standard >= 0 ? kStandardLtypes[standard] : e.record.name, take(e.record.handle), &e.record});
  }
  for (const auto& e : doc.app_ids) appids.push_back({e.record.name, take(e.record.handle), &e.record});
  if (!doc.app_ids.has_name("ACAD")) appids.insert(appids.begin(), {"ACAD", fresh(), nullptr});
  for (const Named& n : appids) appids_[upper_key(n.name)] = n.handle;
  // An application that extended data names but the table lacks is made.
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    for (const ExtendedDataRecord& rec : doc.entity_at(i).common().extras().extended_data.records) {
      const std::string key = upper_key(rec.application_name);
      if (!rec.application_name.empty() && appids_.count(key) == 0) {
        appids.push_back({rec.application_name, fresh(), nullptr});
        appids_[key] = appids.back().handle;
      }
    }
  }
  // "ACAD" comes first, the others keep their order.
  std::stable_sort(appids.begin(), appids.end(), [](const Named& a, const Named& b) {
    return ascii_upper(a.name) == "ACAD" && ascii_upper(b.name) != "ACAD";
  });
  for (const Named& n : appids) appid_handles_.insert(n.handle);
  code_page_number_ = io::dxf::code_page::number_from_name(doc.header.dwgcodepage);
  for (const auto& e : doc.dim_styles) dimstyles.push_back({e.record.name, take(e.record.handle), &e.record});
  std::vector<Named>& views = s.views;
  std::vector<Named>& ucss = s.ucss;
  std::vector<Named>& vports = s.vports;
  for (const auto& e : doc.views) views.push_back({e.record.name, take(e.record.handle), &e.record});
  for (const auto& e : doc.ucss) ucss.push_back({e.record.name, take(e.record.handle), &e.record});
  for (const Named& n : ucss) ucss_[ascii_upper(n.name)] = n.handle;
  for (const auto& e : doc.vports) vports.push_back({e.record.name, take(e.record.handle), &e.record});
  // The viewport entity headers are records of files up to AC1015 only.
  if (v_ <= DwgVersion::AC1015) {
    for (const auto& e : doc.vx_table) {
      s.vxs.push_back({e.record.name, take(e.record.handle), &e.record});
      vx_of_viewport_.emplace(e.record.viewport_entity_handle, s.vxs.back().handle);  // the first header of each
    }
  }
  if (!doc.dim_styles.has_name("Standard")) dimstyles.insert(dimstyles.begin(), {"Standard", fresh(), nullptr});
  for (const auto& e : doc.block_records) blocks.push_back({e.record.name, take(e.record.handle), &e.record});
  for (const char* n : {"*Model_Space", "*Paper_Space"}) {
    if (!doc.block_records.has_name(n)) blocks.push_back({n, fresh(), nullptr});
  }
  for (const Named& n : layers) layers_[ascii_upper(n.name)] = n.handle;
  for (const Named& n : styles) styles_[ascii_upper(n.name)] = n.handle;
  for (const Named& n : ltypes) ltypes_[ascii_upper(n.name)] = n.handle;
  for (const Named& n : blocks) blocks_[ascii_upper(n.name)] = n.handle;
  layer0_ = layers_["0"];
  standard_style_ = styles_["STANDARD"];
  byblock_ = ltypes_["BYBLOCK"];
  bylayer_ = ltypes_["BYLAYER"];
  continuous_ = ltypes_["CONTINUOUS"];
  model_ = blocks_["*MODEL_SPACE"];
  paper_ = blocks_["*PAPER_SPACE"];
  for (const Named& n : dimstyles) dimstyles_[ascii_upper(n.name)] = n.handle;
  standard_dimstyle_ = dimstyles_["STANDARD"];
  const auto current_dimstyle = dimstyles_.find(ascii_upper(hv.dimstyle));
  cdimstyle_ = current_dimstyle != dimstyles_.end() ? current_dimstyle->second : standard_dimstyle_;
  clayer_ = layer_handle(hv.clayer);
  ctextstyle_ = style_handle(hv.textstyle);
  std::uint8_t lt = 0;
  EntityCommon celtype;
  celtype.linetype = hv.celtype;
  celtype_ = ltype_handle(celtype, lt);
  if (lt == 0) celtype_ = bylayer_;
  if (lt == 1) celtype_ = byblock_;
  if (lt == 2) celtype_ = continuous_;
}

// The dictionaries the named-object dictionary names: the drawing's own, else made.
void ObjectsWriter::find_named_object_dictionaries(RunState& s) {
  const CadDocument& doc = doc_;
  const HeaderVariables& hv = doc.header;
  // The drawing's own named-object dictionary names the group and multiline style
  // dictionaries when it has them; the missing ones are made empty.
  const Dictionary*& own_nod = s.own_nod;
  if (doc_objects_.count(nod_) != 0) {
    if (const CadObject* o = doc.object(nod_)) own_nod = o->get_if<Dictionary>();
  }
  auto own_entry = [&](const char* name) -> Handle {
    if (own_nod == nullptr) return kNoHandle;
    const std::optional<Handle> h = Dictionary::find_entry(own_nod->entries, name);
    if (!h || doc_objects_.count(*h) == 0) return kNoHandle;
    // The plot style names are a dictionary with a default.
    const CadObject* o = doc.object(*h);
    const bool dictionary = o != nullptr && (o->get_if<Dictionary>() != nullptr || o->get_if<DictionaryWithDefault>() != nullptr);
    return dictionary ? *h : kNoHandle;
  };
  group_dict_ = own_entry("ACAD_GROUP");
  mlstyle_dict_ = own_entry("ACAD_MLINESTYLE");
  layouts_dict_ = own_entry("ACAD_LAYOUT");
  plot_settings_dict_ = own_entry("ACAD_PLOTSETTINGS");
  plot_styles_dict_ = own_entry("ACAD_PLOTSTYLENAME");
  if (own_nod != nullptr) {
    if (group_dict_ == kNoHandle) nod_extra_.emplace_back("ACAD_GROUP", group_dict_ = fresh());
    if (mlstyle_dict_ == kNoHandle) nod_extra_.emplace_back("ACAD_MLINESTYLE", mlstyle_dict_ = fresh());
  } else {
    group_dict_ = fresh();
    mlstyle_dict_ = fresh();
    // Without a named-object dictionary of its own the drawing may still have the
    // layouts' dictionary (made for a DXF without objects): the made one lists it.
    const Handle layouts = hv.layout_dictionary_handle;
    const CadObject* o = doc_objects_.count(layouts) != 0 ? doc.object(layouts) : nullptr;
    if (o != nullptr && o->get_if<Dictionary>() != nullptr) layouts_dict_ = layouts;
  }
  // Every drawing carries a multiline style: one without any gets the standard one.
  bool has_mline_style = false;
  for (Handle h : doc_objects_) {
    const CadObject* o = doc.object(h);
    if (o == nullptr) continue;
    const UnknownObject* u = o->get_if<UnknownObject>();
    if (o->get_if<MLineStyle>() != nullptr || (u != nullptr && eq_ignore_ascii_case(u->dxf_name, "MLINESTYLE"))) {
      has_mline_style = true;
      break;
    }
  }
  if (!has_mline_style) standard_mlstyle_ = fresh();
}

std::vector<std::pair<std::string, Handle>> ObjectsWriter::made_entries(Handle dictionary) const {
  if (dictionary == mlstyle_dict_ && standard_mlstyle_ != kNoHandle) return {{"Standard", standard_mlstyle_}};
  return {};
}

ObjectsWriter::HeaderReferences ObjectsWriter::header_references() const {
  const CadDocument& doc = doc_;
  const HeaderVariables& hv = doc.header;
  HeaderReferences r;
  auto written = [&](Handle h) { return h != kNoHandle && written_.count(h) != 0 ? h : kNoHandle; };
  // A table record the header names by the drawing's handle, under the handle the file gives it.
  auto record = [&](const auto& table, const std::unordered_map<std::string, Handle>& by_name, Handle h) {
    if (h == kNoHandle) return kNoHandle;
    for (const auto& e : table) {
      if (e.record.handle != h) continue;
      const auto it = by_name.find(ascii_upper(e.record.name));
      return it != by_name.end() ? written(it->second) : kNoHandle;
    }
    return kNoHandle;
  };
  r.dim_text_style = record(doc.text_styles, styles_, hv.dim_text_style_handle);
  if (r.dim_text_style == kNoHandle) r.dim_text_style = written(standard_style_);
  const Handle dim_linetypes[3] = {hv.dim_linetype_handle, hv.dim_ext1_linetype_handle, hv.dim_ext2_linetype_handle};
  for (int i = 0; i < 3; ++i) r.dim_linetypes[i] = record(doc.line_types, ltypes_, dim_linetypes[i]);
  r.material = written(hv.current_material_handle);
  auto ucs_named = [&](const std::string& name) {
    const auto it = name.empty() ? ucss_.end() : ucss_.find(ascii_upper(name));
    return it != ucss_.end() ? written(it->second) : kNoHandle;
  };
  r.pucs = ucs_named(hv.pucsname);
  r.ucs = ucs_named(hv.ucsname);
  r.pucs_ortho_ref = record(doc.ucss, ucss_, hv.pucs_ortho_ref_handle);
  r.ucs_ortho_ref = record(doc.ucss, ucss_, hv.ucs_ortho_ref_handle);
  r.current_viewport = written(current_viewport_);

  // The standard dictionaries the drawing's own named-object dictionary lists, the
  // first entry of each name in any letter case.
  auto dictionary_of = [&](Handle h) -> const Dictionary* {
    const CadObject* o = doc_objects_.count(h) != 0 ? doc.object(h) : nullptr;
    return o != nullptr ? o->get_if<Dictionary>() : nullptr;
  };
  auto entry = [&](const Dictionary* d, std::string_view name) {
    if (d == nullptr) return kNoHandle;
    for (const auto& [key, h] : d->entries) {
      if (eq_ignore_ascii_case(key, name)) return written(h);
    }
    return kNoHandle;
  };
  const Dictionary* root = dictionary_of(nod_);
  r.materials_dict = entry(root, "ACAD_MATERIAL");
  r.colors_dict = entry(root, "ACAD_COLOR");
  r.visual_styles_dict = entry(root, "ACAD_VISUALSTYLE");

  r.mlstyle = current_mline_style([&](Handle h) { return written(h) != kNoHandle; });
  return r;
}

Handle ObjectsWriter::current_mline_style(const std::function<bool(Handle)>& held) const {
  const CadDocument& doc = doc_;
  auto mline_style = [&](Handle h) {
    const CadObject* o = h != kNoHandle && held(h) ? doc.object(h) : nullptr;
    return o != nullptr && mline_style_name(*o) ? h : kNoHandle;
  };
  Handle style = mline_style(doc.header.current_mlstyle_handle);
  if (style == kNoHandle && doc_objects_.count(mlstyle_dict_) != 0) {
    const CadObject* o = doc.object(mlstyle_dict_);
    if (const Dictionary* d = o != nullptr ? o->get_if<Dictionary>() : nullptr) {
      const auto entry = std::find_if(d->entries.begin(), d->entries.end(),
                                      [](const auto& e) { return eq_ignore_ascii_case(e.first, "Standard"); });
      if (entry != d->entries.end()) style = mline_style(entry->second);
    }
  }
  if (style == kNoHandle) {
    for (const auto& [h, o] : doc.objects()) {
      const std::optional<std::string> name = mline_style_name(o);
      if (!name || !eq_ignore_ascii_case(*name, "Standard") || mline_style(h) == kNoHandle) continue;
      if (style == kNoHandle || h < style) style = h;
    }
  }
  if (style == kNoHandle && standard_mlstyle_ != kNoHandle && held(standard_mlstyle_)) style = standard_mlstyle_;
  return style;
}

// The control objects of the tables.
void ObjectsWriter::write_control_objects(RunState& s) {
  const std::vector<Named>& layers = s.layers;
  const std::vector<Named>& styles = s.styles;
  const std::vector<Named>& ltypes = s.ltypes;
  const std::vector<Named>& appids = s.appids;
  const std::vector<Named>& dimstyles = s.dimstyles;
  const std::vector<Named>& blocks = s.blocks;
  const std::vector<Named>& views = s.views;
  const std::vector<Named>& ucss = s.ucss;
  const std::vector<Named>& vports = s.vports;
  auto handles_of = [](const std::vector<Named>& list, bool (*keep)(const std::string&)) {
    std::vector<Handle> out;
    for (const Named& n : list) {
      if (keep == nullptr || keep(n.name)) out.push_back(n.handle);
    }
    return out;
  };

  // Control objects.
  std::vector<Handle> block_entries;
  for (const Named& n : blocks) {
    if (n.handle != model_ && n.handle != paper_) block_entries.push_back(n.handle);
  }
  control(kBlockControl, controls_[0], block_entries, {model_, paper_});
  control(kLayerControl, controls_[1], handles_of(layers, nullptr), {});
  control(kStyleControl, controls_[2], handles_of(styles, nullptr), {});
  std::vector<Handle> ltype_entries;
  for (const Named& n : ltypes) {
    if (n.handle != byblock_ && n.handle != bylayer_) ltype_entries.push_back(n.handle);
  }
  control(kLtypeControl, controls_[3], ltype_entries, {byblock_, bylayer_});
  control(kViewControl, controls_[4], handles_of(views, nullptr), {});
  control(kUcsControl, controls_[5], handles_of(ucss, nullptr), {});
  control(kVportControl, controls_[6], handles_of(vports, nullptr), {});
  control(kAppidControl, controls_[7], handles_of(appids, nullptr), {});
  control(kDimstyleControl, controls_[8], handles_of(dimstyles, nullptr), {});
  if (v_ <= DwgVersion::AC1015) control(kVxControl, controls_[9], handles_of(s.vxs, nullptr), {});
}

// What the records refer to before any is written: the handles of attributes that own
// a dictionary, the entities of external references, and the stored objects the file
// keeps.
void ObjectsWriter::settle_objects(RunState& s) {
  const CadDocument& doc = doc_;
  std::unordered_map<const Entity*, Handle>& entity_handle = s.entity_handle;
  // An attribute without a handle but with an extension dictionary gets its handle
  // now, so that the dictionary, written before it, names the attribute as its owner.
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const auto* ins = doc.entity_at(i).get_if<Insert>();
    if (ins == nullptr || blocks_.count(ascii_upper(ins->block_name)) == 0) continue;
    for (const AttributeEntity& a : ins->attributes) {
      const std::optional<Handle>& xdic = a.common.xdictionary_handle;
      if (a.common.handle != kNoHandle || !xdic || *xdic == kNoHandle) continue;
      const Handle h = fresh();
      attribute_handles_.emplace(&a, h);
      dictionary_owners_[*xdic] = h;
    }
  }
  // An external reference's own entities stay in its file (its BLOCK and ENDBLK are written).
  for (const auto& entry : doc.block_records) {
    const BlockRecord& rec = entry.record;
    if (!rec.is_xref && !rec.is_xref_overlay) continue;
    for (Handle h : rec.entity_handles) {
      const Entity* e = doc.entity(h);
      if (e == nullptr || e->kind() == EntityKind::Block || e->kind() == EntityKind::BlockEnd) continue;
      if (const auto it = entity_handle.find(e); it != entity_handle.end()) left_out_entities_.insert(it->second);
    }
  }
  settle_stored_objects();
}

// Before the blocks: the entities no record is written for, and the colour-book
// records the entities' named colours refer to.
void ObjectsWriter::settle_entities(RunState& s) {
  const CadDocument& doc = doc_;
  std::unordered_map<const Entity*, Handle>& entity_handle = s.entity_handle;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (e.kind() == EntityKind::Block || e.kind() == EntityKind::BlockEnd || e.kind() == EntityKind::Seqend ||
        e.kind() == EntityKind::AttributeEntity || encoded(e)) {
      continue;
    }
    left_out_entities_.insert(entity_handle[&e]);
  }
  settle_named_colors();
}

// After the blocks: the named-object dictionary, the document's objects and the
// colour-book records made for named colours.
void ObjectsWriter::write_dictionaries_and_objects(RunState& s) {
  if (s.own_nod == nullptr) {
    std::vector<std::pair<std::string, Handle>> entries = {{"ACAD_GROUP", group_dict_},
                                                           {"ACAD_MLINESTYLE", mlstyle_dict_}};
    if (layouts_dict_ != kNoHandle) entries.emplace_back("ACAD_LAYOUT", layouts_dict_);
    dictionary(nod_, 0, entries);
    for (const auto& entry : entries) pending_.push_back(entry.second);
    dictionary(group_dict_, nod_, {});
    dictionary(mlstyle_dict_, nod_, made_entries(mlstyle_dict_));
  }
  write_document_objects();
  for (const DbColor& made : made_colors_) write_db_color(made);
}

// Layers, text styles and line types.
void ObjectsWriter::write_table_records(RunState& s) {
  const std::vector<Named>& layers = s.layers;
  const std::vector<Named>& styles = s.styles;
  const std::vector<Named>& ltypes = s.ltypes;
  // Layers.
  for (const Named& n : layers) {
    const LayerRecord def{};
    const LayerRecord& rec = n.record != nullptr ? *static_cast<const LayerRecord*>(n.record) : def;
    // Transparency and description stand in the layer's extended data.
    ExtendedData properties;
    properties.records = layer_property_records(rec.transparency, rec.description, stored_extended_data(n.handle));
    Record r = begin(kLayer, n.handle, properties.records.empty() ? nullptr : &properties);
    begin_object(r, controls_[1], kLayer, n.handle);
    table_entry(r, n.name, xref_dependent_only(rec.flags));
    std::int16_t f = static_cast<std::int16_t>(((rec.flags & 1) != 0 ? 1 : 0) | (rec.off ? 2 : 0) |
                                               ((rec.flags & 2) != 0 ? 4 : 0) | ((rec.flags & 4) != 0 ? 8 : 0) |
                                               (rec.plot ? 16 : 0));
    f = static_cast<std::int16_t>(f | (static_cast<std::int16_t>(rec.line_weight.to_dwg_index() & 0x1F) << 5));
    r.data.write_bit_short(f);
    std::int16_t aci = rec.color.to_aci();
    if (aci <= 0 || aci > 255) aci = 7;
    if (r2000()) {
      r.data.write_bit_short(rec.off ? static_cast<std::int16_t>(-aci) : aci);
    } else {
      // The colour value with the layer's colour and book names; off is in the flags.
      r.data.write_color(rec.color.kind == ColorKind::Rgb ? rec.color : Color::from_index(aci), rec.color_name,
                         rec.book_name);
    }
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(5, written_object_of_kind<PlaceHolder>(rec.plot_style_handle, "ACDBPLACEHOLDER"));
    if (v_ >= DwgVersion::AC1021) r.handles.write_handle(5, written_object_of_kind<Material>(rec.material_handle, "MATERIAL"));
    EntityCommon lc;
    lc.linetype = rec.linetype;
    std::uint8_t flags = 0;
    Handle ltype = ltype_handle(lc, flags);
    if (flags != 3) ltype = continuous_;
    r.handles.write_handle(5, ltype);
    if (v_ >= DwgVersion::AC1027) r.handles.write_handle(5, 0);
    finish(r);
  }
  // Text styles.
  for (const Named& n : styles) {
    TextStyleRecord def{};
    def.font_file = "txt";
    const TextStyleRecord& rec = n.record != nullptr ? *static_cast<const TextStyleRecord*>(n.record) : def;
    // The annotative mark and the TrueType font stand in the style's extended data.
    ExtendedData properties;
    properties.records = text_style_property_records(rec.annotative, rec.font_family, rec.font_style_flags,
                                                     stored_extended_data(n.handle));
    Record r = begin(kStyle, n.handle, properties.records.empty() ? nullptr : &properties);
    begin_object(r, controls_[2], kStyle, n.handle);
    table_entry(r, n.name, xref_dependent_only(rec.flags));
    r.data.write_bit((rec.flags & 1) != 0);  // shape file, then vertical
    r.data.write_bit((rec.flags & 4) != 0);
    r.data.write_bit_double(rec.height);
    r.data.write_bit_double(rec.width_factor);
    r.data.write_bit_double(rec.oblique_angle);
    r.data.write_byte(static_cast<std::uint8_t>(rec.generation_flags & (2 | 4)));  // backwards, upside down
    // A height never used (0, negative or not a number) is written as the usual 2.5.
    r.data.write_bit_double(rec.last_height > 0.0 ? rec.last_height : 2.5);
    r.data.write_text(rec.font_file);
    r.data.write_text(rec.big_font_file);
    r.handles.write_handle(5, 0);
    finish(r);
  }
  // Line types.
  for (const Named& n : ltypes) {
    const LineTypeRecord def{};
    const LineTypeRecord& rec = n.record != nullptr ? *static_cast<const LineTypeRecord*>(n.record) : def;
    Record r = begin(kLtype, n.handle);
    begin_object(r, controls_[3], kLtype, n.handle);
    table_entry(r, n.name, xref_dependent_only(rec.flags));
    r.data.write_text(rec.description.empty() && ascii_upper(n.name) == "CONTINUOUS" ? "Solid line" : rec.description);
    r.data.write_bit_double(rec.pattern_length);
    r.data.write_byte(65);  // alignment: always "A"
    const std::size_t dashes = std::min<std::size_t>(rec.elements.size(), 255);
    r.data.write_byte(static_cast<std::uint8_t>(dashes));
    // The texts of the text dashes go one after another into a fixed area, each ended
    // by a null: 256 bytes in the code page before AC1021, 256 16-bit characters from
    // AC1021 on. A text dash stores its offset there in place of a shape number (bytes,
    // or 16-bit characters). A text that no longer fits is left empty.
    const bool wide = v_ >= DwgVersion::AC1021;
    std::uint8_t strings[512] = {};
    std::size_t used = 0;  // bytes, or 16-bit characters
    const std::size_t capacity = 256;
    std::vector<std::uint16_t> text_offsets(dashes, 0);
    bool text_dash = false;
    for (std::size_t i = 0; i < dashes; ++i) {
      const auto& cx = rec.elements[i].complex;
      if (!cx || !cx->is_text) continue;
      text_dash = true;
      // An empty text points at the area's last place, which always holds a null.
      text_offsets[i] = static_cast<std::uint16_t>(capacity - 1);
      if (wide) {
        const std::u16string units = lumetra::base::Utf8ToUtf16(cx->text);
        if (units.empty() || used + units.size() + 1 > capacity - 1) continue;
        text_offsets[i] = static_cast<std::uint16_t>(used);
        for (char16_t u : units) {
          strings[2 * used] = static_cast<std::uint8_t>(u & 0xFF);
          strings[2 * used + 1] = static_cast<std::uint8_t>(u >> 8);
          ++used;
        }
        ++used;
      } else {
        const std::string bytes = io::dxf::code_page::encode_text(cx->text, page_);
        if (bytes.empty() || bytes.find('\0') != std::string::npos || used + bytes.size() + 1 > capacity - 1) continue;
        text_offsets[i] = static_cast<std::uint16_t>(used);
        std::memcpy(strings + used, bytes.data(), bytes.size());
        used += bytes.size() + 1;
      }
    }
    for (std::size_t i = 0; i < dashes; ++i) {
      const LineTypeElement& el = rec.elements[i];
      r.data.write_bit_double(el.length);
      const LineTypeComplex cx = el.complex.value_or(LineTypeComplex{});
      r.data.write_bit_short(cx.is_text ? static_cast<std::int16_t>(text_offsets[i]) : cx.shape_number);
      r.data.write_raw_double(cx.offset.x);
      r.data.write_raw_double(cx.offset.y);
      r.data.write_bit_double(cx.scale);
      r.data.write_bit_double(cx.rotation);
      // The dash's kind and rotation mode go in the three lowest bits, whatever bits
      // the stored flags carry there; a plain dash has none.
      const int kind_bits = (cx.absolute_rotation ? 1 : 0) | (cx.is_text ? 2 : 4);
      r.data.write_bit_short(el.complex ? static_cast<std::int16_t>((cx.type_flags & ~7) | kind_bits) : 0);
    }
    // The text area: 256 bytes before AC1021; 512 from AC1021 on, only with a text dash.
    if (!wide) {
      r.data.write_bytes(strings, 256);
    } else if (text_dash) {
      r.data.write_bytes(strings, 512);
    }
    r.handles.write_handle(5, 0);
    for (std::size_t i = 0; i < dashes; ++i) {
      const auto& cx = rec.elements[i].complex;
      r.handles.write_handle(5, cx ? cx->style_handle : 0);
    }
    finish(r);
  }
}

// Application ids and dimension styles.
void ObjectsWriter::write_application_and_dimension_records(RunState& s) {
  const std::vector<Named>& appids = s.appids;
  const std::vector<Named>& dimstyles = s.dimstyles;
  for (const Named& n : appids) {
    Record r = begin(kAppid, n.handle);
    begin_object(r, controls_[7], kAppid, n.handle);
    table_entry(r, application_name_for_file(n.name), 0);  // none of the entry flags
    r.data.write_byte(0);
    r.handles.write_handle(5, 0);
    finish(r);
  }
  // Dimension styles.
  for (const Named& n : dimstyles) {
    const DimStyleRecord def = DimStyleRecord::standard();
    const DimStyleRecord& s = n.record != nullptr ? *static_cast<const DimStyleRecord*>(n.record) : def;
    // An annotative style says so in the data of "AcadAnnotative" (when the drawing
    // has that application); a style that carries that mark has it written again
    // with its own flag, so a style no longer annotative does not stay so.
    ExtendedData annotative;
    const auto carried = doc_.extended_data.find(n.handle);
    if (s.annotative ||
        (own_handle(n.handle) &&
         carries_annotative_mark(carried != doc_.extended_data.end() ? &carried->second : nullptr))) {
      annotative.records.push_back({"AcadAnnotative", annotative_data(s.annotative)});
    }
    Record r = begin(kDimstyle, n.handle, annotative.records.empty() ? nullptr : &annotative);
    begin_object(r, controls_[8], kDimstyle, n.handle);
    table_entry(r, n.name, s.flags);
    BitWriter& d = r.data;
    // Each colour is written as its true colour when the style has one, else as its index.
    auto color = [&](std::int16_t index, const std::optional<Color>& true_color) {
      d.write_color(true_color ? *true_color : Color::from_aci(index));
    };
    const bool r2007 = v_ >= DwgVersion::AC1021;
    const bool r2010 = v_ >= DwgVersion::AC1024;
    // A small value R13 and R14 keep in one byte: its low byte.
    auto low_byte = [&](std::int16_t x) { d.write_byte(static_cast<std::uint8_t>(x & 0xFF)); };
    if (v_ < DwgVersion::AC1015) {
      // The R13 and R14 layout: the switches first, the arrow blocks by name and the
      // colours as their indexes.
      for (std::int16_t b : {s.dimtol, s.dimlim, s.dimtih, s.dimtoh, s.dimse1, s.dimse2, s.dimalt, s.dimtofl, s.dimsah,
                             s.dimtix, s.dimsoxd}) {
        d.write_bit(b != 0);
      }
      low_byte(s.dimaltd);
      low_byte(s.dimzin);
      d.write_bit(s.dimsd1 != 0);
      d.write_bit(s.dimsd2 != 0);
      for (std::int16_t x : {s.dimtolj, s.dimjust, s.dimfit}) low_byte(x);
      d.write_bit(s.dimupt != 0);
      for (std::int16_t x : {s.dimtzin, s.dimaltz, s.dimalttz, s.dimtad}) low_byte(x);
      for (std::int16_t x : {s.dimunit, s.dimaunit, s.dimdec, s.dimtdec, s.dimaltu, s.dimalttd}) d.write_bit_short(x);
      for (double x : {s.dimscale, s.dimasz, s.dimexo, s.dimdli, s.dimexe, s.dimrnd, s.dimdle, s.dimtp, s.dimtm,
                       s.dimtxt, s.dimcen, s.dimtsz, s.dimaltf, s.dimlfac, s.dimtvp, s.dimtfac, s.dimgap}) {
        d.write_bit_double(x);
      }
      for (const std::string* t : {&s.dimpost, &s.dimapost, &s.dimblk, &s.dimblk1, &s.dimblk2}) d.write_text(*t);
      color(s.dimclrd, s.dimclrd_true);
      color(s.dimclre, s.dimclre_true);
      color(s.dimclrt, s.dimclrt_true);
    } else {
      d.write_text(s.dimpost);
      d.write_text(s.dimapost);
      for (double x : {s.dimscale, s.dimasz, s.dimexo, s.dimdli, s.dimexe, s.dimrnd, s.dimdle, s.dimtp, s.dimtm}) {
        d.write_bit_double(x);
      }
      if (r2007) {
        d.write_bit_double(s.dimfxl);
        d.write_bit_double(std::min(1.5708, std::max(0.0873, s.dimjogang)));
        d.write_bit_short(s.dimtfill);
        color(s.dimtfillclr, s.dimtfillclr_true);
      }
      for (std::int16_t b : {s.dimtol, s.dimlim, s.dimtih, s.dimtoh, s.dimse1, s.dimse2}) d.write_bit(b != 0);
      for (std::int16_t x : {s.dimtad, s.dimzin, s.dimazin}) d.write_bit_short(x);
      if (r2007) d.write_bit_short(static_cast<std::int16_t>(s.dimarcsym));
      for (double x : {s.dimtxt, s.dimcen, s.dimtsz, s.dimaltf, s.dimlfac, s.dimtvp, s.dimtfac, s.dimgap, s.dimaltrnd}) {
        d.write_bit_double(x);
      }
      d.write_bit(s.dimalt != 0);
      d.write_bit_short(s.dimaltd);
      for (std::int16_t b : {s.dimtofl, s.dimsah, s.dimtix, s.dimsoxd}) d.write_bit(b != 0);
      color(s.dimclrd, s.dimclrd_true);
      color(s.dimclre, s.dimclre_true);
      color(s.dimclrt, s.dimclrt_true);
      for (std::int16_t x : {s.dimadec, s.dimdec, s.dimtdec, s.dimaltu, s.dimalttd, s.dimaunit, s.dimfrac, s.dimlunit,
                             s.dimdsep, s.dimtmove, s.dimjust}) {
        d.write_bit_short(x);
      }
      d.write_bit(s.dimsd1 != 0);
      d.write_bit(s.dimsd2 != 0);
      for (std::int16_t x : {s.dimtolj, s.dimtzin, s.dimaltz, s.dimalttz}) d.write_bit_short(x);
      d.write_bit(s.dimupt != 0);
      d.write_bit_short(s.dimatfit);
      if (r2007) d.write_bit(s.dimfxlon != 0);
      if (r2010) {
        d.write_bit(s.dimtxtdirection != 0);
        d.write_bit_double(s.dimaltmzf);
        d.write_text(s.dimaltmzs);
        d.write_bit_double(s.dimmzf);
        d.write_text(s.dimmzs);
      }
      d.write_bit_short(s.dimlwd);
      d.write_bit_short(s.dimlwe);
    }
    d.write_bit(false);
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(5, s.dimtxsty != kNoHandle ? s.dimtxsty : standard_style_);
    // The arrow blocks and line types the style names, under the handles the file
    // gives those records; none when the file holds no such record.
    auto named = [&](const auto& table, const std::unordered_map<std::string, Handle>& by_name, Handle h) {
      if (h == kNoHandle) return kNoHandle;
      for (const auto& e : table) {
        if (e.record.handle != h) continue;
        const auto it = by_name.find(ascii_upper(e.record.name));
        return it != by_name.end() ? it->second : kNoHandle;
      }
      return kNoHandle;
    };
    if (v_ >= DwgVersion::AC1015) {
      for (Handle h : {s.dimldrblk, s.dimblk_handle, s.dimblk1_handle, s.dimblk2_handle}) {
        r.handles.write_handle(5, named(doc_.block_records, blocks_, h));
      }
    }
    if (r2007) {
      for (Handle h : {s.dimltype, s.dimltex1, s.dimltex2}) {
        r.handles.write_handle(5, named(doc_.line_types, ltypes_, h));
      }
    }
    finish(r);
  }
}

// Views, UCSs and viewports.
void ObjectsWriter::write_view_records(RunState& s) {
  const std::vector<Named>& views = s.views;
  const std::vector<Named>& ucss = s.ucss;
  const std::vector<Named>& vports = s.vports;
  // Views, UCSs and viewports. A reference to a background, visual style, sun or
  // live section stays when the file holds that object, and so does a UCS reference
  // when that UCS is written.
  std::unordered_set<Handle> ucs_written;
  for (const Named& n : ucss) ucs_written.insert(n.handle);
  auto ucs_ref = [&](Handle h) { return ucs_written.count(h) != 0 ? h : kNoHandle; };
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  const bool r2007 = v_ >= DwgVersion::AC1021;
  // What a view and a viewport share: the frame, the camera and the view modes.
  auto view_frame = [](BitWriter& d, double height, double width, const Vector2& center, const Vector3& target,
                       const Vector3& direction, double twist, double lens, double front, double back,
                       std::int16_t mode) {
    d.write_bit_double(height);
    d.write_bit_double(width);
    d.write_2raw_double(center);
    d.write_3bit_double(target);
    d.write_3bit_double(direction);
    for (double x : {twist, lens, front, back}) d.write_bit_double(x);
    for (int bit : {1, 2, 4}) d.write_bit((mode & bit) != 0);
    d.write_bit((mode & 16) == 0);  // front clip at the eye
  };
  auto lighting = [&](BitWriter& d, std::int16_t render_mode, bool lights, std::int16_t type, double brightness,
                      double contrast, const Color& ambient) {
    d.write_byte(static_cast<std::uint8_t>(render_mode));  // AC1015 and later, as every version written here
    if (!r2007) return;
    d.write_bit(lights);
    d.write_byte(static_cast<std::uint8_t>(type));
    d.write_bit_double(brightness);
    d.write_bit_double(contrast);
    d.write_color(ambient);
  };
  for (const Named& n : views) {
    const ViewRecord& rec = *static_cast<const ViewRecord*>(n.record);
    Record r = begin(kView, n.handle);
    begin_object(r, controls_[4], kView, n.handle);
    table_entry(r, n.name, rec.flags);
    BitWriter& d = r.data;
    view_frame(d, rec.height, rec.width, {rec.center.x, rec.center.y}, rec.target, rec.direction, rec.twist,
               rec.lens_length, rec.front_clip, rec.back_clip, rec.view_mode);
    lighting(d, rec.render_mode, rec.flag_292, rec.short_282, rec.real_141, rec.real_142, rec.color);
    d.write_bit((rec.flags & 1) != 0);  // a paper-space view
    d.write_bit(rec.flag_72);
    if (rec.flag_72) {
      d.write_3bit_double(rec.ucs_origin);
      d.write_3bit_double(rec.ucs_x_axis);
      d.write_3bit_double(rec.ucs_y_axis);
      d.write_bit_double(rec.elevation);
      d.write_bit_short(rec.short_79);
    }
    if (r2007) d.write_bit(rec.flag_73);
    r.handles.write_handle(5, 0);  // external reference block
    if (r2007) {
      r.handles.write_handle(4, kept(rec.handle_332));  // background
      r.handles.write_handle(5, kept(rec.handle_348));  // visual style
      r.handles.write_handle(3, kept(rec.handle_361));  // sun
    }
    if (rec.flag_72) {
      r.handles.write_handle(5, ucs_ref(rec.handle_346));
      r.handles.write_handle(5, ucs_ref(rec.handle_345));
    }
    if (r2007) r.handles.write_handle(4, kept(rec.handle_334));  // live section
    finish(r);
  }
  for (const Named& n : ucss) {
    const UcsRecord& rec = *static_cast<const UcsRecord*>(n.record);
    Record r = begin(kUcs, n.handle);
    begin_object(r, controls_[5], kUcs, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_3bit_double(rec.origin);
    r.data.write_3bit_double(rec.x_axis);
    r.data.write_3bit_double(rec.y_axis);
    r.data.write_bit_double(rec.elevation);
    r.data.write_bit_short(rec.short_79);
    r.data.write_bit_short(rec.short_71);
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(5, ucs_ref(rec.handle_346));
    r.handles.write_handle(5, ucs_ref(rec.handle_345));
    finish(r);
  }
  for (const Named& n : vports) {
    const VPortRecord& rec = *static_cast<const VPortRecord*>(n.record);
    Record r = begin(kVport, n.handle);
    begin_object(r, controls_[6], kVport, n.handle);
    table_entry(r, n.name, rec.flags);
    BitWriter& d = r.data;
    view_frame(d, rec.view_height, rec.view_height * rec.aspect_ratio, rec.view_center, rec.view_target,
               rec.view_direction, rec.view_twist, rec.lens_length, rec.front_clip, rec.back_clip, rec.view_mode);
    lighting(d, rec.render_mode, rec.default_lighting, rec.default_lighting_type, rec.brightness, rec.contrast,
             rec.ambient_color);
    d.write_2raw_double(rec.lower_left);
    d.write_2raw_double(rec.upper_right);
    d.write_bit((rec.view_mode & 8) != 0);  // UCS follow
    d.write_bit_short(rec.circle_zoom);
    d.write_bit(rec.fast_zoom);
    d.write_bit(rec.ucs_icon_on);
    d.write_bit(rec.ucs_icon_at_origin);
    d.write_bit(rec.grid_on);
    d.write_2raw_double(rec.grid_spacing);
    d.write_bit(rec.snap_on);
    d.write_bit(rec.snap_style);
    d.write_bit_short(rec.snap_isopair);
    d.write_bit_double(rec.snap_rotation);
    d.write_2raw_double(rec.snap_base);
    d.write_2raw_double(rec.snap_spacing);
    d.write_bit(rec.ucs_icon_at_origin);
    d.write_bit(rec.ucs_per_viewport);
    d.write_3bit_double(rec.ucs_origin);
    d.write_3bit_double(rec.ucs_x_axis);
    d.write_3bit_double(rec.ucs_y_axis);
    d.write_bit_double(rec.elevation);
    d.write_bit_short(rec.ortho_type);
    if (r2007) {
      d.write_bit_short(static_cast<std::int16_t>(rec.grid_flags & 15));
      d.write_bit_short(rec.grid_major);
    }
    r.handles.write_handle(5, 0);  // external reference block
    if (r2007) {
      r.handles.write_handle(4, kept(rec.background_handle));
      r.handles.write_handle(5, kept(rec.visual_style_handle));
      r.handles.write_handle(3, kept(rec.sun_handle));
    }
    r.handles.write_handle(5, ucs_ref(rec.named_ucs_handle));
    r.handles.write_handle(5, ucs_ref(rec.base_ucs_handle));
    finish(r);
  }
}

// The viewport entity headers, in table order: the entry flags, the on flag, then the
// external reference block, the viewport entity (when the file holds it) and the next
// header of the table.
void ObjectsWriter::write_viewport_entity_headers(RunState& s) {
  for (std::size_t i = 0; i < s.vxs.size(); ++i) {
    const Named& n = s.vxs[i];
    const VxRecord& rec = *static_cast<const VxRecord*>(n.record);
    Record r = begin(kVx, n.handle);
    begin_object(r, controls_[9], kVx, n.handle);
    table_entry(r, n.name, rec.flags);
    r.data.write_bit(rec.on);
    const Entity* viewport = doc_.entity(rec.viewport_entity_handle);
    r.handles.write_handle(5, 0);
    r.handles.write_handle(4, viewport != nullptr && s.entity_handle.count(viewport) != 0
                                  ? s.entity_handle.at(viewport) : kNoHandle);
    r.handles.write_handle(5, i + 1 < s.vxs.size() ? s.vxs[i + 1].handle : kNoHandle);
    finish(r);
  }
}

std::string block_name_for_dwg(const std::string& name) {
  auto digits = [](std::string_view rest) {
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  for (std::string_view space : {"*Model_Space", "*Paper_Space"}) {
    if (name.size() >= space.size() && eq_ignore_ascii_case(std::string_view(name).substr(0, space.size()), space) &&
        digits(std::string_view(name).substr(space.size()))) {
      return name.substr(0, space.size());
    }
  }
  if (name.size() > 1 && name[0] == '*') {
    std::size_t end = 1;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    while (end < name.size() && letter(name[end])) ++end;
    if (digits(std::string_view(name).substr(end))) return name.substr(0, end);
  }
  return name;
}

std::vector<Handle> listed_block_entities(const std::unordered_map<Handle, std::vector<Handle>>& stored_orders,
                                          Handle record, const std::vector<std::pair<const Entity*, Handle>>& written,
                                          const std::function<const Entity*(Handle)>& entity_of) {
  std::vector<Handle> listed;
  listed.reserve(written.size());
  const auto stored = record != kNoHandle ? stored_orders.find(record) : stored_orders.end();
  if (stored != stored_orders.end()) {
    std::unordered_map<const Entity*, Handle> left;
    left.reserve(written.size());
    for (const auto& [e, h] : written) left.emplace(e, h);
    for (Handle h : stored->second) {
      const auto it = left.find(entity_of(h));
      if (it == left.end()) continue;
      listed.push_back(it->second);
      left.erase(it);
    }
    if (listed.size() == written.size()) return listed;
    listed.clear();
  }
  for (const auto& item : written) listed.push_back(item.second);
  return listed;
}

// The blocks with their entities, and the entities no block lists.
void ObjectsWriter::write_blocks(RunState& s) {
  const CadDocument& doc = doc_;
  std::unordered_map<const Entity*, Handle>& entity_handle = s.entity_handle;
  const std::vector<Named>& blocks = s.blocks;
  // The inserts and tables of the drawing by the block they name, in drawing order.
  std::unordered_map<std::string, std::vector<const Entity*>> naming;
  std::unordered_map<Handle, std::vector<const Entity*>> naming_record;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    if (const auto* ins = e.get_if<Insert>()) {
      naming[ascii_upper(ins->block_name)].push_back(&e);
    } else if (const auto* t = e.get_if<Table>()) {
      if (t->block_record_handle && *t->block_record_handle != kNoHandle) {
        naming_record[*t->block_record_handle].push_back(&e);
      } else if (!t->block_name.empty()) {
        naming[ascii_upper(t->block_name)].push_back(&e);
      }
    }
  }
  // Blocks: the record, BLOCK, the entities, ENDBLK.
  std::unordered_set<const Entity*> reached;
  for (const Named& n : blocks) {
    const BlockRecord def{};
    const BlockRecord& rec = n.record != nullptr ? *static_cast<const BlockRecord*>(n.record) : def;
    // An external reference's contents are its file's: the record holds none.
    const bool xref = rec.is_xref || rec.is_xref_overlay;
    const Block* block_entity = nullptr;
    if (const Entity* be = doc.entity(rec.block_entity_handle)) block_entity = be->get_if<Block>();
    const Handle block_handle = block_entity != nullptr ? entity_handle[doc.entity(rec.block_entity_handle)]
                                                        : take(rec.block_entity_handle);
    const Handle end_handle = take(rec.block_end_handle);
    std::vector<std::pair<const Entity*, Handle>> owned;
    std::unordered_set<const Entity*> listed;
    bool attribute_definitions = false;
    for (Handle h : rec.entity_handles) {
      const Entity* e = doc.entity(h);
      if (e == nullptr || !listed.insert(e).second) continue;
      reached.insert(e);
      const EntityKind k = e->kind();
      if (k == EntityKind::AttributeDefinition) attribute_definitions = true;
      if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend ||
          k == EntityKind::AttributeEntity) {
        continue;
      }
      if (xref) {
        ++summary_.skipped[std::string(entity_kind_name(k))];
        summary_.left_out.push_back({true, std::string(dxf_record_name(*e)), e->common().handle,
                                     "its block is an external reference"});
        continue;
      }
      owned.emplace_back(e, entity_handle[e]);
    }
    // Kinds not encoded are left out before the links are made.
    std::vector<std::pair<const Entity*, Handle>> written;
    for (const auto& item : owned) {
      if (encoded(*item.first)) {
        written.push_back(item);
      } else {
        ++summary_.skipped[std::string(entity_kind_name(item.first->kind()))];
        const auto stored = stored_entities_refused_.find(item.first->common().handle);
        summary_.left_out.push_back({true, std::string(dxf_record_name(*item.first)), item.first->common().handle,
                                     stored != stored_entities_refused_.end() ? stored->second
                                     : item.first->kind() == EntityKind::Insert
                                         ? "its block is not in the drawing"
                                     : item.first->kind() == EntityKind::Unknown
                                         ? "a custom entity read without its DWG record has no DWG form"
                                         : "no DWG form of this kind is written"});
      }
    }
    const std::uint8_t mode = n.handle == model_ ? 2 : n.handle == paper_ ? 1 : 0;
    // From AC1018 the record lists its entities: in the order the file read gave them
    // when the block still holds exactly those, else in the order they are written.
    // (The first and last of AC1015 follow the written order, which their links chain.)
    std::vector<Handle> owned_order;
    if (!xref && !r2000()) {
      owned_order = listed_block_entities(doc.block_entity_order, n.record != nullptr ? rec.handle : kNoHandle, written,
                                          [&doc](Handle h) { return doc.entity(h); });
    }

    // Before R2007 the record has no field for its insertion units: they go in the
    // design-centre data of "ACAD", as the reader takes them back; a record that
    // carries that data has it written again, also for units 0.
    ExtendedData design_center;
    const auto carried = doc.extended_data.find(rec.handle);
    const bool carries_design_center =
        carries_design_center_data(carried != doc.extended_data.end() ? &carried->second : nullptr);
    if (v_ <= DwgVersion::AC1018 && (rec.insert_units != 0 || carries_design_center)) {
      design_center.records.push_back({"ACAD", design_center_data(rec.insert_units)});
    }
    // The inserts and tables that name the block: those the record keeps first, then
    // the others of the drawing in ascending handle order, each once, under the
    // handles the file gives them.
    std::vector<Handle> references;
    if (v_ >= DwgVersion::AC1015) {
      std::unordered_set<Handle> referenced;
      auto file_handle = [&](const Entity* e) -> std::optional<Handle> {
        if (e == nullptr || !encoded(*e)) return std::nullopt;
        const auto it = entity_handle.find(e);
        if (it == entity_handle.end() || left_out_entities_.count(it->second) != 0) return std::nullopt;
        return it->second;
      };
      auto add = [&](std::optional<Handle> h) {
        if (h && referenced.insert(*h).second) references.push_back(*h);
      };
      for (Handle h : rec.insert_handles) {
        const Entity* e = doc.entity(h);
        if (e != nullptr && (e->get_if<Insert>() != nullptr || e->get_if<Table>() != nullptr)) add(file_handle(e));
      }
      std::vector<Handle> others;
      auto gather = [&](const std::vector<const Entity*>& naming_entities) {
        for (const Entity* e : naming_entities) {
          if (const std::optional<Handle> h = file_handle(e)) others.push_back(*h);
        }
      };
      if (const auto it = naming.find(ascii_upper(n.name)); it != naming.end()) gather(it->second);
      if (const auto it = naming_record.find(rec.handle); it != naming_record.end() && n.record != nullptr) {
        gather(it->second);
      }
      std::sort(others.begin(), others.end());
      for (Handle h : others) add(h);
    }
    Record r = begin(kBlockHeader, n.handle, design_center.records.empty() ? nullptr : &design_center);
    begin_object(r, controls_[0], kBlockHeader, n.handle);
    table_entry(r, block_name_for_dwg(n.name), rec.flags);
    r.data.write_bit(rec.is_anonymous || (rec.flags & 1) != 0);
    r.data.write_bit(rec.has_attributes || (rec.flags & 2) != 0 || attribute_definitions);
    r.data.write_bit(rec.is_xref);
    r.data.write_bit(rec.is_xref_overlay);
    // R13 and R14 records have no loaded bit, inserts, description, preview or layout.
    const bool r2000_on = v_ >= DwgVersion::AC1015;
    if (r2000_on) r.data.write_bit(rec.xref_loaded);  // an external reference's loaded bit
    if (!r2000() && !xref) r.data.write_bit_long(static_cast<std::int32_t>(owned_order.size()));
    r.data.write_3bit_double(block_entity != nullptr ? block_entity->base_point : rec.base_point);
    r.data.write_text(rec.xref_path);
    if (r2000_on) {
      // One byte an insert: the one the file gave it, else 1.
      for (std::size_t i = 0; i < references.size(); ++i) {
        const std::uint8_t kept = i < rec.insert_count_bytes.size() ? rec.insert_count_bytes[i] : 0;
        r.data.write_byte(kept != 0 ? kept : 1);
      }
      r.data.write_byte(0);
      r.data.write_text(rec.description);
      r.data.write_bit_long(static_cast<std::int32_t>(rec.preview.size()));
      r.data.write_bytes(rec.preview.data(), rec.preview.size());
    }
    if (v_ >= DwgVersion::AC1021) {
      r.data.write_bit_short(rec.insert_units);
      r.data.write_bit(rec.explodable);
      r.data.write_byte(rec.scalable ? 1 : 0);
    }
    r.handles.write_handle(5, 0);  // external reference block
    r.handles.write_handle(3, block_handle);
    if (xref) {
      // No entities, and no place for them.
    } else if (r2000()) {
      r.handles.write_handle(4, written.empty() ? 0 : written.front().second);
      r.handles.write_handle(4, written.empty() ? 0 : written.back().second);
    } else {
      for (Handle h : owned_order) r.handles.write_handle(3, h);  // owned
    }
    r.handles.write_handle(3, end_handle);
    if (r2000_on) {
      for (Handle h : references) r.handles.write_handle(4, h);
      const bool layout_written = will_be_written(rec.layout_handle) && doc_objects_.count(rec.layout_handle) != 0;
      r.handles.write_handle(5, layout_written ? rec.layout_handle : 0);  // layout
    }
    finish(r);

    EntityCommon bc;
    if (block_entity != nullptr) bc = block_entity->common;
    Links bl{n.handle, 0, 0, 0};
    Record br = begin(kBlock, block_handle, &bc.extras().extended_data);
    entity_begin(br, bc, kBlock, block_handle, bl);
    br.data.write_text(n.name);
    entity_handles(br, bc, bl);
    finish(br);

    Links el;
    el.mode = mode;
    el.owner = n.handle;
    write_block_entities(written, el);

    // The ENDBLK's own entity, when the record names one; another kind under that
    // handle lends it nothing (not its layer, data or extension dictionary).
    EntityCommon ec;
    if (const Entity* ee = doc.entity(rec.block_end_handle); ee != nullptr && ee->kind() == EntityKind::BlockEnd) {
      ec = ee->common();
    }
    Record er = begin(kEndblk, end_handle, &ec.extras().extended_data);
    entity_begin(er, ec, kEndblk, end_handle, bl);
    entity_handles(er, ec, bl);
    finish(er);
  }
  const Entity* current_viewport = doc.entity(doc.header.current_viewport_handle);
  if (current_viewport != nullptr && current_viewport->get_if<Viewport>() != nullptr) {
    if (const auto it = entity_handle.find(current_viewport); it != entity_handle.end()) current_viewport_ = it->second;
  }
  // An entity no block lists has no place in the file.
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    const Entity& e = doc.entity_at(i);
    const EntityKind k = e.kind();
    if (k == EntityKind::Block || k == EntityKind::BlockEnd || k == EntityKind::Seqend ||
        k == EntityKind::AttributeEntity || reached.count(&e) != 0) {
      continue;
    }
    ++summary_.skipped[std::string(entity_kind_name(k))];
    summary_.left_out.push_back({true, std::string(dxf_record_name(e)), e.common().handle, "no block lists it"});
  }
}

void ObjectsWriter::run() {
  RunState s;
  // About the size of a line's record, and one map entry a record.
  const std::size_t records = doc_.entity_count() + doc_.objects().size();
  reserve_output_room(objects_, records, 128);
  reserve_output_room(map_, records, 1);
  copy_raw_records();
  seed_document_classes();
  take_handles(s);
  name_table_records(s);
  find_named_object_dictionaries(s);
  write_control_objects(s);
  settle_objects(s);
  // The table records: layers, text styles, line types, views, UCSs, viewports,
  // application ids, dimension styles, then the viewport entity headers.
  write_table_records(s);
  write_view_records(s);
  write_application_and_dimension_records(s);
  write_viewport_entity_headers(s);
  settle_entities(s);
  write_blocks(s);
  write_dictionaries_and_objects(s);
  // Files from AC1018 on always list the field classes, which text may come to use.
  if (v_ >= DwgVersion::AC1018) {
    file_class("FIELD", "AcDbField");
    file_class("FIELDLIST", "AcDbFieldList");
  }
  seed_ = next_;
  for (Handle h : used_) seed_ = std::max(seed_, h + 1);
  summary_.objects = map_.size();
}

}  // namespace dwgforge::io::dwg::dwg_out
