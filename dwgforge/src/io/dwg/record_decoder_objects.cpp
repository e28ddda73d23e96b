// Object records: the common part, table records and their controls, dictionaries,
// extended records, objects kept as pairs, modeler bodies, and one record's
// decoding from its frame.
#include "io/dwg/record_decoder.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "io/dwg/action_body_records.h"
#include "io/dwg/solid_history_pairs.h"
#include "io/dwg/xrecord_data.h"
#include "io/dxf/reader/geo_data_reader.h"
#include "objects/assoc_object.h"
#include "objects/stub_objects.h"

namespace dwgforge::io::dwg::decoding {

void RecordDecoder::read_object_common() {
  // Each reactor is a handle of at least one bit in what is left of the record.
  reactors_ = static_cast<std::uint32_t>(array_count(r_.read_bitlong()));
  if (at_least(DwgVersion::AC1018)) xdic_missing_ = r_.read_bit();
  if (at_least(DwgVersion::AC1027)) object_ds_ = r_.read_bit();
}

void RecordDecoder::decode_table_record(std::uint16_t type) {
  read_object_common();
  if (r_.failed()) {
    out_.common_failed = true;
    return;
  }
  // A layer's owner, reactors and extension dictionary are its common data: a handle
  // stream that does not hold them makes the record invalid before its own fields.
  if (type == kLayer && !read_table_common_handles()) return;
  out_.table_record().name = r_.read_text();
  // A layer keeps whether it comes from an external reference (DXF flag 16); a block
  // header keeps none of the three.
  const tables::CommonEntry entry = tables::read_common_entry(r_);
  if (type == kLayer) {
    out_.what = Decoded::What::Layer;
    if (!r2000_plus()) {
      const bool frozen = r_.read_bit();
      // The second bit is set for a layer that is off, as bit 1 of the later flags
      // (the layers of R14 drawings that are on hold it clear).
      const bool off = r_.read_bit();
      const bool frozen_in_new_viewports = r_.read_bit();
      const bool locked = r_.read_bit();
      out_.table_record().flags =
          static_cast<std::int16_t>((frozen ? 1 : 0) | (frozen_in_new_viewports ? 2 : 0) | (locked ? 4 : 0));
      out_.table_record().off = off;
      // These releases know no line weights: a layer's is 0 and it is plotted.
      out_.table_record().line_weight = LineWeight::width(0);
    } else {
      const std::int16_t f = r_.read_bitshort();
      out_.table_record().flags = static_cast<std::int16_t>(((f & 1) != 0 ? 1 : 0) | ((f & 4) != 0 ? 2 : 0) | ((f & 8) != 0 ? 4 : 0));
      out_.table_record().off = (f & 2) != 0;
      out_.table_record().plot = (f & 16) != 0;
      out_.table_record().line_weight = LineWeight::from_dwg_index(static_cast<std::uint8_t>((f >> 5) & 0x1F));
    }
    if (entry.xref_dependent) out_.table_record().flags = static_cast<std::int16_t>(out_.table_record().flags | 16);
    const std::int16_t index = r_.read_bitshort();
    if (index < 0) out_.table_record().off = true;
    out_.table_record().color = Color::from_aci(static_cast<std::int16_t>(index < 0 ? -index : index));
    if (at_least(DwgVersion::AC1018)) {
      const auto rgb = static_cast<std::uint32_t>(r_.read_bitlong());
      const std::uint8_t flags = r_.read_byte();
      if ((flags & 1) != 0) out_.table_record().color_name = r_.read_text();
      if ((flags & 2) != 0) out_.table_record().book_name = r_.read_text();
      // From 2004 on the index in front is 0 and the colour is in the value:
      // an index colour in its low byte, a true colour in its low three.
      out_.table_record().color = cmc_value_color(rgb);
    }
    // Then the external reference block, plot style, material and line type, and from
    // AC1027 one more reference. A handle stream that ends before them leaves the
    // record corrupt.
    ref();  // external reference block
    if (r2000_plus()) out_.table_record().plot_style = ref();
    if (at_least(DwgVersion::AC1021)) out_.table_record().material = ref();
    out_.style = ref();
    if (at_least(DwgVersion::AC1027)) ref();
  } else {
    out_.what = Decoded::What::BlockHeader;
    const bool anonymous = r_.read_bit();
    const bool attributes = r_.read_bit();
    const bool xref = r_.read_bit();
    const bool overlay = r_.read_bit();
    out_.table_record().flags = static_cast<std::int16_t>((anonymous ? 1 : 0) | (attributes ? 2 : 0) | (xref ? 4 : 0) |
                                           (overlay ? 8 : 0));
    if (r2000_plus()) out_.table_record().xref_loaded = r_.read_bit();
    const std::int32_t owned_count = at_least(DwgVersion::AC1018) && !xref && !overlay ? r_.read_bitlong() : 0;
    out_.table_record().base_point = r_.read_3bd();
    out_.table_record().xref_path = r_.read_text();
    // A record cut short after its name still names its block.
    if (r_.failed()) {
      out_.table_record().flags = 0;
      out_.table_record().xref_loaded = false;
      out_.table_record().base_point = {};
      out_.table_record().xref_path.clear();
    } else if (r2000_plus()) {
      read_block_header_tail(out_.table_record());
    }
    // The entities the block holds, in its order: up to AC1015 its first and last
    // entity (the entities link each to the next), from AC1018 their list. Read on a
    // copy of the handle stream: a list cut short leaves the entities to the owners
    // their own records name.
    BitReader probe = h_;
    auto next = [&] { return probe.read_handle().absolute(out_.handle); };
    next();  // owner
    if (!r_.failed() && reactors_ <= probe.remaining() / 8) {
      std::vector<Handle> reactors;
      for (std::uint32_t i = 0; i < reactors_ && !probe.failed(); ++i) reactors.push_back(next());
      const Handle x = xdic_missing_ ? kNoHandle : next();
      if (!probe.failed()) {
        if (x != kNoHandle) out_.extras().xdictionary = x;
        if (!reactors.empty()) out_.extras().reactors = std::move(reactors);
      }
      next();  // external reference block
      const Handle block_entity = next();
      if (!probe.failed()) out_.table_record().block_entity = block_entity;
      std::vector<Handle> owned;
      bool listed = true;
      if (!at_least(DwgVersion::AC1018)) {
        if (!xref && !overlay) owned = {next(), next()};
      } else if (owned_count > 0 && static_cast<std::uint64_t>(owned_count) <= probe.remaining() / 8) {
        owned.reserve(static_cast<std::size_t>(owned_count));
        for (std::int32_t i = 0; i < owned_count && !probe.failed(); ++i) owned.push_back(next());
      } else if (owned_count != 0) {
        listed = false;
        out_.extras().notes.push_back("block record " + handle_hex(out_.handle) + ": its count of " +
                                      std::to_string(owned_count) +
                                      " entities exceeds the record; its entities go to the blocks they name");
      }
      if (!probe.failed() && !owned.empty()) out_.links().owned = std::move(owned);
      // Then its ENDBLK entity, from R2000 the inserts that use the block and its layout.
      if (listed && r2000_plus() && !probe.failed()) {
        next();  // ENDBLK entity
        DecodedTableRecord& record = out_.table_record();
        if (record.insert_count <= probe.remaining() / 8) {
          std::vector<Handle> inserts;
          inserts.reserve(record.insert_count);
          for (std::size_t i = 0; i < record.insert_count && !probe.failed(); ++i) {
            if (const Handle h = next(); h != kNoHandle) inserts.push_back(h);
          }
          const Handle layout = next();
          if (!probe.failed()) {
            record.inserts = std::move(inserts);
            record.layout = layout;
          }
        }
      }
    }
  }
}

// What a block header holds after its external reference path, read on a copy of
// the stream: a record that ends early keeps what came before.
void RecordDecoder::read_block_header_tail(DecodedTableRecord& record) {
  BitReader r = r_;
  // One byte per insert, ended by a zero byte; each insert is one more byte at least.
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t guard = r.remaining() / 8; guard > 0; --guard) {
    const std::uint8_t b = r.read_byte();
    if (b == 0) break;
    bytes.push_back(b);
  }
  if (r.failed()) return;
  record.insert_count = bytes.size();
  record.insert_bytes = std::move(bytes);
  std::string description = r.read_text();
  const std::int32_t preview_size = r.read_bitlong();
  if (r.failed()) return;
  if (preview_size < 0 || static_cast<std::uint64_t>(preview_size) > r.remaining() / 8) {
    // The description came before the count and stays.
    record.description = std::move(description);
    out_.extras().notes.push_back("block record " + handle_hex(out_.handle) + ": its preview of " +
                                  std::to_string(preview_size) +
                                  " bytes exceeds the record; the block keeps no preview or units");
    return;
  }
  std::vector<std::uint8_t> preview(static_cast<std::size_t>(preview_size));
  for (std::uint8_t& b : preview) b = r.read_byte();
  std::int16_t units = 0;
  bool explodable = true, scalable = false;
  if (at_least(DwgVersion::AC1021)) {
    units = r.read_bitshort();
    explodable = r.read_bit();
    scalable = r.read_byte() != 0;
  }
  if (r.failed()) return;
  record.description = std::move(description);
  record.preview = std::move(preview);
  record.insert_units = units;
  record.explodable = explodable;
  record.scalable = scalable;
}

