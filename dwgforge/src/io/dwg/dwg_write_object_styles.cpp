// Object records: layouts, the file's class list, dictionaries with a default,
// groups, table contents and fields, dictionary variables, table styles and
// multileader styles.
#include "io/dwg/objects_writer.h"
#include "tables/writer_selections.h"

namespace dwgforge::io::dwg::dwg_out {
void ObjectsWriter::write_layout(const PageSetup& l, bool sheet) {
  // Up to AC1015 a layout is numbered through its class, as the files of those
  // versions number it; from AC1018 it has its fixed type.
  const std::uint16_t type = !sheet                       ? class_number("PLOTSETTINGS", "AcDbPlotSettings")
                             : v_ <= DwgVersion::AC1015 ? class_number("LAYOUT", "AcDbLayout")
                                                         : kLayoutObject;
  Record r = begin(type, l.handle);
  object_header(r, l.owner, l.reactors, l.xdictionary);
  BitWriter& d = r.data;
  d.write_text(l.page_setup_name);
  d.write_text(l.printer);
  d.write_bit_short(static_cast<std::int16_t>(l.plot_flags | (sheet && l.name == "Model" ? 1024 : 0)));
  for (double m : l.margins) d.write_bit_double(m);
  d.write_bit_double(l.paper_width);
  d.write_bit_double(l.paper_height);
  d.write_text(l.paper_size);
  d.write_bit_double(l.origin_x);
  d.write_bit_double(l.origin_y);
  d.write_bit_short(l.paper_units);
  d.write_bit_short(l.rotation);
  d.write_bit_short(l.plot_type);
  for (double w : l.window) d.write_bit_double(w);
  if (v_ <= DwgVersion::AC1015) d.write_text(l.plot_view_name);
  d.write_bit_double(l.numerator);
  d.write_bit_double(l.denominator);
  d.write_text(l.style_sheet);
  d.write_bit_short(l.scale_type);
  d.write_bit_double(l.scale_factor);
  d.write_bit_double(l.image_origin_x);
  d.write_bit_double(l.image_origin_y);
  if (v_ >= DwgVersion::AC1018) {
    d.write_bit_short(l.shade_mode);
    d.write_bit_short(l.shade_level);
    d.write_bit_short(l.shade_dpi);
    Handle view = will_be_written(l.plot_view) ? l.plot_view : kNoHandle;
    if (view == kNoHandle && !l.plot_view_name.empty()) {
      if (const ViewRecord* rec = doc_.views.get(l.plot_view_name)) view = will_be_written(rec->handle) ? rec->handle : 0;
    }
    r.handles.write_handle(5, view);
  }
  if (v_ >= DwgVersion::AC1021) r.handles.write_handle(4, will_be_written(l.visual_style) ? l.visual_style : 0);
  if (!sheet) {
    finish(r);
    return;
  }
  d.write_text(l.name);
  d.write_bit_short(l.tab_order);
  d.write_bit_short(l.layout_flags);
  d.write_3bit_double(l.ucs_origin);
  d.write_2raw_double(l.limits_min);
  d.write_2raw_double(l.limits_max);
  d.write_3bit_double(l.insertion_base);
  d.write_3bit_double(l.ucs_x);
  d.write_3bit_double(l.ucs_y);
  d.write_bit_double(l.elevation);
  d.write_bit_short(l.ortho_type);
  d.write_3bit_double(l.extents_min);
  d.write_3bit_double(l.extents_max);
  // From AC1018 the sheet lists its viewport entities, those the file holds.
  std::vector<Handle> viewports;
  if (v_ >= DwgVersion::AC1018) {
    for (Handle h : l.viewports ? *l.viewports : doc_.block_viewports(l.block_record).value_or(std::vector<Handle>{}))
      if (will_be_written(h)) viewports.push_back(h);
    d.write_bit_long(static_cast<std::int32_t>(viewports.size()));
  }
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  r.handles.write_handle(4, kept(l.block_record));
  r.handles.write_handle(4, kept(l.last_viewport));
  r.handles.write_handle(5, kept(l.base_ucs));
  r.handles.write_handle(5, kept(l.named_ucs));
  for (Handle h : viewports) r.handles.write_handle(4, h);
  finish(r);
}

std::uint16_t ObjectsWriter::class_number(const std::string& dxf_name, const char* cpp_name, bool entity) {
  if (EntityChunkResult* chunk = tl_chunk) {
    for (const ClassDefinition& c : classes_) {
      if (eq_ignore_ascii_case(c.dxf_name, dxf_name)) return static_cast<std::uint16_t>(c.class_number);
    }
    chunk->needs_calling_thread = true;
    return 0;
  }
  ClassDefinition& c = file_class(dxf_name, cpp_name, entity);
  // Whether a class's records are entities is the file's, whatever the drawing said.
  c.item_class_id = entity ? kEntityClassId : kObjectClassId;
  return static_cast<std::uint16_t>(c.class_number);
}

void ObjectsWriter::count_class_record(std::uint16_t type) {
  if (type < 500) return;
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    if (classes_[i].class_number != static_cast<std::int16_t>(type)) continue;
    if (EntityChunkResult* chunk = tl_chunk) {
      ++chunk->class_counts[i];
    } else {
      ++classes_[i].instance_count;
    }
    return;
  }
}

