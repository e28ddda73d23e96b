// Objects a read kept as pairs, made into the records the writer writes: page
// setups, multiline styles, data tables, sun, fields, groups, multileader styles,
// images, underlays, sort tables, scales, colours, visual styles, materials,
// spatial filters and geographic data.
#include "io/dwg/objects_writer.h"
#include "io/dwg/xrecord_data.h"

namespace dwgforge::io::dwg::dwg_out {
// (visual styles, materials, spatial filters and geographic data from those pairs
// only). Every other kind (registered-class objects) is left out;
// entries naming them drop out of their dictionaries.
std::string assoc_record_name(std::string_view dxf_name) {
  const std::string upper = ascii_upper(dxf_name);
  if (upper == "PERSUBENTMGR") return "ACDBPERSSUBENTMANAGER";
  if (upper.starts_with("ASSOC") && assoc_variant_for_name(upper)) return "ACDB" + upper;
  return upper;
}

bool written_unknown_name(const std::string& dxf_name) {
  const std::string name = assoc_record_name(dxf_name);
  static const std::unordered_set<std::string> kNames = {
      "SUN", "LAYOUT", "MLINESTYLE", "GROUP", "ACDBPLACEHOLDER", "PLOTSETTINGS", "ACDBDICTIONARYWDFLT", "DICTIONARYVAR",
      "MLEADERSTYLE", "XRECORD", "IMAGEDEF", "IMAGEDEF_REACTOR", "RASTERVARIABLES", "WIPEOUTVARIABLES",
      "PDFDEFINITION", "DWFDEFINITION", "DGNDEFINITION", "SORTENTSTABLE", "SCALE", "DBCOLOR", "VISUALSTYLE", "MATERIAL", "SPATIAL_FILTER",
      "GEODATA", "ACAD_PROXY_OBJECT", "DIMASSOC", "CELLSTYLEMAP", "ACDBASSOCDEPENDENCY", "ACDBASSOCACTION",
      "ACDBASSOCDIMDEPENDENCYBODY", "ACDBDATATABLE", "DATATABLE", "ACDBASSOCGEOMDEPENDENCY", "ACDBASSOCNETWORK", "ACDBASSOCVERTEXACTIONPARAM", "ACDBASSOCOSNAPPOINTREFACTIONPARAM",
      "ACDBASSOCPERSSUBENTMANAGER", "ACDBPERSSUBENTMANAGER", "FIELDLIST", "TABLEGEOMETRY", "TABLECONTENT",
      "ACDBASSOCVALUEDEPENDENCY", "ACDBASSOCVARIABLE", "ACDBASSOC2DCONSTRAINTGROUP"};
  return kNames.count(name) != 0 || is_assoc_param_kind(name) || is_action_body_record(name);
}

// The name an object's record has in a DXF file, for the report of records left out.
std::string written_object_kind_name(const CadObject& o) {
  if (std::string name = o.record_name(); !name.empty()) return name;
  if (o.get_if<StubObject>() != nullptr) return "STUB";
  return "OBJECT";
}

// Every small kind but the cell style maps and table geometries, which have writers
// of their own: the id buffers, indexes, break data, and the marker kinds whose
// records hold no more than their header.
bool small_object_written(AuxiliaryKind kind) {
  return kind != AuxiliaryKind::CellStyleMap && kind != AuxiliaryKind::TableGeometry;
}

bool written_object_kind(const CadObject& o) {
  if (solid_history_object(o)) return true;
  if (block_object_to_write(o)) return true;
  if (const auto* l = o.get_if<LsObject>()) return ls_object_class(*l).has_value();
  if (o.get_if<ProxyObject>() != nullptr) return true;
  if (o.get_if<RegisteredClassObject>() != nullptr) return true;
  if (const auto* c = o.get_if<ContextData>()) return context_data_written(*c);
  if (const auto* u = o.get_if<UnknownObject>()) {
    if (is_view_style_name(u->dxf_name)) return view_style_of_pairs(*u).has_value();
    return u->raw_dxf_codes.has_value() && written_unknown_name(u->dxf_name);
  }
  if (const auto* st = o.get_if<StubObject>()) {
    return std::holds_alternative<Sun>(st->data) || std::holds_alternative<DetailViewStyle>(st->data) ||
           !point_cloud_record_class(st->kind).empty() || !render_section_record_class(st->kind).empty() ||
           !class_data_record_class(st->kind).empty() || is_project_storage_record(*st) ||
           std::holds_alternative<SectionViewStyle>(st->data) || std::holds_alternative<PersSubentManager>(st->data) ||
           (std::holds_alternative<DataTable>(st->data) && !validate_data_table(std::get<DataTable>(st->data)));
  }
  if (const auto* a = o.get_if<Auxiliary>()) {
    return a->kind == AuxiliaryKind::CellStyleMap || a->kind == AuxiliaryKind::TableGeometry ||
           small_object_written(a->kind);
  }
  return std::visit(
      [](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        return std::is_same_v<T, Dictionary> || std::is_same_v<T, Layout> || std::is_same_v<T, PlotSettings> ||
               std::is_same_v<T, MLineStyle> ||
               std::is_same_v<T, Group> || std::is_same_v<T, PlaceHolder> || std::is_same_v<T, DictionaryVariable> ||
               std::is_same_v<T, MultiLeaderStyle> || std::is_same_v<T, XRecord> ||
               std::is_same_v<T, ImageDefinition> || std::is_same_v<T, ImageDefinitionReactor> ||
               std::is_same_v<T, RasterVariables> || std::is_same_v<T, WipeoutVariables> ||
               std::is_same_v<T, UnderlayDefinition> || std::is_same_v<T, SortEntitiesTable> ||
               std::is_same_v<T, Scale> || std::is_same_v<T, DbColor> || std::is_same_v<T, SpatialFilter> ||
               std::is_same_v<T, TableStyle> || std::is_same_v<T, VisualStyle> || std::is_same_v<T, Material> ||
               std::is_same_v<T, GeoData> || std::is_same_v<T, DictionaryWithDefault> ||
               std::is_same_v<T, FieldList> || std::is_same_v<T, Field>;
      },
      o.value());
}

// The page setup body a PLOTSETTINGS and a LAYOUT share.
void take_plot_settings(PageSetup& p, const PlotSettingsData& s) {
  p.page_setup_name = s.page_setup_name;
  p.printer = s.printer_name;
  p.paper_size = s.paper_size;
  p.plot_view_name = s.plot_view_name;
  p.style_sheet = s.style_sheet;
  p.plot_flags = static_cast<std::int16_t>(s.flags.compose());
  p.margins[0] = s.margin_left;
  p.margins[1] = s.margin_bottom;
  p.margins[2] = s.margin_right;
  p.margins[3] = s.margin_top;
  p.paper_width = s.paper_width;
  p.paper_height = s.paper_height;
  p.origin_x = s.origin_x;
  p.origin_y = s.origin_y;
  p.paper_units = s.paper_units;
  p.rotation = s.rotation;
  p.plot_type = s.plot_type;
  p.window[0] = s.window_min_x;
  p.window[1] = s.window_min_y;
  p.window[2] = s.window_max_x;
  p.window[3] = s.window_max_y;
  p.numerator = s.real_world_units;
  p.denominator = s.drawing_units;
  p.scale_type = s.standard_scale_type;
  p.scale_factor = s.scale_factor;
  p.image_origin_x = s.image_origin_x;
  p.image_origin_y = s.image_origin_y;
  p.shade_mode = s.shade_plot_mode;
  p.shade_level = s.shade_plot_resolution;
  p.shade_dpi = s.shade_plot_dpi;
  // A DXF names the plot view by its name alone; its shade plot handle (333) is
  // the visual style the sheet is shaded with.
  p.visual_style = s.shade_plot_handle;
}

PageSetup page_setup_of(const PlotSettings& s) {
  PageSetup p;
  copy_head(p, s);
  take_plot_settings(p, s);
  return p;
}

PageSetup page_setup_of(const Layout& l) {
  PageSetup p;
  copy_head(p, l);
  take_plot_settings(p, l);
  p.name = l.name;
  p.tab_order = static_cast<std::int16_t>(l.tab_order);
  p.layout_flags = l.layout_flags;
  p.limits_min = l.limits_min;
  p.limits_max = l.limits_max;
  p.insertion_base = l.insertion_base;
  p.extents_min = l.extents_min;
  p.extents_max = l.extents_max;
  p.elevation = l.elevation;
  p.ucs_origin = l.ucs_origin;
  p.ucs_x = l.ucs_x_axis;
  p.ucs_y = l.ucs_y_axis;
  p.ortho_type = l.ucs_ortho_type;
  p.block_record = l.block_record_handle;
  p.last_viewport = l.viewport_handle;
  p.viewports = l.viewport_handles;
  p.named_ucs = l.ucs_handle;
  p.base_ucs = l.base_ucs_handle;
  return p;
}

double real_of(const std::string& text) { return io::dxf::parse_real(io::dxf::str_trim(text)).value_or(0.0); }
std::int16_t short_of(const std::string& text) {
  return static_cast<std::int16_t>(io::dxf::parse_decimal(io::dxf::str_trim(text), 16).value_or(0));
}
Handle handle_of(const std::string& text) {
  return io::dxf::parse_handle_text(io::dxf::str_trim(text)).value_or(kNoHandle);
}

// A LAYOUT (or PLOTSETTINGS) object as a read kept it: plot settings under
// AcDbPlotSettings (a DWG read names the plot view by handle under 332 and the
// visual style under 333), the sheet under AcDbLayout.
PageSetup page_setup_of(const UnknownObject& u) {
  PageSetup p;
  copy_head(p, u);
  // A page setup of a file before AC1018 holds no shade plot values: its resolution
  // level is then normal, as for a page setup made new.
  if (u.dxf_name == "PLOTSETTINGS") p.shade_level = 2;
  // A layout lists the viewports its record listed, in that order: a sheet never shown
  // lists none, whatever its block holds.
  if (u.dwg_only && u.dwg_only->viewports) p.viewports = *u.dwg_only->viewports;
  bool owner_seen = false;
  for_each_pair(u, [&](const std::string& sub, std::int32_t code, const std::string& t) {
    if (sub == "AcDbLayout") {
      switch (code) {
        case 1: p.name = t; break;
        case 70: p.layout_flags = short_of(t); break;
        case 71: p.tab_order = short_of(t); break;
        case 10: p.limits_min.x = real_of(t); break;
        case 20: p.limits_min.y = real_of(t); break;
        case 11: p.limits_max.x = real_of(t); break;
        case 21: p.limits_max.y = real_of(t); break;
        case 12: p.insertion_base.x = real_of(t); break;
        case 22: p.insertion_base.y = real_of(t); break;
        case 32: p.insertion_base.z = real_of(t); break;
        case 14: p.extents_min.x = real_of(t); break;
        case 24: p.extents_min.y = real_of(t); break;
        case 34: p.extents_min.z = real_of(t); break;
        case 15: p.extents_max.x = real_of(t); break;
        case 25: p.extents_max.y = real_of(t); break;
        case 35: p.extents_max.z = real_of(t); break;
        case 146: p.elevation = real_of(t); break;
        case 13: p.ucs_origin.x = real_of(t); break;
        case 23: p.ucs_origin.y = real_of(t); break;
        case 33: p.ucs_origin.z = real_of(t); break;
        case 16: p.ucs_x.x = real_of(t); break;
        case 26: p.ucs_x.y = real_of(t); break;
        case 36: p.ucs_x.z = real_of(t); break;
        case 17: p.ucs_y.x = real_of(t); break;
        case 27: p.ucs_y.y = real_of(t); break;
        case 37: p.ucs_y.z = real_of(t); break;
        case 76: p.ortho_type = short_of(t); break;
        case 330: p.block_record = handle_of(t); break;
        case 331: p.last_viewport = handle_of(t); break;
        case 345: p.named_ucs = handle_of(t); break;
        case 346: p.base_ucs = handle_of(t); break;
        default: break;
      }
      return;
    }
    if (code == 330 && !owner_seen) {
      owner_seen = true;
      return;
    }
    switch (code) {
      case 1: p.page_setup_name = t; break;
      case 2: p.printer = t; break;
      case 4: p.paper_size = t; break;
      case 6: p.plot_view_name = t; break;
      case 7: p.style_sheet = t; break;
      case 40: case 41: case 42: case 43: p.margins[code - 40] = real_of(t); break;
      case 44: p.paper_width = real_of(t); break;
      case 45: p.paper_height = real_of(t); break;
      case 46: p.origin_x = real_of(t); break;
      case 47: p.origin_y = real_of(t); break;
      case 48: p.window[0] = real_of(t); break;
      case 49: p.window[1] = real_of(t); break;
      case 140: p.window[2] = real_of(t); break;
      case 141: p.window[3] = real_of(t); break;
      case 142: p.numerator = real_of(t); break;
      case 143: p.denominator = real_of(t); break;
      case 70: p.plot_flags = short_of(t); break;
      case 72: p.paper_units = short_of(t); break;
      case 73: p.rotation = short_of(t); break;
      case 74: p.plot_type = short_of(t); break;
      case 75: p.scale_type = short_of(t); break;
      case 76: p.shade_mode = short_of(t); break;
      case 77: p.shade_level = short_of(t); break;
      case 78: p.shade_dpi = short_of(t); break;
      case 147: p.scale_factor = real_of(t); break;
      case 148: p.image_origin_x = real_of(t); break;
      case 149: p.image_origin_y = real_of(t); break;
      case 332: p.plot_view = handle_of(t); break;
      case 333: p.visual_style = handle_of(t); break;
      default: break;
    }
  });
  return p;
}

// An MLINESTYLE object as a DXF read kept it (angles in degrees there).
MLineStyle mline_style_of(const UnknownObject& u) {
  MLineStyle s;
  copy_object_head(s, u);
  // Angles the pairs do not give stay square, as a DXF read of the style leaves them.
  s.start_angle = s.end_angle = MLineStyle::kDefaultAngle;
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  for_each_pair(u, [&](const std::string&, std::int32_t code, const std::string& t) {
    switch (code) {
      case 2: s.name = t; break;
      case 3: s.description = t; break;
      case 70: s.flags = short_of(t); break;
      case 62:
        if (s.elements.empty()) {
          s.fill_color = Color::from_aci(short_of(t));
        } else {
          s.elements.back().color = Color::from_aci(short_of(t));
        }
        break;
      // A true colour follows its index (256) under 420.
      case 420: {
        const std::uint32_t v = static_cast<std::uint32_t>(io::dxf::parse_decimal(io::dxf::str_trim(t), 64).value_or(0));
        (s.elements.empty() ? s.fill_color : s.elements.back().color) =
            Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
        break;
      }
      case 51: s.start_angle = real_of(t) * kRadians; break;
      case 52: s.end_angle = real_of(t) * kRadians; break;
      case 49: s.elements.push_back({"", real_of(t), Color{}, std::nullopt}); break;
      case 6:
        if (!s.elements.empty()) s.elements.back().linetype = t;
        break;
      default: break;
    }
  });
  return s;
}

std::optional<std::string> mline_style_name(const CadObject& o) {
  if (const auto* typed = o.get_if<MLineStyle>()) return typed->name;
  const auto* u = o.get_if<UnknownObject>();
  if (u != nullptr && u->raw_dxf_codes && eq_ignore_ascii_case(u->dxf_name, "MLINESTYLE")) return mline_style_of(*u).name;
  return std::nullopt;
}

// --- objects kept as typed records or as the DXF pairs a read kept ---------------

// The extended data a DXF read left among a kept object's pairs (1001 and on).
ExtendedData extended_data_of_pairs(const UnknownObject& u) {
  using K = ExtendedDataKind;
  ExtendedData out;
  std::optional<std::size_t> point_at;  // the value whose y and z follow
  for (const auto& [code, raw] : *u.raw_dxf_codes) {
    const std::string t(io::dxf::str_trim(raw));
    if (code == 1001) {
      out.records.push_back({t, {}});
      continue;
    }
    if (out.records.empty() || code < 1000) continue;
    std::vector<ExtendedDataValue>& values = out.records.back().values;
    const double real = io::dxf::parse_real(t).value_or(0.0);
    const std::int64_t integer = io::dxf::parse_decimal(t, 64).value_or(0);
    if (code == 1000) values.push_back(ExtendedDataValue::string(K::String, raw));
    if (code == 1002) values.push_back(ExtendedDataValue::string(K::ControlString, t));
    if (code == 1003) values.push_back(ExtendedDataValue::string(K::LayerName, raw));
    if (code == 1004) {
      std::vector<std::uint8_t> bytes;
      io::dxf::append_hex_bytes(t, bytes);
      values.push_back(ExtendedDataValue::binary(std::move(bytes)));
    }
    if (code == 1005) values.push_back(ExtendedDataValue::of_handle(handle_of(t)));
    if (code >= 1010 && code <= 1013) {
      values.push_back(ExtendedDataValue::vector(static_cast<K>(static_cast<int>(K::Point3D) + code - 1010), {real, 0, 0}));
      point_at = values.size() - 1;
    }
    if (point_at && code >= 1020 && code <= 1023) values[*point_at].point.y = real;
    if (point_at && code >= 1030 && code <= 1033) values[*point_at].point.z = real;
    if (code >= 1040 && code <= 1042) {
      values.push_back(ExtendedDataValue::number(static_cast<K>(static_cast<int>(K::Real) + code - 1040), real));
    }
    if (code == 1070) values.push_back(ExtendedDataValue::int16(static_cast<std::int16_t>(integer)));
    if (code == 1071) values.push_back(ExtendedDataValue::int32(static_cast<std::int32_t>(integer)));
  }
  return out;
}

std::int64_t integer_of(const std::string& text) {
  return io::dxf::parse_decimal(io::dxf::str_trim(text), 64).value_or(0);
}

// A sun kept as its DXF pairs (as our DWG reader keeps it).
// A table of typed values as the pairs a read kept: the flags, the column and row
// counts and the name, then each column's type and name and its cells, one a row. A
// value the pairs do not hold is read as zero, so the record keeps its shape; a column
// type outside 1..6 is taken as whole numbers, except 7..11 in a table without rows.
DataTable data_table_of(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code != 100) pairs.emplace_back(code, t);
  });
  std::size_t at = 0;
  auto take = [&](std::int32_t code) -> const std::string* {
    if (at < pairs.size() && pairs[at].first == code) return &pairs[at++].second;
    return nullptr;
  };
  auto integer = [&](std::int32_t code) {
    const std::string* t = take(code);
    return t != nullptr ? integer_of(*t) : 0;
  };
  auto real = [&](std::int32_t code) {
    const std::string* t = take(code);
    return t != nullptr ? real_of(*t) : 0.0;
  };
  auto text = [&](std::int32_t code) {
    const std::string* t = take(code);
    return t != nullptr ? *t : std::string();
  };
  DataTable table;
  table.flags = static_cast<std::uint16_t>(integer(70));
  const std::int64_t columns = std::max<std::int64_t>(0, integer(90)), rows = std::max<std::int64_t>(0, integer(91));
  table.row_count = static_cast<std::uint32_t>(rows);
  table.name = text(1);
  // Every cell takes at least one pair: counts beyond the pairs held are not trusted.
  const auto held = static_cast<std::int64_t>(pairs.size());
  for (std::int64_t c = 0; c < columns && c <= held; ++c) {
    DataTableColumn column;
    std::int64_t type = integer(92);
    // Types 7 to 11 are kept in a table without rows, where no cell needs a layout.
    if (type < 1 || type > 11 || (type > 6 && rows != 0)) type = 1;
    column.value_type = static_cast<std::uint32_t>(type);
    column.name = text(2);
    for (std::int64_t i = 0; i < rows && i <= held; ++i) {
      DataTableCell cell;
      switch (type) {
        case 1: cell.integer = static_cast<std::uint32_t>(integer(93)); break;
        case 2: cell.real = real(40); break;
        case 3: cell.text = text(3); break;
        case 4:
          cell.point.x = real(10);
          cell.point.y = real(20);
          cell.point.z = real(30);
          break;
        default: {
          const std::string* t = take(type == 5 ? 331 : 360);
          cell.handle = t != nullptr ? handle_of(*t) : kNoHandle;
          break;
        }
      }
      column.cells.push_back(std::move(cell));
    }
    table.columns.push_back(std::move(column));
  }
  table.row_count = static_cast<std::uint32_t>(std::min<std::int64_t>(rows, held + 1));
  return table;
}

