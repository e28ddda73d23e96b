// Object records: extended records, images, raster and wipeout variables,
// underlays, sort tables, sun, project storage, view and visual styles, scales,
// colours, materials, spatial filters, geographic data and multiline styles.
#include "io/dwg/objects_writer.h"

#include "document/advanced_material.h"
#include "io/dwg/xrecord_data.h"

namespace dwgforge::io::dwg::dwg_out {
// An extended record: its data block, each value laid out as its code says (the
// reader walks the block by the codes), then the handle references of the pointer and
// owner codes 330 to 369 in order; or, for a record a read kept unchanged, the block
// and references as read. A handle that names no written record is written as none.
namespace {

double number_of(const XRecordValue& v) {
  if (v.type == XRecordValue::Type::Real) return v.real;
  if (v.type == XRecordValue::Type::Text) return real_of(v.text);
  return static_cast<double>(v.integer);
}

// Whether each advanced value of a refreshed ADVMATERIAL record is the number the
// record holds under its code already (a percentage compared as the scale it gives).
bool holds_the_same_numbers(const XRecord& refreshed, const XRecord& held) {
  constexpr std::int16_t kAdvancedCodes[] = {460, 461, 462, 463, 290, 270, 464, 293, 272, 273};
  for (const XRecordValue& v : refreshed.values) {
    if (std::find(std::begin(kAdvancedCodes), std::end(kAdvancedCodes), v.code) == std::end(kAdvancedCodes)) continue;
    const auto it = std::find_if(held.values.begin(), held.values.end(),
                                 [&](const XRecordValue& h) { return h.code == v.code; });
    if (it == held.values.end()) return false;
    const double a = number_of(v), b = number_of(*it);
    if (v.code >= 460 && v.code <= 463 ? a / 100.0 != b / 100.0 : a != b) return false;
  }
  return true;
}

}  // namespace

void ObjectsWriter::write_xrecord(const XRecord& given, const XRecordAsRead* as_read, bool unchanged) {
  std::vector<std::uint8_t> block;
  std::vector<std::pair<std::uint8_t, Handle>> refs;
  std::optional<XRecord> refreshed;
  if (auto values = merge_advanced_material_values(doc_, given)) {
    refreshed = given;
    refreshed->values = std::move(*values);
  }
  // An ADVMATERIAL record whose material changed since the read is written anew, and
  // so is one whose stored record the raw exclusions name.
  if (as_read != nullptr && unchanged && raw_excluded_.count(given.handle) == 0 &&
      (!refreshed || holds_the_same_numbers(*refreshed, given))) {
    // A reference to a record this file will not hold is written as none.
    block = convert_xrecord_data(as_read->data, as_read->utf16_texts, v_ >= DwgVersion::AC1021, page_,
                                 static_cast<std::uint8_t>(code_page_number_));
    for (const auto& [h, c] : as_read->references) refs.emplace_back(c, will_be_written(h) ? h : kNoHandle);
    finish_xrecord(given, block, refs);
    // Its extension dictionary follows the objects it references.
    if (given.xdictionary_handle && doc_.object(*given.xdictionary_handle) != nullptr) {
      pending_.push_back(*given.xdictionary_handle);
    }
    return;
  }
  const XRecord& x = refreshed ? *refreshed : given;
  auto real8 = [&](double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    push64(block, bits);
  };
  for (const XRecordValue& v : x.values) {
    const auto code = static_cast<std::uint16_t>(v.code);
    const XValue kind = xvalue_kind(code);
    if (kind == XValue::None) continue;  // a reader would stop at it and lose the rest
    const bool as_text = v.type == XRecordValue::Type::Text;
    auto number = [&]() -> std::int64_t {
      if (v.type == XRecordValue::Type::Real) return static_cast<std::int64_t>(v.real);
      return as_text ? integer_of(v.text) : v.integer;
    };
    push16(block, code);
    switch (kind) {
      case XValue::Text: {
        std::string text = v.text;
        if (v.type == XRecordValue::Type::Real) text = dxf_real_text(v.real);
        if (v.type == XRecordValue::Type::Integer) text = std::to_string(v.integer);
        append_xrecord_text(block, text, v_ >= DwgVersion::AC1021, page_, static_cast<std::uint8_t>(code_page_number_));
        break;
      }
      case XValue::Real:
        real8(v.type == XRecordValue::Type::Real ? v.real
              : as_text                          ? real_of(v.text)
                                                 : static_cast<double>(v.integer));
        break;
      case XValue::Int16: push16(block, static_cast<std::uint16_t>(number())); break;
      case XValue::Int32: push32(block, static_cast<std::uint32_t>(number())); break;
      case XValue::Int64: push64(block, static_cast<std::uint64_t>(number())); break;
      case XValue::Byte: block.push_back(static_cast<std::uint8_t>(number())); break;
      case XValue::Bool: block.push_back(number() != 0 ? 1 : 0); break;
      case XValue::Point: {
        const Vector3 p = v.type == XRecordValue::Type::Point ? v.point : Vector3{real_of(v.text), 0, 0};
        real8(p.x);
        real8(p.y);
        real8(p.z);
        break;
      }
      case XValue::Handle: {
        Handle h = v.type == XRecordValue::Type::Handle ? v.handle : handle_of(v.text);
        if (!will_be_written(h)) h = kNoHandle;
        push64(block, h);
        if (code >= 330 && code <= 369) {
          // The code the read found in its place, else the one of the group code.
          std::uint8_t c = code < 340 ? 4 : code < 350 ? 5 : code < 360 ? 2 : 3;
          if (as_read != nullptr && refs.size() < as_read->references.size()) c = as_read->references[refs.size()].second;
          refs.emplace_back(c, h);
        }
        break;
      }
      case XValue::Binary: {
        std::vector<std::uint8_t> bytes = v.bytes;
        if (v.type != XRecordValue::Type::Bytes) {
          bytes.clear();
          io::dxf::append_hex_bytes(io::dxf::str_trim(v.text), bytes);
        }
        // One length byte: a longer value keeps its first 255 bytes.
        if (bytes.size() > 255) bytes.resize(255);
        block.push_back(static_cast<std::uint8_t>(bytes.size()));
        block.insert(block.end(), bytes.begin(), bytes.end());
        break;
      }
      case XValue::None: break;
    }
  }
  // The references a read found beyond the pointer items follow them.
  if (as_read != nullptr) {
    for (std::size_t i = refs.size(); i < as_read->references.size(); ++i) {
      const auto& [h, c] = as_read->references[i];
      refs.emplace_back(c, will_be_written(h) ? h : kNoHandle);
    }
  }
  finish_xrecord(x, block, refs);
}

void ObjectsWriter::finish_xrecord(const XRecord& x, const std::vector<std::uint8_t>& block,
                                   const std::vector<std::pair<std::uint8_t, Handle>>& refs) {
  Record r = begin(kXRecord, x.handle);
  object_header(r, x.owner_handle, x.reactors, x.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(block.size()));
  r.data.write_bytes(block.data(), block.size());
  r.data.write_bit_short(x.cloning_flag);
  for (const auto& [c, h] : refs) {
    r.handles.write_handle(c, h);
    if (h != kNoHandle) pending_.push_back(h);
  }
  finish(r);
}

void ObjectsWriter::write_image_definition(const ImageDefinition& d) {
  Record r = begin(class_number("IMAGEDEF", "AcDbRasterImageDef"), d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(d.class_version);
  r.data.write_raw_double(static_cast<double>(d.width_pixels));
  r.data.write_raw_double(static_cast<double>(d.height_pixels));
  r.data.write_text(d.file_name);
  r.data.write_bit(d.loaded);
  r.data.write_byte(d.resolution_units);
  r.data.write_raw_double(d.pixel_width);
  r.data.write_raw_double(d.pixel_height);
  finish(r);
}

void ObjectsWriter::write_image_reactor(const ImageDefinitionReactor& d) {
  Record r = begin(class_number("IMAGEDEF_REACTOR", "AcDbRasterImageDefReactor"), d.handle);
  object_header(r, d.owner_handle, d.reactors, d.xdictionary_handle);
  r.data.write_bit_long(0);  // class version
  finish(r);
}

void ObjectsWriter::write_raster_variables(const RasterVariables& v) {
  Record r = begin(class_number("RASTERVARIABLES", "AcDbRasterVariables"), v.handle);
  object_header(r, v.owner_handle, v.reactors, v.xdictionary_handle);
  r.data.write_bit_long(v.class_version);
  r.data.write_bit_short(v.frame_display);
  r.data.write_bit_short(v.image_quality);
  r.data.write_bit_short(v.units);
  finish(r);
}

void ObjectsWriter::write_wipeout_variables(const WipeoutVariables& v) {
  Record r = begin(class_number("WIPEOUTVARIABLES", "AcDbWipeoutVariables"), v.handle);
  object_header(r, v.owner_handle, v.reactors, v.xdictionary_handle);
  r.data.write_bit_short(v.frame_display);
  finish(r);
}

// A definition whose file is not loaded says so in extended data of the "ACAD"
// application; without that application in the table it goes unmarked.
void ObjectsWriter::write_underlay_definition(const UnderlayDefinition& u) {
  static constexpr const char* kNames[][2] = {{"PDFDEFINITION", "AcDbPdfDefinition"},
                                              {"DWFDEFINITION", "AcDbDwfDefinition"},
                                              {"DGNDEFINITION", "AcDbDgnDefinition"}};
  const auto& name = kNames[static_cast<int>(u.kind) % 3];
  ExtendedData noload;
  if (u.not_loaded && appids_.count("ACAD") != 0) {
    noload.records.push_back({"ACAD", {ExtendedDataValue::string(ExtendedDataKind::String, "NOLOAD")}});
  }
  Record r = begin(class_number(name[0], name[1]), u.handle, noload.records.empty() ? nullptr : &noload);
  object_header(r, u.owner_handle, u.reactors, u.xdictionary_handle);
  r.data.write_text(u.file);
  r.data.write_text(u.name);
  finish(r);
}

// The sort handles go into the data stream as handle references of their own; the
// block and the entities follow on the handle stream, in the table's order.
void ObjectsWriter::write_sort_table(const SortEntitiesTable& s) {
  std::vector<std::pair<Handle, Handle>> kept;
  for (const auto& e : s.entries) {
    if (will_be_written(e.first)) kept.push_back(e);
  }
  Record r = begin(class_number("SORTENTSTABLE", "AcDbSortentsTable"), s.handle);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  r.data.write_bit_long(static_cast<std::int32_t>(kept.size()));
  for (const auto& e : kept) r.data.write_handle(0, e.second);
  r.handles.write_handle(4, will_be_written(s.block_owner_handle) ? s.block_owner_handle : kNoHandle);
  for (const auto& e : kept) r.handles.write_handle(4, e.first);
  finish(r);
}

// A sun: on, colour and intensity, shadows, date and time of day, shadow settings.
void ObjectsWriter::write_sun(const SunRecord& r) {
  const Sun& s = r.sun;
  Record rec = begin(class_number("SUN", "AcDbSun"), r.handle);
  object_header(rec, r.owner_handle, r.reactors, r.xdictionary_handle);
  BitWriter& d = rec.data;
  d.write_bit_long(static_cast<std::int32_t>(s.class_version));
  d.write_bit(s.is_on);
  d.write_color(s.color);
  d.write_bit_double(s.intensity);
  d.write_bit(s.has_shadow);
  d.write_bit_long(static_cast<std::int32_t>(s.julian_day));
  d.write_bit_long(static_cast<std::int32_t>(s.milliseconds));
  d.write_bit(s.daylight_saving);
  d.write_bit_long(static_cast<std::int32_t>(s.shadow_type));
  d.write_bit_short(static_cast<std::int16_t>(s.shadow_map_size));
  d.write_byte(s.shadow_softness);
  finish(rec);
}

// The VBA project under its fixed type, the others under their classes. Document
// options read from a file of the written version go back as the record read, when
// everything it names is written and the raw exclusions do not name it; otherwise as
// their class version.
void ObjectsWriter::write_project_storage_object(const StubObject& st) {
  if (const auto* options = std::get_if<DocumentOptions>(&st.data);
      options != nullptr && options->can_reemit_raw(v_) && options->raw_bit_count <= options->raw_data->size() * 8 &&
      raw_excluded_.count(st.handle) == 0) {
    RawRecord raw{*options->raw_data, options->raw_data->size() * 8 - options->raw_bit_count, v_};
    const bool held = stored_record_held(raw, st.handle);
    const std::uint16_t number = class_number("CSACDOCUMENTOPTIONS", "CDocDataContainer");
    if (std::optional<std::vector<std::uint8_t>> bytes = held ? retyped_stored_record(raw, number) : std::nullopt) {
      raw.data = std::move(*bytes);
      if (write_raw_object(st.handle, raw)) count_class_record(number);
      return;
    }
  }
  std::uint16_t type = 81;
  if (std::holds_alternative<DocumentOptions>(st.data)) type = class_number("CSACDOCUMENTOPTIONS", "CDocDataContainer");
  if (std::holds_alternative<SpatialIndex>(st.data)) type = class_number("SPATIAL_INDEX", "AcDbSpatialIndex");
  Record r = begin(type, st.handle);
  object_header(r, st.owner_handle, st.reactors, st.xdictionary_handle);
  write_project_storage_record_body(r.data, st, [this](Handle h) { return will_be_written(h) ? h : kNoHandle; });
  finish(r);
}

// A detail or section view style: the model-documentation part (name, recompute flag,
// from AC1032 the display name and flags), then the identifier, arrows, lines, view
// label and (a section view style) hatch of the style.
void ObjectsWriter::write_view_style(const StubObject& st) {
  const auto* detail = std::get_if<DetailViewStyle>(&st.data);
  const auto* section = std::get_if<SectionViewStyle>(&st.data);
  Record r = begin(detail != nullptr ? class_number("ACDBDETAILVIEWSTYLE", "AcDbDetailViewStyle")
                                     : class_number("ACDBSECTIONVIEWSTYLE", "AcDbSectionViewStyle"),
                   st.handle);
  object_header(r, st.owner_handle, st.reactors, st.xdictionary_handle);
  BitWriter& d = r.data;
  auto href = [&](Handle h) { r.handles.write_handle(5, will_be_written(h) ? h : kNoHandle); };
  const ViewStyleBase& base = detail != nullptr ? detail->base : section->base;
  d.write_bit_short(static_cast<std::int16_t>(base.base_class_version));
  d.write_text(base.description);
  d.write_bit(base.modified_for_recompute);
  if (v_ >= DwgVersion::AC1032) {
    d.write_text(base.display_name_to_write());
    d.write_bit_long(static_cast<std::int32_t>(base.view_style_flags));
  }
  auto line = [&](Handle ltype, std::uint32_t weight, const Color& color) {
    href(ltype);
    d.write_bit_long(static_cast<std::int32_t>(weight));
    d.write_color(color);
  };
  auto label = [&](const auto& x) {
    href(x.view_label_text_style);
    d.write_color(x.view_label_text_color);
    d.write_bit_double(x.view_label_text_height);
    d.write_bit_long(static_cast<std::int32_t>(x.view_label_attachment));
    d.write_bit_double(x.view_label_offset);
    d.write_bit_long(static_cast<std::int32_t>(x.view_label_alignment));
    d.write_text(x.view_label_pattern);
  };
  if (detail != nullptr) {
    const DetailViewStyle& x = *detail;
    d.write_bit_short(static_cast<std::int16_t>(x.class_version));
    d.write_bit_long(static_cast<std::int32_t>(x.flags));
    href(x.identifier_style);
    d.write_color(x.identifier_color);
    d.write_bit_double(x.identifier_height);
    d.write_text(x.identifier_exclude_characters);
    d.write_bit_double(x.identifier_offset);
    d.write_byte(x.identifier_placement);
    href(x.arrow_symbol);
    d.write_color(x.arrow_symbol_color);
    d.write_bit_double(x.arrow_symbol_size);
    line(x.boundary_linetype, x.boundary_line_weight, x.boundary_line_color);
    label(x);
    line(x.connection_linetype, x.connection_line_weight, x.connection_line_color);
    line(x.border_linetype, x.border_line_weight, x.border_line_color);
    d.write_byte(x.model_edge);
  } else {
    const SectionViewStyle& x = *section;
    d.write_bit_short(static_cast<std::int16_t>(x.class_version));
    d.write_bit_long(static_cast<std::int32_t>(x.flags));
    href(x.identifier_style);
    d.write_color(x.identifier_color);
    d.write_bit_double(x.identifier_height);
    href(x.arrow_start_symbol);
    href(x.arrow_end_symbol);
    d.write_color(x.arrow_symbol_color);
    d.write_bit_double(x.arrow_symbol_size);
    d.write_text(x.identifier_exclude_characters);
    d.write_bit_double(x.arrow_symbol_extension_length);
    line(x.plane_linetype, x.plane_line_weight, x.plane_line_color);
    line(x.bend_linetype, x.bend_line_weight, x.bend_line_color);
    // The record holds the bend line's length and the end line's length here and the
    // end line's overshoot near its end (the order files written by AutoCAD show).
    d.write_bit_double(x.bend_line_length);
    d.write_bit_double(x.end_line_length);
    label(x);
    d.write_color(x.hatch_color);
    d.write_color(x.hatch_background_color);
    d.write_text(x.hatch_pattern);
    d.write_bit_double(x.hatch_scale);
    d.write_bit_long(static_cast<std::int32_t>(x.hatch_transparency));
    d.write_bit(x.hatch_flag1);
    d.write_bit(x.hatch_flag2);
    d.write_bit_long(static_cast<std::int32_t>(x.identifier_position));
    d.write_bit_double(x.identifier_offset);
    d.write_bit_long(static_cast<std::int32_t>(x.arrow_position));
    d.write_bit_double(x.end_line_overshoot);
    d.write_bit_long(static_cast<std::int32_t>(x.hatch_angles.size()));
    for (double a : x.hatch_angles) d.write_bit_double(a);
  }
  finish(r);
}

void ObjectsWriter::write_scale(const Scale& s) {
  Record r = begin(class_number("SCALE", "AcDbScale"), s.handle);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  r.data.write_bit_short(0);
  r.data.write_text(s.name);
  r.data.write_bit_double(s.paper_units);
  r.data.write_bit_double(s.drawing_units);
  r.data.write_bit(s.is_unit_scale);
  finish(r);
}

// A colour-book colour: the colour index alone up to AC1015; from AC1018 the colour
// value with the colour and book names that are set.
void ObjectsWriter::write_db_color(const DbColor& c) {
  Record r = begin(class_number("DBCOLOR", "AcDbColor"), c.handle);
  object_header(r, c.owner_handle, c.reactors, c.xdictionary_handle);
  if (v_ < DwgVersion::AC1018) {
    r.data.write_bit_short(c.color.to_aci());
  } else {
    const std::string color_name = c.color_name.value_or(""), book_name = c.book_name.value_or("");
    r.data.write_bit_short(0);
    r.data.write_bit_long(static_cast<std::int32_t>(color_value(c.color)));
    r.data.write_byte(static_cast<std::uint8_t>((color_name.empty() ? 0 : 1) | (book_name.empty() ? 0 : 2)));
    if (!color_name.empty()) r.data.write_text(color_name);
    if (!book_name.empty()) r.data.write_text(book_name);
  }
  finish(r);
}

// Up to AC1021 the 24 entries by position, each in the encoding its place asks for;
// from AC1024 the value-typed properties (28, and 30 more from AC1027), each kept in
// the kind its place has. Files up to AC1021 also say which object version saved them.
void ObjectsWriter::write_visual_style(const VisualStyleRecord& record) {
  const VisualStyle& s = record.style;
  ExtendedData saved_by;
  if (v_ <= DwgVersion::AC1021 && appids_.count("ACAD") != 0) {
    saved_by.records.push_back({"ACAD",
                                {ExtendedDataValue::string(ExtendedDataKind::String, "AcDbSavedByObjectVersion"),
                                 ExtendedDataValue::int16(0)}});
  }
  Record r = begin(class_number("VISUALSTYLE", "AcDbVisualStyle"), s.handle,
                   saved_by.records.empty() ? nullptr : &saved_by);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  BitWriter& d = r.data;
  d.write_text(s.description);
  d.write_bit_long(record.type);
  if (v_ <= DwgVersion::AC1021) {
    const std::vector<VisualStyleProperty> legacy = s.properties_24();
    auto at = [&](std::size_t k) -> const PropertyValue& { return legacy[k].value; };
    d.write_bit_long(s.face_lighting_model);
    d.write_bit_long(s.face_lighting_quality);
    d.write_bit_long(s.face_color_mode);
    d.write_bit_double(property_double(at(0)));
    d.write_bit_double(property_double(at(1)));
    d.write_color(property_color(at(2)));
    d.write_bit_long(s.face_modifiers);
    d.write_bit_long(s.edge_style_model);
    d.write_bit_long(s.edge_style);
    d.write_color(property_color(at(3)));
    d.write_color(property_color(at(4)));
    d.write_bit_long(property_long(at(5)));
    d.write_bit_double(property_double(at(6)));
    d.write_bit_long(property_long(at(7)));
    d.write_color(property_color(at(8)));
    d.write_bit_double(property_double(at(9)));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(10))));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(11))));
    d.write_bit_long(property_long(at(12)));
    d.write_color(property_color(at(13)));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(14))));
    d.write_byte(static_cast<std::uint8_t>(property_long(at(15))));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(16))));
    d.write_bit(property_long(at(17)) != 0);
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(18))));
    d.write_bit_short(static_cast<std::int16_t>(property_long(at(19))));
    d.write_bit_long(property_long(at(20)));
    d.write_bit_long(property_long(at(21)));
    d.write_bit_long(property_long(at(22)));
    if (v_ == DwgVersion::AC1021) d.write_bit_double(property_double(at(23)));
    d.write_bit(record.internal);
    finish(r);
    return;
  }
  d.write_bit_short(record.flags);
  d.write_bit(record.internal);
  std::vector<VisualStyleProperty> properties = s.properties_28();
  if (v_ >= DwgVersion::AC1027) {
    const std::vector<VisualStyleProperty> more = VisualStyle::post2010_properties(s.properties);
    properties.insert(properties.end(), more.begin(), more.end());
  }
  for (std::size_t k = 0; k < properties.size(); ++k) {
    const PropertyValue& v = properties[k].value;
    switch (kStylePropertyKinds[k]) {
      case 'L': d.write_bit_long(property_long(v)); break;
      case 'R': d.write_bit_double(property_double(v)); break;
      case 'C': d.write_color(property_color(v)); break;
      case 'F': d.write_bit(property_long(v) != 0); break;
      default: d.write_text(v.kind == PropertyValue::Kind::Text ? v.text : std::string()); break;
    }
    d.write_bit_short(properties[k].operation);
  }
  finish(r);
}