// The file's class of that name, added (with no instances yet) when it is new: the
// drawing's own row gives the names and flags; the number is the file's, and so is
// whether its records are entities. Names are matched in any letter case, as the class
// table matches them: a drawing's "Vendor_Record" is the class a record asks for as
// "VENDOR_RECORD", not a second one.
ClassDefinition& ObjectsWriter::file_class(const std::string& dxf_name, const char* cpp_name, bool entity) {
  for (ClassDefinition& c : classes_) {
    if (eq_ignore_ascii_case(c.dxf_name, dxf_name)) return c;
  }
  if (EntityChunkResult* chunk = tl_chunk) {
    // A new class is numbered on the calling thread only.
    chunk->needs_calling_thread = true;
    thread_local ClassDefinition scratch;
    scratch = ClassDefinition{};
    return scratch;
  }
  const ClassDefinition* own = doc_.classes.get_by_name(dxf_name);
  ClassDefinition c = own != nullptr ? *own : classes::standard_class(dxf_name, cpp_name);
  c.class_number = static_cast<std::int16_t>(500 + classes_.size());
  c.item_class_id = entity ? kEntityClassId : kObjectClassId;
  c.instance_count = 0;
  classes_.push_back(std::move(c));
  return classes_.back();
}

void ObjectsWriter::seed_document_classes() {
  const bool standard_only = v_ <= DwgVersion::AC1024 && doc_.source_version != v_;
  for (const ClassDefinition& own : doc_.classes) {
    if (own.dxf_name.empty()) continue;
    if (standard_only && !is_standard_class_name(own.dxf_name)) continue;
    file_class(own.dxf_name, own.cpp_class_name.c_str(), own.item_class_id == kEntityClassId);
  }
  if (!standard_only) return;
  // After the standard classes it keeps, a drawing written to an older version than
  // its own numbers the classes its contents need in the order the drawing holds
  // them: its entities, then its objects, then the field classes. (The classes of
  // records kept as stored bytes follow when those records are settled, in the same
  // order.)
  for (const std::string& name : doc_.class_names_in_use()) {
    const ClassDefinition* catalogued = classes::catalogued_class(name);
    if (catalogued == nullptr) continue;
    const ClassDefinition* own = doc_.classes.get_by_name(name);
    const ClassDefinition& known = own != nullptr ? *own : *catalogued;
    file_class(known.dxf_name, known.cpp_class_name.c_str(), known.item_class_id == kEntityClassId);
  }
}

