// The OBJECTS section. Dictionaries, groups, scales, xrecords, image definitions and
// their reactors, the raster and wipeout variables, placeholders, multiline styles,
// colour-book colours, dictionary variables, draw-order tables, multileader styles,
// underlay definitions, layouts, plot settings, spatial filters, field lists, visual
// styles, table styles, the small index, buffer, break and table-geometry objects, the
// annotation-scale contexts, the line styles built from parts, the wrapper and
// tracker objects of other applications (kept whole, typed) and the grips,
// parameters and actions of dynamic blocks (which keep their pairs) become records of
// their own; every other object is kept whole as an UnknownObject, so that writing
// the document again gives back each object as it was read.
//
// Sections, in order:
//   - the kinds of objects that become records, and one raw object read
//   - dictionaries, with and without a default
//   - images, multiline styles, sort tables, multileader styles and underlays
//   - xrecords
//   - plot settings and layouts
//   - spatial filters, field lists, materials, fields, auxiliary and context data
//   - the OBJECTS section
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "document/book_colors.h"
#include "document/cad_document.h"
#include "io/dwg/section_view_settings.h"
#include "io/dxf/reader/annotation_readers.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "io/dxf/reader/proxy_object_reader.h"
#include "io/dxf/reader/auxiliary_reader.h"
#include "io/dxf/reader/block_object_reader.h"
#include "io/dxf/reader/context_data_reader.h"
#include "io/dxf/reader/default_objects.h"
#include "io/dxf/reader/field_reader.h"
#include "io/dxf/reader/gathered_object_reader.h"
#include "io/dxf/reader/kept_object_reader.h"
#include "io/dxf/reader/geo_data_reader.h"
#include "io/dxf/reader/line_style_reader.h"
#include "io/dxf/reader/material_reader.h"
#include "io/dxf/reader/section_reader.h"
#include "io/dxf/reader/solid_history_reader.h"
#include "io/dxf/reader/solid_history_node_reader.h"
#include "io/dxf/reader/stub_object_reader.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "io/dxf/reader/table_style_reader.h"
#include "io/dxf/reader/visual_style_reader.h"
#include "tables/name_key.h"

namespace dwgforge::io::dxf {
namespace {

struct RawObject {
  std::string name;
  Handle handle = kNoHandle;
  Handle owner = kNoHandle;
  std::optional<Handle> xdictionary;
  std::vector<Handle> reactors;
  std::vector<DxfPair> pairs;
  std::optional<ExtendedData> xdata;  // kinds with a record of their own only
  std::optional<MultiLeaderAnnotContext> mleader_context;  // the block of a multileader context object
  std::vector<std::pair<std::int32_t, std::string>> read_pairs;  // every pair read, for the kinds that keep them
};

// Passes every pair through and keeps a copy of each one read and not given back, in
// file order: the extended data and the pairs the record's readers take for themselves
// included.
class PairTap final : public DxfStreamReader {
 public:
  PairTap(DxfStreamReader& inner, std::vector<std::pair<std::int32_t, std::string>>& kept)
      : inner_(inner), kept_(kept) {}
  PairRead read_pair() override {
    PairRead r = inner_.read_pair();
    if (r.pair) kept_.emplace_back(r.pair->code, r.pair->text);
    return r;
  }
  CodePeek peek_code() override { return inner_.peek_code(); }
  // What a reader gives back is the pair it read last.
  void push_back(DxfPair pair) override {
    if (!kept_.empty()) kept_.pop_back();
    inner_.push_back(std::move(pair));
  }
  DxfStatus rewind() override { return inner_.rewind(); }
  void set_encoding(TextEncoding encoding) override { inner_.set_encoding(encoding); }
  ReadContext context() const override { return inner_.context(); }
  void set_recording(bool on) override { inner_.set_recording(on); }
  std::pair<std::optional<std::string>, std::vector<DxfPair>> take_recorded() override {
    return inner_.take_recorded();
  }

 private:
  DxfStreamReader& inner_;
  std::vector<std::pair<std::int32_t, std::string>>& kept_;
};

// The names whose objects become records of their own (letter case kept).
enum class Kind : std::uint8_t {
  Unknown, Dictionary, Group, Scale, XRecord, ImageDefinition, ImageDefinitionReactor, RasterVariables,
  WipeoutVariables, PlaceHolder, MLineStyle, DbColor, DictionaryVariable, SortEntitiesTable, MultiLeaderStyle,
  PdfDefinition, DwfDefinition, DgnDefinition, Layout, PlotSettings, SpatialFilter, FieldList, VisualStyle, Material, GeoData,
  DictionaryWithDefault, Field, Auxiliary, ContextData, DynamicBlock, LineStyle
};

Kind kind_of(std::string_view name) {
  static constexpr std::pair<std::string_view, Kind> kNames[] = {
      {"DICTIONARY", Kind::Dictionary},
      {"GROUP", Kind::Group},
      {"SCALE", Kind::Scale},
      {"XRECORD", Kind::XRecord},
      {"IMAGEDEF", Kind::ImageDefinition},
      {"IMAGEDEF_REACTOR", Kind::ImageDefinitionReactor},
      {"RASTERVARIABLES", Kind::RasterVariables},
      {"WIPEOUTVARIABLES", Kind::WipeoutVariables},
      {"ACDBPLACEHOLDER", Kind::PlaceHolder},
      {"MLINESTYLE", Kind::MLineStyle},
      {"DBCOLOR", Kind::DbColor},
      {"DICTIONARYVAR", Kind::DictionaryVariable},
      {"SORTENTSTABLE", Kind::SortEntitiesTable},
      {"MLEADERSTYLE", Kind::MultiLeaderStyle},
      {"PDFDEFINITION", Kind::PdfDefinition},
      {"DWFDEFINITION", Kind::DwfDefinition},
      {"DGNDEFINITION", Kind::DgnDefinition},
      {"LAYOUT", Kind::Layout},
      {"PLOTSETTINGS", Kind::PlotSettings},
      {"SPATIAL_FILTER", Kind::SpatialFilter},
      {"SPATIALFILTER", Kind::SpatialFilter},
      {"FIELDLIST", Kind::FieldList},
      {"ACDBFIELDLIST", Kind::FieldList},
      {"VISUALSTYLE", Kind::VisualStyle},
      {"MATERIAL", Kind::Material},
      {"GEODATA", Kind::GeoData},
      {"ACDBDICTIONARYWDFLT", Kind::DictionaryWithDefault},
      {"FIELD", Kind::Field},
      {"ACDBFIELD", Kind::Field},
      {"DUMMY", Kind::Auxiliary},
      {"INDEX", Kind::Auxiliary},
      {"IDBUFFER", Kind::Auxiliary},
      {"BREAKDATA", Kind::Auxiliary},
      {"ACDSRECORD", Kind::Auxiliary},
      {"ACDSSCHEMA", Kind::Auxiliary},
      {"OBJECT_PTR", Kind::Auxiliary},
      {"LAYER_INDEX", Kind::Auxiliary},
      {"CELLSTYLEMAP", Kind::Auxiliary},
      {"BREAKPOINTREF", Kind::Auxiliary},
      {"LONG_TRANSACTION", Kind::Auxiliary},
      {"PARTIAL_VIEWING_FILTER", Kind::Auxiliary},
      {"TABLEGEOMETRY", Kind::Auxiliary},
  };
  for (const auto& [n, k] : kNames)
    if (n == name) return k;
  if (context_data_class_of(name)) return Kind::ContextData;
  if (dynamic_block_object_name(name)) return Kind::DynamicBlock;
  if (is_ls_object_name(name)) return Kind::LineStyle;
  return Kind::Unknown;
}

// A layout's 102 groups: only "{ACAD_REACTORS" and "{ACAD_XDICTIONARY", exactly as
// written, open one, and the next 102 of any text closes it. Any other 102 is no group:
// the pairs after it are the layout's own. 0 outside, 1 reactors, 2 extension dictionary.
int layout_group_after(int group, const std::string& text) {
  if (group != 0) return 0;
  return text == "{ACAD_REACTORS" ? 1 : text == "{ACAD_XDICTIONARY" ? 2 : 0;
}

bool is_layout_part_marker(const std::string& text) { return text == "AcDbPlotSettings" || text == "AcDbLayout"; }

// The pairs of one object up to the next code-0 pair (pushed back). The first 330
// outside the 102 groups is the owner; the handle is the code-5 value. For the kinds
// with a record of their own (xrecords aside, whose data may use any code) the
// extended data from the first 1001 on is read as such.
std::variant<RawObject, CadError> read_raw_object(DxfStreamReader& reader, std::string name, Kind kind) {
  RawObject o;
  o.name = std::move(name);
  const bool typed_xdata = kind != Kind::Unknown && kind != Kind::XRecord;
  const bool layout = kind == Kind::Layout;
  bool layout_common = true;  // a layout's pairs before its first part marker
  int group = 0;  // 0 outside, 1 reactors, 2 extension dictionary, 3 other application group
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // A layout's handle is the last 5 of its common part that holds one; a 5 inside a
    // part is one of the part's pairs.
    if (layout) {
      // A marker inside a reactor or extension-dictionary group is one of its hidden pairs.
      if (p.code == 100 && group == 0 && is_layout_part_marker(p.text)) layout_common = false;
      if (p.code == 5 && layout_common && group == 0) {
        if (auto h = parse_handle_text(p.text)) o.handle = *h;
        continue;
      }
      if (p.code == 102) {
        group = layout_group_after(group, p.text);
        o.pairs.push_back(std::move(p));
        continue;
      }
    }
    // A dictionary's 102 groups hold only their own pairs: a 5 inside a reactor,
    // extension-dictionary or other application's group names nothing.
    const bool in_dictionary_group = group != 0 && kind == Kind::Dictionary;
    // A dynamic-block object and the small index, buffer, break and cell style map
    // objects take the value of every 5 they hold, so the last one stands; text that
    // is no handle gives 0, and the object then a fresh handle.
    if (p.code == 5 && (kind == Kind::DynamicBlock || kind == Kind::Auxiliary)) {
      o.handle = parse_handle(p.text);
      continue;
    }
    // An object no reader knows, a material, a visual style and geographic data are
    // named by their last 5 that holds a handle; no 5 is kept among the pairs an
    // unknown object is written back from.
    if (p.code == 5 && (kind == Kind::Unknown || kind == Kind::Material || kind == Kind::VisualStyle ||
                        kind == Kind::GeoData)) {
      if (auto h = parse_handle_text(p.text)) o.handle = *h;
      continue;
    }
    // The handle of an xrecord, a dictionary, a page setup, a field or a dictionary
    // variable is its last 5 that holds one (an xrecord's, a dictionary's and a page
    // setup's as it stands, blanks and all); no 5 is one of an xrecord's entries.
    const bool last_handle = kind == Kind::XRecord || kind == Kind::Dictionary || kind == Kind::PlotSettings ||
                             kind == Kind::Field || kind == Kind::DictionaryVariable;
    // An underlay definition, a spatial filter, a multiline or multileader style, a
    // colour-book colour, a group, a scale and a dictionary with a default take every 5
    // whose text, as it stands, is a handle: the last one names the object.
    const bool last_exact_handle = kind == Kind::PdfDefinition || kind == Kind::DwfDefinition ||
                                   kind == Kind::DgnDefinition || kind == Kind::SpatialFilter ||
                                   kind == Kind::MultiLeaderStyle || kind == Kind::MLineStyle ||
                                   kind == Kind::DbColor || kind == Kind::Group || kind == Kind::Scale ||
                                   kind == Kind::DictionaryWithDefault;
    if (p.code == 5 && last_exact_handle) {
      if (auto h = parse_handle_exact(p.text)) o.handle = *h;
      continue;
    }
    if (p.code == 5 && last_handle && !in_dictionary_group) {
      const bool as_written = kind == Kind::XRecord || kind == Kind::Dictionary || kind == Kind::PlotSettings;
      if (auto h = as_written ? parse_handle_exact(p.text) : parse_handle_text(p.text)) o.handle = *h;
      // An xrecord keeps its place among the pairs: a point of its data ends there.
      if (kind == Kind::XRecord) o.pairs.push_back(std::move(p));
      continue;
    }
    if (p.code == 5 && o.handle == kNoHandle && !in_dictionary_group && !layout) {
      // A draw-order table reads its handles as they stand, blanks and all.
      if (auto h = kind == Kind::SortEntitiesTable ? parse_handle_exact(p.text) : parse_handle_text(p.text)) {
        o.handle = *h;
        continue;
      }
    }
    // Every context block goes into the one record; the first starts it from its defaults.
    if (p.code == 300 && kind == Kind::ContextData && p.text.size() >= 12 &&
        p.text.compare(0, 12, "CONTEXT_DATA") == 0 && ascii_upper(o.name) == "ACDB_MLEADEROBJECTCONTEXTDATA_CLASS") {
      if (!o.mleader_context) o.mleader_context = multileader_context_defaults();
      if (DxfStatus failed = read_mleader_context_data(reader, *o.mleader_context)) return *failed;
      continue;
    }
    if (p.code == 1001 && typed_xdata) {
      auto x = read_extended_data_from(reader, std::move(p));
      if (auto* e = std::get_if<CadError>(&x)) return *e;
      auto& data = std::get<ExtendedData>(x);
      // A field's later extended data replaces what an earlier run of it gave.
      if (!o.xdata || kind == Kind::Field) o.xdata.emplace();
      for (auto& record : data.records) o.xdata->records.push_back(std::move(record));
      continue;
    }
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      group = t == "{ACAD_REACTORS" ? 1 : t == "{ACAD_XDICTIONARY" ? 2 : (!t.empty() && t[0] == '{') ? 3 : 0;
    } else if (group == 1 && p.code == 330) {
      if (auto h = parse_handle_text(p.text)) o.reactors.push_back(*h);
    } else if (group == 2 && p.code == 360) {
      if (auto h = parse_handle_text(p.text)) o.xdictionary = *h;
    } else if (group == 0 && p.code == 330 && o.owner == kNoHandle) {
      if (auto h = parse_handle_text(p.text)) o.owner = *h;
    }
    o.pairs.push_back(std::move(p));
  }
  return o;
}

