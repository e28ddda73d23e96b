// The records' frame: handles given out, a record begun and finished, extended
// data, table entries, control objects and dictionaries.
#include "io/dwg/objects_writer.h"

namespace dwgforge::io::dwg::dwg_out {
Handle ObjectsWriter::fresh() {
  while (used_.count(next_) != 0 || raw_handles_.count(next_) != 0 || sub_handles_.count(next_) != 0) ++next_;
  used_.insert(next_);
  return next_++;
}

// The wanted handle when it is set and still free; a fresh one otherwise.
Handle ObjectsWriter::take(Handle wanted) {
  if (wanted != kNoHandle && used_.insert(wanted).second) {
    own_.insert(wanted);
    return wanted;
  }
  return fresh();
}

Record ObjectsWriter::begin(std::uint16_t type, Handle handle, const ExtendedData* xdata) {
  Record r(v_, page_);
  r.handle = handle;
  r.type = type;
  r.data.write_object_type(type);
  if (v_ < DwgVersion::AC1024) {
    r.size_at = r.data.position_in_bits();
    r.data.write_raw_long(0);
  }
  r.data.write_handle(0, handle);
  // A table record's or object's extended data is the document's, with what the
  // writer adds for it merged into its application's record.
  const ExtendedData* kept = nullptr;
  if (own_handle(handle)) {
    auto it = doc_.extended_data.find(handle);
    // Blocks a read kept only as bytes are extended data too.
    if (it != doc_.extended_data.end() && (!it->second.records.empty() || !it->second.raw_dwg_eed.empty())) {
      kept = &it->second;
    }
    if (auto p = pair_xdata_.find(handle); kept == nullptr && p != pair_xdata_.end()) kept = &p->second;
  }
  if (kept != nullptr && xdata != nullptr) {
    ExtendedData merged;
    merged.records = kept->records;
    merged.raw_dwg_eed = kept->raw_dwg_eed;
    for (ExtendedDataRecord rec : xdata->records) {
      // What the writer gives for an application replaces the bytes kept for it.
      if (auto app = appids_.find(upper_key(rec.application_name)); app != appids_.end()) {
        std::erase_if(merged.raw_dwg_eed, [&](const auto& block) { return block.first == app->second; });
      }
      // The file names an application once whatever its letter case (its APPID is
      // found so): the drawing's own spelling takes the writer's values.
      for (const ExtendedDataRecord& held : merged.records) {
        if (upper_key(held.application_name) == upper_key(rec.application_name)) {
          rec.application_name = held.application_name;
          break;
        }
      }
      dwgforge::xdata::merge_record(merged.records, rec);
    }
    write_extended_data(r.data, merged);
  } else if (kept != nullptr || xdata != nullptr) {
    write_extended_data(r.data, kept != nullptr ? *kept : *xdata);
  }
  r.data.write_bit_short(0);  // end of the extended data
  return r;
}

// Extended data: per application its byte count, its APPID and the items, each a
// type byte and its value. Kept DWG bytes go out as they came when their application
// is here.
void ObjectsWriter::write_extended_data(BitWriter& d, const ExtendedData& xdata) {
  auto bytes_of = [&](const ExtendedDataRecord& rec) {
    // The annotative mark is the same bytes in every drawing: its text says no code
    // page (0), whatever the drawing's.
    const std::uint8_t code_page = rec.application_name == "AcadAnnotative" ? 0 : code_page_number_;
    std::vector<std::uint8_t> out;
    auto real = [&](double x) {
      std::uint8_t b[8];
      std::memcpy(b, &x, 8);
      out.insert(out.end(), b, b + 8);
    };
    auto handle8 = [&](Handle h) {
      for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(h >> (8 * i)));
    };
    for (const ExtendedDataValue& v : rec.values) {
      switch (v.kind) {
        case ExtendedDataKind::String: {
          if (v_ >= DwgVersion::AC1021) {
            // A count of UTF-16 units and the units.
            std::u16string units = lumetra::base::Utf8ToUtf16(v.text);
            if (units.size() > 0x7FFF) units.resize(0x7FFF);
            out.push_back(0);
            push16(out, static_cast<std::uint16_t>(units.size()));
            for (char16_t u : units) push16(out, static_cast<std::uint16_t>(u));
            break;
          }
          std::string text = io::dxf::code_page::encode_text(v.text, page_);
          if (text.size() > 255) text.resize(255);
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(text.size()));
          // The code page as the 16-bit value number * 256: a zero byte, then the number.
          out.push_back(0);
          out.push_back(code_page);
          out.insert(out.end(), text.begin(), text.end());
          break;
        }
        case ExtendedDataKind::ControlString:
          out.push_back(2);
          out.push_back(v.text == "}" ? 1 : 0);
          break;
        case ExtendedDataKind::LayerName: {
          // A layer the table lacks keeps its place in the items as a null handle. The
          // name is matched as the table matches it, in any letter case ("ébène" is
          // the layer "Ébène").
          auto it = layers_.find(ascii_upper(v.text));
          if (const LayerRecord* l = doc_.layers.get(v.text); it == layers_.end() && l != nullptr) {
            it = layers_.find(ascii_upper(l->name));
          }
          out.push_back(3);
          handle8(it == layers_.end() ? kNoHandle : it->second);
          break;
        }
        case ExtendedDataKind::BinaryData:
          // An item holds at most 255 bytes: a longer value goes out as several items.
          for (std::size_t at = 0; at < v.bytes.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(v.bytes.size() - at, 255);
            out.push_back(4);
            out.push_back(static_cast<std::uint8_t>(n));
            const auto from = v.bytes.begin() + static_cast<std::ptrdiff_t>(at);
            out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(n));
          }
          break;
        case ExtendedDataKind::Handle:
          out.push_back(5);
          handle8(v.handle);
          break;
        case ExtendedDataKind::Point3D: case ExtendedDataKind::Position3D: case ExtendedDataKind::Displacement3D:
        case ExtendedDataKind::Direction3D:
          out.push_back(static_cast<std::uint8_t>(10 + static_cast<int>(v.kind) - static_cast<int>(ExtendedDataKind::Point3D)));
          real(v.point.x);
          real(v.point.y);
          real(v.point.z);
          break;
        case ExtendedDataKind::Real: case ExtendedDataKind::Distance: case ExtendedDataKind::ScaleFactor:
          out.push_back(static_cast<std::uint8_t>(40 + static_cast<int>(v.kind) - static_cast<int>(ExtendedDataKind::Real)));
          real(v.real);
          break;
        case ExtendedDataKind::Integer16:
          out.push_back(70);
          push16(out, static_cast<std::uint16_t>(v.integer));
          break;
        case ExtendedDataKind::Integer32:
          out.push_back(71);
          push32(out, static_cast<std::uint32_t>(v.integer));
          break;
      }
    }
    return out;
  };
  auto emit = [&](Handle app, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > 0x7FFF) return;
    d.write_bit_short(static_cast<std::int16_t>(bytes.size()));
    d.write_handle(5, app);
    d.write_bytes(bytes.data(), bytes.size());
  };
  // The blocks a read kept as bytes go first, when the file written keeps its texts in
  // the form the file read did (both before AC1021, or both from it); a record of an
  // application they hold is not written again.
  const DwgVersion source = doc_.source_version;
  const bool raw_in_use = source == DwgVersion::Unknown || (source >= DwgVersion::AC1021) == (v_ >= DwgVersion::AC1021);
  std::unordered_set<Handle> raw_apps;
  if (raw_in_use) {
    for (const auto& [app, bytes] : xdata.raw_dwg_eed) {
      if (appid_handles_.count(app) == 0) continue;
      emit(app, bytes);
      raw_apps.insert(app);
    }
  }
  for (const ExtendedDataRecord& rec : xdata.records) {
    auto app = appids_.find(upper_key(rec.application_name));
    if (app != appids_.end() && raw_apps.count(app->second) == 0) emit(app->second, bytes_of(rec));
  }
}

