// Object records: proxy objects, dimension associations, cell style maps, solid
// history and block records, data tables, action bodies and associative objects.
#include "io/dwg/objects_writer.h"

namespace dwgforge::io::dwg::dwg_out {
// A proxy object as the pairs a read kept: the data chunks hold the data bits, then
// the text bits when 96 counts some.
void ObjectsWriter::write_proxy_object(const UnknownObject& u) {
  ProxyRecordBody b;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> format;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    const std::int64_t n = integer_of(t);
    if (code == 91) b.class_id = static_cast<std::int32_t>(n);
    if (code == 93 || code == 161) b.data_bits = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (code == 96 || code == 162) b.text_bits = n > 0 ? static_cast<std::uint64_t>(n) : 0;
    if (code >= 310 && code <= 319) io::dxf::append_hex_bytes(io::dxf::str_trim(t), bytes);
    if (code == 330 || code == 340 || code == 350 || code == 360) {
      b.references.emplace_back(proxy_reference_code(code), handle_of(t));
    }
    if (code == 95) format = static_cast<std::uint32_t>(n);
    if (code == 71) b.dwg_version = static_cast<std::uint32_t>(n);
    if (code == 97) b.maintenance_version = static_cast<std::uint32_t>(n);
    if (code == 70) b.from_dxf = n != 0;
  });
  if (format && b.dwg_version == 0 && b.maintenance_version == 0) {
    b.dwg_version = *format & 0xFFFFu;
    b.maintenance_version = *format >> 16;
  }
  const std::size_t text_bytes = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>((b.text_bits + 7) / 8));
  b.text.assign(bytes.end() - static_cast<std::ptrdiff_t>(text_bytes), bytes.end());
  bytes.resize(bytes.size() - text_bytes);
  b.data = std::move(bytes);
  write_proxy_record(u, std::move(b));
}

// A proxy object from its record.
void ObjectsWriter::write_proxy_object(const ProxyObject& p) { write_proxy_record(p, proxy_record_body_of(p)); }