// The pairs of a record's own data: those outside the 102 groups, without the owner's
// 330 (the first one outside the groups).
template <typename Take>
void for_each_data_pair(const RawObject& o, Take take) {
  bool in_group = false, owner_seen = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      in_group = !t.empty() && t[0] == '{';
      continue;
    }
    if (in_group) continue;
    if (p.code == 330 && !owner_seen) {
      owner_seen = true;
      continue;
    }
    take(p);
  }
}

// Which 330 names the owner: the first outside the 102 groups (as read with the raw
// object), the last outside them, or that one and else the last inside them, so that
// an object whose only 330 pairs are its reactors is owned by the last of them (an
// owner written before the reactors stays the owner). With `exact` a 330 counts only
// when its text, as it stands, is a handle.
enum class OwnerRule : std::uint8_t { FirstOutsideGroups, LastOutsideGroups, LastAnywhere };

// A table content's owner: the first 330 outside the 102 groups that names a handle
// other than 0, while no subclass marker has come; a 330 after one is the content's own
// (a field's handle).
Handle table_content_owner(const RawObject& o) {
  bool in_group = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 100) break;
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      in_group = !t.empty() && t[0] == '{';
    } else if (p.code == 330 && !in_group) {
      if (auto h = parse_handle_text(p.text); h && *h != kNoHandle) return *h;
    }
  }
  return kNoHandle;
}

std::optional<Handle> last_owner(const RawObject& o, OwnerRule rule, bool exact = false) {
  std::optional<Handle> outside, inside;
  bool in_group = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      in_group = !t.empty() && t[0] == '{';
    } else if (p.code == 330) {
      if (auto h = exact ? parse_handle_exact(p.text) : parse_handle_text(p.text)) (in_group ? inside : outside) = *h;
    }
  }
  return outside || rule != OwnerRule::LastAnywhere ? outside : inside;
}

// The handles under `code` in the object's last 102 group of that name: for the kinds
// whose later group replaces an earlier one, so a later group without a handle leaves
// none.
std::vector<Handle> last_group_handles(const RawObject& o, std::string_view name, std::int32_t code) {
  std::vector<Handle> handles;
  bool in_group = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 102) {
      in_group = str_trim(p.text) == name;
      if (in_group) handles.clear();
    } else if (p.code == code && in_group) {
      if (auto h = parse_handle_text(p.text)) handles.push_back(*h);
    }
  }
  return handles;
}

std::vector<Handle> last_reactor_group(const RawObject& o) { return last_group_handles(o, "{ACAD_REACTORS", 330); }

std::optional<Handle> last_xdictionary_group(const RawObject& o) {
  const std::vector<Handle> found = last_group_handles(o, "{ACAD_XDICTIONARY", 360);
  return found.empty() ? std::nullopt : std::optional<Handle>(found.back());
}

// Without an owner pair of its own, an object whose reactor group names a handle is
// owned by the first of them.
template <typename Record>
void owner_from_reactors(Record& r) {
  if (r.owner_handle != kNoHandle) return;
  const auto first = std::find_if(r.reactors.begin(), r.reactors.end(), [](Handle h) { return h != kNoHandle; });
  if (first != r.reactors.end()) r.owner_handle = *first;
}

template <typename Record>
Record with_common(RawObject& o, OwnerRule rule = OwnerRule::FirstOutsideGroups) {
  Record r;
  r.handle = o.handle;
  r.owner_handle = o.owner;
  if (rule != OwnerRule::FirstOutsideGroups) {
    if (auto h = last_owner(o, rule)) r.owner_handle = *h;
  }
  r.xdictionary_handle = o.xdictionary;
  r.reactors = std::move(o.reactors);
  return r;
}

// The common part of a record whose owner is read as it stands: the last 330 of
// `rule` whose text is a handle, blanks and all; none leaves no owner.
template <typename Record>
Record with_common_as_written(RawObject& o, OwnerRule rule) {
  Record r = with_common<Record>(o);
  r.owner_handle = last_owner(o, rule, true).value_or(kNoHandle);
  return r;
}

// A 16-bit integer or a boolean as a flag; anything else leaves it.
void take_flag(const DxfPair& p, bool& flag) {
  if (auto v = p.as_i16()) flag = *v != 0;
}