void ObjectsWriter::write_dictionary_with_default(const DictionaryWithDefault& d) {
  // A null entry stays; one naming an object that is not written drops out.
  std::vector<std::pair<std::string, Handle>> kept;
  for (const auto& entry : d.entries) {
    if (entry.second == kNoHandle || will_be_written(entry.second)) kept.push_back(entry);
  }
  Record r = begin(class_number("ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"), d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  r.data.write_bit_short(d.cloning);
  r.data.write_byte(d.hard_owner ? 1 : 0);
  for (const auto& [name, h] : kept) {
    r.data.write_text(name);
    r.handles.write_handle(2, h);
  }
  r.handles.write_handle(5, will_be_written(d.default_handle) ? d.default_handle : kNoHandle);
  finish(r);
  for (const auto& entry : kept) {
    if (entry.second != kNoHandle) pending_.push_back(entry.second);
  }
}

void ObjectsWriter::write_group(const Group& g) {
  // Members that are not written would be dangling references: they drop out.
  std::vector<Handle> entities;
  for (Handle h : g.entities) {
    if (will_be_written(h)) entities.push_back(h);
  }
  Record r = begin(kGroup, g.handle);
  object_header(r, g.owner_handle, g.reactors, g.xdictionary_handle);
  r.data.write_text(g.description);
  r.data.write_bit_short(g.unnamed ? 1 : 0);
  r.data.write_bit_short(g.selectable ? 1 : 0);
  r.data.write_bit_long(static_cast<std::int32_t>(entities.size()));
  for (Handle h : entities) r.handles.write_handle(5, h);
  finish(r);
}

// The streams of a record that holds table values, with the file's references and
// text styles.
TableRecordStreams ObjectsWriter::table_streams(Record& r) {
  return {r.data, r.handles, [this](std::optional<Handle> h) { return h && will_be_written(*h) ? *h : kNoHandle; },
          [this](std::optional<Handle> h, const std::string& name) -> Handle {
            if (h && will_be_written(*h)) return *h;
            if (name.empty()) return kNoHandle;
            auto it = styles_.find(ascii_upper(current_name(renamed_styles_, name)));
            return it != styles_.end() ? it->second : kNoHandle;
          }};
}

// A table content kept as its pairs: read back from them, in the layout of their
// values, and written as the table content of a table.
void ObjectsWriter::write_table_content_object(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> body;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) { body.emplace_back(code, t); });
  Table t;
  take_table_content(t, table_content_of_pairs(body, table_content_pairs_layout(body).value_or(DwgVersion::AC1018)));
  // The ranges as a table read from a drawing holds them: within the grid, each once,
  // and the cells inside marked.
  normalize_merged_cells(t);
  Record r = begin(class_number("TABLECONTENT", "AcDbTableContent"), u.handle);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  TableRecordStreams streams = table_streams(r);
  write_table_content(streams, t);
  finish(r);
}

// A field: its code and evaluation state (the format text up to AC1018, the value's
// own format when the field has none), its value and keyed values, then its child
// fields and the objects it names. The record carries no reactors and no extension
// dictionary.
void ObjectsWriter::write_field(const Field& f) {
  Record r = begin(class_number("FIELD", "AcDbField"), f.handle);
  bare_object_header(r, f.owner_handle);
  BitWriter& d = r.data;
  d.write_text(f.evaluator_id);
  d.write_text(f.field_code);
  d.write_bit_long(static_cast<std::int32_t>(f.child_handles.size()));
  d.write_bit_long(static_cast<std::int32_t>(f.object_handles.size()));
  if (v_ <= DwgVersion::AC1018) d.write_text(f.format.empty() ? f.value.format : f.format);
  d.write_bit_long(f.evaluation_option_flags);
  d.write_bit_long(f.filing_option_flags);
  d.write_bit_long(f.field_state_flags);
  d.write_bit_long(f.evaluation_status);
  d.write_bit_long(f.evaluation_error_code);
  d.write_text(f.evaluation_error_message);
  TableRecordStreams streams = table_streams(r);
  const bool keep_general = v_ >= DwgVersion::AC1021;
  // From AC1021 the record has no format text of its own: a value without a format
  // carries the field's, so that it is not lost.
  if (keep_general && f.value.format.empty() && !f.format.empty()) {
    CellValue value = f.value;
    value.format = f.format;
    write_cell_value(streams, value, keep_general);
  } else {
    write_cell_value(streams, f.value, keep_general);
  }
  d.write_text(f.value_string);
  d.write_bit_long(f.value_string_length);
  d.write_bit_long(static_cast<std::int32_t>(f.data.size()));
  for (const auto& [key, value] : f.data) {
    d.write_text(key);
    write_cell_value(streams, value, keep_general);
  }
  for (Handle h : f.child_handles) r.handles.write_handle(3, will_be_written(h) ? h : kNoHandle);
  for (Handle h : f.object_handles) r.handles.write_handle(5, will_be_written(h) ? h : kNoHandle);
  finish(r);
}

