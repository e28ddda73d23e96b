// The texts of an extended record before AC1021: each in the code page its own byte
// names, with the escapes of characters outside that page resolved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/default_document.h"
#include "io/dwg/dwg_reader.h"
#include "io/dwg/dwg_writer.h"
#include "io/dwg/record_test_support.h"
#include "io/dxf/code_page.h"
#include "objects/cad_object.h"
#include "objects/dictionary.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An AC1015 drawing (its object data stored as it stands) whose record under the
// named-object dictionary holds one text item (code 1).
Bytes drawing_with_text(const std::string& text) {
  CadDocument doc = new_default_document();
  doc.version = DwgVersion::AC1015;
  XRecord x;
  x.handle = 0x81;
  x.owner_handle = doc.header.named_objects_dictionary_handle;
  XRecordValue v;
  v.code = 1;
  v.type = XRecordValue::Type::Text;
  v.text = text;
  x.values.push_back(v);
  doc.set_object(x.handle, x);
  Dictionary root = *doc.object(x.owner_handle)->get_if<Dictionary>();
  root.entries.emplace_back("TEXTS", x.handle);
  doc.set_object(root.handle, root);
  auto written = write_dwg_document(doc, nullptr);
  EXPECT_EQ(written.index(), 0u);
  return written.index() == 0 ? std::get<Bytes>(written) : Bytes{};
}

// The text item of that record, read back; "(none)" when the record is not there.
std::string text_read(Bytes bytes) {
  DwgReader reader;
  reader.data = std::move(bytes);
  auto read = read_dwg_document(reader);
  if (read.index() != 0) return "(unread)";
  const CadObject* o = std::get<0>(read).first.object(0x81);
  const UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
  if (u == nullptr || !u->raw_dxf_codes) return "(none)";
  for (const auto& [code, value] : *u->raw_dxf_codes) {
    if (code == 1) return value;
  }
  return "(none)";
}

// Where the item's bytes stand in the file: its code, its length, the code-page byte.
std::size_t item_at(const Bytes& file, const std::string& stored) {
  Bytes head{1, 0, static_cast<std::uint8_t>(stored.size()), 0};
  head.push_back(static_cast<std::uint8_t>(io::dxf::code_page::number_from_name("ANSI_1252")));
  head.insert(head.end(), stored.begin(), stored.end());
  const auto it = std::search(file.begin(), file.end(), head.begin(), head.end());
  return it == file.end() ? std::string::npos : static_cast<std::size_t>(it - file.begin());
}

TEST(DwgXRecordTexts, EscapesAndTheTextsOwnCodePage) {
  // A character the drawing's page (windows-1252) cannot hold is stored as its escape
  // and comes back as the character.
  const Bytes file = drawing_with_text("Stra\xC3\x9F" "e \xD0\x96");
  ASSERT_FALSE(file.empty());
  ASSERT_NE(item_at(file, "Stra\xDF" "e \\U+0416"), std::string::npos);
  EXPECT_EQ(text_read(file), "Stra\xC3\x9F" "e \xD0\x96");

  // The same bytes under the code-page byte of windows-1251 read in that page: the
  // text's own byte decides, not the drawing's.
  Bytes cyrillic = drawing_with_text("abc");
  const std::size_t at = item_at(cyrillic, "abc");
  ASSERT_NE(at, std::string::npos);
  cyrillic[at + 4] = static_cast<std::uint8_t>(io::dxf::code_page::number_from_name("ANSI_1251"));
  cyrillic[at + 5] = 0xC6;  // Cyrillic capital Zhe in windows-1251
  EXPECT_EQ(text_read(cyrillic), "\xD0\x96" "bc");
}

}  // namespace
}  // namespace dwgforge::io::dwg