// A DICTIONARY from its pairs: entries are code 3 names, each followed by a 350
// (soft) or 360 (hard) handle. The owner and the entry handles are read as they stand:
// a text with blanks around it names nothing, and drops the name waiting for it.
Dictionary dictionary_of(RawObject& o) {
  o.xdictionary = last_xdictionary_group(o);
  Dictionary d = with_common_as_written<Dictionary>(o, OwnerRule::LastOutsideGroups);
  d.reactors = last_reactor_group(o);
  std::optional<std::string> pending;
  for_each_data_pair(o, [&](const DxfPair& p) {
    if (p.code == 3) {
      pending = p.text;
    } else if ((p.code == 350 || p.code == 360) && pending) {
      if (auto h = parse_handle_exact(p.text)) {
        // A 360 entry, every entry of a hard-owner dictionary and the field list are
        // owned hard.
        if (p.code == 360 || d.hard_owner_flag != 0 || is_acad_field_name(*pending)) d.set_hard_owned(*pending, true);
        d.entries.emplace_back(*pending, *h);
      }
      pending.reset();
    } else if (p.code == 280) {
      if (auto v = parse_decimal(str_trim(p.text), 16)) d.hard_owner_flag = static_cast<std::uint8_t>(*v != 0);
    } else if (p.code == 281) {
      if (auto v = parse_decimal(str_trim(p.text), 16)) d.cloning_flag = static_cast<std::int16_t>(*v);
    }
  });
  return d;
}

// A dictionary with a default: a code-3 name is linked to the 350 or 360 handle that
// follows it (a later 3 replaces a name still waiting; a handle that does not parse
// drops the name); the default (340) is taken only while it is unset and no name
// waits. Handles are read as they stand, and the 102 groups are not looked at: a name
// or handle inside one counts like any other.
DictionaryWithDefault dictionary_with_default_of(RawObject& o) {
  DictionaryWithDefault d = with_common_as_written<DictionaryWithDefault>(o, OwnerRule::LastAnywhere);
  std::optional<std::string> pending;
  for (const DxfPair& p : o.pairs) {
    switch (p.code) {
      case 3: pending = p.text; break;
      case 340:
        if (d.default_handle != kNoHandle || pending) break;
        if (auto h = parse_handle_exact(p.text)) d.default_handle = *h;
        break;
      case 350:
      case 360:
        if (!pending) break;
        if (auto h = parse_handle_exact(p.text)) d.entries.emplace_back(std::move(*pending), *h);
        pending.reset();
        break;
      case 280: d.hard_owner = p.as_i16().value_or(0) != 0; break;
      case 281:
        if (auto v = p.as_i16()) d.cloning = *v;
        break;
      default: break;
    }
  }
  return d;
}

// A group's and a scale's owner is the last 330 outside the 102 groups whose text, as
// it stands, is a handle, else the last such among the reactors; none leaves no owner.
// A group and a scale keep no account of the 102 groups: every pair of theirs is taken
// wherever it stands, so that a group left open or an application's group hides none.
Group group_of(RawObject& o) {
  Group g = with_common_as_written<Group>(o, OwnerRule::LastAnywhere);
  for (const DxfPair& p : o.pairs) {
    switch (p.code) {
      case 300: g.description = p.text; break;
      case 340:
        if (auto h = parse_handle_exact(p.text)) g.entities.push_back(*h);
        break;
      case 70: take_flag(p, g.unnamed); break;
      case 71: take_flag(p, g.selectable); break;
      default: break;
    }
  }
  return g;
}

Scale scale_of(RawObject& o) {
  Scale s = with_common_as_written<Scale>(o, OwnerRule::LastAnywhere);
  s.name = "1:1";
  s.is_unit_scale = true;
  for (const DxfPair& p : o.pairs) {
    switch (p.code) {
      case 300: s.name = p.text; break;
      case 140:
        if (auto v = p.as_real()) s.paper_units = *v;
        break;
      case 141:
        if (auto v = p.as_real()) s.drawing_units = *v;
        break;
      case 290:
        if (p.kind == DxfValueKind::Bool) s.is_unit_scale = p.boolean;
        break;
      default: break;
    }
  }
  return s;
}

// A whole pixel count from a real: clamped to 32 bits, cut toward zero.
void take_pixels(const DxfPair& p, std::uint32_t& out) {
  const auto v = p.as_real();
  if (!v) return;
  if (!(*v > 0.0)) out = 0;  // NaN too
  else out = *v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(*v);
}

ImageDefinition image_definition_of(RawObject& o) {
  ImageDefinition d = with_common<ImageDefinition>(o, OwnerRule::LastAnywhere);
  for_each_data_pair(o, [&](const DxfPair& p) {
    switch (p.code) {
      case 1: d.file_name = p.text; break;
      case 10: take_pixels(p, d.width_pixels); break;
      case 20: take_pixels(p, d.height_pixels); break;
      case 11:
        if (auto v = p.as_real()) d.pixel_width = *v;
        break;
      case 21:
        if (auto v = p.as_real()) d.pixel_height = *v;
        break;
      case 90:
        if (auto v = p.as_i32()) d.class_version = *v;
        break;
      case 280: take_flag(p, d.loaded); break;
      case 281:
        if (auto v = p.as_i16(); v && *v >= 0 && *v <= 255) d.resolution_units = static_cast<std::uint8_t>(*v);
        break;
      default: break;
    }
  });
  return d;
}

ImageDefinitionReactor image_reactor_of(RawObject& o) {
  ImageDefinitionReactor r = with_common<ImageDefinitionReactor>(o);
  for_each_data_pair(o, [&](const DxfPair& p) {
    if (p.code == 90) {
      if (auto v = p.as_i32()) r.class_version = *v;
    } else if (p.code == 330) {  // a 330 after the owner's: the image
      if (auto h = parse_handle_text(p.text)) r.image_handle = *h;
    }
  });
  return r;
}

RasterVariables raster_variables_of(RawObject& o) {
  RasterVariables v = with_common<RasterVariables>(o, OwnerRule::LastAnywhere);
  for_each_data_pair(o, [&](const DxfPair& p) {
    if (p.code == 90) {
      if (auto x = p.as_i32()) v.class_version = *x;
    } else if (p.code == 70 || p.code == 71 || p.code == 72) {
      if (auto x = p.as_i16()) (p.code == 70 ? v.frame_display : p.code == 71 ? v.image_quality : v.units) = *x;
    }
  });
  return v;
}

WipeoutVariables wipeout_variables_of(RawObject& o) {
  WipeoutVariables v = with_common<WipeoutVariables>(o, OwnerRule::LastAnywhere);
  for_each_data_pair(o, [&](const DxfPair& p) {
    if (p.code == 70) {
      if (auto x = p.as_i16()) v.frame_display = *x;
    }
  });
  return v;
}

constexpr double kRadiansPerDegree = 0.017453292519943295;

// A colour number (62) and a true colour (420) of one owner: the true colour wins.
struct PendingColor {
  std::optional<std::int16_t> number;
  std::optional<Color> rgb;
  void take(const DxfPair& p) {
    if (p.code == 62) number = p.as_i16();
    else rgb = true_color_of(p);
  }
  std::optional<Color> color() const {
    if (rgb) return rgb;
    if (number) return color_from_number(*number);
    return std::nullopt;
  }
};

// Elements take the 62, 420 and 6 pairs after their 49; a colour before the first
// element is the fill colour.
MLineStyle mline_style_of(RawObject& o) {
  MLineStyle m = with_common_as_written<MLineStyle>(o, OwnerRule::LastAnywhere);
  m.start_angle = m.end_angle = MLineStyle::kDefaultAngle;
  PendingColor fill, element;
  auto close_element = [&] {
    if (!m.elements.empty()) {
      if (auto c = element.color()) m.elements.back().color = *c;
    }
    element = {};
  };
  for_each_data_pair(o, [&](const DxfPair& p) {
    switch (p.code) {
      case 2: m.name = p.text; break;
      case 3: m.description = p.text; break;
      case 70:
        if (auto v = p.as_i16()) m.flags = *v;
        break;
      case 51:
        if (auto v = p.as_real()) m.start_angle = *v * kRadiansPerDegree;
        break;
      case 52:
        if (auto v = p.as_real()) m.end_angle = *v * kRadiansPerDegree;
        break;
      case 49:
        if (auto v = p.as_real()) {
          close_element();
          MLineStyleElement e;
          e.linetype = "BYLAYER";
          e.offset = *v;
          m.elements.push_back(std::move(e));
        }
        break;
      case 6:
        if (!m.elements.empty()) m.elements.back().linetype = p.text;
        break;
      // A colour that is no number leaves the one before it.
      case 62:
        if (p.as_i16()) (m.elements.empty() ? fill : element).take(p);
        break;
      case 420:
        if (true_color_of(p)) (m.elements.empty() ? fill : element).take(p);
        break;
      default: break;
    }
  });
  close_element();
  if (auto c = fill.color()) m.fill_color = *c;
  return m;
}

// The owner is read as it stands, blanks and all.
DbColor db_color_of(RawObject& o) {
  DbColor c = with_common_as_written<DbColor>(o, OwnerRule::LastAnywhere);
  PendingColor pending;
  auto name = [](const std::string& t) { return t.empty() ? std::nullopt : std::optional<std::string>(t); };
  for_each_data_pair(o, [&](const DxfPair& p) {
    switch (p.code) {
      case 1: c.color_name = name(p.text); break;
      case 2: c.book_name = name(p.text); break;
      case 430: std::tie(c.book_name, c.color_name) = split_at_dollar(p.text); break;
      case 62: case 420: pending.take(p); break;
      default: break;
    }
  });
  if (auto v = pending.color()) c.color = *v;
  return c;
}

// A variable takes its value and schema wherever they stand, inside a 102 group too:
// the last 1 and the last 280 that fits 16 bits win.
DictionaryVariable dictionary_variable_of(RawObject& o) {
  DictionaryVariable v = with_common<DictionaryVariable>(o, OwnerRule::LastAnywhere);
  for (const DxfPair& p : o.pairs) {
    if (p.code == 1) {
      v.value = p.text;
    } else if (p.code == 280) {
      if (auto x = p.as_i16()) v.schema_number = *x;
    }
  }
  return v;
}