// The list of a drawing's fields: their count, the flag, and each field the file
// holds (the others are left out of the list). The record carries no reactors and no
// extension dictionary.
void ObjectsWriter::write_field_list(const FieldList& f) {
  Record r = begin(class_number("FIELDLIST", "AcDbFieldList"), f.handle);
  bare_object_header(r, f.owner_handle);
  std::vector<Handle> held;
  // A field is an object of the drawing: a handle the file gives another record is
  // no field of the list.
  for (Handle h : f.fields) {
    if (doc_.object(h) != nullptr && will_be_written(h)) held.push_back(h);
  }
  r.data.write_bit_long(static_cast<std::int32_t>(held.size()));
  r.data.write_bit(f.flag);
  for (Handle h : held) r.handles.write_handle(4, h);
  finish(r);
}

// A table's cell geometry: the row and column counts, then per cell its flag, widths
// with gap, reference and content geometries. The cell and geometry counts written are
// those the record holds, whatever counts the file it came from stated.
void ObjectsWriter::write_table_geometry(const Auxiliary& a) {
  const auto* g = std::get_if<TableGeometryData>(&a.data);
  if (g == nullptr) return;
  Record r = begin(class_number("TABLEGEOMETRY", "AcDbTableGeometry"), a.handle);
  object_header(r, a.owner_handle, a.reactors, a.xdictionary_handle);
  BitWriter& d = r.data;
  d.write_bit_long(g->row_count);
  d.write_bit_long(g->column_count);
  d.write_bit_long(static_cast<std::int32_t>(g->cells.size()));
  for (const TableGeometryCell& c : g->cells) {
    d.write_bit_long(c.flags);
    d.write_bit_double(c.width);
    d.write_bit_double(c.height);
    r.handles.write_handle(4, will_be_written(c.geometry_handle) ? c.geometry_handle : kNoHandle);
    d.write_bit_long(static_cast<std::int32_t>(c.contents.size()));
    for (const CellContentGeometry& k : c.contents) {
      d.write_3bit_double(k.distance_to_top_left);
      d.write_3bit_double(k.distance_to_center);
      for (double x : {k.width, k.height, k.outer_width, k.outer_height}) d.write_bit_double(x);
      d.write_bit_long(k.flags);
    }
  }
  finish(r);
}