// A procedural texture: its kind, then the two colours (kinds 0 and 1) or the typed
// value (kind 2). Tables nest eight levels deep at most (deeper ones are written as
// no value) and hold at most 32767 entries.
void ObjectsWriter::write_procedural_texture(BitWriter& d, const MaterialProcedure& t, unsigned depth) {
  auto color = [&](const MaterialProcedureColor& c) {
    d.write_byte(c.method);
    d.write_bit_double(c.factor);
    if (c.method == 1) d.write_bit_long(static_cast<std::int32_t>(c.color.value_or(0)));
  };
  d.write_bit_short(t.kind);
  if (t.kind == 0 || t.kind == 1) {
    color(t.first_color);
    color(t.second_color);
    return;
  }
  if (t.kind != 2) return;
  if (!t.value) {
    d.write_bit_short(0);
    return;
  }
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          d.write_bit_short(1);
          d.write_bit(v);
        } else if constexpr (std::is_same_v<V, std::int16_t>) {
          d.write_bit_short(2);
          d.write_bit_short(v);
        } else if constexpr (std::is_same_v<V, double>) {
          d.write_bit_short(3);
          d.write_bit_double(v);
        } else if constexpr (std::is_same_v<V, Color>) {
          d.write_bit_short(4);
          d.write_color(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          d.write_bit_short(5);
          d.write_text(v);
        } else {
          if (depth > 7) {
            d.write_bit_short(0);
            return;
          }
          const std::size_t count = std::min<std::size_t>(v.entries.size(), 32767);
          d.write_bit_short(6);
          d.write_bit_short(static_cast<std::int16_t>(count));
          for (std::size_t i = 0; i < count; ++i) {
            d.write_text(v.entries[i].name);
            write_procedural_texture(d, v.entries[i].procedure, depth + 1);
          }
          d.write_bit(t.table_end_flag);
        }
      },
      *t.value);
}