// After the AcDbSortentsTable marker a 330 names the block record; each 331 entity
// takes the sort handle of the 5 that follows it. Entity and sort handles are read as
// they stand: a text with blanks around it is no handle.
SortEntitiesTable sort_table_of(RawObject& o, DwgVersion version) {
  SortEntitiesTable t;
  t.handle = o.handle;
  t.raw_dxf_codes = std::move(o.read_pairs);
  t.dwg_source_version = version;
  t.xdictionary_handle = o.xdictionary;
  t.reactors = std::move(o.reactors);
  bool marker = false, in_group = false;
  std::optional<Handle> pending;
  // Where each entity's entry stands, so that a long table is read in linear time; an
  // entity listed again keeps its place and takes the later sort handle.
  std::unordered_map<Handle, std::size_t> entry_of;
  for (const DxfPair& p : o.pairs) {
    switch (p.code) {
      case 5:
        if (auto h = parse_handle_exact(p.text); h && pending) {
          const auto [at, added] = entry_of.try_emplace(*pending, t.entries.size());
          if (added) t.entries.emplace_back(*pending, *h);
          else t.entries[at->second].second = *h;
          pending.reset();
        }
        break;
      case 100: marker = str_trim(p.text) == "AcDbSortentsTable"; break;
      case 102: {
        const std::string_view text = str_trim(p.text);
        in_group = !text.empty() && text[0] == '{';
        break;
      }
      case 330:
        if (marker) {
          if (auto h = parse_handle_exact(p.text)) t.block_owner_handle = *h;
        } else if (!in_group) {
          if (auto h = parse_handle_text(p.text)) t.owner_handle = *h;
        }
        break;
      case 331:
        if (auto h = parse_handle_exact(p.text)) pending = *h;
        break;
      default: break;
    }
  }
  return t;
}

// Colours (91, 93, 94) are kept as colour words, so that a true colour stays one; any
// other value is a colour number in its low 16 bits and becomes the word of its colour. The line
// weight (92) is its low 16 bits. The small enumerations come back into their ranges:
// a value outside gives the usual one. The default text is 300, or 304 where a file
// gives that. A style read without a line weight has ByLayer lines, unlike the
// drawing's own Standard style with its ByBlock ones.
MultiLeaderStyle multileader_style_of(RawObject& o) {
  MultiLeaderStyle m = with_common_as_written<MultiLeaderStyle>(o, OwnerRule::LastAnywhere);
  m.leader_line_weight = LineWeight::by_layer().to_code();
  auto i16 = [](const DxfPair& p, std::int16_t& f) {
    if (auto v = p.as_i16()) f = *v;
  };
  auto choice = [](const DxfPair& p, std::int16_t& f, auto fits, std::int16_t otherwise) {
    if (auto v = p.as_i16()) f = fits(*v) ? *v : otherwise;
  };
  auto up_to = [](int hi) { return [hi](std::int16_t n) { return n >= 0 && n <= hi; }; };
  auto zero_or_two = [](std::int16_t n) { return n == 0 || n == 2; };
  auto one_or_two = [](std::int16_t n) { return n == 1 || n == 2; };
  bool text_from_304 = false;
  auto opt_i16 = [](const DxfPair& p, std::optional<std::int16_t>& f) {
    if (auto v = p.as_i16()) f = *v;
  };
  auto i32 = [](const DxfPair& p, std::int32_t& f) {
    if (auto v = p.as_i32()) f = *v;
  };
  auto color_word = [](const DxfPair& p, std::int32_t& f) {
    const auto v = p.as_i32();
    if (!v) return;
    const std::uint32_t kind = static_cast<std::uint32_t>(*v) >> 24;
    const bool word = kind == 0xC0 || kind == 0xC1 || kind == 0xC2 || kind == 0xC3 || kind == 0xC8;
    f = word ? *v : static_cast<std::int32_t>(Color::from_aci(static_cast<std::int16_t>(*v & 0xFFFF)).color_word());
  };
  auto weight = [](const DxfPair& p, std::int32_t& f) {
    if (auto v = p.as_i32()) f = static_cast<std::int16_t>(*v & 0xFFFF);
  };
  auto real = [](const DxfPair& p, double& f) {
    if (auto v = p.as_real()) f = *v;
  };
  auto flag = [](const DxfPair& p, bool& f) {
    if (p.kind == DxfValueKind::Bool) f = p.boolean;
    else if (auto v = p.as_i16()) f = *v != 0;
  };
  auto handle = [](const DxfPair& p, std::optional<Handle>& f) {
    if (auto h = parse_handle_exact(p.text)) f = *h;
  };
  for_each_data_pair(o, [&](const DxfPair& p) {
    switch (p.code) {
      case 3: m.description = p.text; break;
      case 300:
        if (!text_from_304) m.default_text = p.text;
        break;
      case 304:
        m.default_text = p.text;
        text_from_304 = true;
        break;
      case 170: choice(p, m.content_type, up_to(3), 2); break;
      case 171: i16(p, m.draw_multileader_order); break;
      case 172: i16(p, m.draw_leader_order); break;
      case 90: i32(p, m.max_leader_points); break;
      case 40: real(p, m.first_segment_angle); break;
      case 41: real(p, m.second_segment_angle); break;
      case 173: choice(p, m.leader_line_type, zero_or_two, 1); break;
      case 91: color_word(p, m.leader_line_color); break;
      case 340: handle(p, m.leader_linetype); break;
      case 92: weight(p, m.leader_line_weight); break;
      case 290: flag(p, m.landing_enabled); break;
      case 42: real(p, m.landing_gap); break;
      case 291: flag(p, m.dogleg_enabled); break;
      case 43: real(p, m.dogleg_length); break;
      case 341: handle(p, m.arrowhead); break;
      case 44: real(p, m.arrowhead_size); break;
      case 342: handle(p, m.text_style); break;
      case 174: choice(p, m.text_left_attachment, up_to(10), 1); break;
      case 178: choice(p, m.text_right_attachment, up_to(10), 1); break;
      case 175: choice(p, m.text_angle_type, zero_or_two, 1); break;
      case 176: choice(p, m.text_alignment_type, one_or_two, 0); break;
      case 93: color_word(p, m.text_color); break;
      case 45: real(p, m.text_height); break;
      case 292: flag(p, m.frame_text); break;
      case 297: flag(p, m.text_always_left); break;
      case 46: real(p, m.align_space); break;
      case 343: handle(p, m.block_content); break;
      case 94: color_word(p, m.block_color); break;
      case 47: real(p, m.block_scale_x); break;
      case 49: real(p, m.block_scale_y); break;
      case 140: real(p, m.block_scale_z); break;
      case 293: flag(p, m.block_scale_enabled); break;
      case 141: real(p, m.block_rotation); break;
      case 294: flag(p, m.block_rotation_enabled); break;
      case 177: i16(p, m.block_connection_type); break;
      case 142: real(p, m.scale); break;
      case 295: flag(p, m.overwrite_property); break;
      case 296: flag(p, m.annotative); break;
      case 143: real(p, m.break_gap_size); break;
      case 271: opt_i16(p, m.text_attachment_direction); break;
      case 272: opt_i16(p, m.text_bottom_attachment); break;
      case 273: opt_i16(p, m.text_top_attachment); break;
      case 179: opt_i16(p, m.unknown_179); break;
      case 298: {
        bool v = false;
        flag(p, v);
        m.unknown_298 = v;
        break;
      }
      default: break;
    }
  });
  return m;
}

// The file (1) and page or sheet (2), wherever they stand; extended data "ACAD" /
// "NOLOAD" marks it not loaded. A 102 of exactly "{ACAD_REACTORS" opens the reactors
// and any other 102 closes them; every other 330 names the owner, the last one winning.
// Handles are taken as their texts stand.
UnderlayDefinition underlay_definition_of(RawObject& o, UnderlayType kind) {
  UnderlayDefinition u = with_common<UnderlayDefinition>(o);
  u.kind = kind;
  u.reactors.clear();
  u.owner_handle = kNoHandle;
  bool in_reactors = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 1) {
      u.file = p.text;
    } else if (p.code == 2) {
      u.name = p.text;
    } else if (p.code == 102) {
      in_reactors = p.text == "{ACAD_REACTORS";
    } else if (p.code == 330) {
      if (auto h = parse_handle_exact(p.text)) {
        if (in_reactors) u.reactors.push_back(*h);
        else u.owner_handle = *h;
      }
    }
  }
  if (o.xdata) {
    for (const ExtendedDataRecord& r : o.xdata->records) {
      if (!eq_ignore_ascii_case(r.application_name, "ACAD")) continue;
      for (const ExtendedDataValue& v : r.values)
        if (v.kind == ExtendedDataKind::String && eq_ignore_ascii_case(v.text, "NOLOAD")) u.not_loaded = true;
    }
  }
  return u;
}

// --- xrecords -----------------------------------------------------------------------
// Xrecord data may use any group code, 102, 330 and 360 included: those are common
// object data only where the common part puts them.

enum class XKind : std::uint8_t { Text, Handle, Binary, Point, Real, Byte, Int16, Int32, Int64, Bool };

