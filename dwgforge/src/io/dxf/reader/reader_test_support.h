// Test helpers of the entity readers: a DXF of one ENTITIES section made from pairs,
// and a document written back and read again.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "entities/entity.h"
#include "io/dxf/reader/dxf_reader.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dxf::testing {

using Pairs = std::vector<std::pair<int, std::string>>;

inline std::string entities_text(const Pairs& entities) {
  std::string bytes = "0\nSECTION\n2\nENTITIES\n";
  for (const auto& [c, v] : entities) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes + "0\nENDSEC\n0\nEOF\n";
}

// Bytes as the upper-case hexadecimal text of a 310 value.
inline std::string hex_of(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// An AC1024 drawing of a root dictionary (handle C) followed by the given objects.
inline std::string objects_text(const Pairs& objects) {
  std::string bytes = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1024\n0\nENDSEC\n0\nSECTION\n2\nOBJECTS\n";
  bytes += "0\nDICTIONARY\n5\nC\n330\n0\n100\nAcDbDictionary\n281\n1\n";
  for (const auto& [c, v] : objects) bytes += std::to_string(c) + "\n" + v + "\n";
  return bytes + "0\nENDSEC\n0\nEOF\n";
}

// An object's pairs filed by subclass, from rows of (marker, code, value).
using MarkedRows = std::vector<std::tuple<std::string, int, std::string>>;
inline DxfSubclassPairs subclass_pairs_of(const MarkedRows& rows) {
  DxfSubclassPairs p;
  for (const auto& [marker, code, text] : rows) p.add(marker, code, text);
  return p;
}

// The document read from `bytes`; empty, with a test failure, when reading fails.
inline CadDocument read_bytes_ok(const std::string& bytes) {
  auto opened = open_dxf_stream(bytes);
  if (auto* e = std::get_if<CadError>(&opened)) {
    ADD_FAILURE() << "the bytes do not open as DXF: " << format_error(*e);
    return {};
  }
  auto read = read_dxf_file(std::move(std::get<DxfStream>(opened)));
  if (auto* e = std::get_if<CadError>(&read)) {
    ADD_FAILURE() << format_error(*e);
    return {};
  }
  return std::move(std::get<CadDocument>(read));
}

// What `read` makes of a stream of the pairs followed by the next object's pair
// 0/NEXT, which the read must hand back; a test failure when the read fails or takes
// that pair, and then a default value.
template <typename Value, typename Read>
Value read_before_next(const Pairs& pairs, Read read) {
  std::string text;
  for (const auto& [c, v] : pairs) text += std::to_string(c) + "\n" + v + "\n";
  auto opened = open_dxf_stream(text + "0\nNEXT\n");
  if (!std::holds_alternative<DxfStream>(opened)) {
    ADD_FAILURE() << "the pairs do not open as DXF";
    return Value{};
  }
  DxfStream& s = std::get<DxfStream>(opened);
  auto result = read(*s.reader);
  EXPECT_TRUE(std::holds_alternative<Value>(result));
  PairRead next = s.reader->read_pair();
  EXPECT_TRUE(next.pair && next.pair->is(0, "NEXT"));
  return std::holds_alternative<Value>(result) ? std::move(std::get<Value>(result)) : Value{};
}

// A DXF text read in tolerant mode, as the reader gives it back; the text must open.
inline std::variant<DxfReadResult, CadError> read_tolerant(std::string bytes) {
  auto opened = open_dxf_stream(std::move(bytes));
  if (auto* e = std::get_if<CadError>(&opened)) {
    ADD_FAILURE() << format_error(*e);
    return *e;
  }
  auto stream = std::move(std::get<DxfStream>(opened));
  stream.tolerant = true;
  return read_dxf_document(std::move(stream));
}

inline CadDocument read_pairs_ok(const Pairs& entities) { return read_bytes_ok(entities_text(entities)); }

// A file of a corpus walk as a document: none for a file that is not a DXF (by its
// extension, in any case) or that our reader does not read.
inline std::optional<CadDocument> read_corpus_dxf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".dxf") return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  auto opened = open_dxf_stream(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!std::holds_alternative<DxfStream>(opened)) return std::nullopt;
  auto read = read_dxf_file(std::move(std::get<DxfStream>(opened)));
  if (!std::holds_alternative<CadDocument>(read)) return std::nullopt;
  return std::move(std::get<CadDocument>(read));
}

