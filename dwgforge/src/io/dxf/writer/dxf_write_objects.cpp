// The OBJECTS section's records: dictionaries, plot settings, the small objects,
// table styles, visual styles, materials and geographic data.
#include "io/dxf/writer/record_writer.h"

namespace dwgforge::io::dxf::dxf_out {

// --- OBJECTS ------------------------------------------------------------------
void write_dictionary(Writer& w, const Dictionary& d) {
  PairWriter& out = w.out;
  out.text(0, "DICTIONARY");
  out.handle(5, d.handle);
  w.groups(d.reactors.empty() ? w.reactors_of(d.handle) : d.reactors,
           d.xdictionary_handle ? d.xdictionary_handle : w.xdict_of(d.handle), true);
  // An owner the file does not hold gives way to the root dictionary.
  const bool lost_owner = d.owner_handle != kNoHandle && !w.known(d.owner_handle) && w.root_dictionary != kNoHandle;
  out.handle(330, lost_owner ? w.root_dictionary : d.owner_handle);
  out.text(100, "AcDbDictionary");
  out.u8(280, d.hard_owner_flag);
  out.u8(281, d.cloning_flag);
  // Only entries that name an object the file holds.
  for (const auto& [name, handle] : d.entries) {
    if (w.doc.object(handle) == nullptr || !w.known(handle)) continue;
    out.text(3, name);
    const bool hard = d.hard_owner_flag != 0 || Dictionary::is_listed_hard_owned(d.hard_owned_names, name) ||
                      is_acad_field_name(name);
    out.handle(hard ? 360 : 350, handle);
  }
}

// Entries are written as soft (350) references, whatever code they were read under;
// an entry naming no object of the document (an entity, a missing handle) is left out.
void write_dictionary_with_default(Writer& w, const DictionaryWithDefault& d) {
  PairWriter& out = w.out;
  out.text(0, "ACDBDICTIONARYWDFLT");
  out.handle(5, d.handle);
  w.groups(d.reactors, d.xdictionary_handle);
  // The owner also when it is 0: without it a reader takes the last reactor for the owner.
  out.handle(330, d.owner_handle);
  out.text(100, "AcDbDictionary");
  if (d.hard_owner) out.i16(280, 1);
  out.i16(281, d.cloning);
  for (const auto& [name, handle] : d.entries) {
    if (w.doc.object(handle) == nullptr) continue;
    out.text(3, name);
    out.handle(350, handle);
  }
  out.text(100, "AcDbDictionaryWithDefault");
  out.handle(340, d.default_handle);
}

// The page setup body of a PLOTSETTINGS or a LAYOUT. The model layout's settings say
// they belong to the model even when the flags read said nothing.
void write_plot_settings(PairWriter& out, const PlotSettingsData& s, bool model_layout) {
  out.text(1, s.page_setup_name);
  out.text(2, s.printer_name);
  out.text(4, s.paper_size);
  out.text(6, s.plot_view_name);
  out.text(7, s.style_sheet);
  out.real(40, s.margin_left);
  out.real(41, s.margin_bottom);
  out.real(42, s.margin_right);
  out.real(43, s.margin_top);
  out.real(44, s.paper_width);
  out.real(45, s.paper_height);
  out.real(46, s.origin_x);
  out.real(47, s.origin_y);
  out.real(48, s.window_min_x);
  out.real(49, s.window_min_y);
  out.real(140, s.window_max_x);
  out.real(141, s.window_max_y);
  out.real(142, s.real_world_units);
  out.real(143, s.drawing_units);
  out.real(147, s.scale_factor);
  out.real(148, s.image_origin_x);
  out.real(149, s.image_origin_y);
  PlotLayoutFlags flags = s.flags;
  if (model_layout) flags.model_type = true;
  out.i16(70, static_cast<std::int16_t>(flags.compose()));
  out.i16(72, s.paper_units);
  out.i16(73, s.rotation);
  out.i16(74, s.plot_type);
  out.i16(75, s.standard_scale_type);
  out.i16(76, s.shade_plot_mode);
  out.i16(77, s.shade_plot_resolution);
  out.i16(78, s.shade_plot_dpi);
  if (s.shade_plot_handle != kNoHandle) out.handle(333, s.shade_plot_handle);
}

// A placeholder and a dictionary variable name their owner as their reactor (an owner
// of 0 only when `zero_owner` says so) when they hold no reactors of their own; the
// reactors they hold, as a read found them, are kept.
template <typename Record>
Record with_owner_as_reactor(const Record& r, bool zero_owner) {
  Record head = r;
  if (head.reactors.empty() && (r.owner_handle != kNoHandle || zero_owner)) head.reactors.push_back(r.owner_handle);
  return head;
}

namespace {

// A draw-order table goes back as its pairs were read to a drawing of the version it
// came from, while they still name it: one whose handle was given out on reading (it
// had none, or one that an entity or a table record holds) is written from its fields.
bool replays_kept_pairs(const Writer& w, const SortEntitiesTable& t) {
  if (!t.raw_dxf_codes || t.dwg_source_version != w.version) return false;
  const auto& pairs = *t.raw_dxf_codes;
  return !pairs.empty() && pairs.front().first == 5 && parse_handle_exact(pairs.front().second) == t.handle;
}

}  // namespace

// Groups, scales, image definitions and their reactors, the raster and wipeout
// variables, placeholders, multiline and multileader styles, colour-book colours,
// dictionary variables, draw-order tables, underlay definitions, plot settings,
// spatial filters and field lists; false for any other kind.
bool write_small_object(Writer& w, const CadObject& o) {
  PairWriter& out = w.out;
  if (const Group* g = o.get_if<Group>()) {
    object_head(w, "GROUP", *g, "AcDbGroup");
    out.text(300, g->description);
    out.i16(70, g->unnamed ? 1 : 0);
    out.i16(71, g->selectable ? 1 : 0);
    for (Handle e : g->entities) out.handle(340, e);
  } else if (const Scale* s = o.get_if<Scale>()) {
    object_head(w, "SCALE", *s, "AcDbScale");
    out.i16(70, 0);
    out.text(300, s->name);
    out.real(140, s->paper_units);
    out.real(141, s->drawing_units);
    out.boolean(290, s->is_unit_scale);
  } else if (const ImageDefinition* d = o.get_if<ImageDefinition>()) {
    object_head(w, "IMAGEDEF", *d, "AcDbRasterImageDef");
    out.i32(90, d->class_version);
    out.text(1, d->file_name);
    out.point2(10, Vector2{static_cast<double>(d->width_pixels), static_cast<double>(d->height_pixels)});
    out.point2(11, Vector2{d->pixel_width, d->pixel_height});
    out.i16(280, d->loaded ? 1 : 0);
    out.i16(281, d->resolution_units);
  } else if (const ImageDefinitionReactor* r = o.get_if<ImageDefinitionReactor>()) {
    object_head(w, "IMAGEDEF_REACTOR", *r, "AcDbRasterImageDefReactor");
    // The reactor's class version is 2 in every file, whatever a record made here holds.
    out.i32(90, 2);
    out.handle(330, r->image_handle);
  } else if (const RasterVariables* v = o.get_if<RasterVariables>()) {
    object_head(w, "RASTERVARIABLES", *v, "AcDbRasterVariables");
    out.i32(90, v->class_version);
    out.i16(70, v->frame_display);
    out.i16(71, v->image_quality);
    out.i16(72, v->units);
  } else if (const WipeoutVariables* v = o.get_if<WipeoutVariables>()) {
    object_head(w, "WIPEOUTVARIABLES", *v, "AcDbWipeoutVariables");
    out.i16(70, v->frame_display);
  } else if (const PlaceHolder* p = o.get_if<PlaceHolder>()) {
    // Its owner is its reactor, also an owner of 0; its subclass marker only in files
    // up to R14.
    object_head(w, "ACDBPLACEHOLDER", with_owner_as_reactor(*p, true),
                at_least(w.version, DwgVersion::AC1015) ? "" : "AcDbPlaceHolder");
  } else if (const MLineStyle* m = o.get_if<MLineStyle>()) {
    // Colours are written whatever their kind: a reader takes a missing 62 as the
    // fill's or the previous element's. A true colour has no index of its own here
    // (256, no nearest palette entry); its value follows under 420.
    auto color = [&](const Color& c) {
      out.i16(62, c.kind == ColorKind::Rgb ? 256 : c.to_aci());
      if (c.kind == ColorKind::Rgb) out.i32(420, c.true_color_value());
    };
    constexpr double kDegreesPerRadian = 57.29577951308232;
    object_head(w, "MLINESTYLE", *m, "AcDbMlineStyle");
    out.text(2, m->name);
    out.i16(70, m->flags);
    out.text(3, m->description);
    color(m->fill_color);
    out.real(51, m->start_angle * kDegreesPerRadian);
    out.real(52, m->end_angle * kDegreesPerRadian);
    out.i16(71, static_cast<std::int64_t>(m->elements.size()));
    for (const MLineStyleElement& e : m->elements) {
      out.real(49, e.offset);
      color(e.color);
      out.text(6, e.linetype);
    }
  } else if (const DictionaryVariable* v = o.get_if<DictionaryVariable>()) {
    // Its owner is its reactor, when it has one.
    object_head(w, "DICTIONARYVAR", with_owner_as_reactor(*v, false), "DictionaryVariables");
    out.i16(280, v->schema_number);
    out.text(1, v->value);
  } else if (const SortEntitiesTable* t = o.get_if<SortEntitiesTable>(); t != nullptr && replays_kept_pairs(w, *t)) {
    // Back to a drawing of the version it was read from: the pairs as they were, up
    // to its extended data, which follows from the document as for every object.
    out.text(0, "SORTENTSTABLE");
    LeftOutSortEntries left_out{w};
    for (const auto& [code, text] : *t->raw_dxf_codes) {
      if (code == 1001) break;
      if (!left_out.drops(code, text)) out.raw(code, text);
    }
  } else if (const SortEntitiesTable* t = o.get_if<SortEntitiesTable>()) {
    object_head(w, "SORTENTSTABLE", *t, "AcDbSortentsTable");
    out.handle(330, t->block_owner_handle);
    // The sort handles are new ones in the order of the stored ones (equal ones in
    // list order), so the draw order holds whatever handles the file gives out; the
    // entries keep their list order.
    std::vector<std::size_t> by_sort(t->entries.size());
    for (std::size_t i = 0; i < by_sort.size(); ++i) by_sort[i] = i;
    std::stable_sort(by_sort.begin(), by_sort.end(),
                     [&](std::size_t a, std::size_t b) { return t->entries[a].second < t->entries[b].second; });
    std::vector<Handle> sort_handles(t->entries.size());
    for (std::size_t i : by_sort) sort_handles[i] = w.fresh();
    for (std::size_t i = 0; i < t->entries.size(); ++i) {
      if (w.left_out(t->entries[i].first)) continue;
      out.handle(331, t->entries[i].first);
      out.handle(5, sort_handles[i]);
    }
  } else if (const MultiLeaderStyle* m = o.get_if<MultiLeaderStyle>()) {
    object_head(w, "MLEADERSTYLE", *m, "AcDbMLeaderStyle");
    auto handle = [&](std::int32_t code, const std::optional<Handle>& h) {
      if (h) out.handle(code, *h);
    };
    if (m->unknown_179) out.i16(179, *m->unknown_179);
    out.i16(170, m->content_type);
    out.i16(171, m->draw_multileader_order);
    out.i16(172, m->draw_leader_order);
    out.i32(90, m->max_leader_points);
    out.real(40, m->first_segment_angle);
    out.real(41, m->second_segment_angle);
    out.i16(173, m->leader_line_type);
    out.i32(91, m->leader_line_color);
    // The leader's line type, else the drawing's ByLayer one; none when neither is.
    const Handle linetype = w.leader_line_type(m->leader_linetype, false);
    if (linetype != kNoHandle) out.handle(340, linetype);
    out.i32(92, m->leader_line_weight);
    out.boolean(290, m->landing_enabled);
    out.real(42, m->landing_gap);
    out.boolean(291, m->dogleg_enabled);
    out.real(43, m->dogleg_length);
    out.text(3, m->description);
    handle(341, m->arrowhead);
    out.real(44, m->arrowhead_size);
    out.text(300, m->default_text);
    handle(342, m->text_style);
    out.i16(174, m->text_left_attachment);
    out.i16(175, m->text_angle_type);
    out.i16(176, m->text_alignment_type);
    out.i16(178, m->text_right_attachment);
    out.i32(93, m->text_color);
    out.real(45, m->text_height);
    out.boolean(292, m->frame_text);
    out.boolean(297, m->text_always_left);
    out.real(46, m->align_space);
    handle(343, m->block_content);
    out.i32(94, m->block_color);
    out.real(47, m->block_scale_x);
    out.real(49, m->block_scale_y);
    out.real(140, m->block_scale_z);
    out.boolean(293, m->block_scale_enabled);
    out.real(141, m->block_rotation);
    out.boolean(294, m->block_rotation_enabled);
    out.i16(177, m->block_connection_type);
    out.real(142, m->scale);
    out.boolean(295, m->overwrite_property);
    out.boolean(296, m->annotative);
    out.real(143, m->break_gap_size);
    if (m->text_attachment_direction) out.i16(271, *m->text_attachment_direction);
    if (m->text_bottom_attachment) out.i16(272, *m->text_bottom_attachment);
    if (m->text_top_attachment) out.i16(273, *m->text_top_attachment);
    if (m->unknown_298) out.boolean(298, *m->unknown_298);
  } else if (const UnderlayDefinition* u = o.get_if<UnderlayDefinition>()) {
    // "not loaded" travels in the definition's extended data, written after it.
    static constexpr const char* kNames[] = {"PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION"};
    object_head(w, kNames[static_cast<int>(u->kind) % 3], *u, "AcDbUnderlayDefinition");
    out.text(1, u->file);
    out.text(2, u->name);
  } else if (const PlotSettings* p = o.get_if<PlotSettings>()) {
    object_head(w, "PLOTSETTINGS", *p, "AcDbPlotSettings", true);
    write_plot_settings(out, *p, false);
  } else if (const SpatialFilter* f = o.get_if<SpatialFilter>()) {
    // Its extension dictionary is the one the document knows for it (the dictionary it
    // owns when the record names none), and only when the file holds it.
    out.text(0, "SPATIAL_FILTER");
    out.handle(5, f->handle);
    w.groups(f->reactors, std::nullopt);
    w.groups({}, w.xdict_of(f->handle), true);
    out.handle(330, f->owner_handle);
    out.text(100, "AcDbFilter");
    out.text(100, "AcDbSpatialFilter");
    out.i16(70, static_cast<std::int64_t>(f->boundary.size()));
    for (const Vector2& v : f->boundary) out.point2(10, v);
    out.point(210, f->normal);
    out.point(11, f->origin);
    out.i16(71, f->display_boundary ? 1 : 0);
    out.i16(72, f->front_clip ? 1 : 0);
    if (f->front_clip) out.real(40, *f->front_clip);
    out.i16(73, f->back_clip ? 1 : 0);
    if (f->back_clip) out.real(41, *f->back_clip);
    // Each matrix as its upper three rows of four; its last row is not written.
    for (const Matrix4* m : {&f->inverse_block_transform, &f->clip_transform}) {
      for (int i = 0; i < 12; ++i) out.real(40, m->m[i]);
    }
  } else if (const FieldList* l = o.get_if<FieldList>()) {
    object_head(w, "FIELDLIST", *l, "AcDbIdSet", true);
    out.i32(90, static_cast<std::int64_t>(l->fields.size()));
    if (l->flag) out.boolean(290, true);
    for (Handle h : l->fields) out.handle(330, h);
    out.text(100, "AcDbFieldList");
  } else if (const DbColor* c = o.get_if<DbColor>()) {
    object_head(w, "DBCOLOR", *c, "AcDbColor");
    out.i16(62, c->color.to_aci());
    if (c->color.kind == ColorKind::Rgb) out.i32(420, c->color.true_color_value());
    if (auto joined = join_with_dollar(c->book_name, c->color_name)) out.text(430, *joined);
  } else {
    return false;
  }
  return true;
}

// A table style read from DXF goes back as its pairs; one from elsewhere is written
// from its fields: the three rows in the order data, title, header, each border under
// the number of its DXF code family, its flags word and suppression bytes agreeing (a
// suppression set in either place is set in both). Its extended data follows either.
void write_table_style(Writer& w, const TableStyle& t) {
  PairWriter& out = w.out;
  const std::int16_t flags =
      static_cast<std::int16_t>(t.flags | (t.title_suppressed ? 1 : 0) | (t.header_suppressed ? 2 : 0));
  const int title = (flags & 1) != 0 ? 1 : 0;
  const int header = (flags & 2) != 0 ? 1 : 0;
  if (t.raw_dxf_codes) {
    out.text(0, "TABLESTYLE");
    out.handle(5, t.handle);
    const auto& raw = *t.raw_dxf_codes;
    const auto first3 = std::find_if(raw.begin(), raw.end(), [](const auto& p) { return p.first == 3; });
    auto has = [&](auto from, std::int32_t code) {
      return std::any_of(from, raw.end(), [&](const auto& p) { return p.first == code; });
    };
    const bool had_flags = has(raw.begin(), 71), had_header = has(raw.begin(), 281);
    const bool had_title = first3 != raw.end() && has(first3 + 1, 280);
    // The pairs go out as they were read: drawings hold flags words whose bits the
    // suppression bytes beside them do not repeat, and those bytes are what readers
    // go by. Only the groups the pairs lack are added, after the description.
    for (auto it = raw.begin(); it != raw.end(); ++it) {
      const auto& [code, text] = *it;
      if (code != 5) out.raw(code, text);
      if (it == first3) {
        if (!had_flags) out.i16(71, flags);
        if (!had_title) out.u8(280, title);
        if (!had_header) out.u8(281, header);
      }
    }
    w.record_xdata(t.handle);
    return;
  }
  object_head(w, "TABLESTYLE", t, "AcDbTableStyle");
  // A true colour goes out as colour 7 beside its own group, which readers take.
  auto index = [](const Color& c) -> std::int16_t { return c.kind == ColorKind::Rgb ? 7 : c.to_aci(); };
  out.i16(280, t.version);
  out.text(3, t.description);
  out.i16(70, t.flow_direction);
  out.i16(71, flags);
  out.real(40, t.horizontal_cell_margin);
  out.real(41, t.vertical_cell_margin);
  out.u8(280, title);
  out.u8(281, header);
  // The rows in the order data, title, header, as the reader takes them.
  // Border k of the codes (top, inside horizontal, bottom, left, inside vertical,
  // right) is the model's border at this position, as the reader places it.
  static constexpr int kBorderOfNumber[6] = {0, 5, 2, 3, 4, 1};
  for (const TableRowStyle* row : {&t.data_row, &t.title_row, &t.header_row}) {
    out.text(7, row->text_style_name);
    out.real(140, row->text_height);
    out.i16(170, row->alignment);
    out.i16(62, index(row->text_color));
    out.i16(63, index(row->fill_color));
    out.u8(283, row->fill_enabled ? 1 : 0);
    out.i32(90, row->data_type);
    out.i32(91, row->unit_type);
    out.text(1, row->format_string);
    for (int k = 0; k < 6; ++k) {
      const TableBorderStyle& b = row->borders[kBorderOfNumber[k]];
      out.i16(274 + k, line_weight_value(b.line_weight));
      out.u8(284 + k, b.invisible ? 0 : 1);
      out.i16(64 + k, index(b.color));
      if (b.color.kind == ColorKind::Rgb) out.i32(422 + k, b.color.true_color_value());
    }
    if (row->text_color.kind == ColorKind::Rgb) out.i32(420, row->text_color.true_color_value());
    if (row->fill_color.kind == ColorKind::Rgb) out.i32(421, row->fill_color.true_color_value());
  }
  // The extended data the style carries, an annotative style's mark merged into it
  // (replacing a mark it carries, beside the records of other applications).
  std::vector<ExtendedDataRecord> fields;
  if (t.annotative) fields.push_back({"AcadAnnotative", annotative_data(true)});
  w.record_xdata(t.handle, fields);
}

// One visual style property: under the given code or the default of its kind, an
// integer in the width its code calls for, a colour as its index (and 420 for a true
// colour), then the flags word when asked.
void write_visual_style_property(PairWriter& out, const VisualStyleProperty& p, std::optional<std::int32_t> code,
                                 bool with_operation) {
  using K = PropertyValue::Kind;
  const PropertyValue& v = p.value;
  // A number in the type its code calls for (a 32-bit value cut to its low 16 bits
  // under a 16-bit code), whatever the kind held: a binary file has no other way.
  auto number = [&](std::int32_t c, double real, std::int64_t whole) {
    switch (group_code_value_type(c)) {
      case GroupValueType::Real: out.real(c, real); break;
      case GroupValueType::Int32:
      case GroupValueType::Int64: out.i32(c, whole); break;
      case GroupValueType::Boolean: out.boolean(c, whole != 0); break;
      case GroupValueType::Text: out.text(c, std::to_string(whole)); break;
      default: out.i16(c, static_cast<std::int16_t>(whole)); break;
    }
  };
  switch (v.kind) {
    case K::Int16:
    case K::Int32: number(code.value_or(90), static_cast<double>(v.integer), v.integer); break;
    case K::Double: number(code.value_or(40), v.real, truncate_to_int32(v.real)); break;
    case K::Bool: number(code.value_or(290), v.boolean ? 1.0 : 0.0, v.boolean ? 1 : 0); break;
    case K::Text: out.text(code.value_or(1), v.text); break;
    case K::Color:
      out.i16(code.value_or(62), v.color.to_aci());
      if (v.color.kind == ColorKind::Rgb) out.i32(420, v.color.true_color_value());
      break;
  }
  if (with_operation) out.i16(176, p.operation);
}

// A visual style in the layout of the output version: the 24 legacy settings under
// codes of their own before AC1024, the 28 settings each with its flags at AC1024,
// then the counted list of typed values.
void write_visual_style(Writer& w, const VisualStyle& s) {
  PairWriter& out = w.out;
  object_head(w, "VISUALSTYLE", s, "AcDbVisualStyle");
  out.text(2, s.description);
  out.i16(70, s.style_type);
  if (w.version <= DwgVersion::AC1021) {
    out.i16(71, s.face_lighting_model);
    out.i16(72, s.face_lighting_quality);
    out.i16(73, s.face_color_mode);
    out.i32(90, s.face_modifiers);
    out.i16(74, static_cast<std::int16_t>(s.edge_style_model));  // a 16-bit code
    out.i32(91, s.edge_style);
    static constexpr std::int32_t kLegacyCodes[24] = {40, 41, 63, 64, 65, 75, 42, 92, 66, 43, 76, 77,
                                                      78, 67, 79, 170, 171, 290, 174, 175, 93, 44, 173, 45};
    const std::vector<VisualStyleProperty> legacy = s.properties_24();
    for (std::size_t i = 0; i < legacy.size() && i < 24; ++i) {
      write_visual_style_property(out, legacy[i], kLegacyCodes[i], false);
    }
    out.boolean(291, s.internal_only);
    return;
  }
  out.i16(177, s.internal_flags);
  out.boolean(291, s.internal_only);
  std::vector<VisualStyleProperty> properties = s.properties_28();
  if (w.version == DwgVersion::AC1024) {
    static constexpr std::int32_t kCodes[28] = {71, 72, 73, 90, 40, 41, 63, 74, 91, 64, 65, 75, 175, 42,
                                                92, 66, 43, 76, 77, 78, 67, 79, 170, 171, 290, 93, 44, 173};
    for (std::size_t i = 0; i < properties.size() && i < 28; ++i) {
      write_visual_style_property(out, properties[i], kCodes[i], true);
    }
    return;
  }
  const std::vector<VisualStyleProperty> more = VisualStyle::post2010_properties(s.properties);
  properties.insert(properties.end(), more.begin(), more.end());
  const std::size_t count = std::min<std::size_t>(properties.size(), 32767);
  out.i16(70, static_cast<std::int64_t>(count));
  for (std::size_t i = 0; i < count; ++i) write_visual_style_property(out, properties[i], std::nullopt, true);
}

// A colour of a material or of a procedural texture under the codes of its slot: method
// and factor, the value only under method 1 (the value overrides; 0 when it has none).
void write_material_color(PairWriter& out, const MaterialProcedureColor& c, std::int32_t method, std::int32_t factor,
                          std::int32_t value) {
  out.i16(method, c.method);
  out.real(factor, c.factor);
  if (c.method == 1) out.i32(value, static_cast<std::int32_t>(c.color.value_or(0)));
}

// A procedural texture: its kind, then the two colour slots of a colour procedure or
// the value of a generic one; a table's entries each with its own texture, then the
// flag that closes it.
void write_procedural_texture(PairWriter& out, const MaterialProcedure& t) {
  out.i16(277, t.kind);
  if (t.kind == 0 || t.kind == 1) {
    const bool first = t.kind == 0;
    write_material_color(out, t.first_color, first ? 278 : 280, first ? 460 : 465, first ? 95 : 97);
    write_material_color(out, t.second_color, first ? 279 : 281, first ? 461 : 466, first ? 96 : 98);
    return;
  }
  if (t.kind != 2 || !t.value) return;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out.boolean(291, v);
        } else if constexpr (std::is_same_v<T, std::int16_t>) {
          out.i16(271, v);
        } else if constexpr (std::is_same_v<T, double>) {
          out.real(469, v);
        } else if constexpr (std::is_same_v<T, Color>) {
          out.i16(62, v.to_aci());
          if (v.kind == ColorKind::Rgb) out.i32(420, v.true_color_value());
        } else if constexpr (std::is_same_v<T, std::string>) {
          out.text(301, v);
        } else {
          const std::size_t count = std::min<std::size_t>(v.entries.size(), 32767);
          for (std::size_t i = 0; i < count; ++i) {
            out.text(300, v.entries[i].name);
            write_procedural_texture(out, v.entries[i].procedure);
          }
          out.boolean(292, t.table_end_flag);
        }
      },
      *t.value);
}