XKind xrecord_kind(std::int32_t c, bool& recognised) {
  recognised = true;
  if (c < 0) return XKind::Handle;
  if (c == 1004) return XKind::Binary;
  if (c == 1005 || c == 5 || c == 105) return XKind::Handle;
  if (c == 999) return XKind::Text;
  if (c == 1070) return XKind::Int16;
  if (c == 1071) return XKind::Int32;
  if ((c >= 320 && c <= 369) || (c >= 390 && c <= 399) || c == 480 || c == 481) return XKind::Handle;
  if (c <= 4 || (c >= 6 && c <= 9)) return XKind::Text;
  if ((c >= 100 && c <= 102) || (c >= 300 && c <= 309) || (c >= 410 && c <= 419) || (c >= 430 && c <= 439) ||
      (c >= 470 && c <= 479) || (c >= 1000 && c <= 1003))
    return XKind::Text;
  if ((c >= 10 && c <= 37) || (c >= 110 && c <= 139) || (c >= 210 && c <= 269) || (c >= 1010 && c <= 1039) ||
      (c >= 1043 && c <= 1069))
    return XKind::Point;
  if ((c >= 38 && c <= 59) || (c >= 140 && c <= 149) || (c >= 460 && c <= 469) || (c >= 1040 && c <= 1042))
    return XKind::Real;
  if (c >= 280 && c <= 289) return XKind::Byte;
  if ((c >= 60 && c <= 79) || (c >= 170 && c <= 179) || (c >= 270 && c <= 279) || (c >= 370 && c <= 389) ||
      (c >= 400 && c <= 409))
    return XKind::Int16;
  if ((c >= 80 && c <= 99) || (c >= 420 && c <= 429) || (c >= 440 && c <= 459)) return XKind::Int32;
  if (c >= 150 && c <= 169) return XKind::Int64;
  if (c >= 290 && c <= 299) return XKind::Bool;
  if (c >= 310 && c <= 319) return XKind::Binary;
  recognised = false;
  return XKind::Text;
}

// Two hexadecimal digits make a byte; a pair with any other character is skipped and
// a last single character ignored.
std::vector<std::uint8_t> xrecord_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi >= 0 && lo >= 0) out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

XRecordValue xrecord_value(const std::vector<DxfPair>& pairs, std::size_t& i) {
  const DxfPair& p = pairs[i];
  XRecordValue v;
  v.code = static_cast<std::int16_t>(p.code);
  bool recognised = true;
  const XKind kind = xrecord_kind(p.code, recognised);
  const std::string_view t = str_trim(p.text);
  auto as_text = [&] {
    v.type = XRecordValue::Type::Text;
    v.text = p.text;
  };
  switch (kind) {
    case XKind::Text: as_text(); break;
    case XKind::Handle:
      if (auto h = parse_handle_text(t)) {
        v.type = XRecordValue::Type::Handle;
        v.handle = *h;
      } else {
        as_text();
      }
      break;
    case XKind::Binary:
      v.type = XRecordValue::Type::Bytes;
      v.bytes = xrecord_bytes(t);
      break;
    case XKind::Point: {
      v.type = XRecordValue::Type::Point;
      v.point.x = parse_real(t).value_or(0.0);
      if (i + 1 < pairs.size() && pairs[i + 1].code == p.code + 10) {
        v.point.y = parse_real(str_trim(pairs[++i].text)).value_or(0.0);
        if (i + 1 < pairs.size() && pairs[i + 1].code == p.code + 20)
          v.point.z = parse_real(str_trim(pairs[++i].text)).value_or(0.0);
      }
      break;
    }
    case XKind::Real:
      if (auto r = parse_real(t)) {
        v.type = XRecordValue::Type::Real;
        v.real = *r;
      } else {
        as_text();
      }
      break;
    case XKind::Byte: case XKind::Int16: case XKind::Int32: case XKind::Int64: case XKind::Bool: {
      const int bits = kind == XKind::Int16 ? 16 : kind == XKind::Int64 ? 64 : kind == XKind::Byte ? 16 : 32;
      auto n = parse_decimal(t, bits);
      if (n && kind == XKind::Byte && (*n < 0 || *n > 255 || (!t.empty() && t[0] == '-'))) n.reset();
      if (n) {
        v.type = XRecordValue::Type::Integer;
        v.integer = kind == XKind::Bool ? (*n != 0 ? 1 : 0) : *n;
      } else {
        as_text();
      }
      break;
    }
  }
  return v;
}

// The pairs are taken in the order read: a point entry takes its y and z from the
// pairs right after its x, whatever the common part around it, so a pair of the common
// part between them ends the point. An R13 or R14 record has no cloning flag (it came
// with R2000): each of its 280 pairs is an entry.
XRecord xrecord_of(RawObject& o, DwgVersion version) {
  XRecord x;
  x.handle = o.handle;
  x.cloning_flag = 0;
  enum { None, Reactors, XDictionary } open = None;
  bool owner_taken = false;
  bool cloning_taken = version == DwgVersion::AC1012 || version == DwgVersion::AC1014;
  for (std::size_t i = 0; i < o.pairs.size(); ++i) {
    const DxfPair& p = o.pairs[i];
    if (p.code == 5) continue;  // the handle, taken with the raw object
    if (p.code == 100 && p.text == "AcDbXrecord") continue;
    if (p.code == 102) {
      if (p.text == "{ACAD_REACTORS") {
        open = Reactors;
        continue;
      }
      if (p.text == "{ACAD_XDICTIONARY") {
        open = XDictionary;
        continue;
      }
      if (p.text == "}" && open != None) {
        open = None;
        continue;
      }
    } else if (p.code == 280 && !cloning_taken) {
      cloning_taken = true;
      if (auto v = p.as_i16()) x.cloning_flag = *v >= 0 && *v <= 5 ? *v : 0;
      continue;
    } else if (p.code == 330 && open == Reactors) {
      x.reactors.push_back(parse_handle_text(p.text).value_or(kNoHandle));
      continue;
    } else if (p.code == 330 && open == None && !owner_taken) {
      x.owner_handle = parse_handle_text(p.text).value_or(kNoHandle);
      owner_taken = true;
      continue;
    } else if (p.code == 360 && open == XDictionary) {
      x.xdictionary_handle = parse_handle_text(p.text).value_or(kNoHandle);
      continue;
    }
    bool recognised = true;
    xrecord_kind(p.code, recognised);
    if (!recognised) x.all_codes_recognised = false;
    x.values.push_back(xrecord_value(o.pairs, i));
  }
  return x;
}

// One plot-settings field from the text of its pair; a text that does not parse leaves
// the field. A PLOTSETTINGS object (`page_setup`) takes every real its pair carries,
// the words for infinity and not-a-number included, brings the small enumerations back
// into their ranges and takes its shade plot handle as it stands, blanks and all; a
// layout keeps the enumerations it read, trims that handle and takes a real only when
// it is a decimal number.
void take_plot_setting(PlotSettingsData& s, std::int32_t code, const std::string& text, bool page_setup) {
  const std::string_view t = str_trim(text);
  auto real = [&](double& f) {
    if (auto v = parse_real(t); v && (page_setup || std::isfinite(*v))) f = *v;
  };
  auto small = [&](std::int16_t& f, auto fits, std::int16_t otherwise) {
    const auto v = parse_decimal(t, 16);
    if (!v) return;
    const auto n = static_cast<std::int16_t>(*v);
    f = !page_setup || fits(n) ? n : otherwise;
  };
  auto within = [](int lo, int hi) { return [lo, hi](std::int16_t n) { return n >= lo && n <= hi; }; };
  switch (code) {
    case 1: s.page_setup_name = text; break;
    case 2: s.printer_name = text; break;
    case 4: s.paper_size = text; break;
    case 6: s.plot_view_name = text; break;
    case 7: s.style_sheet = text; break;
    case 40: real(s.margin_left); break;
    case 41: real(s.margin_bottom); break;
    case 42: real(s.margin_right); break;
    case 43: real(s.margin_top); break;
    case 44: real(s.paper_width); break;
    case 45: real(s.paper_height); break;
    case 46: real(s.origin_x); break;
    case 47: real(s.origin_y); break;
    case 48: real(s.window_min_x); break;
    case 49: real(s.window_min_y); break;
    case 140: real(s.window_max_x); break;
    case 141: real(s.window_max_y); break;
    case 142: real(s.real_world_units); break;
    case 143: real(s.drawing_units); break;
    case 147: real(s.scale_factor); break;
    case 148: real(s.image_origin_x); break;
    case 149: real(s.image_origin_y); break;
    case 70:
      if (auto v = parse_decimal(t, 32)) s.flags = PlotLayoutFlags::from_raw(static_cast<std::int32_t>(*v));
      break;
    case 72: small(s.paper_units, [](std::int16_t n) { return n == 1 || n == 2; }, 0); break;
    case 73: small(s.rotation, within(0, 3), 0); break;
    case 74: small(s.plot_type, within(0, 5), 4); break;
    case 75: small(s.standard_scale_type, [](std::int16_t n) { return standard_scale_type_of(n) == n; }, 1); break;
    case 76: small(s.shade_plot_mode, within(0, 3), 0); break;
    case 77: small(s.shade_plot_resolution, within(0, 5), 2); break;
    case 78: small(s.shade_plot_dpi, [](std::int16_t) { return true; }, 0); break;
    case 333:
      if (auto h = page_setup ? parse_handle_exact(text) : parse_handle_text(t)) s.shade_plot_handle = *h;
      break;
    default: break;
  }
}

// The first 330 outside the 102 groups and before any subclass marker names the
// owner, even when its text is no handle (then there is none). Its place in the pairs,
// or none.
std::optional<std::size_t> owner_pair(const RawObject& o) {
  bool in_group = false;
  for (std::size_t i = 0; i < o.pairs.size(); ++i) {
    const DxfPair& p = o.pairs[i];
    if (p.code == 100) break;
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      in_group = !t.empty() && t[0] == '{';
    } else if (p.code == 330 && !in_group) {
      return i;
    }
  }
  return std::nullopt;
}