SunRecord sun_of(const UnknownObject& u) {
  SunRecord r = common_of<SunRecord>(u);
  Sun& s = r.sun;
  std::optional<std::uint32_t> rgb;
  std::int16_t index = 256;
  for_each_pair(u, [&](const std::string&, std::int32_t code, const std::string& t) {
    switch (code) {
      case 90: s.class_version = static_cast<std::uint32_t>(integer_of(t)); break;
      case 290: s.is_on = integer_of(t) != 0; break;
      case 63: index = short_of(t); break;
      case 421: rgb = static_cast<std::uint32_t>(integer_of(t)); break;
      case 40: s.intensity = real_of(t); break;
      case 291: s.has_shadow = integer_of(t) != 0; break;
      case 91: s.julian_day = static_cast<std::uint32_t>(integer_of(t)); break;
      case 92: s.milliseconds = static_cast<std::uint32_t>(integer_of(t)); break;
      case 292: s.daylight_saving = integer_of(t) != 0; break;
      case 70: s.shadow_type = static_cast<std::uint32_t>(integer_of(t)); break;
      case 71: s.shadow_map_size = static_cast<std::uint16_t>(integer_of(t)); break;
      case 280: s.shadow_softness = static_cast<std::uint8_t>(integer_of(t)); break;
      default: break;
    }
  });
  s.color = rgb ? Color::rgb(static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                             static_cast<std::uint8_t>(*rgb))
                : Color::from_aci(index);
  return r;
}