// A control object's list of its table's records. The block records' control counts
// them in a BL and names the model and paper space block headers after the list; the
// viewport entity headers' control counts them in a BS, none when its top bit is set.
// The other tables' control objects give their reactors and extension dictionary
// only (a layer table's dictionary holds its layer states).
void RecordDecoder::decode_control(std::uint16_t type) {
  read_object_common();
  if (r_.failed()) {
    out_.common_failed = true;
    return;
  }
  const bool blocks = type == kBlockControl;
  const bool listed = blocks || type == kVxControl;
  const std::int32_t count = !listed ? 0 : blocks ? r_.read_bitlong() : r_.read_bitshort();
  if (listed) out_.what = blocks ? Decoded::What::BlockControl : Decoded::What::VxControl;
  if (!read_table_common_handles() || !listed) return;
  // Every entry takes at least one byte of the handle stream. A count the record
  // cannot hold lists no entry; the block records' control still names its model
  // and paper space block headers after the list.
  if (count < 0 || static_cast<std::uint64_t>(count) > h_.remaining() / 8) {
    if (!blocks) return;
    out_.extras().notes.push_back("block control " + handle_hex(out_.handle) + ": its count of " +
                                  std::to_string(count) + " entries exceeds the record; it lists none");
  } else {
    for (std::int32_t i = 0; i < count && !h_.failed(); ++i) out_.links().owned.push_back(ref());
  }
  if (!blocks) return;
  out_.links().block = ref();   // model space
  out_.links().seqend = ref();  // paper space
}

void RecordDecoder::decode_other_table_record(std::uint16_t type) {
  // The common data (reactors, owner, extension dictionary) that does not read makes
  // the record invalid before its own fields are looked at.
  read_object_common();
  if (r_.failed()) {
    out_.common_failed = true;
    return;
  }
  if (!read_table_common_handles()) return;
  ObjectBody in{r_, h_, v_, out_.handle, data_end_, nullptr};
  auto read = [&](auto record, auto reader) {
    reader(record, in);
    record.handle = out_.handle;
    out_.table_record().name = record.name;
    out_.table = std::make_shared<TableRecordValue>(std::move(record));
  };
  switch (type) {
    case kStyle: read(TextStyleRecord{}, tables::read_text_style); break;
    case kLtype: read(LineTypeRecord{}, tables::read_line_type); break;
    case kView: read(ViewRecord{}, tables::read_view); break;
    case kUcs: read(UcsRecord{}, tables::read_ucs); break;
    case kVport: read(VPortRecord{}, tables::read_vport); break;
    case kAppid: read(AppIdRecord{}, tables::read_app_id); break;
    case kVx: read(VxRecord{}, tables::read_vx); break;
    default: read(DimStyleRecord{}, tables::read_dim_style); break;
  }
  out_.what = Decoded::What::TableRecord;
}

bool RecordDecoder::read_table_common_handles() {
  std::vector<Handle> reactors;
  read_object_handles(out_.owner, reactors, out_.extras().xdictionary);
  if (h_.failed()) {
    out_.common_failed = true;
    return false;
  }
  if (!reactors.empty()) out_.extras().reactors = std::move(reactors);
  return true;
}

void RecordDecoder::read_object_handles(Handle& owner, std::vector<Handle>& reactors,
                                        std::optional<Handle>& xdictionary) {
  owner = ref();
  // Every reactor takes at least one byte of the handle stream.
  if (reactors_ > h_.remaining() / 8) {
    h_.fail("reactor count " + std::to_string(reactors_) + " exceeds the record");
    return;
  }
  for (std::uint32_t i = 0; i < reactors_ && !h_.failed(); ++i) reactors.push_back(ref());
  if (!xdic_missing_) {
    const Handle x = ref();
    if (x != kNoHandle) xdictionary = x;
  }
}

