// Which of the document's objects go out and under which handle, the records kept
// as stored bytes, and the dispatch of each object to its writer.
#include "io/dwg/objects_writer.h"
#include "io/dwg/xrecord_data.h"
#include "objects/assoc_object.h"
#include "tables/writer_selections.h"

namespace dwgforge::io::dwg::dwg_out {
void ObjectsWriter::reserve_document_objects() {
  owned_dictionaries_ = doc_.owned_dictionaries();
  std::vector<Handle> handles;
  for (const auto& [h, o] : doc_.objects()) {
    if (h == kNoHandle) continue;
    const auto* u = o.get_if<UnknownObject>();
    if (u != nullptr && !u->raw_dxf_codes && u->stored_record) {
      if (const std::optional<std::string> refused = stored_record_refusal(*u, v_, doc_.classes)) {
        left_out(o, h, refused->c_str());
        if (used_.insert(h).second) left_out_objects_.insert(h);
      } else {
        handles.push_back(h);
      }
      continue;
    }
    if (const auto* st = o.get_if<StubObject>(); st != nullptr && st->kind == StubObjectKind::VbaProject && v_ < DwgVersion::AC1015) {
      left_out(o, h, "a VBA project has no record before R2000");
      if (used_.insert(h).second) left_out_objects_.insert(h);
      continue;
    }
    if (written_object_kind(o)) {
      handles.push_back(h);
      continue;
    }
    const std::optional<std::string> refused = block_object_refusal(o);
    left_out(o, h, refused ? refused->c_str()
                   : u != nullptr && !u->raw_dxf_codes ? "kept without its DXF pairs, which its DWG form is made from"
                                                       : "no DWG form of this kind is written");
    if (used_.insert(h).second) left_out_objects_.insert(h);
  }
  std::sort(handles.begin(), handles.end());
  for (Handle h : handles) {
    if (used_.insert(h).second) {
      doc_objects_.insert(h);
      const auto* u = doc_.object(h)->get_if<UnknownObject>();
      if (u != nullptr && u->raw_dxf_codes && doc_.extended_data.count(h) == 0) {
        ExtendedData x = extended_data_of_pairs(*u);
        if (!x.records.empty()) pair_xdata_[h] = std::move(x);
      }
    } else if (const CadObject* o = doc_.object(h)) {
      left_out(*o, h, "its handle belongs to a table record or an entity");
    }
  }
  if (v_ >= DwgVersion::AC1024) leave_out_round_trip_records(handles);
}

void ObjectsWriter::settle_stored_objects() {
  struct Stored {
    Handle handle;
    const UnknownObject* object;
    StoredRecordHead head;
  };
  std::vector<Stored> stored;
  for (Handle h : doc_objects_) {
    const CadObject* o = doc_.object(h);
    const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    // One the raw round trip copied already stays as it went out.
    if (u == nullptr || u->raw_dxf_codes || !u->stored_record || written_.count(h) != 0) continue;
    std::string failure;
    std::optional<StoredRecordHead> head = read_stored_record_head(*u->stored_record, failure);
    if (head) stored.push_back({h, u, std::move(*head)});
  }
  std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) { return a.handle < b.handle; });
  auto leave_out = [&](const Stored& s, const std::string& reason) {
    doc_objects_.erase(s.handle);
    left_out_objects_.insert(s.handle);
    left_out(*doc_.object(s.handle), s.handle, reason.c_str());
  };
  // The file's class numbers are given now, before any record names these records.
  for (std::size_t i = 0; i < doc_.entity_count(); ++i) {
    const Entity& e = doc_.entity_at(i);
    if (!stored_entity_written(e)) continue;
    const auto& u = *e.get_if<UnknownEntity>();
    const std::optional<RawRecord> raw = stored_record_of_entity(u);
    if (!stored_under_fixed_code(u)) {
      const ClassDefinition* own = doc_.classes.get_by_name(u.dxf_name);
      const ClassDefinition& c = file_class(u.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "", true);
      if (!raw || !retyped_stored_record(*raw, static_cast<std::uint16_t>(c.class_number))) {
        stored_entities_refused_[u.common.handle] =
            "its class number " + std::to_string(c.class_number) + " in the written file does not fit its stored record";
        continue;
      }
    }
    if (const std::optional<Handle> n = unheld_common_reference(u.common)) {
      stored_entities_refused_[u.common.handle] =
          "its stored record names " + handle_hex(*n) + ", which the written file does not hold";
    }
  }
  for (const Stored& s : stored) {
    const ClassDefinition* own = doc_.classes.get_by_name(s.object->dxf_name);
    const ClassDefinition& c = file_class(s.object->dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "");
    if (!retyped_stored_record(*s.object->stored_record, static_cast<std::uint16_t>(c.class_number))) {
      leave_out(s, "its class number " + std::to_string(c.class_number) + " in the written file does not fit its stored record");
    }
  }
  for (bool again = true; again;) {
    again = false;
    for (const Stored& s : stored) {
      if (doc_objects_.count(s.handle) == 0) continue;
      std::vector<Handle> named{s.head.owner};
      named.insert(named.end(), s.head.reactors.begin(), s.head.reactors.end());
      if (s.head.xdictionary) named.push_back(*s.head.xdictionary);
      named.insert(named.end(), s.head.references.begin(), s.head.references.end());
      for (Handle n : named) {
        if (n == kNoHandle || will_be_written(n)) continue;
        leave_out(s, "its stored record names " + handle_hex(n) + ", which the written file does not hold");
        again = true;
        break;
      }
    }
  }
}