void ObjectsWriter::write_registered_class_object(const RegisteredClassObject& o) {
  if (!o.properties.empty()) {
    write_proxy_object(as_proxy_object(o));
    return;
  }
  ProxyObject held;
  held.payload = o.payload;
  held.object_ids = o.object_ids;
  ProxyRecordBody b = proxy_record_body_of(held);
  b.references = proxy_references(std::move(b.references));
  Record r = begin(class_number(o.dxf_name, o.cpp_class_name.c_str()), o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  write_proxy_tail(r.data, r.text ? *r.text : r.data, r.handles, v_, b);
  finish(r);
}

template <typename Head>
void ObjectsWriter::write_proxy_record(const Head& o, ProxyRecordBody b) {
  b.class_id = proxy_class(b.class_id, false, &b.class_name);
  b.references = proxy_references(std::move(b.references));
  Record r = begin(kProxyObject, o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  write_proxy_body(r.data, r.text ? *r.text : r.data, r.handles, v_, b);
  finish(r);
}

// A dimension's association as the pairs a read kept: the flags, then for each point
// the flags select a chain of point references (1 starts one, 75 says another
// follows). Objects the file does not hold are named as none.
void ObjectsWriter::write_dim_assoc(const UnknownObject& u) {
  struct Reference {
    std::string class_name;
    std::uint8_t type = 0;
    std::vector<Handle> main, crossing;
    std::int32_t main_type = 0, main_marker = 0, crossing_type = 0, crossing_marker = 0;
    std::vector<std::string> main_names, crossing_names;
    double parameter = 0.0;
    Vector3 point;
    bool more = false;
  };
  std::int32_t flags = 0;
  bool trans_space = false;
  std::uint8_t rotated = 0;
  Handle dimension = kNoHandle;
  bool dimension_seen = false;
  std::vector<Reference> refs;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 1) {
      refs.emplace_back();
      refs.back().class_name = t;
      return;
    }
    if (refs.empty()) {
      if (code == 330 && !dimension_seen) {
        dimension = handle_of(t);
        dimension_seen = true;
      }
      if (code == 90) flags = static_cast<std::int32_t>(integer_of(t));
      if (code == 70) trans_space = integer_of(t) != 0;
      if (code == 71) rotated = static_cast<std::uint8_t>(integer_of(t));
      return;
    }
    Reference& r = refs.back();
    switch (code) {
      case 72: r.type = static_cast<std::uint8_t>(integer_of(t)); break;
      case 331: r.main.push_back(handle_of(t)); break;
      case 332: r.crossing.push_back(handle_of(t)); break;
      case 73: r.main_type = static_cast<std::int32_t>(integer_of(t)); break;
      case 91: r.main_marker = static_cast<std::int32_t>(integer_of(t)); break;
      case 74: r.crossing_type = static_cast<std::int32_t>(integer_of(t)); break;
      case 92: r.crossing_marker = static_cast<std::int32_t>(integer_of(t)); break;
      case 301: r.main_names.push_back(t); break;
      case 302: r.crossing_names.push_back(t); break;
      case 40: r.parameter = real_of(t); break;
      case 10: r.point.x = real_of(t); break;
      case 20: r.point.y = real_of(t); break;
      case 30: r.point.z = real_of(t); break;
      case 75: r.more = integer_of(t) != 0; break;
      default: break;
    }
  });
  Record r = begin(class_number("DIMASSOC", "AcDbDimAssoc"), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  BitWriter& d = r.data;
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  d.write_bit_long(flags);
  d.write_bit(trans_space);
  d.write_byte(rotated);
  r.handles.write_handle(4, kept(dimension));
  // The objects of a reference, then (a reference with an osnap type) their sub-entity
  // and the external references they come through.
  auto group = [&](const std::vector<Handle>& objects, std::uint8_t code, std::int32_t type, std::int32_t marker,
                   const std::vector<std::string>& names, bool described) {
    d.write_bit_long(static_cast<std::int32_t>(objects.size()));
    for (Handle h : objects) r.handles.write_handle(code, kept(h));
    if (!described) return;
    d.write_bit_long(type);
    d.write_bit_long(marker);
    d.write_bit_long(static_cast<std::int32_t>(names.size()));
    for (const std::string& n : names) d.write_text(n);
  };
  // A chain the pairs lack is one reference with nothing in it; references past the
  // last chain join it.
  std::vector<std::vector<Reference>> chains;
  std::size_t next = 0;
  for (int slot = 0; slot < 4; ++slot) {
    if ((flags & (1 << slot)) == 0) continue;
    std::vector<Reference>& chain = chains.emplace_back();
    while (next < refs.size()) {
      chain.push_back(refs[next++]);
      if (!chain.back().more) break;
    }
    if (chain.empty()) chain.emplace_back();
  }
  if (!chains.empty()) chains.back().insert(chains.back().end(), refs.begin() + static_cast<std::ptrdiff_t>(next), refs.end());
  for (const std::vector<Reference>& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const Reference& ref = chain[i];
      d.write_text(ref.class_name);
      d.write_byte(ref.type);
      group(ref.main, 4, ref.main_type, ref.main_marker, ref.main_names, ref.type != 0);
      d.write_bit_double(ref.parameter);
      d.write_3bit_double(ref.point);
      if (ref.type == 6 || ref.type == 11) {
        group(ref.crossing, 5, ref.crossing_type, ref.crossing_marker, ref.crossing_names, true);
      }
      d.write_bit(i + 1 < chain.size());
    }
  }
  finish(r);
}

// The cell styles a table style shares with its tables: their count, then each as a
// table style writes its named cell styles.
void ObjectsWriter::write_cell_style_map(const Auxiliary& a) {
  const auto* m = std::get_if<CellStyleMapData>(&a.data);
  if (m == nullptr) return;
  Record r = begin(class_number("CELLSTYLEMAP", "AcDbCellStyleMap"), a.handle);
  object_header(r, a.owner_handle, a.reactors, a.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(m->styles.size()));
  for (TableStyleCellStyle s : m->styles) {
    if (!will_be_written(s.content_format.text_style_handle)) s.content_format.text_style_handle = kNoHandle;
    write_cell_style(r, s);
  }
  finish(r);
}