// A field list as a read kept it: the fields under 330, the flag under 290.
FieldList field_list_of(const UnknownObject& u) {
  FieldList f = common_of<FieldList>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 330) f.fields.push_back(handle_of(t));
    if (code == 290) f.flag = short_of(t) != 0;
  });
  return f;
}

Group group_of(const UnknownObject& u) {
  Group g = common_of<Group>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 300) g.description = t;
    if (code == 70) g.unnamed = short_of(t) != 0;
    if (code == 71) g.selectable = short_of(t) != 0;
    if (code == 340) g.entities.push_back(handle_of(t));
  });
  return g;
}

DictionaryVariable dictionary_variable_of(const UnknownObject& u) {
  DictionaryVariable v = common_of<DictionaryVariable>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 280) v.schema_number = static_cast<std::int16_t>(static_cast<std::uint8_t>(short_of(t)));
    if (code == 1) v.value = t;
  });
  return v;
}

// A multileader style as a read kept it: each field under its group code (the
// first of each), the colours in their 32-bit record form.
MultiLeaderStyle mleader_style_of(const UnknownObject& u) {
  MultiLeaderStyle m = common_of<MultiLeaderStyle>(u);
  std::unordered_set<std::int32_t> seen;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (!seen.insert(code).second) return;
    const auto i32 = static_cast<std::int32_t>(integer_of(t));
    const auto h = handle_of(t);
    switch (code) {
      case 3: m.description = t; break;
      case 170: m.content_type = short_of(t); break;
      case 171: m.draw_multileader_order = short_of(t); break;
      case 172: m.draw_leader_order = short_of(t); break;
      case 90: m.max_leader_points = i32; break;
      case 40: m.first_segment_angle = real_of(t); break;
      case 41: m.second_segment_angle = real_of(t); break;
      case 173: m.leader_line_type = short_of(t); break;
      case 91: m.leader_line_color = i32; break;
      case 340: m.leader_linetype = h; break;
      case 92: m.leader_line_weight = i32; break;
      case 290: m.landing_enabled = short_of(t) != 0; break;
      case 42: m.landing_gap = real_of(t); break;
      case 291: m.dogleg_enabled = short_of(t) != 0; break;
      case 43: m.dogleg_length = real_of(t); break;
      case 341: m.arrowhead = h; break;
      case 44: m.arrowhead_size = real_of(t); break;
      case 300: m.default_text = t; break;
      case 342: m.text_style = h; break;
      case 174: m.text_left_attachment = short_of(t); break;
      case 178: m.text_right_attachment = short_of(t); break;
      case 175: m.text_angle_type = short_of(t); break;
      case 176: m.text_alignment_type = short_of(t); break;
      case 93: m.text_color = i32; break;
      case 45: m.text_height = real_of(t); break;
      case 292: m.frame_text = short_of(t) != 0; break;
      case 297: m.text_always_left = short_of(t) != 0; break;
      case 46: m.align_space = real_of(t); break;
      case 343: m.block_content = h; break;
      case 94: m.block_color = i32; break;
      case 47: m.block_scale_x = real_of(t); break;
      case 49: m.block_scale_y = real_of(t); break;
      case 140: m.block_scale_z = real_of(t); break;
      case 293: m.block_scale_enabled = short_of(t) != 0; break;
      case 141: m.block_rotation = real_of(t); break;
      case 294: m.block_rotation_enabled = short_of(t) != 0; break;
      case 177: m.block_connection_type = short_of(t); break;
      case 142: m.scale = real_of(t); break;
      case 295: m.overwrite_property = short_of(t) != 0; break;
      case 296: m.annotative = short_of(t) != 0; break;
      case 143: m.break_gap_size = real_of(t); break;
      case 271: m.text_attachment_direction = short_of(t); break;
      case 272: m.text_bottom_attachment = short_of(t); break;
      case 273: m.text_top_attachment = short_of(t); break;
      case 298: m.unknown_298 = short_of(t) != 0; break;
      default: break;
    }
  });
  return m;
}