namespace {

// The reactor, extension-dictionary and owner pairs that open an object kept as DXF pairs.
std::vector<std::pair<std::int32_t, std::string>> common_pairs(const UnknownObject& u) {
  std::vector<std::pair<std::int32_t, std::string>> pairs;
  if (!u.reactors.empty()) {
    pairs.emplace_back(102, "{ACAD_REACTORS");
    for (Handle h : u.reactors) pairs.emplace_back(330, handle_hex(h));
    pairs.emplace_back(102, "}");
  }
  if (u.xdictionary_handle) {
    pairs.emplace_back(102, "{ACAD_XDICTIONARY");
    pairs.emplace_back(360, handle_hex(*u.xdictionary_handle));
    pairs.emplace_back(102, "}");
  }
  pairs.emplace_back(330, handle_hex(u.owner_handle));
  return pairs;
}

}  // namespace

void RecordDecoder::decode_dictionary(bool with_default) {
  read_object_common();
  Dictionary d;
  d.handle = out_.handle;
  const std::int32_t count = r_.read_bitlong();
  // A dictionary with a default entry has both settings in every release; a plain one
  // only its owner byte in R14 and both from R2000.
  if (v_ == DwgVersion::AC1014 && !with_default) d.hard_owner_flag = r_.read_byte();
  if (r2000_plus() || with_default) {
    d.cloning_flag = r_.read_bitshort();
    d.hard_owner_flag = r_.read_byte();
  }
  read_object_handles(d.owner_handle, d.reactors, d.xdictionary_handle);
  // Each entry takes a bit of the record at least (of its main data, string stream or
  // handle stream); one that reads past it fails there.
  if (r_.failed() || h_.failed() || array_count(count) != count) return;
  for (std::int32_t i = 0; i < count && !r_.failed() && !h_.failed(); ++i) {
    std::string name = r_.read_text_with_nuls();
    // A name ends at its first control character: what follows is a writer's leftover.
    const auto end = std::find_if(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
    name.erase(end, name.end());
    const HandleRef ref_read = h_.read_handle();
    if (h_.failed()) break;
    if (ref_read.code == 3) d.hard_owned_names.push_back(name);
    d.entries.emplace_back(std::move(name), ref_read.absolute(out_.handle));
  }
  out_.what = Decoded::What::Object;
  if (!with_default) {
    out_.object = std::make_shared<CadObject>(std::move(d));
    return;
  }
  // A dictionary with a default entry is kept as the DXF pairs it stands for.
  const Handle fallback = ref();
  UnknownObject u;
  u.handle = d.handle;
  u.owner_handle = d.owner_handle;
  u.xdictionary_handle = d.xdictionary_handle;
  u.reactors = d.reactors;
  u.dxf_name = "ACDBDICTIONARYWDFLT";
  std::vector<std::pair<std::int32_t, std::string>> pairs = common_pairs(u);
  pairs.emplace_back(100, "AcDbDictionary");
  if (d.hard_owner_flag != 0) pairs.emplace_back(280, std::to_string(d.hard_owner_flag));
  pairs.emplace_back(281, std::to_string(d.cloning_flag));
  for (const auto& [name, h] : d.entries) {
    pairs.emplace_back(3, name);
    pairs.emplace_back(Dictionary::is_listed_hard_owned(d.hard_owned_names, name) ? 360 : 350, handle_hex(h));
  }
  pairs.emplace_back(100, "AcDbDictionaryWithDefault");
  pairs.emplace_back(340, handle_hex(fallback));
  u.raw_dxf_codes = std::move(pairs);
  out_.object = std::make_shared<CadObject>(std::move(u));
}

// The schema number, then the value (from the string stream when the record has
// one); the record takes the map's handle and the owner of the common data.
void RecordDecoder::decode_dictionary_variable() {
  read_object_common();
  const std::uint8_t schema = r_.read_byte();
  const std::string value = r_.read_text();
  DictionaryVariable v = DictionaryVariable::make(value);
  read_object_handles(v.owner_handle, v.reactors, v.xdictionary_handle);
  if (r_.failed() || h_.failed()) return;
  v.handle = out_.handle;
  v.schema_number = static_cast<std::int16_t>(schema);
  out_.what = Decoded::What::Object;
  out_.object = std::make_shared<CadObject>(std::move(v));
}

namespace {

std::string builder_real_text(double v) { return dxf_real_text(v); }

// The entities whose readers never stop on short data: a record that ends early still
// gives the entity, its missing fields zero and its lists as far as they were read. A
// light keeps its photometric values up to the cut, a legacy OLE frame its flags, a
// proxy its drawing and references. Class entities go by their record name (images,
// wipeouts and the dimensions of a class among them) or, for the section symbol and
// a layout's print settings, by their class's runtime name. A mesh keeps its faces
// whole, their missing corners 0.
bool kept_when_cut_short(std::uint16_t type, const std::string& class_name, const std::string& runtime_name) {
  if (class_name == "HATCH" || class_name == "MPOLYGON" || class_name == "IMAGE" || class_name == "WIPEOUT" ||
      class_name == "ARC_DIMENSION" || class_name == "LARGE_RADIAL_DIMENSION" || class_name == "LIGHT" ||
      class_name == "MESH") {
    return true;
  }
  if (runtime_name == "AcDbSectionSymbol" || runtime_name == "CAcLayoutPrintConfig") return true;
  switch (type) {
    case kPoint: case kLine: case kCircle: case kArc: case kEllipse: case kSolid: case kTrace: case kShape:
    case kFace3D: case kTolerance: case kEndblk: case kHatch: case kText: case kAttrib: case kAttdef: case kMText:
    case kViewport: case kSeqend: case kLwPolyline: case kPolyline2D: case kPolyline3D: case kPolylinePface:
    case kPolylineMesh: case kOleFrame: case kProxyEntity: case kDimOrdinate: case kDimLinear: case kDimAligned:
    case kDimAng3Pt: case kDimAng2Ln: case kDimRadius: case kDimDiameter:
      return true;
    default:
      return false;
  }
}

// The records of the associative framework are kept the same way: a record cut short
// after its common data still gives its object, with the fields its data held and
// every list as far as it was read.
bool associative_record(std::string_view kind) { return !kind.empty() && assoc_variant_for_name(kind).has_value(); }

// So are the stub objects (sun and render settings, backgrounds, point-cloud
// definitions, view representations, data tables and links, ...): one whose data end
// early keeps its kind, zero in the fields past the end.
bool stub_record(std::string_view kind) {
  StubObjectKind stub = StubObjectKind::Empty;
  return !kind.empty() && stub_objects::stub_kind_from_name(kind, stub) && stub != StubObjectKind::SpatialIndex;
}

// A dynamic block's evaluation graph is a dynamic-block record too, kept in its pair
// form: cut short, it keeps its nodes and edges, zero past the end of its data.
constexpr std::string_view kEvaluationGraph = "ACAD_EVALUATION_GRAPH";

// The kept objects whose data end early still give their object.
bool kept_object_when_cut_short(std::string_view kind) {
  return associative_record(kind) || stub_record(kind) || kind == kEvaluationGraph;
}

}  // namespace

// An xrecord's values are DXF group codes with typed values in a block of bytes; they
// are kept as the DXF pairs they stand for, so the object is written back whole.
void RecordDecoder::decode_xrecord() {
  read_object_common();
  UnknownObject u;
  u.handle = out_.handle;
  u.dxf_name = "XRECORD";
  const std::int32_t size = r_.read_bitlong();
  if (r_.failed() || !items_fit(r_, size, 8, remaining_record_bits())) return;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  r_.read_bytes(data.data(), data.size());
  // Records before AC1015 have no cloning flag: "not applicable". A flag outside the
  // six the format knows (0..5) is "not applicable" too.
  std::uint16_t cloning = 0;
  if (r2000_plus()) cloning = static_cast<std::uint16_t>(r_.read_bitshort());
  if (cloning > 5) cloning = 0;
  read_object_handles(u.owner_handle, u.reactors, u.xdictionary_handle);
  if (r_.failed() || h_.failed()) return;

  std::vector<std::pair<std::int32_t, std::string>> pairs = common_pairs(u);
  pairs.emplace_back(100, "AcDbXrecord");
  pairs.emplace_back(280, std::to_string(cloning));
  const std::size_t first_value = pairs.size();
  std::size_t at = 0;
  const std::size_t n = data.size();
  auto le = [&](std::size_t bytes) {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < bytes; ++k) v |= static_cast<std::uint64_t>(data[at + k]) << (8 * k);
    at += bytes;
    return v;
  };
  auto real = [&]() {
    const std::uint64_t bits = le(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  };
  while (n - at >= 2) {
    const auto code = static_cast<std::uint32_t>(le(2));
    const XValue kind = xvalue_kind(code);
    const auto c = static_cast<std::int32_t>(code);
    std::size_t need = 0;
    switch (kind) {
      case XValue::None: at = n; continue;
      case XValue::Text: need = 2; break;
      case XValue::Real: case XValue::Int64: case XValue::Handle: need = 8; break;
      case XValue::Int16: need = 2; break;
      case XValue::Int32: need = 4; break;
      case XValue::Byte: case XValue::Bool: case XValue::Binary: need = 1; break;
      case XValue::Point: need = 24; break;
    }
    if (n - at < need) break;
    if (kind == XValue::Text) {
      const auto length = static_cast<std::size_t>(le(2));
      std::string text;
      if (at_least(DwgVersion::AC1021)) {
        if ((n - at) / 2 < length) break;
        std::u16string units(length, u'\0');
        for (auto& ch : units) ch = static_cast<char16_t>(le(2));
        while (!units.empty() && units.back() == 0) units.pop_back();
        text = lumetra::base::Utf16ToUtf8(units);
      } else {
        if (n - at < length + 1) break;
        // Each text names its own code page; characters outside it are escapes.
        const io::dxf::code_page::CodePage page = io::dxf::code_page::code_page_from_number(data[at++]);
        std::string bytes(reinterpret_cast<const char*>(data.data() + at), length);
        at += length;
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        text = io::dxf::code_page::decode_unicode_escapes(
            io::dxf::code_page::decode_mbcs_escapes(io::dxf::code_page::decode_bytes(page, bytes).text));
      }
      pairs.emplace_back(c, std::move(text));
    } else if (kind == XValue::Real) {
      pairs.emplace_back(c, builder_real_text(real()));
    } else if (kind == XValue::Point) {
      const double x = real(), y = real(), z = real();
      pairs.emplace_back(c, builder_real_text(x));
      pairs.emplace_back(c + 10, builder_real_text(y));
      pairs.emplace_back(c + 20, builder_real_text(z));
    } else if (kind == XValue::Int16) {
      pairs.emplace_back(c, std::to_string(static_cast<std::int16_t>(le(2))));
    } else if (kind == XValue::Int32) {
      pairs.emplace_back(c, std::to_string(static_cast<std::int32_t>(le(4))));
    } else if (kind == XValue::Int64) {
      pairs.emplace_back(c, std::to_string(static_cast<std::int64_t>(le(8))));
    } else if (kind == XValue::Byte) {
      pairs.emplace_back(c, std::to_string(le(1)));
    } else if (kind == XValue::Bool) {
      pairs.emplace_back(c, le(1) != 0 ? "1" : "0");
    } else if (kind == XValue::Handle) {
      pairs.emplace_back(c, handle_hex(le(8)));
    } else {
      const auto length = static_cast<std::size_t>(le(1));
      if (n - at < length) break;
      pairs.emplace_back(c, hex_text(std::span(data).subspan(at, length)));
      at += length;
    }
  }
  // Only the pointer and owner items (codes 330 to 369) have references in the handle
  // stream; they take them in order. The other handle items carry their handle in the
  // data. A list cut short, or ended by a null reference, leaves the stored values.
  // Every reference is kept too, with the code it was stored with (a step from this
  // record's handle given as the pointer it names).
  auto as_read = std::make_shared<XRecordAsRead>();
  as_read->utf16_texts = at_least(DwgVersion::AC1021);
  constexpr std::size_t kMostReferences = 1 << 16;
  for (BitReader refs = h_; refs.remaining() >= 8 && as_read->references.size() < kMostReferences;) {
    const HandleRef r = refs.read_handle();
    if (refs.failed()) break;
    const std::uint8_t code = r.code <= 5 ? r.code : 4;
    as_read->references.emplace_back(r.absolute(out_.handle), code);
  }
  std::size_t next_reference = 0;
  for (std::size_t i = first_value; i < pairs.size(); ++i) {
    const std::int32_t code = pairs[i].first;
    if (code < 330 || code > 369) continue;
    if (next_reference >= as_read->references.size()) break;
    const Handle h = as_read->references[next_reference++].first;
    if (h == kNoHandle) break;
    pairs[i].second = handle_hex(h);
  }
  as_read->data = std::move(data);
  as_read->values_hash = xrecord_values_hash(pairs);
  u.xrecord_as_read = std::move(as_read);
  u.raw_dxf_codes = std::move(pairs);
  out_.what = Decoded::What::Object;
  out_.object = std::make_shared<CadObject>(std::move(u));
}

namespace {

GeoData geo_data_with_legacy(const UnknownObject& u, const ObjectBody::GeoLegacy& legacy) {
  std::vector<dxf::DxfPair> typed;
  typed.reserve(u.raw_dxf_codes->size());
  for (const auto& [code, text] : *u.raw_dxf_codes) typed.push_back(dxf::parse_group_value(code, text));
  std::vector<const dxf::DxfPair*> refs;
  refs.reserve(typed.size());
  for (const dxf::DxfPair& p : typed) refs.push_back(&p);
  GeoData g = dxf::geo_data_of_pairs(refs);
  g.handle = u.handle;
  g.owner_handle = u.owner_handle;
  g.reactors = u.reactors;
  g.xdictionary_handle = u.xdictionary_handle;
  g.legacy_point_1 = legacy.point_1;
  g.legacy_point_2 = legacy.point_2;
  g.legacy_flag_1 = legacy.flag_1;
  g.legacy_flag_2 = legacy.flag_2;
  return g;
}

}  // namespace

void RecordDecoder::decode_kept_object(std::string_view kind) {
  read_object_common();
  UnknownObject u;
  u.handle = out_.handle;
  u.dxf_name = std::string(kind);
  read_object_handles(u.owner_handle, u.reactors, u.xdictionary_handle);
  if (r_.failed() || h_.failed()) return;
  DxfPairs pairs = common_pairs(u);
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, &out_.extras().linetypes};
  if (kind == "ACSH_BREP_CLASS") {
    // A body node has no DXF form: it is kept in the model.
    std::optional<SolidHistoryNode> node = read_history_brep(body);
    if (!at_least(DwgVersion::AC1021)) {
      // Before AC1021 the node's body is a modeler block as a solid's.
      SolidHistoryBrep brep;
      brep.head.base = read_solid_history_node_base(body);
      brep.head.operation_major = brep.head.base.major;
      brep.head.operation_minor = brep.head.base.minor;
      ModelerBody m;
      decode_modeler_body(m, false, false);
      brep.acis_data = std::move(m.acis_data);
      node = SolidHistoryNode{};
      node->kind = SolidHistoryKind::Brep;
      node->record = std::move(brep);
    }
    if (r_.failed() || h_.failed()) return;
    if (!node) {
      // Modeler text whose blocks do not fit the record: the node is kept as its
      // stored record, as the records no reader takes are, and the load log says so.
      out_.extras().notes.push_back("Solid-history body node " + handle_hex(out_.handle) +
                                    ": its modeler data do not read; the record is kept as stored");
      out_.stored_only = true;
      return;
    }
    DynamicBlockObject d;
    copy_object_head(d, u);
    d.dxf_name = u.dxf_name;
    d.class_name = "AcDbShBrep";
    d.data.kind = DynamicBlockKind::SolidHistoryNode;
    d.data.payload = std::move(*node);
    out_.what = Decoded::What::Object;
    out_.object = std::make_shared<CadObject>(std::move(d));
    return;
  }
  if (kind == "ACDBSECTIONVIEWSTYLE") {
    if (std::optional<SectionViewStyleSettings> s = probe_section_view_style_settings(body)) {
      out_.extras().section_view_settings = std::make_shared<const SectionViewStyleSettings>(*s);
    }
  }
  // The lists of a solid's history, of the associative records (actions, networks,
  // dependencies, constraint groups, action bodies), of table cells and of a data
  // table's columns read on past a count the record cannot hold, as empty lists with a
  // note.
  std::vector<std::string> notes;
  if (kind.starts_with("ACSH_") || kind.starts_with("ACDBASSOC") || is_action_body_record(kind) ||
      kind == "TABLECONTENT" || kind == "DATATABLE" || kind == kEvaluationGraph)
    body.notes = &notes;
  read_object_body(kind, body, pairs);
  for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
  if (kind == kAsmBodyParamKind && !r_.failed() && !h_.failed()) read_parameter_body(pairs);
  if ((r_.failed() || h_.failed()) && !kept_object_when_cut_short(kind)) return;
  if (body.not_kept) {
    // A record whose reader declines its layout is kept as its stored record, as the
    // records of classes no reader knows are.
    out_.stored_only = true;
    return;
  }
  u.raw_dxf_codes = std::move(pairs);
  u.dwg_only = std::move(body.dwg_only);
  out_.what = Decoded::What::Object;
  // A version-1 geographic record holding values its DXF form has no place for is
  // kept in the model with them.
  if (body.geo_legacy && *body.geo_legacy != ObjectBody::GeoLegacy{}) {
    out_.object = std::make_shared<CadObject>(geo_data_with_legacy(u, *body.geo_legacy));
    return;
  }
  // The pair form of a sweep or extrusion stands for the vector (1, 1, 1) that the
  // drawings hold, and the degrees of a node's transform do not give back every value
  // the record holds: a node with another vector or such a value is kept in the model
  // with what the record holds.
  if ((body.sweep_vector && *body.sweep_vector != Vector3{1.0, 1.0, 1.0}) || body.node_transform) {
    if (std::optional<DynamicBlockObject> d = solid_history_object(CadObject(u), v_)) {
      bool pairs_hold_all = true;
      if (auto* node = std::get_if<SolidHistoryNode>(&d->data.payload)) {
        std::visit(
            [&](auto& record) {
              if constexpr (requires { record.head.base.transform; }) {
                std::array<double, 16>& m = record.head.base.transform;
                for (std::size_t i = 0; i < 4 && body.node_transform; ++i) {
                  for (std::size_t j = 0; j < 4; ++j) {
                    const double held = (*body.node_transform)[4 * j + i];
                    if (m[4 * i + j] == held) continue;
                    m[4 * i + j] = held;
                    pairs_hold_all = false;
                  }
                }
              }
              if constexpr (std::is_same_v<std::decay_t<decltype(record)>, SolidHistorySweep>) {
                if (body.sweep_vector && *body.sweep_vector != record.dwg_vector) {
                  record.dwg_vector = *body.sweep_vector;
                  pairs_hold_all = false;
                }
              }
            },
            node->record);
      }
      if (!pairs_hold_all) {
        d->class_name = std::string(io::dxf::solid_history_class_name(d->dxf_name));
        out_.object = std::make_shared<CadObject>(std::move(*d));
        return;
      }
    }
  }
  out_.object = std::make_shared<CadObject>(std::move(u));
}