// The associative objects as the pairs a read kept, in the order their records hold
// the values (subclass markers passed over): each pair is written in the encoding
// its place asks for, references naming records the file does not hold as none.
// A solid's history object, one of its nodes or the evaluation graph it hangs off.
void ObjectsWriter::write_solid_history_record(const DynamicBlockObject& o) {
  const std::string name = ascii_upper(o.dxf_name);
  const std::string known = name == "ACAD_EVALUATION_GRAPH" ? std::string("AcDbEvalGraph")
                                                             : std::string(io::dxf::solid_history_class_name(name));
  const char* cpp = !known.empty() ? known.c_str() : (o.class_name.empty() ? "AcDbShHistoryNode" : o.class_name.c_str());
  const std::uint16_t number = class_number(name, cpp);
  if (write_object_as_read(o, number)) return;
  Record r = begin(number, o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  SolidHistoryStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; },
                          [this, &r](const AcisData& a) {
                            ModelerBody m;
                            m.acis_data = a;
                            write_modeler_geometry(r, m);
                          },
                          doc_.header.tdupdate};
  if (const auto* h = std::get_if<SolidHistory>(&o.data.payload)) {
    const CadObject* owner = doc_.object(h->owner);
    bool graph = false;
    if (owner != nullptr) {
      const auto* d = owner->get_if<DynamicBlockObject>();
      const auto* u = owner->get_if<UnknownObject>();
      graph = (d != nullptr && std::holds_alternative<BlockEvaluationGraph>(d->data.payload)) ||
              (u != nullptr && ascii_upper(u->dxf_name) == "ACAD_EVALUATION_GRAPH");
    }
    write_solid_history(out, *h, graph);
  } else if (const auto* n = std::get_if<SolidHistoryNode>(&o.data.payload)) {
    write_solid_history_node(out, *n);
  } else if (const auto* g = std::get_if<BlockEvaluationGraph>(&o.data.payload)) {
    BlockRecordStreams streams = out.block_streams();
    write_evaluation_graph(streams, *g);
  }
  finish(r);
}

// A grip, parameter, action or the other records a dynamic block's definition owns.
void ObjectsWriter::write_block_object_record(const DynamicBlockObject& o) {
  const std::string name = ascii_upper(o.dxf_name);
  const std::string cpp(block_object_cpp_class(name));
  const std::uint16_t number = class_number(name, cpp.c_str());
  if (write_object_as_read(o, number)) return;
  Record r = begin(number, o.handle);
  object_header(r, o.owner_handle, o.reactors, o.xdictionary_handle);
  BlockRecordStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  write_block_object_body(out, o.data);
  finish(r);
}

// The flags, the column and row counts and the name, then per column its type, its
// name and one cell a row: references (type 5) as soft pointers, owned objects (type
// 6, the rows' records) as hard owners; a reference to a record not written is none.
// The set-up validated every table of the model and a table kept as pairs takes its
// types from 1 to 6, so a column of another type that holds cells is this writer's
// own fault: the table is left out, reported, rather than written with cells no
// reader can tell apart.
void ObjectsWriter::write_data_table(const ObjectHead& head, const DataTable& t) {
  for (const DataTableColumn& c : t.columns) {
    if ((c.value_type < 1 || c.value_type > 6) && t.row_count != 0) {
      ++summary_.skipped_objects["DATATABLE"];
      summary_.left_out.push_back({false, "DATATABLE", head.handle, "DATATABLE validated by object writer"});
      return;
    }
  }
  const ClassDefinition* stored = doc_.classes.get_by_name("ACDBDATATABLE");
  Record r = begin(class_number(stored != nullptr ? "ACDBDATATABLE" : "DATATABLE", "AcDbDataTable"), head.handle);
  object_header(r, head.owner, head.reactors, head.xdictionary);
  BitWriter& d = r.data;
  d.write_bit_short(static_cast<std::int16_t>(t.flags));
  d.write_bit_long(static_cast<std::int32_t>(t.columns.size()));
  d.write_bit_long(static_cast<std::int32_t>(t.row_count));
  d.write_text(t.name);
  for (const DataTableColumn& c : t.columns) {
    d.write_bit_long(static_cast<std::int32_t>(c.value_type));
    d.write_text(c.name);
    for (std::size_t i = 0; i < t.row_count; ++i) {
      const DataTableCell blank;
      const DataTableCell& cell = i < c.cells.size() ? c.cells[i] : blank;
      switch (c.value_type) {
        case 1: d.write_bit_long(static_cast<std::int32_t>(cell.integer)); break;
        case 2: d.write_bit_double(cell.real); break;
        case 3: d.write_text(cell.text); break;
        case 4: d.write_3bit_double(cell.point); break;
        case 5:
        case 6:
          r.handles.write_handle(c.value_type == 5 ? 4 : 3, will_be_written(cell.handle) ? cell.handle : kNoHandle);
          break;
        default: break;  // left out above
      }
    }
  }
  finish(r);
}