ImageDefinition image_definition_of(const UnknownObject& u) {
  ImageDefinition d = common_of<ImageDefinition>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    switch (code) {
      case 90: d.class_version = static_cast<std::int32_t>(integer_of(t)); break;
      case 1: d.file_name = t; break;
      case 10: d.width_pixels = static_cast<std::uint32_t>(std::clamp(real_of(t), 0.0, 4294967295.0)); break;
      case 20: d.height_pixels = static_cast<std::uint32_t>(std::clamp(real_of(t), 0.0, 4294967295.0)); break;
      case 11: d.pixel_width = real_of(t); break;
      case 21: d.pixel_height = real_of(t); break;
      case 280: d.loaded = short_of(t) != 0; break;
      case 281: d.resolution_units = static_cast<std::uint8_t>(short_of(t)); break;
      default: break;
    }
  });
  return d;
}

RasterVariables raster_variables_of(const UnknownObject& u) {
  RasterVariables v = common_of<RasterVariables>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 90) v.class_version = static_cast<std::int32_t>(integer_of(t));
    if (code == 70) v.frame_display = short_of(t);
    if (code == 71) v.image_quality = short_of(t);
    if (code == 72) v.units = short_of(t);
  });
  return v;
}

WipeoutVariables wipeout_variables_of(const UnknownObject& u) {
  WipeoutVariables v = common_of<WipeoutVariables>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 70) v.frame_display = short_of(t);
  });
  return v;
}

