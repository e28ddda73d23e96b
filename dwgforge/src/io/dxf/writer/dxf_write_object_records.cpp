// The OBJECTS section's records: fields, auxiliary and context data, stub objects,
// constraint groups, each object to its writer, the ACDSDATA section and the OBJECTS
// section itself.
#include "io/dxf/writer/record_writer.h"

#include <algorithm>

#include "document/advanced_material.h"

#include "io/dwg/table_content_pairs.h"

namespace dwgforge::io::dxf::dxf_out {

// A field: the head, the evaluator and the field code (in 250-character pieces under
// 3, the last under 2), the child fields and referenced objects, the format up to
// AC1018, the evaluation state, the keyed data and the value, each value closed by its
// end marker from AC1021 on.
void write_field(Writer& w, const Field& f) {
  PairWriter& out = w.out;
  object_head(w, "FIELD", f, "AcDbField");
  const bool r2007 = at_least(w.version, DwgVersion::AC1021);
  auto value = [&](const CellValue& v) {
    w.cell_value(v, false);
    if (r2007) out.text(304, "ACVALUE_END");
  };
  out.text(1, f.evaluator_id);
  w.chunked_text(f.field_code, 3, 2);
  out.i32(90, static_cast<std::int64_t>(f.child_handles.size()));
  for (Handle h : f.child_handles) out.handle(360, h);
  out.i32(97, static_cast<std::int64_t>(f.object_handles.size()));
  for (Handle h : f.object_handles) out.handle(331, h);
  if (!r2007) out.text(4, !f.format.empty() ? f.format : f.value.format);
  out.i32(91, f.evaluation_option_flags);
  out.i32(92, f.filing_option_flags);
  out.i32(94, f.field_state_flags);
  out.i32(95, f.evaluation_status);
  out.i32(96, f.evaluation_error_code);
  out.text(300, f.evaluation_error_message);
  out.i32(93, static_cast<std::int64_t>(f.data.size()));
  for (const auto& [key, v] : f.data) {
    out.text(6, key);
    value(v);
  }
  out.text(7, "ACFD_FIELD_VALUE");
  value(f.value);
  out.text(301, f.value_string);
  out.i32(98, f.value_string_length);
}

// The head of a stub or auxiliary object: its reactors as stored, its extension
// dictionary whenever it has one (a 0 one too), its owner, then the subclass marker
// when there is one.
template <typename Record>
void stub_head(Writer& w, std::string_view name, const Record& r, std::string_view subclass) {
  write_object_head(w.out, name, r.handle, r.reactors, r.xdictionary_handle, r.owner_handle);
  if (!subclass.empty()) w.out.text(100, subclass);
}

// The small index, buffer, break and table-geometry objects: the head and subclass,
// then the kind's data in the order its reader takes it back.
void write_auxiliary(Writer& w, const Auxiliary& a) {
  PairWriter& out = w.out;
  static constexpr std::pair<AuxiliaryKind, std::string_view> kSubclasses[] = {
      {AuxiliaryKind::Index, "AcDbIndex"},
      {AuxiliaryKind::IdBuffer, "AcDbIdBuffer"},
      {AuxiliaryKind::LayerIndex, "AcDbIndex"},
      {AuxiliaryKind::BreakData, "AcDbBreakData"},
      {AuxiliaryKind::BreakPointRef, "AcDbBreakPointRef"},
      {AuxiliaryKind::CellStyleMap, "AcDbCellStyleMap"},
      {AuxiliaryKind::TableGeometry, "AcDbTableGeometry"},
      {AuxiliaryKind::AcdsRecord, "AcDsRecord"},
      {AuxiliaryKind::AcdsSchema, "AcDsSchema"},
      {AuxiliaryKind::LongTransaction, "AcDbLongTransaction"},
      {AuxiliaryKind::ObjectPtr, "CAseDLPNTableRecord"},
      {AuxiliaryKind::PartialViewingFilter, "AcDbFilter"},
  };
  std::string_view subclass;
  for (const auto& [k, name] : kSubclasses)
    if (k == a.kind) subclass = name;
  stub_head(w, auxiliary_dxf_name(a.kind), a, subclass);
  if (const auto* d = std::get_if<IndexData>(&a.data)) {
    out.real(40, julian_of(d->stamp));
  } else if (const auto* ids = std::get_if<IdBufferData>(&a.data)) {
    for (Handle h : ids->ids) out.handle(330, h);
  } else if (const auto* l = std::get_if<LayerIndexData>(&a.data)) {
    out.real(40, julian_of(l->stamp));
    out.text(100, "AcDbLayerIndex");
    out.integer(90, 0);  // the entry count stands as 0; the entries follow by themselves
    for (const LayerIndexEntry& e : l->entries) {
      out.text(8, e.layer_name);
      out.handle(360, e.id_buffer_handle);
      out.integer(90, e.index);
    }
  } else if (const auto* b = std::get_if<BreakData>(&a.data)) {
    out.integer(70, b->value_70);
    out.handle(330, b->associated_handle);
    out.integer(90, static_cast<std::int64_t>(b->references.size()));
    for (const BreakPointReference& r : b->references) {
      out.text(100, "AcDbBreakPointRef");
      out.integer(71, r.value_71);
      out.integer(72, r.value_72);
      out.integer(91, r.value_91);
      out.point(10, r.first_point);
      out.point(11, r.second_point);
    }
  } else if (const auto* m = std::get_if<CellStyleMapData>(&a.data)) {
    out.integer(90, static_cast<std::int64_t>(m->styles.size()));
    for (const TableStyleCellStyle& s : m->styles) write_cell_style_pairs(s, out, true);
  } else if (const auto* g = std::get_if<TableGeometryData>(&a.data)) {
    out.integer(90, g->row_count);
    out.integer(91, g->column_count);
    out.integer(92, static_cast<std::int64_t>(g->cells.size()));
    for (const TableGeometryCell& c : g->cells) {
      out.integer(93, c.flags);
      out.real(40, c.width);
      out.real(41, c.height);
      out.handle(330, c.geometry_handle);
      out.integer(94, static_cast<std::int64_t>(c.contents.size()));
      for (const CellContentGeometry& k : c.contents) {
        out.point(10, k.distance_to_top_left);
        out.point(11, k.distance_to_center);
        out.real(43, k.width);
        out.real(44, k.height);
        out.real(45, k.outer_width);
        out.real(46, k.outer_height);
        out.integer(95, k.flags);
      }
    }
  }
}

// An annotation-scale context: the common context values, the scale, then the part of
// its class under the markers its reader takes them from. Its head names its reactors
// and owner, never an extension dictionary.
void write_context_data(Writer& w, const ContextData& c) {
  PairWriter& out = w.out;
  write_object_head(out, context_data_dxf_name(c.kind), c.handle, c.reactors, std::nullopt, c.owner_handle);
  out.text(100, "AcDbObjectContextData");
  out.integer(70, c.version);
  out.boolean(290, c.is_default);
  out.text(100, "AcDbAnnotScaleObjectContextData");
  out.handle(340, c.scale_handle);
  auto text = [&](const TextContext& t) {
    out.integer(70, t.value_70);
    out.real(50, t.rotation);
    out.point2(10, t.first_point);
    out.point2(11, t.second_point);
  };
  // A multiline text context, under the scale's marker. Its column heights go out for
  // a column type of 2; inside an attribute's embedded context only when the columns
  // do not take their height by themselves.
  auto mtext = [&](const MTextContext& t, bool embedded) {
    out.integer(70, t.attachment);
    out.point(10, t.insertion_point);
    out.point(11, t.direction);
    out.real(40, t.value_40);
    out.real(41, t.value_41);
    out.real(42, t.value_42);
    out.real(43, t.value_43);
    out.integer(71, t.column_type);
    if (t.column_type == 0 || !t.columns) return;
    out.integer(72, t.columns->count);
    out.real(44, t.columns->width);
    out.real(45, t.columns->gutter);
    out.integer(73, t.columns->auto_height ? 1 : 0);
    out.integer(74, t.columns->flow_reversed ? 1 : 0);
    if (t.column_type != 2 || (embedded && t.columns->auto_height)) return;
    for (double hgt : t.columns->heights) out.real(46, hgt);
  };
  if (const auto* b = std::get_if<BlockReferenceContext>(&c.part)) {
    out.text(100, "AcDbBlkRefObjectContextData");
    out.real(50, b->rotation);
    out.point(10, b->insertion_point);
    out.real(41, b->scale_factors.x);
    out.real(42, b->scale_factors.y);
    out.real(43, b->scale_factors.z);
  } else if (const auto* t = std::get_if<TextContext>(&c.part)) {
    out.text(100, "AcDbTextObjectContextData");
    text(*t);
  } else if (const auto* m = std::get_if<MTextContext>(&c.part)) {
    mtext(*m, false);
  } else if (const auto* d = std::get_if<DimensionContext>(&c.part)) {
    out.text(100, "AcDbDimensionObjectContextData");
    out.text(2, handle_hex(d->block_handle));
    out.boolean(293, d->flag_293);
    out.point2(10, d->text_point);
    out.real(30, 0.0);  // the text location lies in the dimension's plane
    out.boolean(294, d->flag_294);
    out.real(140, d->value_140);
    out.boolean(298, d->flag_298);
    out.boolean(291, d->flag_291);
    out.integer(70, d->flag_70 ? 1 : 0);
    out.boolean(292, d->flag_292);
    out.integer(71, d->flag_71 ? 1 : 0);
    out.integer(280, d->value_280);
    out.boolean(295, d->flag_295);
    out.boolean(296, d->flag_296);
    out.boolean(297, d->flag_297);
    static constexpr std::pair<ContextDataClass, std::string_view> kMarkers[] = {
        {ContextDataClass::AlignedDimension, "AcDbAlignedDimensionObjectContextData"},
        {ContextDataClass::AngularDimension, "AcDbAngularDimensionObjectContextData"},
        {ContextDataClass::DiametricDimension, "AcDbDiametricDimensionObjectContextData"},
        {ContextDataClass::RadialDimension, "AcDbRadialDimensionObjectContextData"},
        {ContextDataClass::LargeRadialDimension, "AcDbRadialDimensionLargeObjectContextData"},
        {ContextDataClass::OrdinateDimension, "AcDbOrdinateDimensionObjectContextData"},
    };
    for (const auto& [k, marker] : kMarkers)
      if (k == c.kind) out.text(100, marker);
    const bool large = c.kind == ContextDataClass::LargeRadialDimension;
    out.point(large ? 12 : 11, d->point_a);
    if (c.kind == ContextDataClass::DiametricDimension || c.kind == ContextDataClass::OrdinateDimension || large)
      out.point(large ? 13 : 12, d->point_b);
  } else if (const auto* a = std::get_if<MTextAttributeContext>(&c.part)) {
    // Under the scale's marker: the text, then whether an embedded multiline text
    // context follows (only one that is there and is multi-line).
    text(a->text);
    const bool embedded = a->is_multiline && a->embedded;
    out.boolean(290, embedded);
    if (embedded) {
      out.text(101, "Embedded Object");
      out.text(100, "AcDbObjectContextData");
      out.integer(70, a->embedded->version);
      out.boolean(290, a->embedded->is_default);
      out.text(100, "AcDbAnnotScaleObjectContextData");
      out.handle(340, a->embedded->scale_handle);
      mtext(a->embedded->mtext, true);
    }
  } else if (const auto* l = std::get_if<LeaderContext>(&c.part)) {
    out.text(100, "AcDbLeaderObjectContextData");
    out.integer(70, static_cast<std::int64_t>(l->vertices.size()));
    for (const Vector3& v : l->vertices) out.point(10, v);
    out.point(11, l->point_11);
    out.boolean(290, l->flag_290);
    out.point(12, l->point_12);
    out.point(13, l->point_13);
  } else if (const auto* f = std::get_if<ToleranceContext>(&c.part)) {
    out.text(100, "AcDbFcfObjectContextData");
    out.point(10, f->first_point);
    out.point(11, f->second_point);
  } else if (const auto* ml = std::get_if<MultiLeaderAnnotContext>(&c.part)) {
    out.text(100, "AcDbMLeaderObjectContextData");
    write_mleader_context_block(out, w.version, *ml);
  } else if (const auto* h = std::get_if<HatchContext>(&c.part)) {
    write_hatch_context_data(out, w.version, *h);
  } else if (const auto* hv = std::get_if<HatchViewContext>(&c.part)) {
    write_hatch_context_data(out, w.version, hv->hatch);
    out.text(100, "AcDbHatchViewContextData");
    out.handle(330, hv->view_handle);
    out.point(10, hv->view_point);
    out.real(51, hv->view_angle * kToDegrees);
    out.boolean(290, hv->view_flag);
  }
}

bool has_small_object_form(const CadObject& o) {
  return o.get_if<Group>() != nullptr || o.get_if<Scale>() != nullptr || o.get_if<ImageDefinition>() != nullptr ||
         o.get_if<ImageDefinitionReactor>() != nullptr || o.get_if<RasterVariables>() != nullptr ||
         o.get_if<WipeoutVariables>() != nullptr || o.get_if<PlaceHolder>() != nullptr ||
         o.get_if<MLineStyle>() != nullptr || o.get_if<DbColor>() != nullptr ||
         o.get_if<DictionaryVariable>() != nullptr || o.get_if<SortEntitiesTable>() != nullptr ||
         o.get_if<MultiLeaderStyle>() != nullptr || o.get_if<UnderlayDefinition>() != nullptr ||
         o.get_if<PlotSettings>() != nullptr || o.get_if<SpatialFilter>() != nullptr ||
         o.get_if<FieldList>() != nullptr || o.get_if<TableStyle>() != nullptr || o.get_if<VisualStyle>() != nullptr ||
         o.get_if<Material>() != nullptr || o.get_if<GeoData>() != nullptr || o.get_if<Field>() != nullptr ||
         o.get_if<Auxiliary>() != nullptr || o.get_if<ContextData>() != nullptr;
}

// A stub object: the pairs it was read as when it has them and the output version
// lays its record out as the file's did, else its head and the body of its kind;
// false, with nothing written, for a kind with no form here.
bool write_stub_object(Writer& w, const StubObject& s) {
  PairWriter& out = w.out;
  const bool own_form = stub_head_marker(s.kind).has_value();
  if (s.raw_dxf_codes && (!own_form || stub_layout_same(s.kind, s.source_version, w.version))) {
    out.text(0, s.kept_name.empty() ? stub_objects::stub_dxf_name(s.kind) : std::string_view(s.kept_name));
    out.handle(5, s.handle);
    for (const auto& [code, text] : *s.raw_dxf_codes) out.raw(code, text);
    return true;
  }
  const auto marker = stub_head_marker(s.kind);
  if (!marker) return false;
  if (const auto* table = std::get_if<DataTable>(&s.data)) {
    if (auto error = validate_data_table(*table)) {
      if (!w.failure) w.failure = std::move(error);
      return false;
    }
  }
  stub_head(w, stub_objects::stub_dxf_name(s.kind), s, *marker);
  write_stub_body(out, w.version, s.kind, s.data);
  return true;
}


// Purge preventers of dynamic blocks are not written, nor their extended data.
bool is_purge_preventer(const CadObject& o) {
  if (const DynamicBlockObject* node = o.get_if<DynamicBlockObject>()) return is_purge_preventer_name(node->dxf_name);
  if (const AssocObject* a = o.get_if<AssocObject>()) return is_purge_preventer_name(a->dxf_name);
  if (const UnknownObject* u = o.get_if<UnknownObject>()) return is_purge_preventer_name(u->dxf_name);
  return false;
}

// A constraint group kept as the pairs of a drawing whose version places a node's
// status on the other side of its connections than this drawing's does: written from
// the group those pairs make, so that a reader going by this drawing's version
// reads the same nodes.
bool write_relaid_constraint_group(Writer& w, const UnknownObject& u) {
  if (!u.raw_dxf_codes || !eq_ignore_ascii_case(u.dxf_name, "ACDBASSOC2DCONSTRAINTGROUP")) return false;
  const bool after = w.version != DwgVersion::Unknown && w.version >= DwgVersion::AC1027;
  const DwgVersion layout = constraint_group_pairs_layout(*u.raw_dxf_codes, w.version);
  if ((layout >= DwgVersion::AC1027) == after) return false;
  AssocObject group = assoc_object_of(u.dxf_name, gather_subclass_object(*u.raw_dxf_codes, u.handle), layout);
  group.raw_dxf_codes.reset();
  write_assoc_object_record(w.out, w.version, group);
  // The extended data the pairs end with, as they stand.
  bool extended = false;
  for (const auto& [code, text] : *u.raw_dxf_codes) {
    extended = extended || code == 1001;
    if (extended) w.out.raw(code, text);
  }
  return true;
}

// A table content kept as the pairs of a drawing whose values take the other layout
// than this drawing's version (flags, unit and texts from AC1021, the type and value
// alone before): written from the content those pairs make, in this version's layout,
// between the head and the extended data as they stand.
bool write_relaid_table_content(Writer& w, const UnknownObject& u) {
  if (!u.raw_dxf_codes || !eq_ignore_ascii_case(u.dxf_name, "TABLECONTENT")) return false;
  const auto& raw = *u.raw_dxf_codes;
  const auto body_begin = std::find_if(raw.begin(), raw.end(), [](const auto& p) { return p.first == 100; });
  const auto tail = std::find_if(body_begin, raw.end(), [](const auto& p) { return p.first == 1001; });
  const io::dwg::DxfPairs body(body_begin, tail);
  const auto layout = io::dwg::table_content_pairs_layout(body);
  if (!layout || (*layout >= DwgVersion::AC1021) == at_least(w.version, DwgVersion::AC1021)) return false;
  io::dwg::DxfPairs again;
  io::dwg::append_table_content_pairs(io::dwg::table_content_of_pairs(body, *layout), w.version, again);
  w.out.text(0, u.dxf_name);
  w.out.handle(5, u.handle);
  for (auto it = raw.begin(); it != body_begin; ++it) w.out.raw(it->first, it->second);
  for (const auto& [code, text] : again) w.out.raw(code, text);
  for (auto it = tail; it != raw.end(); ++it) w.out.raw(it->first, it->second);
  return true;
}

void write_object(Writer& w, const CadObject& o) {
  PairWriter& out = w.out;
  if (is_purge_preventer(o)) return;
  if (const Dictionary* d = o.get_if<Dictionary>()) {
    write_dictionary(w, *d);
  } else if (const DictionaryWithDefault* dd = o.get_if<DictionaryWithDefault>()) {
    write_dictionary_with_default(w, *dd);
  } else if (const UnknownObject* u = o.get_if<UnknownObject>()) {
    // One kept only as the record a DWG file stored has no DXF form.
    if (!u->raw_dxf_codes && u->stored_record) return;
    if (write_relaid_constraint_group(w, *u) || write_relaid_table_content(w, *u)) return;
    out.text(0, u->dxf_name);
    out.handle(5, u->handle);
    if (u->raw_dxf_codes) {
      const auto relinked = w.layout_records.find(u->handle);
      bool in_layout = false;
      const bool sort_table = ascii_upper(u->dxf_name) == "SORTENTSTABLE";
      // An xrecord kept as pairs (one read from DWG) has its cloning flag right after
      // its marker; an R13 or R14 record has none.
      const bool unflagged_xrecord = u->dxf_name == "XRECORD" && !at_least(w.version, DwgVersion::AC1015);
      bool after_xrecord_marker = false;
      LeftOutSortEntries left_out{w};
      for (const auto& [code, text] : *u->raw_dxf_codes) {
        if (sort_table && left_out.drops(code, text)) continue;
        const bool flag_place =
            std::exchange(after_xrecord_marker, unflagged_xrecord && code == 100 && text == "AcDbXrecord");
        if (flag_place && code == 280) continue;
        if (code == 100) in_layout = text == "AcDbLayout";
        if (in_layout && code == 330 && relinked != w.layout_records.end()) {
          out.handle(330, relinked->second);
          in_layout = false;
          continue;
        }
        out.raw(code, text);
      }
    }
  } else if (const AssocObject* a = o.get_if<AssocObject>()) {
    if (a->dxf_name.empty()) return;
    write_assoc_object_dxf(out, w.version, *a);
  } else if (const DynamicBlockObject* node = o.get_if<DynamicBlockObject>()) {
    if (!write_block_object_dxf(out, *node, w.version, &w.known_handles)) return;
  } else if (const ProxyObject* proxy = o.get_if<ProxyObject>()) {
    write_proxy_object_dxf(out, w.version, *proxy);
  } else if (const RegisteredClassObject* rc = o.get_if<RegisteredClassObject>()) {
    write_registered_class_object_dxf(out, w.version, *rc);
  } else if (const LsObject* ls = o.get_if<LsObject>()) {
    // The full head: every reactor, and the extension dictionary whenever there is one
    // (a null one too).
    write_object_head(out, ls->dxf_name(), ls->handle, ls->reactors, ls->xdictionary_handle, ls->owner_handle);
    write_ls_object_body(out, *ls);
  } else if (const StubObject* st = o.get_if<StubObject>()) {
    if (!write_stub_object(w, *st)) return;
  } else if (const Layout* l = o.get_if<Layout>()) {
    // A layout names its extension dictionary before its reactors, and only those of
    // the two that the file holds.
    out.text(0, "LAYOUT");
    out.handle(5, l->handle);
    w.groups(l->reactors, l->xdictionary_handle, true, true);
    if (l->owner_handle != kNoHandle) out.handle(330, l->owner_handle);
    out.text(100, "AcDbPlotSettings");
    if (l->raw_plot_codes) {
      for (const auto& [code, text] : *l->raw_plot_codes) out.raw(code, text);
    } else {
      write_plot_settings(out, *l, l->name == "Model");
    }
    out.text(100, "AcDbLayout");
    out.text(1, l->name);
    out.i16(70, l->layout_flags);
    out.i16(71, static_cast<std::int16_t>(l->tab_order));
    out.point2(10, l->limits_min);
    out.point2(11, l->limits_max);
    out.point(12, l->insertion_base);
    out.point(14, l->extents_min);
    out.point(15, l->extents_max);
    out.real(146, l->elevation);
    out.point(13, l->ucs_origin);
    out.point(16, l->ucs_x_axis);
    out.point(17, l->ucs_y_axis);
    out.i16(76, l->ucs_ortho_type);
    out.handle(330, w.layout_records.count(l->handle) != 0 ? w.layout_records.at(l->handle) : l->block_record_handle);
    if (l->viewport_handle != kNoHandle) out.handle(331, l->viewport_handle);
    if (l->ucs_handle != kNoHandle) out.handle(345, l->ucs_handle);
    if (l->base_ucs_handle != kNoHandle) out.handle(346, l->base_ucs_handle);
  } else if (const XRecord* x = o.get_if<XRecord>()) {
    // The full head: every reactor, and the extension dictionary whenever the record
    // names one (a null one too, as it was read).
    write_object_head(out, "XRECORD", x->handle, x->reactors, x->xdictionary_handle, x->owner_handle);
    out.text(100, "AcDbXrecord");
    // The cloning flag came with R2000: in an R13 or R14 file a 280 here would be one
    // more entry of the record's data.
    if (at_least(w.version, DwgVersion::AC1015)) out.i16(280, x->cloning_flag);
    const auto advanced = merge_advanced_material_values(w.doc, *x);
    for (const XRecordValue& v : advanced ? *advanced : x->values) {
      switch (v.type) {
        case XRecordValue::Type::Text: out.raw(v.code, v.text); break;
        case XRecordValue::Type::Real: out.real(v.code, v.real); break;
        case XRecordValue::Type::Integer: out.integer(v.code, v.integer); break;
        case XRecordValue::Type::Point: out.point(v.code, v.point); break;
        case XRecordValue::Type::Bytes: out.bytes(v.code, v.bytes); break;
        case XRecordValue::Type::Handle: out.handle(v.code, v.handle); break;
      }
    }
    // No extended data after an xrecord: its entries take any code, so a reader would
    // take 1001 and the groups after it for more entries.
    return;
  } else if (const TableStyle* t = o.get_if<TableStyle>()) {
    // Its extended data goes out with the record: the annotative mark merged into it.
    write_table_style(w, *t);
    return;
  } else if (const VisualStyle* v = o.get_if<VisualStyle>()) {
    write_visual_style(w, *v);
  } else if (const Material* m = o.get_if<Material>()) {
    write_material(w, *m);
  } else if (const GeoData* g = o.get_if<GeoData>()) {
    write_geo_data(w, *g);
  } else if (const Field* f = o.get_if<Field>()) {
    write_field(w, *f);
  } else if (const Auxiliary* a = o.get_if<Auxiliary>()) {
    write_auxiliary(w, *a);
  } else if (const ContextData* c = o.get_if<ContextData>()) {
    write_context_data(w, *c);
  } else if (!write_small_object(w, o)) {
    return;  // kinds only the DWG side fills have no DXF form here yet
  }
  // An underlay definition's extended data is its "not loaded" mark, from its flag
  // alone: a mark the document still holds for a definition loaded since would
  // unload it again. A mark that is held goes out as it was read.
  if (const UnderlayDefinition* u = o.get_if<UnderlayDefinition>()) {
    if (!u->not_loaded) return;
    const auto x = w.doc.extended_data.find(u->handle);
    const ExtendedDataRecord* held = nullptr;
    if (x != w.doc.extended_data.end()) {
      const auto it = std::find_if(x->second.records.begin(), x->second.records.end(), is_noload_mark);
      if (it != x->second.records.end()) held = &*it;
    }
    w.out.text(1001, held != nullptr ? std::string_view(held->application_name) : std::string_view("ACAD"));
    w.out.text(1000, held != nullptr ? std::string_view(held->values[0].text) : std::string_view("NOLOAD"));
    return;
  }
  w.record_xdata(o.handle());
}

// The ACDSDATA section, only when modeler data was collected: the head, the six
// schemas with the property records of the first two, then one record per body.
void write_acds_section(Writer& w) {
  std::vector<std::pair<Handle, std::vector<std::uint8_t>>> records = std::move(w.acds_records);
  w.acds_records.clear();
  if (records.empty()) return;
  PairWriter& out = w.out;
  out.text(0, "SECTION");
  out.text(2, "ACDSDATA");
  out.i16(70, 2);
  out.i16(71, 2);
  // The first two carry the schema's number, the last two its identifier; the last
  // ends with a 16-bit 282 where the others end with a boolean 291.
  auto property_records = [&](int schema) {
    static constexpr struct {
      int number;
      std::string_view name;
      int type;
    } kRecords[] = {{2, "AcDbDs::TreatedAsObjectData", 1}, {3, "AcDbDs::Legacy", 1}, {4, "AcDs:Indexable", 1},
                    {5, "AcDbDs::HandleAttribute", 7}};
    for (const auto& r : kRecords) {
      out.text(101, "ACDSRECORD");
      if (r.number < 4) out.i32(95, schema);
      else out.text(1, "AcDbDs::ID");
      out.i32(90, r.number);
      out.text(2, r.name);
      out.u8(280, r.type);
      if (r.number < 5) out.boolean(291, true);
      else out.i16(282, 1);
    }
  };
  auto schema_head = [&](int number, std::string_view name, std::string_view property, int type, int count) {
    out.text(0, "ACDSSCHEMA");
    out.i32(90, number);
    out.text(1, name);
    out.text(2, property);
    out.u8(280, type);
    out.i32(91, count);
  };
  auto data_schema = [&](int number, std::string_view name, std::string_view property) {
    schema_head(number, name, "AcDbDs::ID", 10, 8);
    out.text(2, property);
    out.u8(280, 15);
    out.i32(91, 0);
    property_records(number);
  };
  data_schema(0, "AcDb_Thumbnail_Schema", "Thumbnail_Data");
  data_schema(1, "AcDb3DSolid_ASM_Data", "ASM_Data");
  schema_head(2, "AcDbDs::TreatedAsObjectDataSchema", "AcDbDs::TreatedAsObjectData", 1, 0);
  schema_head(3, "AcDbDs::LegacySchema", "AcDbDs::Legacy", 1, 0);
  schema_head(4, "AcDbDs::IndexedPropertySchema", "AcDs:Indexable", 1, 0);
  schema_head(5, "AcDbDs::HandleAttributeSchema", "AcDbDs::HandleAttribute", 7, 1);
  out.i16(284, 1);
  for (const auto& [handle, bytes] : records) {
    out.text(0, "ACDSRECORD");
    out.i32(90, 1);
    out.text(2, "AcDbDs::ID");
    out.u8(280, 10);
    out.handle(320, handle);
    out.text(2, "ASM_Data");
    out.u8(280, 15);
    out.i32(94, static_cast<std::int64_t>(bytes.size()));
    if (!bytes.empty()) out.bytes(310, bytes);
  }
  out.text(0, "ENDSEC");
}

void write_objects_section(Writer& w, const std::vector<Handle>& order) {
  w.out.text(0, "SECTION");
  w.out.text(2, "OBJECTS");
  for (Handle h : order) {
    if (const CadObject* o = w.doc.object(h)) write_object(w, *o);
  }
  w.out.text(0, "ENDSEC");
}

}  // namespace dwgforge::io::dxf::dxf_out