// The references an entity's common data holds, as its record names them: the first
// the written file does not hold.
std::optional<Handle> ObjectsWriter::unheld_common_reference(const EntityCommon& ec) const {
  std::vector<Handle> named = ec.reactors;
  const EntityExtras& ex = ec.extras();
  for (const std::optional<Handle>& h :
       {ec.xdictionary_handle, ec.layer_handle, ec.linetype_handle, ex.material_handle, ex.plotstyle_handle,
        ex.color_book_handle, ex.full_visual_style_handle, ex.face_visual_style_handle, ex.edge_visual_style_handle}) {
    if (h) named.push_back(*h);
  }
  for (Handle n : named) {
    if (n != kNoHandle && !will_be_written(n)) return n;
  }
  return std::nullopt;
}

// A format entity and a layout's print settings keep the bytes of the record they were
// read from, which hold more than the model does: into a file of that version (or a
// record of any version) they go back as stored, retyped to the file's class. Before
// AC1018 a record links its entity to the ones beside it, and a record naming what the
// file does not hold would point nowhere: those, and those the raw exclusions name,
// are encoded from the model.
bool ObjectsWriter::write_stored_extended_entity(const ExtendedEntity& x, Handle handle) {
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::uint64_t handle_bits = 0;
  std::optional<DwgVersion> version;
  const char* dxf_name = nullptr;
  const char* cpp_name = nullptr;
  auto take = [&](const auto& data, const char* dxf, const char* cpp) {
    if (!data.raw_dwg_data) return;
    bytes = &*data.raw_dwg_data;
    handle_bits = data.raw_dwg_handle_bits;
    version = data.raw_dwg_version;
    dxf_name = dxf;
    cpp_name = cpp;
  };
  if (const auto* f = std::get_if<FormatData>(&x.data)) take(*f, "FORMAT", "AcDbFormat");
  if (const auto* c = std::get_if<LayoutPrintConfigData>(&x.data)) take(*c, "LAYOUTPRINTCONFIG", "CAcLayoutPrintConfig");
  if (bytes == nullptr || (version && *version != v_) || v_ < DwgVersion::AC1018 || handle != x.common.handle ||
      written_.count(handle) != 0 || raw_excluded_.count(handle) != 0 || unheld_common_reference(x.common)) {
    return false;
  }
  RawRecord raw{*bytes, handle_bits, v_};
  if (stored_extended_refusal(raw, handle, dxf_name, v_, doc_.classes)) return false;
  return write_retyped_record(handle, raw, class_number(dxf_name, cpp_name, true));
}

bool ObjectsWriter::stored_entity_written(const Entity& e) const {
  const auto* u = e.get_if<UnknownEntity>();
  return u != nullptr && !u->raw_dxf_codes && stored_entities_refused_.count(u->common.handle) == 0 &&
         !stored_entity_refusal(*u, v_, doc_.classes);
}