// The material record; a procedural map without its texture is written with the
// empty one (kind 0, both colours unset).
void ObjectsWriter::write_material(const MaterialRecord& m) {
  Record r = begin(class_number("MATERIAL", "AcDbMaterial"), m.handle);
  object_header(r, m.owner, m.reactors, m.xdictionary);
  BitWriter& d = r.data;
  auto color = [&](const MaterialColorPart& c) {
    d.write_byte(c.method);
    d.write_bit_double(c.factor);
    if (c.method == 1) d.write_bit_long(c.value);
  };
  auto map = [&](const MaterialMapPart& p) {
    d.write_bit_double(p.blend);
    d.write_byte(p.projection);
    d.write_byte(p.tiling);
    d.write_byte(p.auto_transform);
    for (int k = 0; k < 16; ++k) {
      const double identity = k % 5 == 0 ? 1.0 : 0.0;
      d.write_bit_double(p.matrix.size() == 16 ? p.matrix[static_cast<std::size_t>(k)] : identity);
    }
    d.write_byte(p.source);
    if (p.source == 1) d.write_text(p.file);
    if (p.source == 2) write_procedural_texture(d, p.procedure.value_or(MaterialProcedure{}), 0);
  };
  d.write_text(m.name);
  d.write_text(m.description);
  color(m.ambient);
  color(m.diffuse);
  map(m.maps[0]);
  color(m.specular);
  map(m.maps[1]);
  d.write_bit_double(m.gloss);
  map(m.maps[2]);
  d.write_bit_double(m.opacity);
  map(m.maps[3]);
  map(m.maps[4]);
  d.write_bit_double(m.refraction);
  map(m.maps[5]);
  if (v_ >= DwgVersion::AC1021) {
    d.write_bit_double(m.translucence);
    d.write_bit_double(m.self_illumination);
    d.write_bit_double(m.reflectivity);
    d.write_bit_long(m.illumination_model);
    d.write_bit_long(m.channel_flags);
    d.write_bit_long(m.mode);
  }
  finish(r);
}