// The modeler body of a body action parameter, after its single-dependency head: as a
// solid's, and a binary body (format 2) followed by one more reference, which the
// DXF form does not hold. A body in the data-storage section is joined later.
void RecordDecoder::read_parameter_body(DxfPairs& pairs) {
  ModelerBody m;
  m.common.has_ds_data = object_ds_;
  decode_modeler_body(m, false, false);
  // A binary body in the record is followed by the reference of its body object,
  // kept after the body's text lines when there is one.
  Handle body_object = kNoHandle;
  if (!object_ds_ && m.acis_data.version == AcisDataVersion::Version2) body_object = ref();
  out_.ds_body = object_ds_;
  append_modeler_text_pairs(m.acis_data, pairs);
  if (body_object != kNoHandle) pairs.emplace_back(330, handle_hex(body_object));
}

bool RecordDecoder::decode_modeler_body(ModelerBody& m, bool trailing, bool entity) {
  AcisData& a = m.acis_data;
  const bool ds = m.common.has_ds_data;
  const bool r2013 = at_least(DwgVersion::AC1027);
  const bool empty = r2013 ? !ds : r_.read_bit();
  a.is_binary = ds && r2013;
  std::uint16_t version = 0;
  // The bits left in the main data (the main reader ends with them).
  auto record_bits_left = [&]() -> std::uint64_t { return r_.remaining(); };
  if (!ds && !empty) {
    r_.read_bit();
    version = static_cast<std::uint16_t>(r_.read_bitshort());
    if (version == 1) {
      // SAT text in blocks, each byte stored as 0x9F - b above the blank.
      std::string bytes;
      for (;;) {
        const std::int32_t size = r_.read_bitlong();
        if (size == 0 || r_.failed()) break;
        if (!items_fit(r_, size, 8, record_bits_left())) break;
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(size));
        r_.read_bytes(reinterpret_cast<std::uint8_t*>(bytes.data() + at), static_cast<std::size_t>(size));
      }
      a.sat_data = sat_text_of_stored_bytes(std::move(bytes));
      a.is_binary = false;
    } else {
      const std::uint64_t start = r_.position();
      const std::uint64_t available = record_bits_left() / 8;
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
      r_.read_bytes(bytes.data(), bytes.size());
      const auto parsed = acis::sab::parse_sab(bytes);
      std::size_t keep = bytes.size();
      if (const auto* p = std::get_if<acis::sab::Parsed>(&parsed)) keep = std::min(keep, p->end_offset);
      a.is_binary = true;
      a.version = AcisDataVersion::Version2;
      if (keep == bytes.size()) {
        // The payload fills the main data: nothing of the wireframe follows.
        a.sab_data = std::move(bytes);
        if (entity) read_entity_handles(m.common);
        return true;
      }
      bytes.resize(keep);
      a.sab_data = std::move(bytes);
      r_.seek_bit(start + 8 * static_cast<std::uint64_t>(keep));
    }
  }
  // The form of the data gives its version, whatever number the record stored: 2 for
  // binary data (also where it lives in the data storage), 1 for text or none.
  a.version = a.is_binary ? AcisDataVersion::Version2 : AcisDataVersion::Version1;
  a.wireframe_data_present = r_.read_bit();
  bool empty_after = false;
  bool chain_bit = !r2013;
  if (a.wireframe_data_present) {
    read_modeler_wireframe(r_, m);
    chain_bit = true;
  }
  if (chain_bit) {
    empty_after = r_.read_bit();
    // A clear bit after a surface's wireframe, or where a surface before AC1027 has
    // none, can open one more modeler block (seen in R2018 swept surfaces whose own
    // data is in the data storage); kept as the next block of the chain. Data of no
    // known form are not a block: the record goes on from the bit.
    if (trailing && !empty_after) {
      if (std::optional<AcisData> next = read_profile_modeler_data(r_, data_end_)) a.extra_acis_data = std::move(*next);
    }
  }
  a.acis_empty_bit = empty_after;
  std::vector<std::pair<std::int32_t, std::int32_t>> materials;
  if (at_least(DwgVersion::AC1021)) {
    if (ds || version < 2) {
      r_.read_bitlong();
    } else {
      const std::int32_t count = r_.read_bitlong();
      if (plausible(count, 4)) {
        for (std::int32_t i = 0; i < count && !r_.failed(); ++i) {
          const std::int32_t index = r_.read_bitlong();
          materials.emplace_back(index, r_.read_bitlong());
        }
      }
    }
  }
  if (r2013) {
    AcisRevision& rev = a.revision;
    rev.has_guid = r_.read_bit();
    rev.major = static_cast<std::uint32_t>(r_.read_bitlong());
    rev.minor1 = r_.read_bitshort();
    rev.minor2 = r_.read_bitshort();
    if (record_bits_left() >= 64) {
      for (auto& b : rev.bytes) b = r_.read_byte();
    }
    rev.end_marker = static_cast<std::uint32_t>(r_.read_bitlong());
  }
  if (!entity) return false;  // a node of a history: no entity handles follow
  read_entity_handles(m.common);
  // The material references stand after the common handles, then the history.
  for (const auto& [index, absolute] : materials) {
    AcisMaterial mat{index, absolute, std::nullopt};
    if (const Handle h = ref(); h != kNoHandle) mat.material_handle = h;
    a.materials.push_back(mat);
  }
  if (at_least(DwgVersion::AC1021)) {
    BitReader probe = h_;
    const HandleRef history = probe.read_handle();
    if (!probe.failed() && history.value != 0) m.history_handle = history.absolute(out_.handle);
  }
  return false;
}