// An id buffer (class version, then its handles), an index or a layer index (the
// time stamp, then each layer's entry), a break data record (its value, break points
// and two references, its owner as an offset below its own handle); a dummy or a long
// transaction, under their fixed types, and the other marker kinds, under their
// classes, are their header alone.
void ObjectsWriter::write_small_object(const Auxiliary& a) {
  constexpr std::uint16_t kDummyObject = 75, kLongTransaction = 76;
  struct Class {
    AuxiliaryKind kind;
    const char* dxf;
    const char* cpp;
  };
  static constexpr Class kClasses[] = {
      {AuxiliaryKind::IdBuffer, "IDBUFFER", "AcDbIdBuffer"},
      {AuxiliaryKind::Index, "INDEX", "AcDbIndex"},
      {AuxiliaryKind::LayerIndex, "LAYER_INDEX", "AcDbLayerIndex"},
      {AuxiliaryKind::BreakPointRef, "BREAKPOINTREF", "AcDbBreakPointRef"},
      {AuxiliaryKind::BreakData, "BREAKDATA", "AcDbBreakData"},
      {AuxiliaryKind::AcdsRecord, "ACDSRECORD", "AcDsRecord"},
      {AuxiliaryKind::AcdsSchema, "ACDSSCHEMA", "AcDsSchema"},
      {AuxiliaryKind::ObjectPtr, "OBJECT_PTR", "CAseDLPNTableRecord"},
      {AuxiliaryKind::PartialViewingFilter, "PARTIAL_VIEWING_FILTER", "OdDbPartialViewingFilter"},
  };
  std::uint16_t type = a.kind == AuxiliaryKind::Dummy ? kDummyObject : kLongTransaction;
  for (const Class& c : kClasses) {
    if (c.kind == a.kind) type = class_number(c.dxf, c.cpp);
  }
  Record r = begin(type, a.handle);
  if (a.kind == AuxiliaryKind::BreakData) {
    object_header(r, a.owner_handle, a.reactors, a.xdictionary_handle, false, OwnerReference::OffsetBelow);
  } else {
    object_header(r, a.owner_handle, a.reactors, a.xdictionary_handle);
  }
  BitWriter& d = r.data;
  auto kept = [&](Handle h) { return will_be_written(h) ? h : kNoHandle; };
  if (const auto* ids = std::get_if<IdBufferData>(&a.data)) {
    d.write_byte(ids->class_version);
    d.write_bit_long(static_cast<std::int32_t>(ids->ids.size()));
    for (Handle h : ids->ids) r.handles.write_handle(4, kept(h));
  } else if (const auto* index = std::get_if<IndexData>(&a.data)) {
    d.write_bit_long(index->stamp.day);
    d.write_bit_long(index->stamp.milliseconds);
  } else if (const auto* layers = std::get_if<LayerIndexData>(&a.data)) {
    d.write_bit_long(layers->stamp.day);
    d.write_bit_long(layers->stamp.milliseconds);
    d.write_bit_long(static_cast<std::int32_t>(layers->entries.size()));
    for (const LayerIndexEntry& e : layers->entries) {
      d.write_bit_long(e.index);
      d.write_text(e.layer_name);
      r.handles.write_handle(5, kept(e.id_buffer_handle));
    }
  } else if (const auto* breaks = std::get_if<BreakData>(&a.data)) {
    d.write_bit_short(breaks->value_70);
    d.write_bit_long(static_cast<std::int32_t>(breaks->references.size()));
    for (const BreakPointReference& p : breaks->references) {
      d.write_bit_short(static_cast<std::int16_t>(p.value_71));
      d.write_bit(p.flag);
      d.write_bit_long(p.value_91);
      d.write_bit_short(p.value_72);
      d.write_bit_long(p.second_long);
      d.write_3bit_double(p.first_point);
      d.write_3bit_double(p.second_point);
      d.write_bit_short(p.last_short);
    }
    r.handles.write_handle(4, kept(breaks->associated_handle));
    r.handles.write_handle(4, kept(breaks->second_handle));
  }
  finish(r);
}

void ObjectsWriter::write_placeholder(const PlaceHolder& p) {
  Record r = begin(kPlaceholder, p.handle);
  object_header(r, p.owner_handle, p.reactors, p.xdictionary_handle);
  finish(r);
}

void ObjectsWriter::write_dictionary_variable(const DictionaryVariable& v) {
  Record r = begin(class_number("DICTIONARYVAR", "AcDbDictionaryVar"), v.handle);
  object_header(r, v.owner_handle, v.reactors, v.xdictionary_handle);
  r.data.write_byte(static_cast<std::uint8_t>(v.schema_number));
  r.data.write_text(v.value);
  finish(r);
}

// Table styles carry their colours in the AC1018 form in every version.
static void write_style_color(BitWriter& d, const Color& c) {
  d.write_bit_short(0);
  d.write_bit_long(static_cast<std::int32_t>(color_value(c)));
  d.write_byte(0);
}