// An action body or array parameter record from the model its pairs make, under the
// class the drawing registers for it (in the drawing's spelling).
void ObjectsWriter::write_action_body(const UnknownObject& u, const std::string& name) {
  const std::string_view record = action_body_record_name(name);
  const AssocObject o = action_body_model(record, u.handle, *u.raw_dxf_codes, v_);
  Record r = begin(class_number(registered_assoc_class(record), o.class_name.c_str()), u.handle);
  // A view representation's body names its owner as a step from its own handle.
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle, false,
                record == "ACDBASSOCVIEWREPACTIONBODY" ? OwnerReference::Step : OwnerReference::Pointer);
  BlockRecordStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  write_action_body_record(out, v_, o);
  finish(r);
}

AssocParamBasedActionBody ObjectsWriter::body_parameters_of_action(const UnknownObject& action) const {
  const io::dxf::GatheredSubclassObject g = io::dxf::gather_subclass_object(*action.raw_dxf_codes, action.handle);
  const Handle body = io::dxf::read_assoc_action(g.pairs).action_body_handle;
  const CadObject* o = body != kNoHandle && will_be_written(body) ? doc_.object(body) : nullptr;
  const auto* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
  if (u == nullptr || !u->raw_dxf_codes) return {};
  const std::string_view record = action_body_record_name(u->dxf_name);
  if (record.empty()) return {};
  const AssocObject model = action_body_model(record, u->handle, *u->raw_dxf_codes, v_);
  const AssocParamBasedActionBody* part = param_based_part(model);
  return part != nullptr ? *part : AssocParamBasedActionBody{};
}

std::string ObjectsWriter::registered_assoc_class(std::string_view name) const {
  if (const ClassDefinition* own = doc_.classes.get_by_name(name)) return own->dxf_name;
  if (const ClassDefinition* own = doc_.classes.get_by_name("ACDB" + classes::assoc_dxf_name(name))) {
    return own->dxf_name;
  }
  return std::string(name);
}