// A material map under the codes of its slot (blend factor, source, file name,
// projection, tiling, auto-transform, matrix): the blend factor, the file name (when it
// has one), the source, projection, tiling and auto-transform, the 16 matrix values,
// then for a procedural map its texture (the empty colour procedure when it has none).
void write_material_map(PairWriter& out, const MaterialMap& m, const std::int32_t (&codes)[7]) {
  out.real(codes[0], m.blend_factor);
  if (!m.file_name.empty()) out.text(codes[2], m.file_name);
  out.integer(codes[1], m.source);
  out.integer(codes[3], m.projection);
  out.integer(codes[4], m.tiling);
  out.integer(codes[5], m.auto_transform);
  for (double v : m.matrix) out.real(codes[6], v);
  if (m.source == 2) write_procedural_texture(out, m.procedure.value_or(MaterialProcedure{}));
}

// A material in the order its codes are read back: the diffuse codes and 270 to 273
// belong to the first maps until an advanced value has been written, to the normal
// map and the advanced modes after it, so those come last and only when held.
void write_material(Writer& w, const Material& m) {
  PairWriter& out = w.out;
  object_head(w, "MATERIAL", m, "AcDbMaterial");
  auto color = [&](std::int32_t method_code, std::int32_t factor_code, std::int32_t value_code, std::uint8_t method,
                   double factor, const MaterialColorValue& c) {
    const MaterialProcedureColor slot{method, factor, c.present ? std::optional<std::uint32_t>(c.value) : std::nullopt};
    write_material_color(out, slot, method_code, factor_code, value_code);
  };
  out.text(1, m.name);
  // The three standard materials hold only their diffuse map's source and their channels.
  const std::string name = ascii_upper(m.name);
  if (name == "BYLAYER" || name == "BYBLOCK" || name == "GLOBAL") {
    out.integer(72, m.diffuse_map.source);
    out.integer(94, m.channel_flags);
    return;
  }
  if (!m.description.empty()) out.text(2, m.description);
  color(70, 40, 90, m.ambient_method, m.ambient_factor, m.ambient_value);
  color(71, 41, 91, m.diffuse_method, m.diffuse_factor, m.diffuse_value);
  write_material_map(out, m.diffuse_map, {42, 72, 3, 73, 74, 75, 43});
  color(76, 45, 92, m.specular_method, m.specular_factor, m.specular_value);
  out.real(44, m.specular_gloss);
  write_material_map(out, m.specular_map, {46, 77, 4, 78, 79, 170, 47});
  write_material_map(out, m.reflection_map, {48, 171, 6, 172, 173, 174, 49});
  out.real(140, m.opacity);
  write_material_map(out, m.opacity_map, {141, 175, 7, 176, 177, 178, 142});
  write_material_map(out, m.bump_map, {143, 179, 8, 270, 271, 272, 144});
  out.real(145, m.refraction_index);
  write_material_map(out, m.refraction_map, {146, 273, 9, 274, 275, 276, 147});
  out.real(148, m.translucence);
  // The self-illumination twice: rounded to a whole number (away from zero at a half,
  // saturated, 0 for not a number), then as it is.
  const double glow = m.self_illumination;
  out.i32(90, std::isnan(glow)                   ? 0
              : glow >= 2147483647.0             ? 2147483647
              : glow <= -2147483648.0            ? -2147483647 - 1
                                                 : static_cast<std::int64_t>(std::llround(glow)));
  out.real(149, m.self_illumination);
  out.real(468, m.reflectivity);
  out.integer(93, m.illumination_model);
  out.integer(94, m.channel_flags);
  out.integer(282, m.mode);
  if (!m.advanced_present) return;
  out.real(460, m.color_bleed_scale);
  out.real(461, m.indirect_bump_scale);
  out.real(462, m.reflectance_scale);
  out.real(463, m.transmittance_scale);
  out.real(464, m.luminance);
  out.boolean(290, m.two_sided);
  out.boolean(293, m.anonymous);
  out.real(465, m.normal_map_strength);
  write_material_map(out, m.normal_map, {42, 72, 3, 73, 74, 75, 43});
  out.integer(270, m.luminance_mode);
  out.integer(271, m.normal_map_method);
  out.integer(272, m.global_illumination_mode);
  out.integer(273, m.final_gather_mode);
}