bool ObjectsWriter::write_stored_entity(const UnknownEntity& u, Handle handle) {
  const std::optional<RawRecord> raw = stored_record_of_entity(u);
  if (!raw || handle != u.common.handle) return false;
  if (stored_under_fixed_code(u)) {
    write_raw_object(handle, *raw);
    return true;
  }
  const ClassDefinition* own = doc_.classes.get_by_name(u.dxf_name);
  const std::uint16_t number = class_number(u.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "", true);
  if (!retyped_stored_record(*raw, number)) return false;
  write_retyped_record(handle, *raw, number);
  return true;
}

bool ObjectsWriter::write_retyped_record(Handle handle, const RawRecord& raw, std::uint16_t number) {
  std::optional<std::vector<std::uint8_t>> bytes = retyped_stored_record(raw, number);
  if (!bytes) return false;
  RawRecord record = raw;
  record.data = std::move(*bytes);
  // A stored record retyped to the file's class is one of that class's records.
  if (!write_raw_object(handle, record)) return false;
  count_class_record(number);
  return true;
}

namespace {

// The stored record of an object equal to the copy the read took of it, with the
// extension dictionary it had (one that had none, for which the file now names one, is
// encoded anew), read from a file of version `v`; none otherwise.
// The dictionary is looked for as the header looks for it: the one the drawing files
// for the handle, else the first dictionary the object owns.
template <typename T>
const RawRecord* record_as_read(const CadDocument& doc, const std::unordered_set<Handle>& written_objects,
                                const std::unordered_map<Handle, Handle>& owned_dictionaries, const T& o,
                                DwgVersion v) {
  const auto snapshot = doc.baseline_objects.find(o.handle);
  if (snapshot == doc.baseline_objects.end()) return nullptr;
  const auto* as_read = snapshot->second.template get_if<T>();
  if (as_read == nullptr) return nullptr;
  if (!o.xdictionary_handle) {
    const std::optional<Handle> x = doc.xdictionary_of(o.handle, owned_dictionaries);
    if (x && written_objects.count(*x) != 0) return nullptr;
  }
  if (!(*as_read == o)) return nullptr;
  const auto bytes = doc.raw_records.find(o.handle);
  if (bytes == doc.raw_records.end() || !bytes->second.second || bytes->second.second->version != v) return nullptr;
  return bytes->second.second.get();
}

}  // namespace

// The bytes as read are kept (beside the copy the read took) for every dynamic-block,
// solid-history and associative object of a DWG file; any change to any field makes
// the object encoded anew, and so does a record naming what the file does not hold
// (an object taken out of the drawing since): encoded, it names none there.
bool ObjectsWriter::write_object_as_read(const DynamicBlockObject& o, std::uint16_t number) {
  const RawRecord* raw = record_as_read(doc_, doc_objects_, owned_dictionaries_, o, v_);
  return raw != nullptr && stored_record_held(*raw, o.handle) && write_retyped_record(o.handle, *raw, number);
}

bool ObjectsWriter::write_object_as_read(const UnknownObject& o) {
  const RawRecord* raw = record_as_read(doc_, doc_objects_, owned_dictionaries_, o, v_);
  if (raw == nullptr || !stored_record_held(*raw, o.handle)) return false;
  const ClassDefinition* own = doc_.classes.get_by_name(o.dxf_name);
  return write_retyped_record(o.handle, *raw, class_number(o.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : ""));
}

bool ObjectsWriter::stored_record_held(const RawRecord& raw, Handle handle) const {
  std::string failure;
  const std::optional<StoredRecordHead> head = read_stored_record_head(raw, failure);
  if (!head || head->handle != handle) return false;
  std::vector<Handle> named{head->owner};
  named.insert(named.end(), head->reactors.begin(), head->reactors.end());
  if (head->xdictionary) named.push_back(*head->xdictionary);
  named.insert(named.end(), head->references.begin(), head->references.end());
  return std::all_of(named.begin(), named.end(), [&](Handle n) { return n == kNoHandle || will_be_written(n); });
}