// The matrices go column by column: for each of the four columns its three rows.
void ObjectsWriter::write_spatial_filter(const SpatialFilterRecord& f) {
  Record r = begin(class_number("SPATIAL_FILTER", "AcDbSpatialFilter"), f.handle);
  object_header(r, f.owner, f.reactors, f.xdictionary);
  BitWriter& d = r.data;
  const std::size_t count = std::min<std::size_t>(f.points.size(), 32767);
  d.write_bit_short(static_cast<std::int16_t>(count));
  for (std::size_t i = 0; i < count; ++i) d.write_2raw_double(f.points[i]);
  d.write_3bit_double(f.normal);
  d.write_3bit_double(f.origin);
  d.write_bit_short(f.display_boundary);
  d.write_bit_short(f.front ? 1 : 0);
  if (f.front) d.write_bit_double(*f.front);
  d.write_bit_short(f.back ? 1 : 0);
  if (f.back) d.write_bit_double(*f.back);
  for (const double* m : {f.inverse_block, f.clip}) {
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 3; ++row) d.write_bit_double(m[row * 4 + column]);
    }
  }
  finish(r);
}

// Two layouts by the object's own version: 1 the oldest (a north angle, the scale and
// sea-level fields at the end), any other the current one.
void ObjectsWriter::write_geodata(const GeoDataRecord& g) {
  Record r = begin(class_number("GEODATA", "AcDbGeoData"), g.handle);
  object_header(r, g.owner, g.reactors, g.xdictionary);
  BitWriter& d = r.data;
  d.write_bit_long(g.version);
  r.handles.write_handle(4, will_be_written(g.host_block) ? g.host_block : kNoHandle);
  d.write_bit_short(g.coordinate_type);
  const bool oldest = g.version == 1;
  if (!oldest) {
    d.write_3bit_double(g.design);
    d.write_3bit_double(g.reference);
    d.write_bit_double(g.horizontal_scale);
    d.write_bit_long(g.horizontal_units);
    d.write_bit_double(g.vertical_scale);
    d.write_bit_long(g.vertical_units);
    d.write_3bit_double(g.up);
    d.write_raw_double(g.north.x);
    d.write_raw_double(g.north.y);
    d.write_bit_long(g.scale_estimation);
    d.write_bit_double(g.user_scale);
    d.write_bit(g.sea_level_correction);
    d.write_bit_double(g.sea_level_elevation);
    d.write_bit_double(g.projection_radius);
    d.write_text(g.definition);
    d.write_text(g.rss);
  } else {
    constexpr double kHalfPi = 1.57079632679489661923;
    d.write_3bit_double(g.reference);
    d.write_bit_long(g.horizontal_units);
    d.write_3bit_double(g.design);
    d.write_3bit_double(g.legacy_point);
    d.write_3bit_double(g.up);
    d.write_bit_double(kHalfPi - std::atan2(g.north.y, g.north.x));
    d.write_3bit_double(g.second_legacy_point);
    d.write_text(g.definition);
    d.write_text(g.rss);
    d.write_bit_double(g.horizontal_scale);
    d.write_text(g.legacy_text);
    d.write_text(g.second_legacy_text);
  }
  d.write_text(g.observation_from);
  d.write_text(g.observation_to);
  d.write_text(g.observation_coverage);
  d.write_bit_long(static_cast<std::int32_t>(g.mesh.size()));
  for (const auto& [source, destination] : g.mesh) {
    d.write_2raw_double(source);
    d.write_2raw_double(destination);
  }
  d.write_bit_long(static_cast<std::int32_t>(g.faces.size()));
  for (const auto& face : g.faces) {
    for (std::int32_t index : face) d.write_bit_long(index);
  }
  if (oldest) {
    // The civil block: its two flags, four points, two counts and two values.
    const GeoCivilBlock& c = g.civil;
    d.write_bit(g.legacy_flag);
    d.write_bit(c.flags[0]);
    d.write_2raw_double({c.reals[0], c.reals[1]});
    d.write_2raw_double({c.reals[2], c.reals[3]});
    d.write_bit_long(c.integers[0]);
    d.write_bit_long(c.integers[1]);
    d.write_bit(c.flags[1]);
    d.write_2raw_double({c.reals[4], c.reals[5]});
    d.write_2raw_double({c.reals[6], c.reals[7]});
    d.write_bit(g.second_legacy_flag);
    d.write_bit_double(c.reals[8]);
    d.write_bit_double(c.reals[9]);
    d.write_bit_long(g.scale_estimation);
    d.write_bit_double(g.user_scale);
    d.write_bit(g.sea_level_correction);
    d.write_bit_double(g.sea_level_elevation);
    d.write_bit_double(g.projection_radius);
  }
  finish(r);
}