template <typename Record>
void take_common(RawObject& o, Record& r) {
  r.handle = o.handle;
  r.xdictionary_handle = o.xdictionary;
  r.reactors = std::move(o.reactors);
  if (auto at = owner_pair(o)) r.owner_handle = parse_handle_text(o.pairs[*at].text).value_or(kNoHandle);
}

// The pairs outside the 102 groups but the owner's: an object without an owner keeps
// its first 330 after the subclass marker as data.
template <typename Take>
void for_each_body_pair(const RawObject& o, Take take) {
  const std::optional<std::size_t> owner = owner_pair(o);
  bool in_group = false;
  for (std::size_t i = 0; i < o.pairs.size(); ++i) {
    const DxfPair& p = o.pairs[i];
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      in_group = !t.empty() && t[0] == '{';
      continue;
    }
    if (!in_group && owner != std::optional<std::size_t>(i)) take(p);
  }
}

// The AcDbPlotSettings part is kept pair for pair and parsed once the object has
// ended; the AcDbLayout part is read field by field. Either part may come first.
Layout layout_of(RawObject& o) {
  Layout l;
  l.handle = o.handle;
  l.xdictionary_handle = o.xdictionary;
  l.reactors = std::move(o.reactors);
  l.extents_max = {12, 9, 0};
  enum class Part : std::uint8_t { Common, Plot, Sheet } part = Part::Common;
  int group = 0;
  bool owner_taken = false;  // only the first 330 of the common part names the owner
  std::vector<std::pair<std::int32_t, std::string>> kept;
  auto real = [](const DxfPair& p, double& f) {
    if (auto v = p.as_real()) f = *v;
  };
  auto handle = [](const DxfPair& p, Handle& f) {
    if (auto h = parse_handle_text(p.text)) f = *h;
  };
  for (DxfPair& p : o.pairs) {
    if (p.code == 102) {
      group = layout_group_after(group, p.text);
      continue;
    }
    if (group != 0) continue;
    if (p.code == 100) {  // the markers compare exactly, blanks included
      if (p.text == "AcDbPlotSettings") part = Part::Plot;
      else if (p.text == "AcDbLayout") part = Part::Sheet;
      continue;
    }
    if (part == Part::Plot) {
      kept.emplace_back(p.code, std::move(p.text));
      continue;
    }
    if (part == Part::Common) {
      if (p.code == 330 && !owner_taken) {
        owner_taken = true;
        l.owner_handle = parse_handle_text(p.text).value_or(kNoHandle);
      }
      continue;
    }
    switch (p.code) {
      case 1: l.name = p.text; break;
      case 70:
        if (auto v = p.as_i16()) l.layout_flags = *v;
        break;
      case 71:
        if (auto v = p.as_i16()) l.tab_order = static_cast<std::uint16_t>(*v);
        break;
      case 76:
        if (auto v = p.as_i16()) l.ucs_ortho_type = *v;
        break;
      case 10: real(p, l.limits_min.x); break;
      case 20: real(p, l.limits_min.y); break;
      case 11: real(p, l.limits_max.x); break;
      case 21: real(p, l.limits_max.y); break;
      case 12: real(p, l.insertion_base.x); break;
      case 22: real(p, l.insertion_base.y); break;
      case 32: real(p, l.insertion_base.z); break;
      case 14: real(p, l.extents_min.x); break;
      case 24: real(p, l.extents_min.y); break;
      case 34: real(p, l.extents_min.z); break;
      case 15: real(p, l.extents_max.x); break;
      case 25: real(p, l.extents_max.y); break;
      case 35: real(p, l.extents_max.z); break;
      case 146: real(p, l.elevation); break;
      case 13: real(p, l.ucs_origin.x); break;
      case 23: real(p, l.ucs_origin.y); break;
      case 33: real(p, l.ucs_origin.z); break;
      case 16: real(p, l.ucs_x_axis.x); break;
      case 26: real(p, l.ucs_x_axis.y); break;
      case 36: real(p, l.ucs_x_axis.z); break;
      case 17: real(p, l.ucs_y_axis.x); break;
      case 27: real(p, l.ucs_y_axis.y); break;
      case 37: real(p, l.ucs_y_axis.z); break;
      case 330: handle(p, l.block_record_handle); break;
      case 331: handle(p, l.viewport_handle); break;
      case 345: handle(p, l.ucs_handle); break;
      case 346: handle(p, l.base_ucs_handle); break;
      default: break;
    }
  }
  if (!kept.empty()) {
    for (const auto& [code, text] : kept) take_plot_setting(l, code, text, false);
    l.raw_plot_codes = std::move(kept);
  }
  return l;
}

// Any 102 text opens a group, taken as written, and a 102 "}" closes it: inside the
// reactor group a 330 is a reactor, inside the extension-dictionary group a 360 names
// the dictionary, and a 330 or 360 of any other group is dropped. The owner is the
// first 330 outside the groups, before or after the subclass marker, even when its
// text is no handle. Handles are read as they stand: one with blanks around it is
// none. The settings themselves are taken inside groups too.
PlotSettings plot_settings_of(RawObject& o) {
  PlotSettings s;
  s.handle = o.handle;
  s.plot_type = 4;
  s.shade_plot_resolution = 2;
  std::optional<std::string> group;
  bool owner_taken = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 102) {
      group = p.text;
    } else if (p.code == 330) {
      if (!group) {
        if (!owner_taken) s.owner_handle = parse_handle_exact(p.text).value_or(kNoHandle);
        owner_taken = true;
      } else if (*group == "{ACAD_REACTORS") {
        if (auto h = parse_handle_exact(p.text)) s.reactors.push_back(*h);
      }
    } else if (p.code == 360) {
      if (group && *group == "{ACAD_XDICTIONARY") {
        if (auto h = parse_handle_exact(p.text)) s.xdictionary_handle = *h;
      }
    } else {
      take_plot_setting(s, p.code, p.text, true);
    }
    if (group && *group == "}") group.reset();
  }
  return s;
}

// Twelve 40 values from the file are the matrix's upper three rows of four (the
// translation last in each: ezdxf's xclip.dxf holds 1 0 0 -5, 0 1 0 -5, 0 0 1 0 for an
// insert at 5,5), the last row staying (0, 0, 0, 1).
Matrix4 filter_matrix(const double* v) {
  Matrix4 m;
  for (int i = 0; i < 12; ++i) m.m[i] = v[i];
  return m;
}

// The boundary is 10/20 pairs; a 72 flag makes the first 40 after it the front clip,
// every other 40 goes to the two matrices in turn.
SpatialFilter spatial_filter_of(RawObject& o) {
  SpatialFilter f;
  take_common(o, f);
  f.owner_handle = last_owner(o, OwnerRule::LastAnywhere, true).value_or(kNoHandle);
  std::optional<double> pending_x;
  bool front_flag = false;
  std::vector<double> reals;
  auto real = [](const DxfPair& p, double& field) {
    if (auto v = p.as_real()) field = *v;
  };
  for_each_body_pair(o, [&](const DxfPair& p) {
    switch (p.code) {
      case 10:
        if (auto v = p.as_real()) pending_x = *v;
        break;
      case 20:
        if (auto v = p.as_real(); v && pending_x) f.boundary.push_back({*pending_x, *v});
        pending_x.reset();
        break;
      case 11: real(p, f.origin.x); break;
      case 21: real(p, f.origin.y); break;
      case 31: real(p, f.origin.z); break;
      case 210: real(p, f.normal.x); break;
      case 220: real(p, f.normal.y); break;
      case 230: real(p, f.normal.z); break;
      case 71: {
        const auto v = p.as_i16();
        f.display_boundary = !v || *v != 0;
        break;
      }
      case 72: {
        const auto v = p.as_i16();
        front_flag = v && *v != 0;
        break;
      }
      case 40:
        if (auto v = p.as_real()) {
          if (front_flag && !f.front_clip && reals.empty()) f.front_clip = *v;
          else reals.push_back(*v);
        }
        break;
      case 41:
        if (auto v = p.as_real()) f.back_clip = *v;
        break;
      default: break;
    }
  });
  if (reals.size() >= 12) f.inverse_block_transform = filter_matrix(reals.data());
  if (reals.size() >= 24) f.clip_transform = filter_matrix(reals.data() + 12);
  return f;
}

// The 330 pairs after the owner's are the fields, as many as the 90 count announces
// (at most 20000). Before the subclass marker a 330 names the owner while none is
// known, so an owner text that is no handle leaves the next one to name it; after the
// marker every 330 is a field (a list without an owner is written so).
FieldList field_list_of(RawObject& o) {
  FieldList l;
  take_common(o, l);
  std::uint64_t expected = 0;
  bool marker_seen = false;
  for_each_body_pair(o, [&](const DxfPair& p) {
    const std::string_view t = str_trim(p.text);
    if (p.code == 100) {
      marker_seen = true;
    } else if (p.code == 90) {
      expected = std::min<std::uint64_t>(parse_unsigned_text(t).value_or(0), 20000);
    } else if (p.code == 290) {
      const auto v = parse_decimal(t, 32);
      l.flag = v && *v != 0;
    } else if (p.code == 330 && !marker_seen && l.owner_handle == kNoHandle) {
      l.owner_handle = parse_handle_text(t).value_or(kNoHandle);
    } else if (p.code == 330 && l.fields.size() < expected) {
      l.fields.push_back(parse_handle_text(t).value_or(kNoHandle));
    }
  });
  owner_from_reactors(l);
  return l;
}