UnderlayDefinition underlay_definition_of(const UnknownObject& u, const std::string& name) {
  UnderlayDefinition d = common_of<UnderlayDefinition>(u);
  d.kind = name == "DWFDEFINITION" ? UnderlayType::Dwf : name == "DGNDEFINITION" ? UnderlayType::Dgn : UnderlayType::Pdf;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 1) d.file = t;
    if (code == 2) d.name = t;
    if (code == 1000 && ascii_upper(std::string(io::dxf::str_trim(t))) == "NOLOAD") d.not_loaded = true;
  });
  return d;
}

SortEntitiesTable sort_table_of(const UnknownObject& u) {
  SortEntitiesTable s = common_of<SortEntitiesTable>(u);
  std::optional<Handle> entity;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 330) s.block_owner_handle = handle_of(t);
    if (code == 331) entity = handle_of(t);
    if (code == 5 && entity) {
      s.entries.emplace_back(*entity, handle_of(t));
      entity.reset();
    }
  });
  return s;
}

Scale scale_of(const UnknownObject& u) {
  Scale s = common_of<Scale>(u);
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    if (code == 300) s.name = t;
    if (code == 140) s.paper_units = real_of(t);
    if (code == 141) s.drawing_units = real_of(t);
    if (code == 290) s.is_unit_scale = short_of(t) != 0;
  });
  return s;
}

DbColor db_color_of(const UnknownObject& u) {
  DbColor c = common_of<DbColor>(u);
  if (const auto r = book_color_record(CadObject(u), u.handle)) {
    c.color = r->color;
    c.book_name = r->book_name;
    c.color_name = r->color_name;
  }
  return c;
}

}  // namespace dwgforge::io::dwg::dwg_out

namespace dwgforge::io::dwg {

// An extended record kept as the pairs a DWG read made of it: the cloning flag (the
// 280 after the subclass marker), then the values, a point's three pairs joined.
XRecord xrecord_of(const UnknownObject& u) {
  using namespace dwg_out;
  XRecord x = common_of<XRecord>(u);
  const auto& pairs = *u.raw_dxf_codes;
  std::size_t i = xrecord_values_begin(pairs);
  if (i > 0 && i <= pairs.size() && pairs[i - 1].first == 280) x.cloning_flag = short_of(pairs[i - 1].second);
  for (; i < pairs.size(); ++i) {
    XRecordValue v;
    v.code = static_cast<std::int16_t>(pairs[i].first);
    v.text = pairs[i].second;
    if (xvalue_kind(static_cast<std::uint16_t>(v.code)) == XValue::Point) {
      v.type = XRecordValue::Type::Point;
      v.point.x = real_of(pairs[i].second);
      if (i + 1 < pairs.size() && pairs[i + 1].first == v.code + 10) {
        v.point.y = real_of(pairs[++i].second);
        if (i + 1 < pairs.size() && pairs[i + 1].first == v.code + 20) v.point.z = real_of(pairs[++i].second);
      }
    }
    x.values.push_back(std::move(v));
  }
  return x;
}

}  // namespace dwgforge::io::dwg