// The text style a converted row names: its own when the document holds it, else the
// one of its name, else "Standard", else the first style with a handle.
Handle ObjectsWriter::row_text_style(const TableRowStyle& row) const {
  if (row.text_style_handle && *row.text_style_handle != kNoHandle) {
    for (const auto& e : doc_.text_styles)
      if (e.record.handle == *row.text_style_handle) return e.record.handle;
  }
  if (const auto* named = doc_.text_styles.get(row.text_style_name); named != nullptr && named->handle != kNoHandle)
    return named->handle;
  if (standard_style_ != kNoHandle) return standard_style_;
  for (const auto& e : doc_.text_styles)
    if (e.record.handle != kNoHandle) return e.record.handle;
  return kNoHandle;
}

void ObjectsWriter::write_legacy_row_style(Record& r, const TableRowStyle& row) {
  BitWriter& d = r.data;
  r.handles.write_handle(5, row.text_style_handle && will_be_written(*row.text_style_handle) ? *row.text_style_handle
                                                                                               : row_text_style(row));
  d.write_bit_double(row.text_height);
  d.write_bit_short(row.alignment);
  write_style_color(d, row.text_color);
  write_style_color(d, row.fill_color);
  d.write_bit(row.fill_enabled);
  for (const TableBorderStyle& b : row.borders) {
    d.write_bit_short(b.line_weight.to_code());
    d.write_bit(!b.invisible);
    write_style_color(d, b.color);
  }
  if (v_ == DwgVersion::AC1021) {
    d.write_bit_long(row.data_type);
    d.write_bit_long(row.unit_type);
    d.write_text(row.format_string);
  }
}

void ObjectsWriter::write_cell_style(Record& r, const TableStyleCellStyle& s) {
  BitWriter& d = r.data;
  d.write_bit_long(s.style_type);
  d.write_bit_short(s.data_flags);
  if (s.data_flags != 0) {
    const TableStyleContentFormat& f = s.content_format;
    d.write_bit_long(s.property_override_flags);
    d.write_bit_long(s.merge_flags);
    write_style_color(d, s.background_color);
    d.write_bit_long(s.content_layout_flags);
    d.write_bit_long(f.property_override_flags);
    d.write_bit_long(f.property_flags);
    d.write_bit_long(f.value_data_type);
    d.write_bit_long(f.value_unit_type);
    d.write_text(f.value_format);
    d.write_bit_double(f.rotation);
    d.write_bit_double(f.block_scale);
    d.write_bit_long(f.alignment);
    write_style_color(d, f.content_color);
    r.handles.write_handle(5, f.text_style_handle);
    d.write_bit_double(f.text_height);
    d.write_bit_short(s.margin_override_flags);
    if (s.margin_override_flags != 0) {
      for (double m : {s.vertical_margin, s.horizontal_margin, s.bottom_margin, s.right_margin,
                       s.margin_horizontal_spacing, s.margin_vertical_spacing})
        d.write_bit_double(m);
    }
    const std::size_t borders = std::min<std::size_t>(s.borders.size(), 6);
    d.write_bit_long(static_cast<std::int32_t>(borders));
    for (std::size_t i = 0; i < borders; ++i) {
      const TableStyleBorder& b = s.borders[i];
      d.write_bit_long(b.edge_flags);
      // A border of no edge is its edge flags alone; any other carries its
      // properties, whatever edges it names (a DXF may give several).
      if (b.edge_flags == 0) continue;
      d.write_bit_long(b.property_override_flags);
      d.write_bit_long(b.border_type);
      write_style_color(d, b.color);
      d.write_bit_long(b.line_weight.to_code());
      r.handles.write_handle(5, will_be_written(b.linetype_handle) ? b.linetype_handle : kNoHandle);
      d.write_bit_long(b.invisible ? 1 : 0);
      d.write_bit_double(b.double_line_spacing);
    }
  }
  d.write_bit_long(s.style_id);
  d.write_bit_long(s.style_class);
  d.write_text(s.name);
}