void ObjectsWriter::write_stored_object(const UnknownObject& u) {
  const ClassDefinition* own = doc_.classes.get_by_name(u.dxf_name);
  const std::uint16_t number = class_number(u.dxf_name, own != nullptr ? own->cpp_class_name.c_str() : "");
  write_retyped_record(u.handle, *u.stored_record, number);  // a type that does not retype was settled before
}

// From AC1024 on, the records older versions kept in a style's extension dictionary
// to carry what they could not hold ("ACAD_XREC_ROUNDTRIP" and the cell style map of
// a table style with cell styles, or the record of a visual style with the later
// property list) describe the style twice; they are left out, with a visual style's dictionary when nothing else is in
// it. Their handles stay held.
void ObjectsWriter::leave_out_round_trip_records(const std::vector<Handle>& handles) {
  auto leave_out = [&](Handle h) {
    if (doc_objects_.erase(h) != 0) left_out_objects_.insert(h);
  };
  for (Handle h : handles) {
    const CadObject* o = doc_.object(h);
    if (o == nullptr) continue;
    const char* prefix = nullptr;
    bool visual = false;
    if (const auto* t = o->get_if<TableStyle>(); t != nullptr && !t->cell_styles.empty()) {
      prefix = "ACAD_ROUNDTRIP_PRE2007_TABLESTYLE";
    } else if (const auto* v = o->get_if<VisualStyle>(); v != nullptr && v->properties.size() >= 58) {
      prefix = "RTVS";
      visual = true;
    } else if (const auto* u = o->get_if<UnknownObject>();
               u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "VISUALSTYLE" &&
               visual_style_of(*u).style.properties.size() >= 58) {
      prefix = "RTVS";
      visual = true;
    }
    if (prefix == nullptr) continue;
    const std::optional<Handle> xdic = doc_.xdictionary_of(h);
    const CadObject* xo = xdic && doc_objects_.count(*xdic) != 0 ? doc_.object(*xdic) : nullptr;
    const Dictionary* d = xo != nullptr ? xo->get_if<Dictionary>() : nullptr;
    if (d == nullptr) continue;
    std::size_t left = 0;
    for (const auto& [name, target] : d->entries) {
      if (doc_objects_.count(target) == 0) continue;
      const CadObject* to = doc_.object(target);
      std::optional<XRecord> x;
      if (const auto* typed = to != nullptr ? to->get_if<XRecord>() : nullptr) x = *typed;
      if (const auto* u = to != nullptr ? to->get_if<UnknownObject>() : nullptr;
          u != nullptr && u->raw_dxf_codes && ascii_upper(u->dxf_name) == "XRECORD") {
        x = xrecord_of(*u);
      }
      // A table style's cell style map holds the styles the record now holds itself.
      const auto* kept_map = to != nullptr ? to->get_if<UnknownObject>() : nullptr;
      const auto* map = to != nullptr ? to->get_if<Auxiliary>() : nullptr;
      if (!visual && name == kCellStyleMapEntry &&
          ((kept_map != nullptr && ascii_upper(kept_map->dxf_name) == "CELLSTYLEMAP") ||
           (map != nullptr && map->kind == AuxiliaryKind::CellStyleMap))) {
        leave_out(target);
        continue;
      }
      bool round_trip = name == "ACAD_XREC_ROUNDTRIP" && x.has_value();
      std::size_t marks = 0;
      for (const XRecordValue& value : round_trip ? x->values : std::vector<XRecordValue>{}) {
        if (value.code != 102) continue;
        ++marks;
        if (value.text.empty() && !visual) continue;
        if (value.text.rfind(prefix, 0) != 0) round_trip = false;
      }
      if (round_trip && marks > 0) {
        leave_out(target);
      } else {
        ++left;
      }
    }
    if (visual && left == 0) leave_out(*xdic);
  }
}

void ObjectsWriter::left_out(const CadObject& o, Handle h, const char* reason) {
  const std::string kind = written_object_kind_name(o);
  ++summary_.skipped_objects[kind];
  summary_.left_out.push_back({false, kind, h, reason});
}