namespace dwgforge::io::dwg::dwg_out {

// A colour pair: the index under its code and, when one follows, the true colour.
Color style_color_of(const std::vector<std::pair<std::int32_t, std::string>>& pairs, std::size_t& i) {
  Color c = Color::from_aci(short_of(pairs[i].second));
  if (i + 1 < pairs.size() && (pairs[i + 1].first == 420 || pairs[i + 1].first == 421)) {
    const auto v = static_cast<std::uint32_t>(integer_of(pairs[++i].second));
    c = Color::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
  return c;
}

// The group code of each entry of the 24-entry form, as a DXF read finds them.
constexpr std::int32_t kLegacyStyleCodes[24] = {40, 41, 63, 64, 65, 75, 42, 92, 66, 43, 76, 77,
                                                 78, 67, 79, 170, 171, 290, 174, 175, 93, 44, 173, 45};

// Either form a read keeps: the value-typed one (each property followed by its flags
// word under 176) or the 24-entry one (each entry under a code of its own; entries
// that are missing keep their defaults).
VisualStyleRecord visual_style_of(const UnknownObject& u) {
  using K = PropertyValue::Kind;
  VisualStyleRecord out;
  VisualStyle& s = out.style;
  copy_object_head(s, u);
  std::vector<std::pair<std::int32_t, std::string>> body;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) { body.emplace_back(code, t); });
  const bool typed = std::any_of(body.begin(), body.end(), [](const auto& p) { return p.first == 176; });
  std::size_t i = 0;
  auto next_value = [&](std::size_t& at) -> std::optional<PropertyValue> {
    const auto& [code, t] = body[at];
    if (code == 90) return PropertyValue::int32(static_cast<std::int32_t>(integer_of(t)));
    if (code == 40) return PropertyValue::of_double(real_of(t));
    if (code == 62) return PropertyValue::of_color(style_color_of(body, at));
    if (code == 290) return PropertyValue::of_bool(short_of(t) != 0);
    if (code == 1) return PropertyValue::of_text(t);
    return std::nullopt;
  };
  if (typed) {
    bool count_seen = false, type_seen = false;
    for (i = 0; i < body.size(); ++i) {
      const auto& [code, t] = body[i];
      if (code == 2 && !type_seen) s.description = t;
      if (code == 70 && !type_seen) {
        out.type = short_of(t);
        type_seen = true;
        continue;
      }
      if (code == 177) out.flags = short_of(t);
      if (code == 291) out.internal = short_of(t) != 0;
      if (code == 70 && type_seen && !count_seen) {
        count_seen = true;
        continue;
      }
      if (!count_seen) continue;
      if (code == 176 && !s.properties.empty()) {
        s.properties.back().operation = short_of(t);
        continue;
      }
      if (auto v = next_value(i)) s.properties.push_back({*v, 1});
    }
    s.fields_from_properties();
    return out;
  }
  std::vector<VisualStyleProperty> legacy = s.properties_24();
  std::array<bool, 24> taken{};
  for (i = 0; i < body.size(); ++i) {
    const auto& [code, t] = body[i];
    switch (code) {
      case 2: s.description = t; continue;
      case 70: out.type = short_of(t); continue;
      case 71: s.face_lighting_model = short_of(t); continue;
      case 72: s.face_lighting_quality = short_of(t); continue;
      case 73: s.face_color_mode = short_of(t); continue;
      case 90: s.face_modifiers = static_cast<std::int32_t>(integer_of(t)); continue;
      case 74: s.edge_style_model = short_of(t); continue;
      case 91: s.edge_style = static_cast<std::int32_t>(integer_of(t)); continue;
      case 291: out.internal = short_of(t) != 0; continue;
      default: break;
    }
    const std::int32_t wanted = code == 62 ? 63 : code;  // the face colour under either code
    const auto* at = std::find(std::begin(kLegacyStyleCodes), std::end(kLegacyStyleCodes), wanted);
    if (at == std::end(kLegacyStyleCodes)) continue;
    const auto k = static_cast<std::size_t>(at - std::begin(kLegacyStyleCodes));
    if (taken[k]) continue;
    taken[k] = true;
    PropertyValue& v = legacy[k].value;
    switch (v.kind) {
      case K::Int16: v.integer = short_of(t); break;
      case K::Int32: v.integer = static_cast<std::int32_t>(integer_of(t)); break;
      case K::Double: v.real = real_of(t); break;
      case K::Bool: v.boolean = short_of(t) != 0; break;
      case K::Color: v.color = style_color_of(body, i); break;
      case K::Text: v.text = t; break;
    }
  }
  s.properties = std::move(legacy);
  return out;
}

std::int32_t property_long(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  if (v.kind == K::Int16 || v.kind == K::Int32) return v.integer;
  if (v.kind == K::Bool) return v.boolean ? 1 : 0;
  if (v.kind == K::Double) return saturate_int32(std::trunc(v.real));
  return 0;
}

double property_double(const PropertyValue& v) {
  using K = PropertyValue::Kind;
  if (v.kind == K::Double) return v.real;
  if (v.kind == K::Int16 || v.kind == K::Int32) return v.integer;
  if (v.kind == K::Bool) return v.boolean ? 1.0 : 0.0;
  return 0.0;
}

Color property_color(const PropertyValue& v) {
  return v.kind == PropertyValue::Kind::Color ? v.color : Color::by_layer();
}