// The common data of a table, table record or made dictionary: the header takes the
// document's reactors and extension dictionary of a record written under its own
// handle.
void ObjectsWriter::begin_object(Record& r, Handle owner, std::uint16_t, Handle) {
  object_header(r, owner, {}, std::nullopt);
}

void ObjectsWriter::finish(Record& r) {
  // A handle is written once; a second record under it is dropped. A chunk of a run
  // frames its records into bytes of its own.
  EntityChunkResult* chunk = tl_chunk;
  if (r.handle != kNoHandle) {
    if (chunk != nullptr ? written_.count(r.handle) != 0 || !chunk->written.insert(r.handle).second
                         : !written_.insert(r.handle).second) {
      return;
    }
  }
  // A record of a class counts among its class's instances once it is in the file.
  count_class_record(r.type);
  std::vector<std::uint8_t>& objects = chunk != nullptr ? chunk->bytes : objects_;
  std::uint64_t handle_start = 0;
  const std::vector<std::uint8_t> body = join_streams(r.data, r.text.get(), r.handles, r.size_at, handle_start);
  const std::size_t offset = objects.size();
  BitWriter size(v_);
  size.write_modular_short(body.size());
  // From AC1024 on the size in bits of the handle references follows.
  if (v_ >= DwgVersion::AC1024) size.write_modular_char(body.size() * 8 - handle_start);
  const auto& sb = size.bytes();
  objects.insert(objects.end(), sb.begin(), sb.end());
  objects.insert(objects.end(), body.begin(), body.end());
  const std::uint16_t crc = crc16_dwg(objects.data() + offset, objects.size() - offset);
  push16(objects, crc);
  // A record without a handle has no place in the object map.
  if (r.handle != kNoHandle) {
    (chunk != nullptr ? chunk->handle_entries : map_).emplace_back(r.handle, static_cast<std::uint32_t>(offset));
  }
}