// Up to AC1021 a style is its three rows; from AC1024 its table cell style and named
// cell styles, made from the rows when the style has none of its own.
void ObjectsWriter::write_table_style(const TableStyle& t) {
  Record r = begin(class_number("TABLESTYLE", "AcDbTableStyle"), t.handle);
  object_header(r, t.owner_handle, t.reactors, t.xdictionary_handle);
  BitWriter& d = r.data;
  const bool title = (t.flags & 1) != 0 || t.title_suppressed;
  const bool header = (t.flags & 2) != 0 || t.header_suppressed;
  auto flags = static_cast<std::int16_t>((t.flags & 0xFFF5) | (title ? 1 : 0) | (header ? 2 : 0));
  if (v_ < DwgVersion::AC1024) {
    d.write_text(t.description);
    d.write_bit_short(t.flow_direction);
    d.write_bit_short(flags);
    d.write_bit_double(t.horizontal_cell_margin);
    d.write_bit_double(t.vertical_cell_margin);
    d.write_bit(title);
    d.write_bit(header);
    write_legacy_row_style(r, t.data_row);
    write_legacy_row_style(r, t.title_row);
    write_legacy_row_style(r, t.header_row);
    finish(r);
    return;
  }
  // A cell style whose text style the drawing does not hold (or that names none)
  // points at "Standard", else at the first text style with a handle; the table's
  // own cell style keeps a handle of 0.
  auto resolved = [&](TableStyleCellStyle s) {
    s.content_format.text_style_handle = cell_style_text_style_fallback(doc_, s.content_format.text_style_handle);
    return s;
  };
  d.write_byte(static_cast<std::uint8_t>(t.version));
  d.write_text(t.description);
  d.write_bit_long(flags);
  d.write_bit_long(static_cast<std::int32_t>(t.stored_long));
  r.handles.write_handle(3, will_be_written(t.template_handle) ? t.template_handle : kNoHandle);
  if (t.table_cell_style) {
    const bool names_a_style = t.table_cell_style->content_format.text_style_handle != kNoHandle;
    write_cell_style(r, names_a_style ? resolved(*t.table_cell_style) : *t.table_cell_style);
  } else {
    TableStyleCellStyle table;
    table.style_type = 5;
    table.data_flags = 1;
    table.background_color = Color::none();
    table.content_layout_flags = 1;
    table.content_format.value_data_type = 512;
    table.content_format.block_scale = 1.0;
    table.content_format.alignment = 1;
    table.content_format.content_color = Color::by_block();
    table.content_format.text_height = 0.18;
    table.margin_override_flags = 1;
    table.vertical_margin = t.vertical_cell_margin;
    table.horizontal_margin = t.horizontal_cell_margin;
    table.bottom_margin = t.vertical_cell_margin;
    table.right_margin = t.horizontal_cell_margin;
    table.margin_horizontal_spacing = table.margin_vertical_spacing = 0.18;
    table.style_id = 4;
    table.style_class = 2;
    table.name = "Table";
    write_cell_style(r, table);
  }
  if (!t.cell_styles.empty()) {
    // The count is a signed long: a longer list writes as many entries as it can say.
    const std::size_t count = std::min<std::size_t>(t.cell_styles.size(), 2147483647);
    d.write_bit_long(static_cast<std::int32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
      d.write_bit_long(static_cast<std::int32_t>(t.cell_styles[i].id));
      write_cell_style(r, resolved(t.cell_styles[i].style));
    }
    finish(r);
    return;
  }
  // The rows as the three standard cell styles, title first.
  struct Converted {
    const TableRowStyle* row;
    std::int32_t id, style_class, merge_flags;
    const char* name;
  };
  const Converted rows[3] = {{&t.title_row, 1, 1, 0x8000, "_TITLE"},
                             {&t.header_row, 2, 1, 0, "_HEADER"},
                             {&t.data_row, 3, 2, 0, "_DATA"}};
  d.write_bit_long(3);
  for (const Converted& c : rows) {
    const TableRowStyle& row = *c.row;
    TableStyleCellStyle s;
    s.style_type = 5;
    s.data_flags = 1;
    s.merge_flags = c.merge_flags;
    // A cell style fills with its background colour; a row without fill has None.
    s.background_color = row.fill_enabled ? row.fill_color : Color::none();
    s.content_layout_flags = 1;
    s.content_format.value_data_type = row.data_type;
    s.content_format.value_unit_type = row.unit_type;
    s.content_format.value_format = row.format_string;
    s.content_format.block_scale = 1.0;
    s.content_format.alignment = row.alignment;
    s.content_format.content_color = row.text_color;
    s.content_format.text_height = row.text_height;
    s.content_format.text_style_handle = row_text_style(row);
    for (std::size_t i = 0; i < row.borders.size(); ++i) {
      const TableBorderStyle& b = row.borders[i];
      TableStyleBorder out;
      out.edge_flags = 1 << i;
      out.property_override_flags = static_cast<std::int32_t>(b.override_flags);
      out.border_type = static_cast<std::int16_t>(b.border_type);
      out.color = b.color;
      out.line_weight = b.line_weight;
      out.invisible = b.invisible;
      out.double_line_spacing = b.double_spacing;
      s.borders.push_back(out);
    }
    s.style_id = c.id;
    s.style_class = c.style_class;
    s.name = c.name;
    d.write_bit_long(c.id);
    write_cell_style(r, s);
  }
  finish(r);
}