void ObjectsWriter::object_header(Record& r, Handle owner, const std::vector<Handle>& reactors,
                                  std::optional<Handle> xdic, bool held_data, OwnerReference owner_form) {
  // A record whose writer gives no reactors has those the drawing files for its
  // handle; one whose writer gives no extension dictionary has the one the drawing
  // files, or implies, for its handle.
  const std::vector<Handle>* listed = &reactors;
  if (reactors.empty() && own_handle(r.handle)) {
    if (auto it = doc_.reactors.find(r.handle); it != doc_.reactors.end()) listed = &it->second;
  }
  std::vector<Handle> kept;
  for (Handle h : *listed) {
    if (will_be_written(h)) kept.push_back(h);
  }
  if (!xdic && own_handle(r.handle)) xdic = doc_.xdictionary_of(r.handle, owned_dictionaries_);
  if (xdic && !will_be_written(*xdic)) xdic.reset();
  write_object_links(r, owner, kept, xdic, held_data, owner_form);
}

void ObjectsWriter::bare_object_header(Record& r, Handle owner) { write_object_links(r, owner, {}, std::nullopt); }

void ObjectsWriter::write_object_links(Record& r, Handle owner, const std::vector<Handle>& kept,
                                       std::optional<Handle> xdic, bool held_data, OwnerReference owner_form) {
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  if (!r2000()) r.data.write_bit(!xdic.has_value());
  if (v_ >= DwgVersion::AC1027) r.data.write_bit(held_data);  // data-storage binary data
  if (owner_form == OwnerReference::Step && owner != kNoHandle) {
    r.handles.write_relative_handle(r.handle, owner);
  } else if (owner_form == OwnerReference::OffsetBelow && owner != kNoHandle && owner < r.handle) {
    r.handles.write_handle(0xC, r.handle - owner);
  } else {
    r.handles.write_handle(4, owner);
  }
  for (Handle h : kept) r.handles.write_handle(4, h);
  if (r2000() || xdic) r.handles.write_handle(3, xdic.value_or(0));
}

// Breadth-first from the named-object dictionary: each dictionary queues its entries,
// which are written next; the objects no dictionary reached follow by handle.
void ObjectsWriter::write_document_objects() {
  auto drain = [&] {
    while (!pending_.empty()) {
      const Handle h = pending_.front();
      pending_.pop_front();
      if (doc_objects_.count(h) == 0 || written_.count(h) != 0) continue;
      if (const CadObject* o = doc_.object(h)) write_object(*o);
    }
  };
  if (doc_objects_.count(nod_) != 0) {
    if (const CadObject* o = doc_.object(nod_)) write_object(*o);
    for (const auto& [name, h] : nod_extra_) dictionary(h, nod_, made_entries(h));
    drain();
  }
  if (standard_mlstyle_ != kNoHandle) {
    MLineStyle standard = MLineStyle::standard();
    standard.handle = standard_mlstyle_;
    standard.owner_handle = mlstyle_dict_;
    standard.reactors = {mlstyle_dict_};
    write_mline_style(standard);
  }
  std::vector<Handle> rest;
  for (Handle h : doc_objects_) {
    if (written_.count(h) == 0) rest.push_back(h);
  }
  std::sort(rest.begin(), rest.end());
  for (Handle h : rest) {
    if (written_.count(h) != 0) continue;
    if (const CadObject* o = doc_.object(h)) write_object(*o);
    drain();
  }
}

// The record from the pairs a DWG read keeps.
// A cell style map or table geometry from the pairs a read kept, by the DXF reader's
// rules; the head is the kept object's.
Auxiliary auxiliary_of(const UnknownObject& u, AuxiliaryKind kind) {
  Auxiliary a = io::dxf::auxiliary_of_pairs(kind, *u.raw_dxf_codes);
  copy_object_head(a, u);
  return a;
}

DictionaryWithDefault dictionary_with_default_of(const UnknownObject& u) {
  DictionaryWithDefault d;
  copy_object_head(d, u);
  std::optional<std::string> pending;
  for_each_pair(u, [&](const std::string&, std::int32_t code, const std::string& t) {
    if (code == 3) pending = t;
    if ((code == 350 || code == 360) && pending) {
      d.entries.emplace_back(*pending, handle_of(t));
      pending.reset();
    }
    if (code == 281) d.cloning = short_of(t);
    if (code == 280) d.hard_owner = short_of(t) != 0;
    if (code == 340) d.default_handle = handle_of(t);
  });
  return d;
}