void ObjectsWriter::table_entry(Record& r, const std::string& name, std::int16_t flags) {
  r.data.write_text(name);
  const bool resolved = (flags & 32) != 0;
  if (v_ >= DwgVersion::AC1021) {
    // One number from AC1021 on: 256 for a record that depends on an external
    // reference or whose reference is resolved.
    r.data.write_bit_short(resolved || (flags & 16) != 0 ? 256 : 0);
    return;
  }
  r.data.write_bit((flags & 64) != 0);
  r.data.write_bit_short(resolved ? 256 : 0);  // external reference index
  r.data.write_bit((flags & 16) != 0);
}

std::string application_name_for_file(std::string_view name) {
  static constexpr std::string_view kRefused = "\"*,/:;<=>?\\`|";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || kRefused.find(static_cast<char>(c)) != std::string_view::npos) continue;
    // U+0080 to U+009F: C2 80 to C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

void ObjectsWriter::control(std::uint16_t type, Handle handle, const std::vector<Handle>& entries,
                            const std::vector<Handle>& extra) {
  Record r = begin(type, handle);
  begin_object(r, 0, type, handle);
  // The viewport entity headers' control counts its entries in a bit-short.
  if (type == kVxControl) {
    r.data.write_bit_short(static_cast<std::int16_t>(entries.size()));
  } else {
    r.data.write_bit_long(static_cast<std::int32_t>(entries.size()));
  }
  if (type == kDimstyleControl && v_ >= DwgVersion::AC1015) r.data.write_byte(0);
  for (Handle h : entries) r.handles.write_handle(2, h);
  for (Handle h : extra) r.handles.write_handle(3, h);
  finish(r);
}

void ObjectsWriter::dictionary(Handle handle, Handle owner, const std::vector<std::pair<std::string, Handle>>& items) {
  Record r = begin(kDictionary, handle);
  begin_object(r, owner, kDictionary, handle);
  r.data.write_bit_long(static_cast<std::int32_t>(items.size()));
  r.data.write_bit_short(1);  // cloning: keep existing
  r.data.write_byte(0);       // not a hard owner
  for (const auto& [name, h] : items) {
    r.data.write_text(name);
    r.handles.write_handle(2, h);
  }
  finish(r);
}

// Object kinds written: each from its record, or from the pairs a read kept for it

}  // namespace dwgforge::io::dwg::dwg_out