void ObjectsWriter::write_mleader_style(const MultiLeaderStyle& m) {
  auto href = [&](const std::optional<Handle>& h) { return h && will_be_written(*h) ? *h : kNoHandle; };
  auto color = [](std::int32_t packed) { return cmc_value_color(static_cast<std::uint32_t>(packed)); };
  Record r = begin(class_number("MLEADERSTYLE", "AcDbMLeaderStyle"), m.handle);
  object_header(r, m.owner_handle, m.reactors, m.xdictionary_handle);
  BitWriter& d = r.data;
  if (v_ >= DwgVersion::AC1024) d.write_bit_short(2);
  d.write_bit_short(m.content_type);
  d.write_bit_short(m.draw_multileader_order);
  d.write_bit_short(m.draw_leader_order);
  d.write_bit_long(m.max_leader_points);
  d.write_bit_double(m.first_segment_angle);
  d.write_bit_double(m.second_segment_angle);
  d.write_bit_short(m.leader_line_type);
  d.write_color(color(m.leader_line_color));
  r.handles.write_handle(5, href(m.leader_linetype));
  d.write_bit_long(m.leader_line_weight);
  d.write_bit(m.landing_enabled);
  d.write_bit_double(m.landing_gap);
  d.write_bit(m.dogleg_enabled);
  d.write_bit_double(m.dogleg_length);
  d.write_text(m.description);
  r.handles.write_handle(5, href(m.arrowhead));
  d.write_bit_double(m.arrowhead_size);
  d.write_text(m.default_text);
  r.handles.write_handle(5, href(m.text_style));
  d.write_bit_short(m.text_left_attachment);
  d.write_bit_short(m.text_right_attachment);
  d.write_bit_short(m.text_angle_type);
  d.write_bit_short(m.text_alignment_type);
  d.write_color(color(m.text_color));
  d.write_bit_double(m.text_height);
  d.write_bit(m.frame_text);
  d.write_bit(m.text_always_left);
  d.write_bit_double(m.align_space);
  r.handles.write_handle(5, href(m.block_content));
  d.write_color(color(m.block_color));
  d.write_bit_double(m.block_scale_x);
  d.write_bit_double(m.block_scale_y);
  d.write_bit_double(m.block_scale_z);
  d.write_bit(m.block_scale_enabled);
  d.write_bit_double(m.block_rotation);
  d.write_bit(m.block_rotation_enabled);
  d.write_bit_short(m.block_connection_type);
  d.write_bit_double(m.scale);
  d.write_bit(m.overwrite_property);
  d.write_bit(m.annotative);
  d.write_bit_double(m.break_gap_size);
  if (v_ >= DwgVersion::AC1024) {
    d.write_bit_short(m.text_attachment_direction.value_or(0));
    d.write_bit_short(m.text_bottom_attachment.value_or(9));
    d.write_bit_short(m.text_top_attachment.value_or(9));
  }
  if (v_ >= DwgVersion::AC1027) d.write_bit(m.unknown_298.value_or(false));
  finish(r);
}

// The data block of an extended record: each value after its 16-bit group code, laid

}  // namespace dwgforge::io::dwg::dwg_out