void ObjectsWriter::write_object(const CadObject& object) {
  if (const std::optional<DynamicBlockObject> history = solid_history_object(object, doc_.version)) {
    write_solid_history_record(*history);
    return;
  }
  if (const std::optional<DynamicBlockObject> block = block_object_to_write(object)) {
    write_block_object_record(*block);
    return;
  }
  if (const auto* u = object.get_if<UnknownObject>()) {
    if (!u->raw_dxf_codes && u->stored_record) {
      write_stored_object(*u);
      return;
    }
    if (is_view_style_name(u->dxf_name)) {
      if (const std::optional<StubObject> style = view_style_of_pairs(*u)) write_view_style(*style);
      return;
    }
    if (!u->raw_dxf_codes || !written_unknown_name(u->dxf_name)) return;
    const std::string name = assoc_record_name(u->dxf_name);
    // A body parameter's body lies outside its record (in the data-storage section from
    // AC1027): it is always encoded, so that the body goes with it.
    if (assoc_variant_for_name(u->dxf_name) && ascii_upper(name) != kAsmBodyParamKind && write_object_as_read(*u)) return;
    if (is_action_body_record(name)) {
      write_action_body(*u, name);
      return;
    }
    if (name == "SUN") write_sun(sun_of(*u));
    if (name == "LAYOUT" || name == "PLOTSETTINGS") write_layout(page_setup_of(*u), name == "LAYOUT");
    if (name == "ACDBDICTIONARYWDFLT") write_dictionary_with_default(dictionary_with_default_of(*u));
    if (name == "DICTIONARYVAR") write_dictionary_variable(dictionary_variable_of(*u));
    if (name == "MLEADERSTYLE") write_mleader_style(mleader_style_of(*u));
    if (name == "MLINESTYLE") write_mline_style(mline_style_of(*u));
    if (name == "GROUP") write_group(group_of(*u));
    if (name == "ACDBPLACEHOLDER") write_placeholder(common_of<PlaceHolder>(*u));
    if (name == "XRECORD") write_xrecord(xrecord_of(*u), u->xrecord_as_read.get(), xrecord_unchanged(*u));
    if (name == "IMAGEDEF") write_image_definition(image_definition_of(*u));
    if (name == "IMAGEDEF_REACTOR") write_image_reactor(common_of<ImageDefinitionReactor>(*u));
    if (name == "RASTERVARIABLES") write_raster_variables(raster_variables_of(*u));
    if (name == "WIPEOUTVARIABLES") write_wipeout_variables(wipeout_variables_of(*u));
    if (name == "PDFDEFINITION" || name == "DWFDEFINITION" || name == "DGNDEFINITION") {
      write_underlay_definition(underlay_definition_of(*u, name));
    }
    if (name == "SORTENTSTABLE") write_sort_table(sort_table_of(*u));
    if (name == "SCALE") write_scale(scale_of(*u));
    if (name == "DBCOLOR") write_db_color(db_color_of(*u));
    if (name == "VISUALSTYLE") write_visual_style(visual_style_of(*u));
    if (name == "MATERIAL") write_material(material_of(*u));
    if (name == "SPATIAL_FILTER") write_spatial_filter(spatial_filter_of(*u));
    if (name == "GEODATA") write_geodata(geodata_of(*u));
    if (name == "ACAD_PROXY_OBJECT") write_proxy_object(*u);
    if (name == "DIMASSOC") write_dim_assoc(*u);
    if (name == "CELLSTYLEMAP") write_cell_style_map(auxiliary_of(*u, AuxiliaryKind::CellStyleMap));
    if (name == "FIELDLIST") write_field_list(field_list_of(*u));
    if (name == "TABLEGEOMETRY") write_table_geometry(auxiliary_of(*u, AuxiliaryKind::TableGeometry));
    if (name == "TABLECONTENT") write_table_content_object(*u);
    if (name == "ACDBDATATABLE" || name == "DATATABLE") {
      ObjectHead head;
      copy_head(head, *u);
      write_data_table(head, data_table_of(*u));
    }
    if (name.rfind("ACDBASSOC", 0) == 0 || name == "ACDBPERSSUBENTMANAGER") write_associative(*u, name);
    return;
  }
  if (const auto* l = object.get_if<LsObject>()) {
    write_ls_object(*l);
    return;
  }
  if (const auto* p = object.get_if<ProxyObject>()) {
    write_proxy_object(*p);
    return;
  }
  if (const auto* rc = object.get_if<RegisteredClassObject>()) {
    write_registered_class_object(*rc);
    return;
  }
  if (const auto* c = object.get_if<ContextData>()) {
    if (context_data_written(*c)) write_context_data(*c);
    return;
  }
  if (const auto* st = object.get_if<StubObject>()) {
    if (const auto* sun = std::get_if<Sun>(&st->data)) {
      write_sun({st->handle, st->owner_handle, st->reactors, st->xdictionary_handle, *sun});
    }
    if (std::holds_alternative<DetailViewStyle>(st->data) || std::holds_alternative<SectionViewStyle>(st->data)) {
      write_view_style(*st);
    }
    if (const std::string_view cpp = point_cloud_record_class(st->kind); !cpp.empty()) {
      const std::string name(stub_objects::stub_dxf_name(st->kind));
      Record r = begin(class_number(name, std::string(cpp).c_str()), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle);
      write_point_cloud_record_body(r.data, *st);
      finish(r);
    }
    if (const std::string_view cpp = class_data_record_class(st->kind); !cpp.empty()) {
      const std::string name(stub_objects::stub_dxf_name(st->kind));
      Record r = begin(class_number(name, std::string(cpp).c_str()), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle, false,
                    st->kind == StubObjectKind::ViewRep ? OwnerReference::Step : OwnerReference::Pointer);
      write_class_data_record_body(r.data, r.handles, *st, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; });
      finish(r);
    }
    if (const std::string_view cpp = render_section_record_class(st->kind); !cpp.empty()) {
      const std::string name(stub_objects::stub_dxf_name(st->kind));
      Record r = begin(class_number(name, std::string(cpp).c_str()), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle);
      write_render_section_record_body(r.data, r.handles, v_, *st,
                                       [this](Handle h) { return will_be_written(h) ? h : kNoHandle; });
      finish(r);
    }
    if (is_project_storage_record(*st)) write_project_storage_object(*st);
    if (const auto* table = std::get_if<DataTable>(&st->data)) {
      ObjectHead head;
      copy_head(head, *st);
      write_data_table(head, *table);
    }
    if (const auto* m = std::get_if<PersSubentManager>(&st->data)) {
      // Every field a long: the longs of the pairs a read kept, as they stand (a list
      // the record ends before has no count there); else the version, the four
      // values and the two counted lists.
      Record r = begin(class_number(registered_assoc_class("ACDBPERSSUBENTMANAGER"), "AcDbPersSubentManager"), st->handle);
      object_header(r, st->owner_handle, st->reactors, st->xdictionary_handle);
      if (st->raw_dxf_codes) {
        bool body = false;
        for (const auto& [code, t] : *st->raw_dxf_codes) {
          if (code == 1001) break;
          body = body || code == 100;
          if (body && code == 90) r.data.write_bit_long(static_cast<std::int32_t>(integer_of(t)));
        }
      } else {
        r.data.write_bit_long(static_cast<std::int32_t>(m->class_version));
        for (std::uint32_t v : m->values) r.data.write_bit_long(static_cast<std::int32_t>(v));
        for (const std::vector<std::uint32_t>* list : {&m->steps, &m->sub_entity_ids}) {
          r.data.write_bit_long(static_cast<std::int32_t>(list->size()));
          for (std::uint32_t v : *list) r.data.write_bit_long(static_cast<std::int32_t>(v));
        }
      }
      finish(r);
    }
    return;
  }
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Dictionary>) write_dictionary(r);
        if constexpr (std::is_same_v<T, Layout>) write_layout(page_setup_of(r), true);
        if constexpr (std::is_same_v<T, PlotSettings>) write_layout(page_setup_of(r), false);
        if constexpr (std::is_same_v<T, MLineStyle>) write_mline_style(r);
        if constexpr (std::is_same_v<T, Group>) write_group(r);
        if constexpr (std::is_same_v<T, PlaceHolder>) write_placeholder(r);
        if constexpr (std::is_same_v<T, DictionaryVariable>) write_dictionary_variable(r);
        if constexpr (std::is_same_v<T, MultiLeaderStyle>) write_mleader_style(r);
        if constexpr (std::is_same_v<T, TableStyle>) write_table_style(r);
        if constexpr (std::is_same_v<T, XRecord>) write_xrecord(r);
        if constexpr (std::is_same_v<T, ImageDefinition>) write_image_definition(r);
        if constexpr (std::is_same_v<T, ImageDefinitionReactor>) write_image_reactor(r);
        if constexpr (std::is_same_v<T, RasterVariables>) write_raster_variables(r);
        if constexpr (std::is_same_v<T, WipeoutVariables>) write_wipeout_variables(r);
        if constexpr (std::is_same_v<T, UnderlayDefinition>) write_underlay_definition(r);
        if constexpr (std::is_same_v<T, SortEntitiesTable>) write_sort_table(r);
        if constexpr (std::is_same_v<T, Scale>) write_scale(r);
        if constexpr (std::is_same_v<T, DbColor>) write_db_color(r);
        if constexpr (std::is_same_v<T, SpatialFilter>) write_spatial_filter(spatial_filter_of(r));
        if constexpr (std::is_same_v<T, VisualStyle>) write_visual_style({r, r.style_type, r.internal_flags, r.internal_only});
        if constexpr (std::is_same_v<T, Material>) write_material(material_of(r));
        if constexpr (std::is_same_v<T, GeoData>) write_geodata(geodata_of(r));
        if constexpr (std::is_same_v<T, DictionaryWithDefault>) write_dictionary_with_default(r);
        if constexpr (std::is_same_v<T, FieldList>) write_field_list(r);
        if constexpr (std::is_same_v<T, Auxiliary>) {
          // The object is counted as written and referred to: one whose data is not of
          // its kind's type goes out as its kind's empty record, not as no record or a
          // header without the body its kind's readers expect.
          std::optional<Auxiliary> fitted;
          if (!auxiliary_data_fits(r)) fitted = with_kind_data(r);
          const Auxiliary& a = fitted ? *fitted : r;
          if (a.kind == AuxiliaryKind::CellStyleMap) write_cell_style_map(a);
          if (a.kind == AuxiliaryKind::TableGeometry) write_table_geometry(a);
          if (small_object_written(a.kind)) write_small_object(a);
        }
        if constexpr (std::is_same_v<T, Field>) write_field(r);
      },
      object.value());
}