// The pairs are walked in the record's order: the map a code belongs to follows from
// the codes of that map, and the codes a later part uses again (the specular method
// after the gloss, the advanced properties after the refraction map) by the part
// reached so far.
MaterialRecord material_of(const UnknownObject& u) {
  MaterialRecord m;
  copy_head(m, u);
  // Per map: blend, source, file, projection, tiling, automatic transform, matrix.
  static constexpr std::int32_t kMapCodes[6][7] = {{42, 72, 3, 73, 74, 75, 43},       {46, 77, 4, 78, 79, 170, 47},
                                                   {48, 171, 6, 172, 173, 174, 49},  {141, 175, 7, 176, 177, 178, 142},
                                                   {143, 179, 8, 270, 271, 272, 144}, {146, 273, 9, 274, 275, 276, 147}};
  int part = 0;  // 0 before the gloss, 1 before the refraction index, 2 before the advanced properties, 3 after
  // A procedural map's texture follows its matrix, from its 277 to the first pair of
  // another kind; its pairs are taken below, from the whole body.
  static const std::unordered_set<std::int32_t> kTextureCodes = {277, 278, 279, 280, 281, 460, 461, 465, 466, 95, 96,
                                                                 97,  98,  291, 271, 469, 62,  420, 430, 301, 300, 292};
  bool in_texture = false;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    const auto byte = [&] { return static_cast<std::uint8_t>(short_of(t)); };
    if (code == 277 && part < 3) in_texture = true;
    if (in_texture) {
      if (kTextureCodes.count(code) != 0) return;
      in_texture = false;
    }
    if ((code >= 460 && code <= 467) || code == 290 || code == 293) part = 3;
    switch (code) {
      case 1: m.name = t; return;
      case 2: m.description = t; return;
      case 44: m.gloss = real_of(t); part = std::max(part, 1); return;
      case 140: m.opacity = real_of(t); return;
      case 145: m.refraction = real_of(t); part = std::max(part, 2); return;
      case 148: m.translucence = real_of(t); return;
      case 149: m.self_illumination_real = real_of(t); return;
      case 468: m.reflectivity = real_of(t); return;
      case 93: m.illumination_model = static_cast<std::int32_t>(integer_of(t)); return;
      case 94: m.channel_flags = static_cast<std::int32_t>(integer_of(t)); return;
      case 282: m.mode = short_of(t); return;
      default: break;
    }
    // The specular colour: before the gloss as a read writes it, after it (method under
    // 73) as the drawing program does.
    if (code == 76 || (code == 73 && part == 1)) m.specular.method = byte();
    if (code == 45) m.specular.factor = real_of(t);
    if (code == 92) m.specular.value = static_cast<std::int32_t>(integer_of(t));
    if (code == 76 || code == 45 || code == 92 || (code == 73 && part == 1)) return;
    if (part == 0) {
      if (code == 70) m.ambient.method = byte();
      if (code == 40) m.ambient.factor = real_of(t);
      if (code == 90) m.ambient.value = static_cast<std::int32_t>(integer_of(t));
      if (code == 71) m.diffuse.method = byte();
      if (code == 41) m.diffuse.factor = real_of(t);
      if (code == 91) m.diffuse.value = static_cast<std::int32_t>(integer_of(t));
    } else if (part >= 2 && code == 90) {
      m.self_illumination = static_cast<double>(integer_of(t));
    }
    if (part == 3) return;
    for (int k = 0; k < 6; ++k) {
      // The diffuse map before the gloss, the others after it; the refraction map after
      // the refraction index.
      if ((k == 0) != (part == 0) || (k == 5 && part < 2) || (k == 4 && part > 1)) continue;
      const std::int32_t* c = kMapCodes[k];
      MaterialMapPart& map = m.maps[k];
      if (code == c[0]) map.blend = real_of(t);
      else if (code == c[1]) map.source = byte();
      else if (code == c[2]) map.file = t;
      else if (code == c[3]) map.projection = byte();
      else if (code == c[4]) map.tiling = byte();
      else if (code == c[5]) map.auto_transform = byte();
      else if (code == c[6]) map.matrix.push_back(real_of(t));
      else continue;
      return;
    }
  });
  if (m.self_illumination_real) m.self_illumination = *m.self_illumination_real;
  // The procedural textures, as the DXF reading of the same pairs finds them.
  const Material typed = material_of_kept_pairs(u);
  const MaterialMap* typed_maps[6] = {&typed.diffuse_map, &typed.specular_map, &typed.reflection_map,
                                      &typed.opacity_map, &typed.bump_map,     &typed.refraction_map};
  for (int k = 0; k < 6; ++k) {
    if (m.maps[k].source == 2) m.maps[k].procedure = typed_maps[k]->procedure;
  }
  return m;
}

// The same from a material's own record (a DXF read gives one); the DWG record has
// no normal map or advanced values.
MaterialRecord material_of(const Material& t) {
  MaterialRecord m;
  copy_head(m, t);
  m.name = t.name;
  m.description = t.description;
  auto color = [](std::uint8_t method, double factor, const MaterialColorValue& v) {
    return MaterialColorPart{method, factor, static_cast<std::int32_t>(v.value)};
  };
  m.ambient = color(t.ambient_method, t.ambient_factor, t.ambient_value);
  m.diffuse = color(t.diffuse_method, t.diffuse_factor, t.diffuse_value);
  m.specular = color(t.specular_method, t.specular_factor, t.specular_value);
  const MaterialMap* maps[6] = {&t.diffuse_map, &t.specular_map, &t.reflection_map,
                                &t.opacity_map, &t.bump_map,     &t.refraction_map};
  for (int k = 0; k < 6; ++k) {
    const MaterialMap& from = *maps[k];
    m.maps[k] = {from.blend_factor, from.source,    from.projection, from.tiling, from.auto_transform,
                 from.file_name,    std::vector<double>(from.matrix.begin(), from.matrix.end()), from.procedure};
  }
  m.gloss = t.specular_gloss;
  m.opacity = t.opacity;
  m.refraction = t.refraction_index;
  m.translucence = t.translucence;
  m.self_illumination = t.self_illumination;
  m.reflectivity = t.reflectivity;
  m.illumination_model = t.illumination_model;
  m.channel_flags = t.channel_flags;
  m.mode = t.mode;
  return m;
}

SpatialFilterRecord spatial_filter_of(const UnknownObject& u) {
  SpatialFilterRecord f;
  copy_head(f, u);
  bool front_on = false, back_on = false;
  std::vector<double> reals;  // the 40s: the front clip when it is on, then the matrices
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    switch (code) {
      case 10: f.points.push_back({real_of(t), 0}); break;
      case 20: if (!f.points.empty()) f.points.back().y = real_of(t); break;
      case 210: f.normal.x = real_of(t); break;
      case 220: f.normal.y = real_of(t); break;
      case 230: f.normal.z = real_of(t); break;
      case 11: f.origin.x = real_of(t); break;
      case 21: f.origin.y = real_of(t); break;
      case 31: f.origin.z = real_of(t); break;
      case 71: f.display_boundary = short_of(t) != 0 ? 1 : 0; break;
      case 72: front_on = short_of(t) != 0; break;
      case 73: back_on = short_of(t) != 0; break;
      case 41: if (back_on) f.back = real_of(t); break;
      case 40: reals.push_back(real_of(t)); break;
      default: break;
    }
  });
  std::size_t at = 0;
  if (front_on && at < reals.size()) f.front = reals[at++];
  for (double* m : {f.inverse_block, f.clip}) {
    if (reals.size() - at < 12) break;
    std::copy(reals.begin() + static_cast<std::ptrdiff_t>(at), reals.begin() + static_cast<std::ptrdiff_t>(at + 12), m);
    at += 12;
  }
  return f;
}