void ObjectsWriter::write_associative(const UnknownObject& u, const std::string& name) {
  if (is_assoc_param_kind(name)) {
    const std::string cpp(classes::assoc_class_name(name).value_or("AcDbAssocActionParam"));
    // From AC1027 a body parameter's body goes to the data-storage section, as a
    // solid's does, and the record is flagged for it.
    bool held = false;
    if (v_ >= DwgVersion::AC1027 && ascii_upper(name) == kAsmBodyParamKind) {
      if (const std::optional<AcisData> body = asm_body_of_pairs(*u.raw_dxf_codes, u.handle)) {
        const std::size_t before = ds_records_.size();
        collect_modeler_data(u.handle, *body);
        held = ds_records_.size() != before;
        entity_ds_ = false;  // the flag is this object's, not the next entity's
      }
    }
    Record r = begin(class_number(registered_assoc_class(name), cpp.c_str()), u.handle);
    object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle, held);
    AssocParamStreams out{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }, v_,
                          [&](const ModelerBody& m) {
                            // From AC1027 the record holds no body, wherever it is.
                            if (v_ < DwgVersion::AC1027) return write_modeler_geometry(r, m);
                            write_held_modeler_geometry(r.data, m.acis_data);
                            return false;
                          }};
    write_assoc_param_pairs(out, name, *u.raw_dxf_codes, u.handle);
    finish(r);
    return;
  }
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  std::vector<std::size_t> subclass_starts;  // where each marker's pairs begin
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 100) subclass_starts.push_back(pairs.size());
    if (code != 100) pairs.emplace_back(code, t);
  });
  std::size_t at = 0;
  auto next = [&]() -> const std::pair<std::int32_t, std::string>* {
    while (at < pairs.size() && pairs[at].first == 100) ++at;
    return at < pairs.size() ? &pairs[at++] : nullptr;
  };
  auto integer = [&] {
    const auto* p = next();
    return p != nullptr ? integer_of(p->second) : 0;
  };
  static const std::unordered_map<std::string, const char*> kClasses = {
      {"ACDBASSOCDEPENDENCY", "AcDbAssocDependency"},
      {"ACDBASSOCACTION", "AcDbAssocAction"},
      {"ACDBASSOCDIMDEPENDENCYBODY", "AcDbAssocDimDependencyBody"},
      {"ACDBASSOCGEOMDEPENDENCY", "AcDbAssocGeomDependency"},
      {"ACDBASSOCNETWORK", "AcDbAssocNetwork"},
      {"ACDBASSOCPERSSUBENTMANAGER", "AcDbAssocPersSubentManager"},
      {"ACDBPERSSUBENTMANAGER", "AcDbPersSubentManager"},
      {"ACDBASSOCVALUEDEPENDENCY", "AcDbAssocValueDependency"},
      {"ACDBASSOCVARIABLE", "AcDbAssocVariable"},
      {"ACDBASSOC2DCONSTRAINTGROUP", "AcDbAssoc2dConstraintGroup"}};
  const auto known = kClasses.find(name);
  if (known == kClasses.end()) return;
  Record r = begin(class_number(registered_assoc_class(name), known->second), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  BitWriter& d = r.data;
  BlockRecordStreams streams{r.data, r.handles, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; }};
  if (write_assoc_body_of_pairs(streams, v_, name, *u.raw_dxf_codes, u.handle,
                                u.dwg_only ? &*u.dwg_only : nullptr)) {
    finish(r);
    return;
  }
  auto bs = [&] { d.write_bit_short(static_cast<std::int16_t>(integer())); };
  auto bl = [&] { d.write_bit_long(static_cast<std::int32_t>(integer())); };
  auto bit = [&] { d.write_bit(integer() != 0); };
  auto ref = [&] {
    const auto* p = next();
    const Handle h = p != nullptr ? handle_of(p->second) : kNoHandle;
    r.handles.write_handle(p != nullptr ? proxy_reference_code(p->first) : 4, will_be_written(h) ? h : kNoHandle);
  };
  auto text = [&] {
    const auto* p = next();
    d.write_text(p != nullptr ? p->second : std::string());
  };
  auto refs = [&](std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) ref();
  };
  // A list's count as the pairs hold it, held to the references that follow it: a
  // damaged count would otherwise give a record whose count and list disagree (or,
  // when it is huge, billions of empty references).
  auto listed = [&] {
    const std::int64_t n = integer();
    std::int64_t present = 0;
    for (std::size_t i = at; i < pairs.size() && present < n; ++i, ++present) {
      if (io::dxf::group_code_value_type(pairs[i].first) != io::dxf::GroupValueType::Handle) break;
    }
    return present;
  };
  auto counted_refs = [&] {
    const std::int64_t n = listed();
    d.write_bit_long(static_cast<std::int32_t>(n));
    refs(n);
  };
  auto flagged_refs = [&] {
    const std::int64_t n = listed();
    d.write_bit_long(static_cast<std::int32_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      const auto* p = next();
      d.write_bit(p != nullptr && p->first == 360);
      if (p != nullptr) --at;
      ref();
    }
  };
  auto action = [&] {
    const std::int64_t version = integer();
    // From AC1027 on a body holds no parameter-based part: its owned parameters and
    // value parameters stand in its action's lists instead (as the same drawing saved
    // in both forms holds them), so an action without lists takes its body's.
    const AssocParamBasedActionBody moved =
        v_ >= DwgVersion::AC1027 && static_cast<std::int16_t>(version) <= 1 ? body_parameters_of_action(u)
                                                                           : AssocParamBasedActionBody{};
    const bool carry = !moved.owned_param_handles.empty() || !moved.value_params.empty();
    d.write_bit_short(static_cast<std::int16_t>(carry ? 2 : version));
    bl(), ref(), ref(), bl(), bl();
    flagged_refs();  // the dependencies
    if (carry) {
      d.write_bit_long(0);
      d.write_bit_long(static_cast<std::int32_t>(moved.owned_param_handles.size()));
      for (Handle h : moved.owned_param_handles) r.handles.write_handle(3, will_be_written(h) ? h : kNoHandle);
      d.write_bit_long(0);
      write_assoc_value_params(streams, moved.value_params);
      return;
    }
    if (version <= 1) return;
    // Each list is preceded by a reserved long that is always 0.
    integer();
    d.write_bit_long(0);
    counted_refs();  // the parameters
    integer();
    d.write_bit_long(0);
    // The value parameters as a DXF read of the pairs takes them; the next subclass
    // starts after them.
    const io::dxf::GatheredSubclassObject g = io::dxf::gather_subclass_object(*u.raw_dxf_codes, u.handle);
    write_assoc_value_params(streams, io::dxf::read_assoc_action(g.pairs).value_params);
    const auto next = std::upper_bound(subclass_starts.begin(), subclass_starts.end(), at);
    at = next != subclass_starts.end() ? *next : pairs.size();
  };
  if (name == "ACDBASSOCDEPENDENCY" || name == "ACDBASSOCGEOMDEPENDENCY") {
    bs(), bl(), bit(), bit(), bit(), bit(), bl(), ref();
    const std::int64_t named = integer();
    d.write_bit(named != 0);
    if (named != 0) text();
    ref(), ref(), ref(), bl();
    if (name == "ACDBASSOCGEOMDEPENDENCY") {
      // The sub-entity: from AC1027 a kind stands for its class name; then its values
      // and the closing flag.
      bs(), bit();
      const auto* cls = next();
      const std::string upper = cls != nullptr ? ascii_upper(cls->second) : std::string();
      if (v_ >= DwgVersion::AC1027) {
        d.write_bit(false);
        d.write_bit_long(upper == "ACDBASSOCSINGLEEDGEPERSSUBENTID" ? 1 : upper == "ACDBASSOCASMBASEDENTITYPERSSUBENTID" ? 5 : 0);
      } else {
        d.write_text(cls != nullptr ? cls->second : std::string());
      }
      bool flag = false;
      for (int i = 0; i < 64; ++i) {
        const auto* p = next();
        if (p == nullptr) break;
        if (p->first == 290) {
          flag = integer_of(p->second) != 0;
          break;
        }
        d.write_bit_long(static_cast<std::int32_t>(integer_of(p->second)));
      }
      d.write_bit(flag);
    }
  } else if (name == "ACDBASSOCACTION") {
    action();
  } else if (name == "ACDBASSOCDIMDEPENDENCYBODY") {
    bs(), bs(), text(), bs();
  } else if (name == "ACDBASSOCNETWORK") {
    action();
    bs(), bl();
    flagged_refs();  // the actions
    counted_refs();
  } else {
    // The persistent sub-entity managers: every long, then (the associative one) its flag.
    const bool associative = name == "ACDBASSOCPERSSUBENTMANAGER";
    while (const auto* p = next()) {
      if (p->first == 290 && associative) {
        d.write_bit(integer_of(p->second) != 0);
        break;
      }
      d.write_bit_long(static_cast<std::int32_t>(integer_of(p->second)));
    }
  }
  finish(r);
}

}  // namespace dwgforge::io::dwg::dwg_out