// A record read into the model record of its kind (a style, a field, a line style,
// an annotation context), with its common object data; one its reader declines is
// kept as an unknown object of its stored record.
template <typename Read>
void RecordDecoder::decode_typed_object(Read read) {
  read_object_common();
  Handle owner = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;
  read_object_handles(owner, reactors, xdictionary);
  if (r_.failed() || h_.failed()) return;
  ObjectBody body{r_, h_, v_, out_.handle, data_end_, nullptr};
  auto result = read(body);
  // A stub or dynamic-block object cut short in its body is still stored; run() passes
  // the stream's complaint on as a note.
  using Result = decltype(result);
  if ((r_.failed() || h_.failed()) && !std::is_same_v<Result, StubObject> && !std::is_same_v<Result, DynamicBlockObject>) {
    return;
  }
  auto store = [&](auto& t) {
    t.handle = out_.handle;
    t.owner_handle = owner;
    t.reactors = std::move(reactors);
    t.xdictionary_handle = xdictionary;
    out_.what = Decoded::What::Object;
    out_.object = std::make_shared<CadObject>(std::move(t));
  };
  if constexpr (requires { result.has_value(); }) {
    // A reader that declines the record leaves it to be kept as its stored record, as
    // the records of classes no reader knows are.
    if (result) {
      store(*result);
    } else {
      out_.stored_only = true;
    }
  } else {
    store(result);
  }
}