// A clipping boundary as a DXF read made it. The upper three rows of its matrices are
// the file's twelve 40 values in order.
SpatialFilterRecord spatial_filter_of(const SpatialFilter& s) {
  SpatialFilterRecord f;
  copy_head(f, s);
  f.points = s.boundary;
  f.normal = s.normal;
  f.origin = s.origin;
  f.display_boundary = s.display_boundary ? 1 : 0;
  f.front = s.front_clip;
  f.back = s.back_clip;
  const std::pair<const Matrix4*, double*> matrices[] = {{&s.inverse_block_transform, f.inverse_block},
                                                          {&s.clip_transform, f.clip}};
  for (const auto& [from, to] : matrices) std::copy(from->m.begin(), from->m.begin() + 12, to);
  return f;
}

GeoDataRecord geodata_of(const UnknownObject& u) {
  GeoDataRecord g;
  copy_head(g, u);
  std::string pieces;
  // The oldest form's closing block, between its two markers, holds groups the mesh
  // uses elsewhere.
  bool civil = false;
  for_each_body_pair(u, [&](std::int32_t code, const std::string& t) {
    const auto i32 = [&] { return static_cast<std::int32_t>(integer_of(t)); };
    if (code == 3 || code == 4) {
      civil = code == 3 && t == "CIVIL3D_DATA_BEGIN";
      return;
    }
    if (civil) {
      constexpr std::int32_t kRealCodes[10] = {14, 24, 15, 25, 16, 26, 17, 27, 54, 140};
      for (std::size_t k = 0; k < 10; ++k) {
        if (kRealCodes[k] == code) g.civil.reals[k] = real_of(t);
      }
      if (code == 93 || code == 94) g.civil.integers[static_cast<std::size_t>(code - 93)] = i32();
      if (code == 292 || code == 293) g.civil.flags[static_cast<std::size_t>(code - 292)] = short_of(t) != 0;
      return;
    }
    // The oldest form keeps its definition whole under 301 and its own two texts under
    // 303 and 304.
    if (g.version == 1 && (code == 301 || code == 303 || code == 304)) {
      if (code == 301) g.definition += t;
      if (code == 303) g.legacy_text = t;
      if (code == 304) g.second_legacy_text = t;
      return;
    }
    switch (code) {
      case 90: g.version = i32(); break;
      case 330: g.host_block = handle_of(t); break;
      case 70: g.coordinate_type = short_of(t); break;
      case 10: g.design.x = real_of(t); break;
      case 20: g.design.y = real_of(t); break;
      case 30: g.design.z = real_of(t); break;
      case 11: g.reference.x = real_of(t); break;
      case 21: g.reference.y = real_of(t); break;
      case 31: g.reference.z = real_of(t); break;
      case 40: g.horizontal_scale = real_of(t); break;
      case 91: g.horizontal_units = i32(); break;
      case 41: g.vertical_scale = real_of(t); break;
      case 92: g.vertical_units = i32(); break;
      case 210: g.up.x = real_of(t); break;
      case 220: g.up.y = real_of(t); break;
      case 230: g.up.z = real_of(t); break;
      case 12: g.north.x = real_of(t); break;
      case 22: g.north.y = real_of(t); break;
      case 95: g.scale_estimation = i32(); break;
      case 141: g.user_scale = real_of(t); break;
      case 294: g.sea_level_correction = short_of(t) != 0; break;
      case 142: g.sea_level_elevation = real_of(t); break;
      case 143: g.projection_radius = real_of(t); break;
      case 303: pieces += t; break;
      case 301: g.definition = pieces + t; pieces.clear(); break;
      case 302: g.rss = t; break;
      case 305: g.observation_from = t; break;
      case 306: g.observation_to = t; break;
      case 307: g.observation_coverage = t; break;
      case 13: g.mesh.push_back({{real_of(t), 0}, {}}); break;
      case 23: if (!g.mesh.empty()) g.mesh.back().first.y = real_of(t); break;
      case 14: if (!g.mesh.empty()) g.mesh.back().second.x = real_of(t); break;
      case 24: if (!g.mesh.empty()) g.mesh.back().second.y = real_of(t); break;
      case 97: g.faces.push_back({i32(), 0, 0}); break;
      case 98: if (!g.faces.empty()) g.faces.back()[1] = i32(); break;
      case 99: if (!g.faces.empty()) g.faces.back()[2] = i32(); break;
      default: break;
    }
  });
  if (!pieces.empty()) g.definition = pieces + g.definition;
  return g;
}

// The same from the record a DXF read gives; the further block has no place in DWG.
GeoDataRecord geodata_of(const GeoData& t) {
  GeoDataRecord g;
  copy_head(g, t);
  g.version = t.version;
  g.host_block = t.host_block;
  g.coordinate_type = t.coordinate_type;
  g.design = t.design_point;
  g.reference = t.reference_point;
  g.up = t.up_direction;
  g.horizontal_scale = t.horizontal_unit_scale;
  g.vertical_scale = t.vertical_unit_scale;
  g.horizontal_units = t.horizontal_units;
  g.vertical_units = t.vertical_units;
  g.north = t.north_direction;
  g.scale_estimation = t.scale_estimation;
  g.user_scale = t.user_scale_factor;
  g.sea_level_elevation = t.sea_level_elevation;
  g.projection_radius = t.projection_radius;
  g.sea_level_correction = t.sea_level_correction;
  g.definition = t.coordinate_system;
  g.rss = t.geo_rss_tag;
  // The three texts after the tag go under 305, 306 and 307 in DXF, the codes the
  // record's last three texts were read from.
  g.observation_from = t.observation_from_tag;
  g.observation_to = t.observation_to_tag;
  g.observation_coverage = t.observation_coverage_tag;
  for (const GeoMeshPoint& m : t.mesh_points) g.mesh.emplace_back(m.source, m.destination);
  g.faces = t.mesh_faces;
  // The oldest layout's second text is the one a DXF read keeps under 304.
  g.legacy_text = t.legacy_tag_1;
  g.second_legacy_text = t.legacy_tag_2;
  g.civil = t.civil_block.value_or(GeoCivilBlock{});
  g.legacy_point = t.legacy_point_1;
  g.second_legacy_point = t.legacy_point_2;
  g.legacy_flag = t.legacy_flag_1;
  g.second_legacy_flag = t.legacy_flag_2;
  return g;
}

// The document's objects of the written kinds keep their handles; one whose handle is
// already taken by a table record or an entity is left out (references to it would
// name the other record).

}  // namespace dwgforge::io::dwg::dwg_out