// Every pair but those of the reactor and extension-dictionary groups and the 102
// pairs themselves: the pairs of an application's own group are read as the object's.
std::vector<const DxfPair*> pairs_outside_common_groups(const RawObject& o) {
  std::vector<const DxfPair*> body;
  bool in_group = false;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      if (t == "{ACAD_REACTORS" || t == "{ACAD_XDICTIONARY") in_group = true;
      else if (t == "}") in_group = false;
      continue;
    }
    if (!in_group) body.push_back(&p);
  }
  return body;
}

// The owner is the last 330 that holds a handle, an application group's among them.
VisualStyle visual_style_of(RawObject& o) {
  const std::vector<const DxfPair*> body = pairs_outside_common_groups(o);
  VisualStyle s = visual_style_of_pairs(body);
  take_common(o, s);
  for (const DxfPair* p : body) {
    if (p->code != 330) continue;
    if (auto h = parse_handle_text(p->text)) s.owner_handle = *h;
  }
  s.reactors = last_reactor_group(o);
  return s;
}

Material material_of(RawObject& o) {
  Material m = material_of_pairs(pairs_outside_common_groups(o));
  const Handle owner = m.owner_handle;
  take_common(o, m);
  m.reactors = last_reactor_group(o);
  if (owner != kNoHandle) m.owner_handle = owner;
  return m;
}

GeoData geo_data_of(RawObject& o) {
  std::vector<const DxfPair*> pairs;
  for (const DxfPair& p : o.pairs) pairs.push_back(&p);
  GeoData g = geo_data_of_pairs(pairs);
  if (g.handle == kNoHandle) g.handle = o.handle;
  return g;
}

// The pairs of an object kept whole, as text.
std::vector<std::pair<std::int32_t, std::string>> pair_texts(std::vector<DxfPair>& pairs) {
  std::vector<std::pair<std::int32_t, std::string>> out;
  out.reserve(pairs.size());
  for (DxfPair& p : pairs) out.emplace_back(p.code, std::move(p.text));
  return out;
}

// A field from its pairs. The owner is the first 330 that holds a handle other than 0,
// inside the reactor group too; every other pair but the handle and the subclass
// markers is gathered, 102 groups and later 330 pairs included. Codes 1 to 9 and 300
// to 309 keep their texts as they stand, the others are trimmed.
Field field_of(RawObject& o, DwgVersion version) {
  GatheredPairs gathered;
  Handle owner = kNoHandle;
  for (const DxfPair& p : o.pairs) {
    if (p.code == 5 || p.code == 100) continue;
    if (p.code == 330 && owner == kNoHandle) {
      owner = handle_text_or_none(p.text);
      continue;
    }
    const bool text = (p.code >= 1 && p.code <= 9) || (p.code >= 300 && p.code <= 309);
    gathered.emplace_back(p.code, text ? p.text : std::string(str_trim(p.text)));
  }
  Field f = field_of_pairs(gathered, version);
  f.handle = o.handle;
  f.owner_handle = owner;
  f.xdictionary_handle = o.xdictionary;
  f.reactors = std::move(o.reactors);
  return f;
}

// An index, id buffer, break data, cell style map, table geometry or marker object.
Auxiliary auxiliary_of(const RawObject& o) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  pairs.reserve(o.pairs.size());
  for (const DxfPair& p : o.pairs) pairs.emplace_back(p.code, p.text);
  Auxiliary a = auxiliary_of_pairs(auxiliary_kind_of(o.name).value_or(AuxiliaryKind::Dummy), pairs);
  a.handle = o.handle;
  return a;
}

// An annotation-scale context of a text, block reference, dimension, leader,
// tolerance, hatch or multileader. A multileader context without its context block
// has the block's default values; a hatch context without its hatch data has no
// pattern lines and no loops.
ContextData context_data_of(RawObject& o) {
  const ContextDataClass kind = *context_data_class_of(o.name);
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  pairs.reserve(o.pairs.size());
  for (const DxfPair& p : o.pairs) pairs.emplace_back(p.code, p.text);
  ContextData c = context_data_of_pairs(kind, pairs);
  c.handle = o.handle;
  if (kind == ContextDataClass::MultiLeader)
    c.part = o.mleader_context ? std::move(*o.mleader_context) : multileader_context_defaults();
  return c;
}

std::optional<CadObject> dynamic_block_of(const RawObject& o, std::string& note) {
  std::vector<SubclassPair> pairs;
  pairs.reserve(o.pairs.size());
  for (const DxfPair& p : o.pairs) pairs.emplace_back(p.code, p.text);
  auto read = read_dynamic_block_object(o.name, std::move(pairs));
  if (auto* e = std::get_if<CadError>(&read)) {
    note = o.name + ": " + e->text + ", read as Unknown";
    return std::nullopt;
  }
  // The object keeps the handle it is filed under; its owner is the 330 that comes
  // before its first subclass marker, as its own gathering found it.
  DynamicBlockObject& d = std::get<DynamicBlockObject>(read);
  d.handle = o.handle;
  if (auto* v = std::get_if<BlockVisibilityParameter>(&d.data.payload)) {
    v->handle = o.handle;
    v->owner = d.owner_handle;
  }
  return CadObject(std::move(d));
}

std::optional<CadObject> typed_object(Kind kind, RawObject& o, DwgVersion version) {
  switch (kind) {
    case Kind::DynamicBlock: break;  // read by dynamic_block_of
    case Kind::LineStyle: return CadObject(read_ls_object(o.name, o.pairs, o.handle));
    case Kind::ContextData: return CadObject(context_data_of(o));
    case Kind::Auxiliary: return CadObject(auxiliary_of(o));
    case Kind::Field: return CadObject(field_of(o, version));
    case Kind::Dictionary: return CadObject(dictionary_of(o));
    case Kind::Group: return CadObject(group_of(o));
    case Kind::Scale: return CadObject(scale_of(o));
    case Kind::XRecord: return CadObject(xrecord_of(o, version));
    case Kind::ImageDefinition: return CadObject(image_definition_of(o));
    case Kind::ImageDefinitionReactor: return CadObject(image_reactor_of(o));
    case Kind::RasterVariables: return CadObject(raster_variables_of(o));
    case Kind::WipeoutVariables: return CadObject(wipeout_variables_of(o));
    case Kind::PlaceHolder: return CadObject(with_common<PlaceHolder>(o, OwnerRule::LastAnywhere));
    case Kind::MLineStyle: return CadObject(mline_style_of(o));
    case Kind::DbColor: return CadObject(db_color_of(o));
    case Kind::DictionaryVariable: return CadObject(dictionary_variable_of(o));
    case Kind::SortEntitiesTable: return CadObject(sort_table_of(o, version));
    case Kind::MultiLeaderStyle: return CadObject(multileader_style_of(o));
    case Kind::PdfDefinition: return CadObject(underlay_definition_of(o, UnderlayType::Pdf));
    case Kind::DwfDefinition: return CadObject(underlay_definition_of(o, UnderlayType::Dwf));
    case Kind::DgnDefinition: return CadObject(underlay_definition_of(o, UnderlayType::Dgn));
    case Kind::Layout: return CadObject(layout_of(o));
    case Kind::PlotSettings: return CadObject(plot_settings_of(o));
    case Kind::SpatialFilter: return CadObject(spatial_filter_of(o));
    case Kind::FieldList: return CadObject(field_list_of(o));
    case Kind::VisualStyle: return CadObject(visual_style_of(o));
    case Kind::GeoData: return CadObject(geo_data_of(o));
    case Kind::DictionaryWithDefault: return CadObject(dictionary_with_default_of(o));
    case Kind::Material: return CadObject(material_of(o));
    case Kind::Unknown: break;
  }
  return std::nullopt;
}

// The root dictionary is the section's first object when that is a dictionary owned by
// nothing. Otherwise it is the file's owner-less dictionary with the most entries (the
// larger handle among equals); without one the root stays as it was.
void choose_root_dictionary(CadDocument& document, bool root_from_file) {
  Handle& root = document.header.named_objects_dictionary_handle;
  if (root_from_file) {
    const CadObject* o = document.object(root);
    const Dictionary* d = o != nullptr ? o->get_if<Dictionary>() : nullptr;
    if (d != nullptr && d->owner_handle == kNoHandle) return;
  }
  Handle best = kNoHandle;
  std::size_t best_entries = 0;
  for (const auto& [h, object] : document.objects()) {
    const Dictionary* d = object.get_if<Dictionary>();
    if (d == nullptr || h == kNoHandle || d->owner_handle != kNoHandle || is_untouched_default_object(document, h))
      continue;
    if (best == kNoHandle || d->entries.size() > best_entries || (d->entries.size() == best_entries && h > best)) {
      best = h;
      best_entries = d->entries.size();
    }
  }
  if (best != kNoHandle) root = best;
}

}  // namespace