void ObjectsWriter::write_dictionary(const Dictionary& d) {
  // Only entries whose object is written: the count always matches what follows.
  // An R13 or R14 file made from another version's drawing (or from none) also
  // leaves out the entries of the dictionaries those versions lack.
  const auto written = [this](Handle h) { return will_be_written(h); };
  const bool same_old_version =
      (v_ == DwgVersion::AC1012 || v_ == DwgVersion::AC1014) && v_ == doc_.source_version;
  std::vector<std::pair<std::string, Handle>> kept;
  if (v_ < DwgVersion::AC1015 && !same_old_version) {
    kept = legacy_dictionary_entries(d.entries, written);
  } else {
    for (const auto& entry : d.entries) {
      if (written(entry.second)) kept.push_back(entry);
    }
  }
  if (d.handle == nod_) kept.insert(kept.end(), nod_extra_.begin(), nod_extra_.end());
  for (auto& made : made_entries(d.handle)) kept.push_back(std::move(made));
  Record r = begin(kDictionary, d.handle);
  const auto owned_by = dictionary_owners_.find(d.handle);
  object_header(r, owned_by != dictionary_owners_.end() ? owned_by->second : d.owner_handle, d.reactors,
                d.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  if (v_ == DwgVersion::AC1014) r.data.write_byte(0);
  if (v_ >= DwgVersion::AC1015) {
    r.data.write_bit_short(static_cast<std::int16_t>(d.cloning_flag));
    r.data.write_byte(d.hard_owner_flag);
  }
  for (const auto& [name, h] : kept) {
    r.data.write_text(name);
    r.handles.write_handle(2, h);
  }
  finish(r);
  for (const auto& entry : kept) pending_.push_back(entry.second);
}

}  // namespace dwgforge::io::dwg::dwg_out