void ObjectsWriter::write_mline_style(const MLineStyle& s) {
  Record r = begin(kMLineStyle, s.handle);
  object_header(r, s.owner_handle, s.reactors, s.xdictionary_handle);
  BitWriter& d = r.data;
  d.write_text(s.name);
  d.write_text(s.description);
  // The record keeps the eight style bits only.
  constexpr std::uint16_t kStyleBits = 1 | 2 | 16 | 32 | 64 | 256 | 512 | 1024;
  d.write_bit_short(static_cast<std::int16_t>(mline_style_record_flags(static_cast<std::uint16_t>(s.flags) & kStyleBits)));
  d.write_color(s.fill_color);
  d.write_bit_double(s.start_angle);
  d.write_bit_double(s.end_angle);
  // The count is one byte: elements past the 255th are not written.
  const std::size_t count = std::min<std::size_t>(s.elements.size(), 255);
  d.write_byte(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const MLineStyleElement& e = s.elements[i];
    d.write_bit_double(e.offset);
    d.write_color(e.color);
    if (v_ >= DwgVersion::AC1032) {
      const LineTypeRecord* rec = e.linetype.empty() ? nullptr : doc_.line_types.get(e.linetype);
      r.handles.write_handle(5, rec != nullptr && will_be_written(rec->handle) ? rec->handle : 0);
      continue;
    }
    // Before AC1032: the line type's place in the table, ByLayer and ByBlock not counted;
    // 32767 for ByLayer and for a name the table lacks.
    std::int16_t index = 32767;
    if (!e.linetype.empty() && ascii_upper(e.linetype) != "BYLAYER") {
      std::int16_t counted = 0;
      for (const auto& entry : doc_.line_types) {
        const std::string key = ascii_upper(entry.record.name);
        if (key == "BYLAYER" || key == "BYBLOCK") continue;
        if (key == ascii_upper(e.linetype)) {
          index = counted;
          break;
        }
        ++counted;
      }
    }
    d.write_bit_short(index);
  }
  finish(r);
}

}  // namespace dwgforge::io::dwg::dwg_out