DxfStatus read_dxf_objects(SectionReadContext& context, CadDocument& document) {
  DxfStreamReader& reader = context.reader;
  bool first = true, root_from_file = false;
  // An object under a handle an earlier object of the section holds replaces it: the
  // section has read one object more, but holds no more than before.
  std::unordered_set<Handle> stored;
  auto count_object = [&](Handle h) {
    if (!stored.insert(h).second) return;
    context.count();
    context.objects.push_back(h);
  };
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || r.pair->is(0, "ENDSEC")) break;
    if (r.pair->code != 0) continue;
    if (r.pair->text == "TABLESTYLE") {
      auto style = read_table_style(reader);
      if (auto* e = std::get_if<CadError>(&style)) return *e;
      TableStyle& t = std::get<TableStyle>(style);
      if (t.handle == kNoHandle) t.handle = document.allocate_handle();
      if (t.xdictionary_handle) document.xdictionary_map[t.handle] = *t.xdictionary_handle;
      first = false;
      const Handle h = t.handle;
      document.set_object(h, std::move(t));
      count_object(h);
      continue;
    }
    // Stub kinds whose fields are read, under any of their names (IBL_BACKGROUND is a
    // RAPIDRTRENDERENVIRONMENT, MOTIONPATH an ACDBMOTIONPATH, ...).
    if (const auto stub = stub_kind_of_record(r.pair->text); stub && stub_fields_read(*stub)) {
      std::string note;
      auto read = read_stub_object(reader, *stub, document.version, &note);
      if (auto* e = std::get_if<CadError>(&read)) return *e;
      // Kept with its pairs, the record is written back under the name it stood under.
      if (auto* s = std::get_if<StubObject>(&read); s && stub_objects::stub_dxf_name(*stub) != r.pair->text)
        s->kept_name = r.pair->text;
      if (auto* u = std::get_if<UnknownObject>(&read)) u->dxf_name = r.pair->text;
      if (!note.empty()) document.notifications.push(0, note);
      // The drawing's section view settings come with its section view style, under
      // either of the style's names.
      if (const auto* s = std::get_if<StubObject>(&read)) {
        if (const auto* style = std::get_if<SectionViewStyle>(&s->data)) {
          document.section_view_settings = io::dwg::section_view_style_settings(*style);
        }
      }
      Handle stored_handle = kNoHandle;
      std::visit(
          [&](auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (!std::is_same_v<T, CadError>) {
              if (s.handle == kNoHandle) s.handle = document.allocate_handle();
              if (s.xdictionary_handle) document.xdictionary_map[s.handle] = *s.xdictionary_handle;
              const Handle h = s.handle;
              stored_handle = h;
              document.set_object(h, std::move(s));
            }
          },
          read);
      first = false;
      count_object(stored_handle);
      continue;
    }
    // The construction history of a solid, under its name as written (letter case kept).
    if (is_solid_history_record(r.pair->text) && r.pair->text == ascii_upper(r.pair->text)) {
      ExtendedData xdata;
      auto read = read_solid_history_object(reader, r.pair->text, document.version, &xdata);
      if (auto* e = std::get_if<CadError>(&read)) return *e;
      DynamicBlockObject& n = std::get<DynamicBlockObject>(read);
      if (n.handle == kNoHandle) n.handle = document.allocate_handle();
      if (n.xdictionary_handle) document.xdictionary_map[n.handle] = *n.xdictionary_handle;
      first = false;
      const Handle h = n.handle;
      if (!xdata.records.empty()) document.extended_data[h] = std::move(xdata);
      document.set_object(h, std::move(n));
      count_object(h);
      continue;
    }
    if (r.pair->text == "ACAD_PROXY_OBJECT") {
      ExtendedData xdata;
      auto read = read_proxy_object(reader, &xdata);
      if (auto* e = std::get_if<CadError>(&read)) return *e;
      ProxyObject& p = std::get<ProxyObject>(read);
      if (p.handle == kNoHandle) p.handle = document.allocate_handle();
      if (p.xdictionary_handle) document.xdictionary_map[p.handle] = *p.xdictionary_handle;
      first = false;
      const Handle h = p.handle;
      if (!xdata.records.empty()) document.extended_data[h] = std::move(xdata);
      // A proxy that carries a registered class's record is that object again.
      if (std::optional<RegisteredClassObject> registered = registered_class_object_of(p)) {
        document.set_object(h, std::move(*registered));
      } else {
        document.set_object(h, std::move(p));
      }
      count_object(h);
      continue;
    }
    if (is_gathered_object_name(r.pair->text)) {
      auto read = gather_dxf_object(reader, r.pair->text);
      if (auto* e = std::get_if<CadError>(&read)) return *e;
      GatheredDxfObject& g = std::get<GatheredDxfObject>(read);
      if (g.handle == kNoHandle) g.handle = document.allocate_handle();
      if (g.xdictionary_handle) document.xdictionary_map[g.handle] = *g.xdictionary_handle;
      first = false;
      const Handle h = g.handle;
      document.set_object(h, std::move(g));
      count_object(h);
      continue;
    }
    if (is_assoc_object_name(r.pair->text)) {
      auto read = read_assoc_object(reader, r.pair->text, document.version);
      if (auto* e = std::get_if<CadError>(&read)) return *e;
      AssocObject& a = std::get<AssocObject>(read);
      // The class name is the one the drawing's class record gives, where it has one.
      if (const ClassDefinition* c = document.classes.get_by_name(a.dxf_name); c && !c->cpp_class_name.empty())
        a.class_name = c->cpp_class_name;
      if (a.handle == kNoHandle) a.handle = document.allocate_handle();
      if (a.xdictionary_handle) document.xdictionary_map[a.handle] = *a.xdictionary_handle;
      first = false;
      const Handle h = a.handle;
      document.set_object(h, std::move(a));
      count_object(h);
      continue;
    }
    const Kind kind = kind_of(r.pair->text);
    // A draw-order table keeps every pair it was read from.
    std::vector<std::pair<std::int32_t, std::string>> read_pairs;
    PairTap tap(reader, read_pairs);
    const bool keeps_pairs = kind == Kind::SortEntitiesTable;
    auto read = read_raw_object(keeps_pairs ? static_cast<DxfStreamReader&>(tap) : reader, std::move(r.pair->text), kind);
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    RawObject& o = std::get<RawObject>(read);
    o.read_pairs = std::move(read_pairs);
    if (o.handle == kNoHandle) o.handle = document.allocate_handle();
    // The first object of the section is the named-object dictionary.
    if (first && o.name == "DICTIONARY") {
      document.header.named_objects_dictionary_handle = o.handle;
      root_from_file = true;
    }
    first = false;
    const Handle h = o.handle;
    std::string note;
    std::optional<CadObject> typed =
        kind == Kind::DynamicBlock ? dynamic_block_of(o, note) : typed_object(kind, o, document.version);
    // A page setup and an xrecord name their extension dictionaries by their own rules.
    if (const PlotSettings* s = typed ? typed->get_if<PlotSettings>() : nullptr) o.xdictionary = s->xdictionary_handle;
    if (const XRecord* x = typed ? typed->get_if<XRecord>() : nullptr) o.xdictionary = x->xdictionary_handle;
    if (o.xdictionary) document.xdictionary_map[h] = *o.xdictionary;
    if (o.xdata && !o.xdata->records.empty()) document.extended_data[h] = std::move(*o.xdata);
    if (typed) {
      if (const ContextData* c = typed->get_if<ContextData>(); c != nullptr && c->scale_handle != kNoHandle)
        document.context_data_scales[h] = c->scale_handle;
      if (const Field* f = typed->get_if<Field>()) document.fields[h] = FieldSummary::of(*f);
      if (const DynamicBlockObject* d = typed->get_if<DynamicBlockObject>()) {
        if (const auto* v = std::get_if<BlockVisibilityParameter>(&d->data.payload)) document.visibility_parameters[h] = *v;
      }
      document.set_object(h, std::move(*typed));
    } else {
      // A table content is kept as its pairs, the form the model holds it in; the writers
      // read its columns, rows, cells and merged ranges from them again. It is read, not
      // left unsupported, so nothing is reported for it.
      if (!note.empty() || o.name != "TABLECONTENT")
        document.notifications.push(0, !note.empty() ? note : "Object not supported, read as Unknown: " + o.name);
      UnknownObject u;
      u.handle = h;
      u.owner_handle = o.name == "TABLECONTENT" ? table_content_owner(o) : o.owner;
      u.xdictionary_handle = o.xdictionary;
      u.reactors = std::move(o.reactors);
      u.dxf_name = std::move(o.name);
      if (!o.pairs.empty()) u.raw_dxf_codes = pair_texts(o.pairs);
      document.set_object(h, std::move(u));
    }
    count_object(h);
  }
  // A later object filed under a visibility parameter's handle replaced the parameter:
  // the map keeps only the parameters the document still holds as objects.
  std::erase_if(document.visibility_parameters, [&document](const auto& entry) {
    const CadObject* o = document.object(entry.first);
    const DynamicBlockObject* d = o != nullptr ? o->get_if<DynamicBlockObject>() : nullptr;
    return d == nullptr || !std::holds_alternative<BlockVisibilityParameter>(d->data.payload);
  });
  document.refresh_layout_viewports();
  choose_root_dictionary(document, root_from_file);
  if (const CadObject* root = document.object(document.header.named_objects_dictionary_handle)) {
    if (const Dictionary* d = root->get_if<Dictionary>()) {
      if (auto layouts = Dictionary::find_entry(d->entries, "ACAD_LAYOUT")) document.header.layout_dictionary_handle = *layouts;
    }
  }
  return std::nullopt;
}

std::optional<Group> group_of_kept_pairs(const UnknownObject& kept) {
  if (kind_of(ascii_upper(kept.dxf_name)) != Kind::Group || !kept.raw_dxf_codes) return std::nullopt;
  RawObject o;
  o.name = kept.dxf_name;
  o.handle = kept.handle;
  o.owner = kept.owner_handle;
  o.reactors = kept.reactors;
  o.xdictionary = kept.xdictionary_handle;
  for (const auto& [code, text] : kept.raw_dxf_codes.value()) {
    if (code == 1001) break;
    o.pairs.push_back(parse_group_value(code, text));
  }
  return group_of(o);
}

}  // namespace dwgforge::io::dxf