template <typename Read>
void RecordDecoder::decode_noted_object(Read read) {
  decode_typed_object([&](ObjectBody& b) {
    std::vector<std::string> notes;
    b.notes = &notes;
    auto result = read(b);
    for (std::string& note : notes) out_.extras().notes.push_back(std::move(note));
    return result;
  });
}

// A proxy object whose data is a registered class's record is that object again, as
// it is on a DXF read.
void RecordDecoder::keep_registered_class_object() {
  const ProxyObject* proxy = out_.object ? out_.object->get_if<ProxyObject>() : nullptr;
  if (proxy == nullptr) return;
  if (std::optional<RegisteredClassObject> registered = registered_class_object_of(*proxy)) {
    out_.object = std::make_shared<CadObject>(std::move(*registered));
  }
}

Decoded RecordDecoder::run() {
  const std::uint64_t total_bits = static_cast<std::uint64_t>(frame_.size) * 8;
  if (at_least(DwgVersion::AC1024)) {
    r_.read_modular_char();
    data_end_ = total_bits - frame_.handle_stream_bits;
  }
  out_.type = r_.read_object_type();
  if (r2000_plus() && !at_least(DwgVersion::AC1024)) data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
  const std::uint64_t prefix_end = r_.position();
  // From R2000 the handle stream's start is known before the common data: it lies in
  // the record, and from R2007 after the type prefix too. A record that says otherwise
  // is not framed.
  if (r2000_plus() && (data_end_ > total_bits || (at_least(DwgVersion::AC1021) && prefix_end >= data_end_))) {
    out_.set_failure("Invalid DWG object handle-stream boundary");
    out_.unframed = 2;
    return std::move(out_);
  }
  // From R2007 the string stream is found from the flag before the handles, as part of
  // the record's frame: one that does not fit, or that begins inside the type prefix,
  // leaves the record unframed before anything of its data is read.
  if (at_least(DwgVersion::AC1021)) {
    if (!r_.set_string_stream(data_end_)) {
      out_.set_failure("Invalid DWG text-stream size");
      out_.unframed = 2;
      return std::move(out_);
    }
    if (const auto start = r_.string_stream_start(); start && *start < prefix_end) {
      out_.set_failure("DWG text stream overlaps object prefix");
      out_.unframed = 2;
      return std::move(out_);
    }
  }
  end_main_data();
  out_.handle = r_.read_handle().absolute(0);
  read_extended_data();
  if (r_.failed()) {
    out_.set_failure(*r_.first_error());
    out_.common_failed = true;
    return std::move(out_);
  }
  const std::uint16_t type = out_.type;
  std::string class_name;
  bool entity = fixed_entity_type(type);
  if (type >= 500) {
    // Records are routed by the upper-cased name: a class table may spell its names
    // in any case. Of two classes under one number the later one holds.
    for (const auto& c : classes_) {
      if (c.class_number == static_cast<std::int16_t>(type)) {
        stored_class_name_ = c.dxf_name;
        app_class_name_ = c.cpp_class_name;
        class_name = upper_key(c.dxf_name);
        entity = c.item_class_id == 0x1F2;
      }
    }
  }
  std::string_view kept_kind = entity ? std::string_view() : object_kind_name(type, class_name);
  // The VBA project record carries its data from R2000 on; an older one is passed
  // over with a notice.
  if (kept_kind == "VBA_PROJECT" && !r2000_plus()) {
    out_.set_failure("a VBA project record before R2000 is not read");
    out_.left_out = true;
    return std::move(out_);
  }
  // A dynamic-block class is known by its stored name with its ASCII letters in any
  // case, and by no other folding.
  const std::optional<DynamicBlockKind> block_kind =
      entity || !kept_kind.empty() ? std::nullopt : block_object_class_kind(stored_class_name_);
  const std::optional<AuxiliaryKind> small = entity ? std::nullopt : small_object_kind(type, class_name);
  const bool object = !entity && (block_kind.has_value() || small.has_value() || type == kDictionary || type == kXRecord || class_name == "XRECORD" ||
                                  class_name == "ACDBDICTIONARYWDFLT" || class_name == "DICTIONARYVAR" ||
                                  class_name == "TABLESTYLE" || class_name == "FIELD" || class_name == "ACDBFIELD" ||
                                  registered_wrapper_object(class_name) || !kept_kind.empty());
  if (!entity && !object && type != kLayer && type != kBlockHeader && type != kBlockControl &&
      type != kVxControl && !other_table_type(type) && !plain_control_type(type)) {
    // A class no reader takes, or an object code of 42 to 142 without one, is kept
    // whole as the record it is; the table codes (48 to 71) are not objects.
    const bool object_code = type >= kDictionary && type <= 142 && (type < kBlockControl || type > kVx);
    out_.stored_only = type >= 500 || object_code;
    return std::move(out_);
  }
  EntityCommon common;
  common.handle = out_.handle;
  if (entity && !read_entity_common(common)) {
    out_.set_failure(r_.first_error().value_or("entity data cut short"));
    return std::move(out_);
  }
  if (!entity && !r2000_plus()) data_end_ = static_cast<std::uint32_t>(r_.read_raw_long());
  if (data_end_ == 0 || data_end_ > total_bits) {
    out_.set_failure("DWG stream boundary exceeds record data");
    return std::move(out_);
  }
  h_.seek_bit(data_end_);
  end_main_data();
  out_.head_read = true;
  out_.entity_record = entity;
  if (type == kBlockControl || type == kVxControl || plain_control_type(type)) {
    decode_control(type);
  } else if (other_table_type(type)) {
    decode_other_table_record(type);
  } else if (object) {
    if (type == kDictionary || class_name == "ACDBDICTIONARYWDFLT") {
      decode_dictionary(type != kDictionary);
    } else if (class_name == "DICTIONARYVAR") {
      decode_dictionary_variable();
    } else if (small) {
      decode_typed_object([&](ObjectBody& b) { return read_small_object(b, *small); });
    } else if (registered_wrapper_object(class_name)) {
      // Declined, with its texts or cut short, it is kept as its stored record.
      decode_typed_object([&](ObjectBody&) -> std::optional<RegisteredClassObject> {
        std::optional<RawClassPayload> raw = read_raw_class_payload();
        if (!raw) return std::nullopt;
        RegisteredClassObject o;
        o.dxf_name = stored_class_name_;
        o.cpp_class_name = app_class_name_;
        o.payload = std::move(raw->payload);
        o.object_ids = std::move(raw->object_ids);
        return o;
      });
    } else if (class_name == "TABLESTYLE") {
      decode_typed_object(&read_table_style);
    } else if (class_name == "FIELD" || class_name == "ACDBFIELD") {
      decode_typed_object(&read_field);
    } else if (kept_kind == "VISUALSTYLE") {
      decode_typed_object(&read_visual_style);
    } else if (const std::optional<ContextDataClass> c = context_data_class_of(kept_kind)) {
      // Counts of its lists that the record cannot hold read as 0 with a note.
      decode_noted_object([&](ObjectBody& b) { return read_context_data_body(b, *c); });
    } else if (kept_kind.starts_with("LS") || is_ls_object_name(class_name)) {
      // A line style's lists (the parts of a compound, the strokes, the symbols) whose
      // count the record cannot hold read empty with a note; the style is kept.
      const std::string name = kept_kind.starts_with("LS") ? std::string(kept_kind) : class_name;
      decode_noted_object([&](ObjectBody& b) { return read_ls_object_body(b, name); });
    } else if (block_kind) {
      // A body cut short is zero past the end of its data; the object is kept. A list
      // count the record cannot hold is an empty list with a note, and the fields after
      // it are read all the same.
      decode_noted_object([&](ObjectBody& b) { return read_block_object(b, *block_kind, class_name); });
    } else if (kept_kind == "ACAD_PROXY_OBJECT") {
      decode_typed_object(&read_proxy_object_record);
      keep_registered_class_object();
    } else if (const std::optional<StubObjectKind> cloud = point_cloud_record_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_point_cloud_record(b, *cloud); });
    } else if (const std::optional<StubObjectKind> stub = render_section_record_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_render_section_record(b, *stub); });
    } else if (const std::optional<StubObjectKind> own = project_storage_record_kind(kept_kind)) {
      const std::span<const std::uint8_t> record(r_.data() + frame_.mc_bytes, frame_.size - frame_.mc_bytes);
      const std::uint64_t main_bits = data_end_ - static_cast<std::uint64_t>(frame_.mc_bytes) * 8;
      decode_typed_object([&](ObjectBody& b) { return read_project_storage_record(b, *own, record, main_bits); });
    } else if (const std::optional<StubObjectKind> data = class_data_record_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_class_data_record(b, *data); });
    } else if (const std::optional<UnderlayType> underlay = underlay_definition_kind(kept_kind)) {
      decode_typed_object([&](ObjectBody& b) { return read_underlay_definition(b, *underlay); });
    } else if (!kept_kind.empty()) {
      decode_kept_object(kept_kind);
    } else {
      decode_xrecord();
    }
  } else if (!entity) {
    decode_table_record(type);
  } else if (type == kVertex2D || type == kVertex3D || type == kVertexMesh || type == kVertexPface) {
    out_.what = Decoded::What::Vertex;
    out_.vertex().flags = r_.read_byte();
    out_.vertex().location = r_.read_3bd();
    if (type == kVertex2D) {
      out_.vertex().start_width = r_.read_bitdouble();
      out_.vertex().end_width = out_.vertex().start_width < 0 ? -out_.vertex().start_width : r_.read_bitdouble();
      if (out_.vertex().start_width < 0) out_.vertex().start_width = -out_.vertex().start_width;
      out_.vertex().bulge = r_.read_bitdouble();
      if (at_least(DwgVersion::AC1024)) out_.vertex().id = r_.read_bitlong();
      out_.vertex().tangent = r_.read_bitdouble();
    }
    read_entity_handles(common);
    if (type == kVertexPface) out_.vertex().common = std::move(common);
  } else if (type == kVertexPfaceFace) {
    for (std::int16_t& index : out_.vertex().face) index = r_.read_bitshort();
    if (!(common.color == Color::by_layer())) out_.vertex().face_color = common.color;
    read_entity_handles(common);
    out_.vertex().common = std::move(common);
    out_.what = Decoded::What::Vertex;
  } else {
    const bool handles_inside = type == kInsert || type == kMinsert || (type >= kPolyline2D && type <= kPolyline3D) ||
                                type == kPolylinePface || type == kPolylineMesh || type == kShape ||
                                (type >= kDimOrdinate && type <= kDimDiameter) ||
                                type == kRegion || type == kSolid3D || type == kBody ||
                                type == kLeader || type == kTolerance || type == kMLine || type == kHatch ||
                                type == kOle2Frame || type == kOleFrame || type == kViewport || type == kProxyEntity ||
                                class_name == "HATCH" || class_name == "MPOLYGON" || class_name == "IMAGE" ||
                                class_name == "WIPEOUT" || class_name == "PDFUNDERLAY" ||
                                class_name == "DWFUNDERLAY" || class_name == "DGNUNDERLAY" ||
                                class_name == "ARC_DIMENSION" || class_name == "LARGE_RADIAL_DIMENSION" ||
                                class_name == "ACAD_TABLE" || class_name == "MULTILEADER" ||
                                extended_entity_class(class_name) || view_rep_block_reference(class_name) ||
                                app_class_name_ == "AcDbViewBorder" || app_class_name_ == "AcDbSectionSymbol" || (type >= 500 && registered_wrapper_class(app_class_name_)) ||
                                surface_kind_of_class(class_name).has_value();
    std::optional<Entity> e = decode_entity(type, class_name, common);
    if (!handles_inside) {
      EntityCommon& c = e ? e->common() : common;
      read_entity_handles(c);
      if (UnknownEntity* u = e ? e->get_if<UnknownEntity>() : nullptr; u != nullptr && type >= 500) keep_proxy_form(*u);
      if (type == kText || type == kAttrib || type == kAttdef || type == kMText) {
        // The text style follows the common handles; a stream that ends before it
        // leaves the style the entity has.
        BitReader probe = h_;
        const HandleRef style = probe.read_handle();
        if (!probe.failed()) out_.style = style.absolute(out_.handle);
        if (const std::optional<std::uint32_t> at = std::as_const(out_).extras().embedded_style_at) {
          for (std::uint32_t i = 0; i < *at && !probe.failed(); ++i) probe.read_handle();
          const HandleRef embedded = probe.read_handle();
          if (!probe.failed()) out_.extras().embedded_style = embedded.absolute(out_.handle);
        }
      }
    }
    if (e) {
      out_.what = Decoded::What::Entity;
      out_.entity = std::make_shared<Entity>(std::move(*e));
    }
  }
  // An entity's common references (its owner, layer, line type) stand in its handle
  // stream: one whose handle stream ends before them is an invalid record, whatever its
  // own data.
  const bool entity_kept =
      !common_handles_failed_ && ((out_.entity && kept_when_cut_short(type, class_name, app_class_name_)) ||
                                  out_.what == Decoded::What::Vertex);
  if ((r_.failed() || h_.failed()) &&
      (entity_kept || (out_.object && (kept_object_when_cut_short(kept_kind) ||
                                       out_.object->get_if<DynamicBlockObject>() != nullptr)))) {
    // A plain geometric entity, polyline, vertex, viewport or image whose data ends early, an
    // associative, stub or dynamic-block object cut short keeps the values it has, zero
    // past the end of its data; the stream's complaint goes to the notifications.
    out_.extras().notes.push_back(r_.first_error().value_or(h_.first_error().value_or("")));
  } else if (r_.failed() || h_.failed()) {
    out_.set_failure(*stream_failure());
    out_.what = Decoded::What::None;
    out_.entity.reset();
    out_.object.reset();
    out_.table.reset();
  }
  return std::move(out_);
}

}  // namespace dwgforge::io::dwg::decoding