// Geographic data: the fields, the definition in pieces (303 continuations closed by
// a 301; all under 301 for a version-1 record, whose 303 is a text of its own), the
// counted mesh points and faces, then the further block when one was read.
void write_geo_data(Writer& w, const GeoData& g) {
  PairWriter& out = w.out;
  object_head(w, "GEODATA", g, "AcDbGeoData");
  out.i32(90, g.version);
  out.handle(330, g.host_block);
  out.i16(70, g.coordinate_type);
  out.point(10, g.design_point);
  out.point(11, g.reference_point);
  out.point2(12, g.north_direction);
  out.real(40, g.horizontal_unit_scale);
  out.real(41, g.vertical_unit_scale);
  out.i32(91, g.horizontal_units);
  out.i32(92, g.vertical_units);
  out.point(210, g.up_direction);
  out.i32(95, g.scale_estimation);
  out.real(141, g.user_scale_factor);
  out.boolean(294, g.sea_level_correction);
  out.real(142, g.sea_level_elevation);
  out.real(143, g.projection_radius);
  if (g.version == 1) {
    w.chunked_text(g.coordinate_system, 301, 301);
    out.text(303, g.legacy_tag_1);
  } else {
    w.chunked_text(g.coordinate_system, 303, 301);
  }
  // 304 is the second text of the oldest layout, beside its 303 and before the GeoRSS
  // tag; a later record has none (unless read with one).
  if (g.version == 1 || !g.legacy_tag_2.empty()) out.text(304, g.legacy_tag_2);
  out.text(302, g.geo_rss_tag);
  out.text(305, g.observation_from_tag);
  out.text(306, g.observation_to_tag);
  out.text(307, g.observation_coverage_tag);
  out.i32(93, static_cast<std::int64_t>(g.mesh_points.size()));
  for (const GeoMeshPoint& m : g.mesh_points) {
    out.real(13, m.source.x);
    out.real(23, m.source.y);
    out.real(14, m.destination.x);
    out.real(24, m.destination.y);
  }
  out.i32(96, static_cast<std::int64_t>(g.mesh_faces.size()));
  for (const auto& f : g.mesh_faces) {
    out.i32(97, f[0]);
    out.i32(98, f[1]);
    out.i32(99, f[2]);
  }
  // The oldest layout ends with its civil block, which repeats the scale estimation
  // and sea level groups; a later record writes the block only when it was read with one.
  if (g.version != 1 && !g.civil_block) return;
  const GeoCivilBlock b = g.civil_block.value_or(GeoCivilBlock{});
  auto real = [&](int k, std::int32_t code) { out.real(code, b.reals[static_cast<std::size_t>(k)]); };
  out.text(3, "CIVIL3D_DATA_BEGIN");
  out.boolean(292, b.flags[0]);
  real(0, 14);
  real(1, 24);
  real(2, 15);
  real(3, 25);
  out.i32(93, b.integers[0]);
  out.i32(94, b.integers[1]);
  out.boolean(293, b.flags[1]);
  real(4, 16);
  real(5, 26);
  real(6, 17);
  real(7, 27);
  real(8, 54);
  real(9, 140);
  out.i32(95, g.scale_estimation);
  out.real(141, g.user_scale_factor);
  out.boolean(294, g.sea_level_correction);
  out.real(142, g.sea_level_elevation);
  out.real(143, g.projection_radius);
  out.text(4, "CIVIL3D_DATA_END");
}

}  // namespace dwgforge::io::dxf::dxf_out