// The objects of one record kind, by handle.
template <typename Record>
std::map<Handle, Record> objects_of(const CadDocument& d) {
  std::map<Handle, Record> out;
  for (const auto& [h, o] : d.objects())
    if (const Record* r = o.template get_if<Record>()) out[h] = *r;
  return out;
}

// Viewports added to the paper space, a line after the first when asked: their
// handles, in block order.
inline std::vector<Handle> add_paper_space_viewports(CadDocument& doc, int count, bool line_after_first) {
  BlockRecord paper = *doc.block_records.get("*Paper_Space");
  std::vector<Handle> viewports;
  for (int i = 0; i < count; ++i) {
    Viewport vp;
    vp.common.handle = doc.allocate_handle();
    vp.width = 10 + i;
    vp.height = 5;
    paper.entity_handles.push_back(vp.common.handle);
    viewports.push_back(vp.common.handle);
    doc.add_entity(Entity(vp));
    if (i == 0 && line_after_first) {
      Line line;
      line.common.handle = doc.allocate_handle();
      line.end = Vector3{5, 5, 0};
      paper.entity_handles.push_back(line.common.handle);
      doc.add_entity(Entity(line));
    }
  }
  doc.block_records.insert(paper);
  return viewports;
}

// The document written as DXF of `version` (text or binary) and read again.
inline CadDocument write_and_read(CadDocument d, DwgVersion version, bool binary) {
  d.version = version;
  auto bytes = write_dxf_bytes(d, {binary});
  if (!std::holds_alternative<std::string>(bytes)) {
    ADD_FAILURE() << "write failed";
    return {};
  }
  return read_bytes_ok(std::get<std::string>(bytes));
}

// The document written in `version` (text and binary) and read again: every entity
// of kind Record comes back with the same fields (the others are not looked at).
template <typename Record>
void expect_entities_written_back(CadDocument doc, DwgVersion version = DwgVersion::AC1032) {
  doc.version = version;
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    auto bytes = write_dxf_bytes(doc, {binary});
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes));
    CadDocument back = read_bytes_ok(std::get<std::string>(bytes));
    ASSERT_EQ(back.entity_count(), doc.entity_count());
    for (std::size_t i = 0; i < doc.entity_count(); ++i) {
      const Entity* other = back.entity(doc.entity_at(i).handle());
      ASSERT_NE(other, nullptr);
      if (doc.entity_at(i).template get_if<Record>() == nullptr) continue;
      ASSERT_NE(other->template get_if<Record>(), nullptr);
      Entity copy = *other;
      copy.common() = doc.entity_at(i).common();  // owners and handles are the document's
      EXPECT_TRUE(copy == doc.entity_at(i)) << "entity " << i << " of kind " << entity_type_name(*other);
    }
  }
}

// Photometric data with a value in each kind of field, for the round trips of a light.
inline LightPhotometricData sample_photometric_data() {
  LightPhotometricData p;
  p.has_web_file = true;
  p.web_file = "lamp.ies";
  p.physical_intensity_method = 1;
  p.physical_intensity = 1500;
  p.lamp_color_temperature = 3200;
  p.web_rotation = {0.1, 0.2, 0.3};
  p.extended_light_shape = 2;
  p.web_flux = 12.5;
  p.web_angles = {1, 2, 3, 4, 5};
  p.glyph_display_type = 1;
  return p;
}

}  // namespace dwgforge::io::dxf::testing
